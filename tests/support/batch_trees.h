#pragma once

// Trees of files for the batch tests, and what a run over one leaves and
// says, in a form two runs over trees made afresh can be compared in.

#include <ostream>
#include <string>
#include <vector>

#include "support/fault_files.h"
#include "support/tool_run.h"

namespace test_support {

// Twenty CR LF files, f01.txt to f20.txt, in ws.files, their paths added
// to args.
std::vector<file_state> twenty_files(const workspace& ws, std::vector<std::string>& args);

// What a run leaves and says, with the temporary files' random names and
// the scratch directory masked, so that runs of one tree made afresh can be
// held against each other.
struct run_outcome {
    int status = 0;
    std::string out;
    std::string err;
    std::vector<std::string> names;  // the directory's, sorted, temporary ones masked
    std::vector<std::string> bytes;  // what each name holds, in that order
};

bool operator==(const run_outcome& a, const run_outcome& b);
std::ostream& operator<<(std::ostream& os, const run_outcome& o);

// A tree of every kind of file a run meets, made afresh for each run: files
// that change, one already right, refused ones, a missing one, a
// directory, a name given twice, two hard links of one file, and a second
// and third file whose mvs say something and fail (an mv first on PATH
// that fails for them alone), the second's ending last.
struct mixed_tree {
    workspace ws;
    tool_run run;

    // A run of nocrs over the tree with options, under --check if check.
    mixed_tree(const std::vector<std::string>& options, bool check);

    // Runs it, once.
    run_outcome outcome() const;
};

}  // namespace test_support
