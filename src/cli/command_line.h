#pragma once

#include "translate/run_options.h"

// Reads the mode word and the optional -s into options. Returns the index in
// argv of the first file argument, or 0 when the command line is unusable.
int parse_command_line(int argc, char* const argv[], run_options& options);

// Writes the usage text to standard error and ends the process with status 1.
[[noreturn]] void print_usage();
