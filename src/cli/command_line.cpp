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

struct option_row {
    const char* word;
    bool run_options::*flag;
};

constexpr option_row option_table[] = {
    {"-s", &run_options::strip_parity}, {"-8", &run_options::keep_eight_bit}, {"--check", &run_options::check_only},
    {"-a", &run_options::any_line_end}, {"-q", &run_options::quiet},
};

// The last argument that may be an option: the mode word is the first.
constexpr int LAST_OPTION_POSITION = 6;

const option_row* option_named(const char* word) {
    for (const option_row& row : option_table) {
        if (std::strcmp(word, row.word) == 0) {
            return &row;
        }
    }
    return nullptr;
}

// The usage text stays as short as it always was, for scripts and eyes that
// know it; this is the longer answer to someone who asks.
constexpr char HELP_TEXT[] = "Usage: eolfix MODE [-s|-8] [--check] FILE...\n"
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
                             "Options, in the second and third positions only, each at most once and in\n"
                             "either order (later they are file names); -s and -8 do not go together:\n"
                             "  -s       strip the parity bit; bytes then below 0x07 are dropped\n"
                             "  -8       bytes 0x80 to 0xFF are text (UTF-8, Latin-1...) and lines have no\n"
                             "           length limit; NUL, 0x01 to 0x06 and SUB refuse the file\n"
                             "  --check  change nothing: list on standard output the files that would\n"
                             "           change\n"
                             "\n"
                             "The first FILE must not begin with '-'. NUL bytes are dropped and SUB ends\n"
                             "the text (without -8). A file holding a byte 0x01 to 0x06 or 0x80 to 0xFF\n"
                             "(without -s or -8), or a line of more than 510 bytes (without -8), is refused\n"
                             "and left as it is, and so is anything but a regular file. A file already\n"
                             "right is not written.\n"
                             "\n"
                             "Exit status:\n"
                             "  0    every file handled, refused ones included\n"
                             "  1    unusable command line, a temporary file not made, written, synced or\n"
                             "       moved, or a directory not synced; also, under --check, at least one\n"
                             "       file would change\n"
                             "  128  a file could not be read\n"
                             "Killed by a signal whose default ends a process (SIGINT, SIGTERM, SIGHUP,\n"
                             "SIGQUIT, SIGPIPE and the others), eolfix removes its temporary file and dies\n"
                             "of that signal.\n"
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
    for (const mode_row& row : mode_table) {
        if (std::strcmp(argv[1], row.word) == 0) {
            options.add_cr = row.add_cr;
            options.pad_records = row.pad_records;
            options.end_with_cr = row.end_with_cr;
            options.cr_is_newline = row.cr_is_newline;
            break;
        }
    }

    // The options stand only where a word beginning with "-" was a usage
    // error before they came, so no command line that worked changes its
    // meaning. A word that is no option, or one given already, is the first
    // file.
    int first_file = 2;
    for (; first_file <= LAST_OPTION_POSITION && first_file < argc; ++first_file) {
        const option_row* const row = option_named(argv[first_file]);
        if (row == nullptr || options.*row->flag) {
            break;
        }
        options.*row->flag = true;
    }
    // One clears bit 7, the other keeps it as text.
    if (options.strip_parity && options.keep_eight_bit) {
        return 0;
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
