#pragma once

#include <string>

#include "jobs/job_options.h"
#include "translate/run_options.h"

// What a command line asks the tool to do.
enum class request_kind {
    translate_files,         // MODE [options] [--] FILE...: the files from first_file on
    filter,                  // MODE [options] -: standard input to standard output
    info_of_files,           // --info [--] FILE...: the files from first_file on
    info_of_standard_input,  // --info -
    help,                    // --help, alone
    version,                 // --version, alone
    usage_error,             // anything else; reason says what was wrong
};

struct request {
    request_kind kind = request_kind::usage_error;
    // For translate_files and info_of_files: the index in argv of the first
    // file. Every word from there on is a file, whatever it begins with.
    int first_file = 0;
    // For usage_error: what was wrong, the line written before the usage
    // text, without "eolfix: " and without the newline.
    std::string reason;
    // For usage_error: the command line asked for an answer (--check before
    // the files, or --info first), where status 1 would say a file differs.
    bool answers = false;
};

// Reads the whole command line once, before any file is touched. The mode
// word and the rules of the text fill options, the other options jobs.
// fromcr -a sets both cr_is_newline and any_line_end: the translator takes
// -a first, so that it is nocrs -a.
request read_command_line(int argc, char* const argv[], run_options& options, job_options& jobs);

// Write the help or the version to standard output, and return the status
// the run ends with: 0, or 1 when standard output could not take it.
int write_help();
int write_version();

// Writes "eolfix: REASON", the usage text and where to look on to standard
// error; the run then ends with EXIT_USAGE, or EXIT_TROUBLE when it asked
// for an answer.
void write_usage_error(const std::string& reason);
