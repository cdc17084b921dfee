#pragma once

#include <optional>

#include "translate/run_options.h"

// Reads the mode word and the options after it (-s, -8, --check) into
// options. Returns the index in argv of the first file argument, or 0 when
// the command line is unusable.
int parse_command_line(int argc, char* const argv[], run_options& options);

// When --help or --version is the only argument, writes the help or the
// version to standard output and returns the status the run ends with.
// Otherwise writes nothing and returns nothing: with more arguments these
// are mode words like any other.
std::optional<int> answer_help_or_version(int argc, char* const argv[]);

// Writes the usage text to standard error and ends the process with status 1.
[[noreturn]] void print_usage();
