#pragma once

#include <cstddef>

// What the command line asked of the jobs over the files, beside the rules
// of the text (run_options): filled once, before the first file, and only
// read afterwards.
struct job_options {
    bool check_only = false;   // --check: list the files whose translation differs; change nothing
    bool quiet = false;        // -q: say nothing of files left alone for what they are
    bool verbose = false;      // -v: name each file replaced, and sum the run up at its end
    bool null_ended = false;   // -z: names in listings as they are, each ended by NUL
    bool recursive = false;    // -r: a directory named stands for every regular file under it
    std::size_t most_moves = 0;  // -j N: moves side by side at most; 0 when not given
};
