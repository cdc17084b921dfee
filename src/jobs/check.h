#pragma once

#include "jobs/messages.h"
#include "jobs/run_tally.h"
#include "translate/run_options.h"

// --check: each file read and translated in memory, the translation held
// against the file's own bytes as it comes, and the name of each file a run
// would replace listed on standard output, in command-line order. Nothing
// is made, written or moved, and no lease is taken: a file that another
// program changes while it is read shows by its status, taken before the
// read and again after it (its size, modification and change times), and is
// not judged. tally is told what became of each file.
void check_files(char* const files[], int count, const run_options& options, const reporter& say, run_tally& tally);

// The same of standard input, "-", read once as it comes: in memory that
// does not grow with it, and to its end, so that its size is compared too.
void check_standard_input(const run_options& options, const reporter& say, run_tally& tally);
