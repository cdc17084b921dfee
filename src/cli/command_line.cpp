#include "cli/command_line.h"

#include <cerrno>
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

// The usage text stays as short as it always was, for scripts and eyes that
// know it; this is the longer answer to someone who asks.
constexpr char HELP_TEXT[] = "Usage: eolfix MODE [-s] FILE...\n"
                             "       eolfix --help\n"
                             "       eolfix --version\n"
                             "Rewrite the line ends of each FILE in place, one file at a time.\n"
                             "\n"
                             "MODE is the first argument, compared exactly (case matters):\n"
                             "  addcr    CR LF (MS-DOS): an LF gets a CR in front unless it has one\n"
                             "  recpad   CR LF (CP/M), then SUB bytes up to the end of a 128-byte record\n"
                             "  fromcr   LF (from Macintosh): every CR read counts as a line end\n"
                             "  crend    a lone CR (Macintosh)\n"
                             "  nocrs    LF (Unix): a CR right before the LF is removed\n"
                             "  lfonly   the same as nocrs, and so is any other word\n"
                             "\n"
                             "Option, in the second position only (later it is a file name):\n"
                             "  -s       strip the parity bit; bytes then below 0x07 are dropped\n"
                             "\n"
                             "The first FILE must not begin with '-'. NUL bytes are dropped and SUB ends\n"
                             "the text. A file holding a byte 0x01 to 0x06 or 0x80 to 0xFF (without -s),\n"
                             "or a line of more than 510 bytes, is refused and left as it is, and so is\n"
                             "anything but a regular file. A file already right is not written.\n"
                             "\n"
                             "Exit status:\n"
                             "  0    every file handled, refused ones included\n"
                             "  1    unusable command line, or a temporary file not made, written or moved\n"
                             "  128  a file could not be read\n"
                             "Killed by SIGINT, SIGTERM, SIGHUP or SIGPIPE, eolfix removes its temporary\n"
                             "file and dies of that signal (a shell shows 130, 143, 129 or 141).\n"
                             "\n"
                             "For the rules in full, see eolfix(1).\n";

constexpr char VERSION_TEXT[] = "eolfix " EOLFIX_VERSION "\n";

// A full disk or a closed pipe on standard output means nobody got the
// answer: that is a failure, not a quiet success.
int write_answer(const char* text) {
    if (std::fputs(text, stdout) == EOF || std::fflush(stdout) == EOF) {
        std::fprintf(stderr, "eolfix: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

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

std::optional<int> answer_help_or_version(int argc, char* const argv[]) {
    if (argc != 2) {
        return std::nullopt;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        return write_answer(HELP_TEXT);
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        return write_answer(VERSION_TEXT);
    }
    return std::nullopt;
}

void print_usage() {
    std::fputs("eolfix: rewrite the line ends of text files in place\n"
               "Usage: eolfix {nocrs|lfonly|addcr|recpad|fromcr} [-s] file(s) \n"
               "\t-s Strip parity bit, ignore bytes < 007\n",
               stderr);
    std::exit(1);
}
