#include "cli/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <utility>

#include "jobs/messages.h"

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

// An option sets a rule of the text or a way of the jobs, never both.
struct option_row {
    const char* word;
    bool run_options::*text_flag;
    bool job_options::*job_flag;
};

// clang-format off
constexpr option_row option_table[] = {
    {"-s", &run_options::strip_parity, nullptr},
    {"-8", &run_options::keep_eight_bit, nullptr},
    {"-a", &run_options::any_line_end, nullptr},
    {"-e", &run_options::end_last_line, nullptr},
    {"--bom", &run_options::ensure_bom, nullptr},
    {"--no-bom", &run_options::remove_bom, nullptr},
    {"-q", nullptr, &job_options::quiet},
    {"--check", nullptr, &job_options::check_only},
    {"-v", nullptr, &job_options::verbose},
    {"-z", nullptr, &job_options::null_ended},
    {"-r", nullptr, &job_options::recursive},
};
// clang-format on

constexpr char FIRST_WORD_NOT_A_MODE[] = "the first word is the mode: nocrs, lfonly, addcr, recpad, fromcr or crend";
constexpr char NO_FILE[] = "no file named";
constexpr char PARITY_WITH_EIGHT_BIT[] = "-s and -8 exclude each other";
constexpr char BOM_WITH_NO_BOM[] = "--bom and --no-bom exclude each other";
constexpr char STANDARD_INPUT_NOT_ALONE[] = "- (standard input) must be the only file";
constexpr char MOVES_NOT_A_NUMBER[] = "-j takes a number from 1 to 64";
constexpr std::size_t MOST_MOVES_ASKED = 64;

void set_mode(const char* word, run_options& options) {
    for (const mode_row& row : mode_table) {
        if (std::strcmp(word, row.word) == 0) {
            options.add_cr = row.add_cr;
            options.pad_records = row.pad_records;
            options.end_with_cr = row.end_with_cr;
            options.cr_is_newline = row.cr_is_newline;
            return;
        }
    }
}

const option_row* option_named(const char* word) {
    for (const option_row& row : option_table) {
        if (std::strcmp(word, row.word) == 0) {
            return &row;
        }
    }
    return nullptr;
}

bool is_word(const char* word, const char* expected) { return std::strcmp(word, expected) == 0; }

// The N of "-j N" or "-jN": digits alone, from 1 to MOST_MOVES_ASKED; 0
// for anything else.
std::size_t moves_asked(const char* digits) {
    std::size_t n = 0;
    for (const char* at = digits; *at != '\0'; ++at) {
        if (*at < '0' || *at > '9' || n > MOST_MOVES_ASKED) {
            return 0;
        }
        n = n * 10 + static_cast<std::size_t>(*at - '0');
    }
    return n <= MOST_MOVES_ASKED ? n : 0;
}

// A word where the options stand that must be one: "-" alone is standard
// input and "--" ends the options, and neither is an option.
bool stands_for_an_option(const char* word) { return word[0] == '-' && !is_word(word, "-") && !is_word(word, "--"); }

request usage_error(std::string reason) { return {request_kind::usage_error, 0, std::move(reason)}; }

// Where 1 would say a file differs (--check, --info), a command line that
// cannot be used must not read as that answer. --check counts first or
// where the options stand, before the files; --info only first.
bool asks_for_an_answer(int argc, char* const argv[]) {
    if (argc > 1 && is_word(argv[1], "--info")) {
        return true;
    }
    for (int at = 1; at < argc && (at == 1 || stands_for_an_option(argv[at])); ++at) {
        if (is_word(argv[at], "--check")) {
            return true;
        }
    }
    return false;
}

std::string no_such_option(const char* word) {
    return shown_name(word) + ": no such option (a file whose name begins with - goes after --)";
}

// -j N or -jN at argv[at] (at moves past the N when it is a word of its
// own): nothing, or the usage error.
std::optional<request> take_moves(int argc, char* const argv[], int& at, job_options& jobs) {
    if (jobs.most_moves != 0) {
        return usage_error("-j given twice");
    }
    const char* const number = argv[at][2] != '\0' ? argv[at] + 2 : at + 1 < argc ? argv[++at] : "";
    jobs.most_moves = moves_asked(number);
    if (jobs.most_moves == 0) {
        return usage_error(MOVES_NOT_A_NUMBER);
    }
    return std::nullopt;
}

// An option of the table at word: nothing, or the usage error.
std::optional<request> take_flag(const char* word, run_options& options, job_options& jobs) {
    const option_row* const row = option_named(word);
    if (row == nullptr) {
        return usage_error(no_such_option(word));
    }
    bool& flag = row->text_flag != nullptr ? options.*row->text_flag : jobs.*row->job_flag;
    if (flag) {
        return usage_error(std::string(word) + " given twice");
    }
    flag = true;
    // One clears bit 7, the other keeps it as text.
    if (options.strip_parity && options.keep_eight_bit) {
        return usage_error(PARITY_WITH_EIGHT_BIT);
    }
    return std::nullopt;
}

// What files, or standard input, are to be taken for.
struct file_requests {
    request_kind of_files;
    request_kind of_standard_input;
};

constexpr file_requests TRANSLATIONS = {request_kind::translate_files, request_kind::filter};
constexpr file_requests INFO = {request_kind::info_of_files, request_kind::info_of_standard_input};

// The files from argv[at] on, after the options: "--" makes the next word
// the first file whatever it is; "-" alone, not after "--", is standard
// input, and then the only file. A "-" after the first file is a file of
// that name, as it always was.
request files_from(int argc, char* const argv[], int at, file_requests asked) {
    if (at < argc && is_word(argv[at], "--")) {
        ++at;
    } else if (at < argc && is_word(argv[at], "-")) {
        if (at + 1 < argc) {
            return usage_error(STANDARD_INPUT_NOT_ALONE);
        }
        return {asked.of_standard_input, 0, {}};
    }
    if (at >= argc) {
        return usage_error(NO_FILE);
    }
    return {asked.of_files, at, {}};
}

// The usage text stays as short as it always was, for scripts and eyes that
// know it; this is the longer answer to someone who asks.
constexpr char HELP_TEXT[] = "Usage: eolfix MODE [-s|-8] [-a] [-e] [--bom|--no-bom] [-q] [-v] [-z] [-r]\n"
                             "              [-j N] [--check] [--] FILE...\n"
                             "       eolfix MODE [-s|-8] [-a] [-e] [--bom|--no-bom] [-q] [-v] [-z]\n"
                             "              [--check] -\n"
                             "       eolfix --info [-z] [--] FILE...\n"
                             "       eolfix --help\n"
                             "       eolfix --version\n"
                             "Rewrite the line ends of each FILE in place, one file at a time.\n"
                             "\n"
                             "MODE is the first word, compared exactly (case matters):\n"
                             "  addcr    CR LF (MS-DOS): an LF gets a CR in front unless it has one\n"
                             "  recpad   CR LF (CP/M), then SUB bytes up to the end of a 128-byte record\n"
                             "  fromcr   LF (from Macintosh): every CR read counts as a line end; under\n"
                             "           -a every CR LF, LF and lone CR ends a line, as with nocrs -a\n"
                             "  crend    a lone CR (Macintosh)\n"
                             "  nocrs    LF (Unix): a CR right before the LF is removed\n"
                             "  lfonly   the same as nocrs, and so is any other word not beginning with -\n"
                             "\n"
                             "Options, after MODE and before the files, each at most once, in any order:\n"
                             "  -s       strip the parity bit; bytes then below 0x07 are dropped\n"
                             "  -8       bytes 0x80 to 0xFF are text (UTF-8, Latin-1...) and lines have no\n"
                             "           length limit; NUL, 0x01 to 0x06 and SUB refuse the file\n"
                             "           (-s and -8 exclude each other). A file beginning with a UTF-16\n"
                             "           byte-order mark (FF FE, FE FF) is translated in its code units\n"
                             "  -a       every CR LF, LF and lone CR ends a line, written as the mode's\n"
                             "           line end\n"
                             "  -e       a last line without a line end gets the mode's:\n"
                             "           nocrs -e makes a\\nb a\\nb\\n\n"
                             "  --no-bom remove a UTF-8 byte-order mark (EF BB BF) at the start\n"
                             "  --bom    keep a UTF-8 byte-order mark, or put one at the start of UTF-8\n"
                             "           text; other text is refused (--bom and --no-bom exclude each\n"
                             "           other)\n"
                             "  -q       no message for a file left alone for what it is: binary, a line\n"
                             "           too long, a byte-order mark without -8, not UTF-8 under --bom, a\n"
                             "           symbolic link, not a regular file; trouble is still reported\n"
                             "  --check  change nothing: list on standard output the files that would\n"
                             "           change\n"
                             "  -v       list on standard output each file replaced, after its move; at\n"
                             "           the end, sum the run up on standard error: MODE: N replaced,\n"
                             "           N already right, N left alone, N could not be judged, N failed\n"
                             "  -z       in the listings of --check and -v, and of --info -z, each name\n"
                             "           as it is, ended by NUL (for xargs -0); messages stay escaped\n"
                             "  -r       a directory FILE stands for every regular file under it, walked\n"
                             "           in byte order of the names; .git, .hg, .svn, .bzr, _darcs and\n"
                             "           CVS are not entered, links and special files are passed over\n"
                             "  -j N     at most N moves at once, 1 to 64 (by default as many as the\n"
                             "           processors it may use); what is said and done is that of -j 1\n"
                             "  --       the end of the options: the next word is the first FILE, even\n"
                             "           one beginning with -\n"
                             "  -        as the only FILE: translate standard input to standard output\n"
                             "After the first FILE every word is a FILE.\n"
                             "\n"
                             "eolfix --info FILE... changes nothing and writes one line per file: its\n"
                             "counts of CR LF, LF and lone CR (in code units for UTF-16), bom or -,\n"
                             "utf-16le, utf-16be, binary, 8-bit, long or text, whether the last line\n"
                             "ends (eol, noeol, or - for no text), and its name; -z, the one option it\n"
                             "takes, ends each line with NUL.\n"
                             "\n"
                             "NUL bytes are dropped and SUB ends the text (without -8). A file holding a\n"
                             "byte 0x01 to 0x06 or 0x80 to 0xFF (without -s or -8), or a line of more\n"
                             "than 510 bytes (without -8), is refused and left as it is, and so is\n"
                             "anything but a regular file. Without -8 so is a file beginning with a\n"
                             "byte-order mark (but a UTF-8 one under --bom or --no-bom); UTF-16 without\n"
                             "a mark is not guessed at. A file already right is not written.\n"
                             "\n"
                             "Exit status:\n"
                             "  0    every file handled, refused ones included\n"
                             "  1    unusable command line (a line says what was wrong), a temporary\n"
                             "       file not made, written, synced or moved, a directory not synced,\n"
                             "       no descriptor or memory left, a file opened for writing by another\n"
                             "       program as it was replaced, or standard output not written\n"
                             "  128  a file could not be read\n"
                             "Under --check, and --info (where 1 is standard output not written):\n"
                             "  0    no file would change\n"
                             "  1    a file would change\n"
                             "  2    a file could not be judged: missing, unreadable, changed while read\n"
                             "       (2 outranks 1); or an unusable command line, when --check stands\n"
                             "       before the files or --info first\n"
                             "  128  a file could not be read\n"
                             "Killed by a signal whose default ends a process (SIGINT, SIGTERM, SIGHUP,\n"
                             "SIGQUIT, SIGPIPE and the others), eolfix removes its temporary files and\n"
                             "dies of that signal.\n"
                             "\n"
                             "For the rules in full, see eolfix(1).\n";

constexpr char VERSION_TEXT[] = "eolfix " EOLFIX_VERSION "\n"
                                "Copyright (c) 2026 the eolfix developers\n"
                                "License: MIT (Expat)\n";

// The three lines every unusable command line has always brought (the
// second ends with a blank); the line before them now says why.
constexpr char USAGE_TEXT[] = "eolfix: rewrite the line ends of text files in place\n"
                              "Usage: eolfix {nocrs|lfonly|addcr|recpad|fromcr} [-s] file(s) \n"
                              "\t-s Strip parity bit, ignore bytes < 007\n";
constexpr char POINTER_ON[] = "Try 'eolfix --help' for more information.\n";

// A full disk or a closed pipe on standard output means nobody got the
// answer: that is a failure, not a quiet success.
int write_answer(const char* text) {
    if (std::fputs(text, stdout) == EOF || std::fflush(stdout) == EOF) {
        std::fprintf(stderr, "eolfix: standard output: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

// --info reads and tells; no option changes what it tells, -z only how its
// lines end.
request info_request(int argc, char* const argv[], job_options& jobs) {
    int at = 2;
    if (at < argc && is_word(argv[at], "-z")) {
        jobs.null_ended = true;
        ++at;
    }
    if (at < argc && is_word(argv[at], "-z")) {
        return usage_error("-z given twice");
    }
    if (at < argc && stands_for_an_option(argv[at])) {
        return usage_error(no_such_option(argv[at]));
    }
    return files_from(argc, argv, at, INFO);
}

request read_words(int argc, char* const argv[], run_options& options, job_options& jobs) {
    if (argc < 2) {
        return usage_error(FIRST_WORD_NOT_A_MODE);
    }
    const char* const first = argv[1];
    if (argc == 2 && is_word(first, "--help")) {
        return {request_kind::help, 0, {}};
    }
    if (argc == 2 && is_word(first, "--version")) {
        return {request_kind::version, 0, {}};
    }
    if (is_word(first, "--info")) {
        return info_request(argc, argv, jobs);
    }
    // Every word that begins with "-" and is no mode word of the table would
    // otherwise be the Unix row, and an option typed first would quietly
    // rewrite the files.
    if (first[0] == '-') {
        return usage_error(FIRST_WORD_NOT_A_MODE);
    }
    set_mode(first, options);

    int at = 2;
    for (; at < argc && stands_for_an_option(argv[at]); ++at) {
        const std::optional<request> wrong = std::strncmp(argv[at], "-j", 2) == 0 ? take_moves(argc, argv, at, jobs)
                                                                                  : take_flag(argv[at], options, jobs);
        if (wrong) {
            return *wrong;
        }
        if (options.ensure_bom && options.remove_bom) {
            return usage_error(BOM_WITH_NO_BOM);
        }
    }
    return files_from(argc, argv, at, TRANSLATIONS);
}

}  // namespace

request read_command_line(int argc, char* const argv[], run_options& options, job_options& jobs) {
    request asked = read_words(argc, argv, options, jobs);
    asked.answers = asked.kind == request_kind::usage_error && asks_for_an_answer(argc, argv);
    return asked;
}

int write_help() { return write_answer(HELP_TEXT); }

int write_version() { return write_answer(VERSION_TEXT); }

void write_usage_error(const std::string& reason) {
    // One write (standard error is unbuffered), so that the reason and the
    // usage text stay together beside the messages of other runs.
    const std::string text = "eolfix: " + reason + "\n" + USAGE_TEXT + POINTER_ON;
    std::fputs(text.c_str(), stderr);
}
