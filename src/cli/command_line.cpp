#include "cli/command_line.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct mode_row {
    const char* word;
    bool add_cr;
    bool pad_records;
    bool end_with_cr;
    bool cr_is_newline;
};

// Any word not listed here, "nocrs" and "lfonly" among them, means Unix line
// ends. Case matters: "ADDCR" is not "addcr".
constexpr mode_row mode_table[] = {
    {"recpad", true, true, false, false},
    {"addcr", true, false, false, false},
    {"fromcr", false, false, false, true},
    {"crend", false, false, true, false},
};

}  // namespace

int parse_command_line(int argc, char* const argv[], run_options& options) {
    if (argc < 2) {
        return 0;
    }
    options.mode_word = argv[1];
    for (const mode_row& row : mode_table) {
        if (std::strcmp(argv[1], row.word) == 0) {
            options.add_cr = row.add_cr;
            options.pad_records = row.pad_records;
            options.end_with_cr = row.end_with_cr;
            options.cr_is_newline = row.cr_is_newline;
            break;
        }
    }

    // -s is recognised in the second position only; anywhere later it is a
    // file name.
    int first_file = 2;
    if (argc > 2 && std::strcmp(argv[2], "-s") == 0) {
        options.strip_parity = true;
        first_file = 3;
    }
    if (first_file >= argc || argv[first_file][0] == '-') {
        return 0;
    }
    return first_file;
}

void print_usage() {
    std::fputs("eolfix: rewrite the line ends of text files in place\n"
               "Usage: eolfix {nocrs|lfonly|addcr|recpad|fromcr} [-s] file(s) \n"
               "\t-s Strip parity bit, ignore bytes < 007\n",
               stderr);
    std::exit(1);
}
