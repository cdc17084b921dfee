#pragma once

// Files of every kind a run over many names meets, one after another:
// Unix, MS-DOS, padded CP/M and short Macintosh text, text with NULs and a
// SUB, empty files, binary files and long Macintosh ones it refuses,
// directories, and names that lead nowhere.

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/fault_files.h"

namespace test_support {

struct files_of_every_kind {
    std::vector<std::string> paths;  // in order, each kind in turn
    std::string expected_err;        // what nocrs says of them, in that order
    std::vector<file_state> refused;
    std::vector<std::pair<file_state, std::string>> good;  // and its translation under nocrs
};

// count names in dir, f0, f1, ..., the kinds in turn.
files_of_every_kind make_files_of_every_kind(const std::string& dir, std::size_t count);

}  // namespace test_support
