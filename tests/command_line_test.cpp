// The command line of the real binary: which argument is the mode word,
// where -s, -8 and --check are options and where they are file names, the
// mode table, the usage text, --help and --version, and the exit status of a
// run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "support/checks.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_outcome;
using test_support::expect_times;
using test_support::list_dir;
using test_support::read_file;
using test_support::record_padded;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::set_times;
using test_support::stat_of;
using test_support::tool_result;
using test_support::write_file;

using named_bytes = std::vector<std::pair<std::string, std::string>>;

const std::string USAGE = "eolfix: rewrite the line ends of text files in place\n"
                          "Usage: eolfix {nocrs|lfonly|addcr|recpad|fromcr} [-s] file(s) \n"
                          "\t-s Strip parity bit, ignore bytes < 007\n";

// Times well in the past, with nanoseconds, so that any write, read or
// re-creation of a file shows.
constexpr timespec OLD_ATIME{1000000000, 123456789};
constexpr timespec OLD_MTIME{999000000, 987654321};

// Every name used as an argument anywhere below exists as a file holding
// both CR LF and a bare LF, which every mode would change.
const std::string UNTRANSLATED = "p\r\nq\n";

// Runs the tool with args in a directory of files, each with old times,
// and checks the run's status and output, that no file came or went (no
// temporary file is left), and that the files in changed hold what it says
// and the others what they held, their times too. files are in the order
// of their names.
void expect_run_among(const named_bytes& files, const std::vector<std::string>& args, int status,
                      const std::string& out, const std::string& err, const named_bytes& changed) {
    scratch_dir dir;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        write_file(dir / name, bytes);
        set_times(dir / name, OLD_ATIME, OLD_MTIME);
        names.push_back(name);
    }

    const tool_result r = run_tool(dir.path(), args);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, status);
    EXPECT_EQ(r.out, out);
    EXPECT_EQ(r.err, err);

    EXPECT_EQ(list_dir(dir.path()), names);
    for (const auto& [name, before] : files) {
        SCOPED_TRACE(name);
        std::string after = before;
        for (const auto& [changed_name, bytes] : changed) {
            after = changed_name == name ? bytes : after;
        }
        if (after == before) {
            // Left alone, its times too; they are checked first, as reading
            // the file here would set its access time.
            expect_times(dir / name, OLD_ATIME, OLD_MTIME);
        }
        EXPECT_EQ(read_file(dir / name), after);
    }
}

struct usage_case {
    const char* label;
    std::vector<std::string> args;
};

TEST(CommandLine, UnusableCommandLinePrintsUsageAndTouchesNothing) {
    const std::vector<usage_case> cases = {
        {"no argument at all", {}},
        {"mode word alone", {"addcr"}},
        {"mode word and -s but no file", {"addcr", "-s"}},
        {"first file begins with a hyphen", {"addcr", "-x", "f"}},
        {"-s twice: the second is a first file beginning with a hyphen", {"addcr", "-s", "-s", "f"}},
        {"a lone hyphen as first file", {"addcr", "-", "f"}},
    };
    for (const usage_case& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        const std::vector<std::string> names = {"-", "-s", "-x", "addcr", "f"};
        for (const std::string& name : names) {
            write_file(dir / name, UNTRANSLATED);
            set_times(dir / name, OLD_ATIME, OLD_MTIME);
        }

        expect_outcome(run_tool(dir.path(), c.args), 1, USAGE);

        // Nothing opened, nothing made: not even a temporary file.
        EXPECT_EQ(list_dir(dir.path()), names);
        for (const std::string& name : names) {
            // The times first: reading the file here would set its access time.
            expect_times(dir / name, OLD_ATIME, OLD_MTIME);
            EXPECT_EQ(read_file(dir / name), UNTRANSLATED);
        }
    }
}

// One text that every row of the mode table turns into different bytes:
// CR LF, a bare LF, an empty line, a CR inside a line, CR CR LF, and a last
// line with no line end.
const std::string SAMPLE = "p\r\nq\n\nr\rs\nu\r\r\nt";
const std::string SAMPLE_UNIX = "p\nq\n\nr\rs\nu\r\nt";
const std::string SAMPLE_CRLF = "p\r\nq\r\n\r\nr\rs\r\nu\r\r\nt";

struct mode_case {
    std::string mode_word;
    std::string expected;
};

TEST(CommandLine, ModeWordSelectsTheLineEnds) {
    const std::vector<mode_case> cases = {
        {"recpad", record_padded(SAMPLE_CRLF)},
        {"addcr", SAMPLE_CRLF},
        {"fromcr", "p\n\nq\n\nr\ns\nu\n\n\nt"},
        {"crend", "p\rq\r\rr\rs\ru\r\rt"},
        {"nocrs", SAMPLE_UNIX},
        {"lfonly", SAMPLE_UNIX},
        {"whatever", SAMPLE_UNIX},
        {"ADDCR", SAMPLE_UNIX},
        {"Recpad", SAMPLE_UNIX},
        {"addcr ", SAMPLE_UNIX},
    };
    for (const mode_case& c : cases) {
        SCOPED_TRACE("mode word \"" + c.mode_word + "\"");
        scratch_dir dir;
        write_file(dir / "f", SAMPLE);

        // The missing file first: its message carries the mode word as
        // typed, and the run goes on to f.
        expect_outcome(run_tool(dir.path(), {c.mode_word, "nosuch", "f"}), 0,
                       c.mode_word + ": nosuch: No such file or directory\n");

        EXPECT_EQ(read_file(dir / "f"), c.expected);
        EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"f"});
    }
}

// Text that came over a 7-bit line with parity: 0xC1 is A, 0xA0 a space,
// 0x85 and 0x80 are noise, 0x8D 0x8A is CR LF, 0x9A is SUB and ends the
// text (0xFF after it is never looked at).
const std::string WITH_PARITY = "p\xc1\xa0q\x85\x80\x8d\x8ar\x9a"
                                "junk\xff";

struct arguments_case {
    const char* label;
    std::vector<std::string> args;
    named_bytes before;  // the files in the directory
    named_bytes after;   // what each holds afterwards
    std::string err;
};

TEST(CommandLine, ArgumentsAfterTheModeWordAreFilesExceptAnOptionInSecondPlace) {
    const std::vector<arguments_case> cases = {
        {"-s in second place strips parity and is no file",
         {"addcr", "-s", "f"},
         {{"-s", UNTRANSLATED}, {"f", WITH_PARITY}},
         {{"-s", UNTRANSLATED}, {"f", "pA q\r\nr"}},
         ""},
        {"-s first is the mode word: Unix line ends, no stripping, addcr is a file",
         {"-s", "addcr", "f"},
         {{"addcr", "p\r\nq\r\n"}, {"f", "p\xc1q\r\n"}},
         {{"addcr", "p\nq\n"}, {"f", "p\xc1q\r\n"}},
         "-s: f is a binary file line=1 char =C1\n"},
        {"a hyphen name after the first file is a file",
         {"addcr", "f", "-g"},
         {{"-g", "r\ns\n"}, {"f", "p\nq\n"}},
         {{"-g", "r\r\ns\r\n"}, {"f", "p\r\nq\r\n"}},
         ""},
        {"-s in third place is a file, and no option",
         {"addcr", "f", "-s"},
         {{"-s", "p\xc1\n"}, {"f", "p\nq\n"}},
         {{"-s", "p\xc1\n"}, {"f", "p\r\nq\r\n"}},
         "addcr: -s is a binary file line=1 char =C1\n"},
        {"a file name first is the mode word and is not translated",
         {"f1", "f2"},
         {{"f1", UNTRANSLATED}, {"f2", UNTRANSLATED}},
         {{"f1", UNTRANSLATED}, {"f2", "p\nq\n"}},
         ""},
    };
    for (const arguments_case& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        std::vector<std::string> names;
        for (const auto& [name, bytes] : c.before) {
            write_file(dir / name, bytes);
            names.push_back(name);
        }

        expect_outcome(run_tool(dir.path(), c.args), 0, c.err);

        for (const auto& [name, bytes] : c.after) {
            SCOPED_TRACE(name);
            EXPECT_EQ(read_file(dir / name), bytes);
        }
        EXPECT_EQ(list_dir(dir.path()), names);
    }
}

const std::string HELP = "Usage: eolfix MODE [-s|-8] [--check] FILE...\n"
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

// The version the build was configured with, not a copy of it.
const std::string VERSION = std::string("eolfix ") + EOLFIX_VERSION + "\n";

struct answer_case {
    const char* label;
    std::vector<std::string> args;
    // What --help, --version and f hold afterwards, in that order; before,
    // they hold UNTRANSLATED, UNTRANSLATED and WITH_PARITY.
    std::vector<std::string> after;
    int status;
    std::string out;
    std::string err;
};

// --help and --version answer only as the whole command line. With anything
// after them they are mode words like any other (the Unix row), and the
// usage text is shown where it always was.
TEST(CommandLine, HelpAndVersionAnswerOnlyAlone) {
    const std::vector<std::string> names = {"--help", "--version", "f"};
    const std::vector<std::string> before = {UNTRANSLATED, UNTRANSLATED, WITH_PARITY};
    const std::vector<answer_case> cases = {
        {"--help alone", {"--help"}, before, 0, HELP, ""},
        {"--version alone", {"--version"}, before, 0, VERSION, ""},
        {"--HELP alone is a mode word without a file", {"--HELP"}, before, 1, "", USAGE},
        {"-h alone is a mode word without a file", {"-h"}, before, 1, "", USAGE},
        {"--help and -s but no file", {"--help", "-s"}, before, 1, "", USAGE},
        {"--help then --version: a first file beginning with a hyphen",
         {"--help", "--version", "f"},
         before,
         1,
         "",
         USAGE},
        {"--version then --help: a first file beginning with a hyphen",
         {"--version", "--help", "f"},
         before,
         1,
         "",
         USAGE},
        {"--help as the first file begins with a hyphen", {"addcr", "--help"}, before, 1, "", USAGE},
        {"--help as the mode word, with -s: Unix line ends, parity stripped",
         {"--help", "-s", "f"},
         {UNTRANSLATED, UNTRANSLATED, "pA q\nr"},
         0,
         "",
         ""},
        {"--help as the mode word is named in the messages",
         {"--help", "nosuch", "f"},
         before,
         0,
         "",
         "--help: nosuch: No such file or directory\n"
         "--help: f is a binary file line=1 char =C1\n"},
        {"--version as the mode word, a later --help is a file",
         {"--version", "-s", "f", "--help"},
         {"p\nq\n", UNTRANSLATED, "pA q\nr"},
         0,
         "",
         ""},
        {"--version after the first file is a file",
         {"addcr", "-s", "f", "--version"},
         {UNTRANSLATED, "p\r\nq\r\n", "pA q\r\nr"},
         0,
         "",
         ""},
    };
    for (const answer_case& c : cases) {
        SCOPED_TRACE(c.label);
        named_bytes files;
        named_bytes changed;
        for (std::size_t i = 0; i < names.size(); ++i) {
            files.emplace_back(names[i], before[i]);
            if (c.after[i] != before[i]) {
                changed.emplace_back(names[i], c.after[i]);
            }
        }
        expect_run_among(files, c.args, c.status, c.out, c.err, changed);
    }
}

// Text in UTF-8, with CR LF and a bare LF: without -8 its first letter
// with an accent refuses it.
const std::string UTF8_TEXT = "caf\xc3\xa9\r\nna\xc3\xafve\n";

struct grammar_case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    named_bytes changed;  // the files that change and what they then hold; the others stay as they were
};

// A command line that is refused: the usage text, and no file touched.
grammar_case usage(const char* label, std::vector<std::string> args) {
    return {label, std::move(args), 1, "", USAGE, {}};
}

// The options stand in the second and third places only, each once, before
// the first file; anywhere else a word beginning with "-" is a usage error
// as the first file and a file name after it. A --check run is only
// accepted or refused here: every file it is given is missing.
TEST(CommandLine, OptionsStandInTheSecondAndThirdPlacesOnly) {
    const named_bytes files = {
        {"--check", UNTRANSLATED}, {"-8", UNTRANSLATED}, {"-s", UNTRANSLATED}, {"p", WITH_PARITY}, {"u", UTF8_TEXT}};
    const std::string missing = ": nosuch: No such file or directory\n";
    const std::string utf8_crlf = "caf\xc3\xa9\r\nna\xc3\xafve\r\n";
    const std::string utf8_unix = "caf\xc3\xa9\nna\xc3\xafve\n";
    const std::vector<grammar_case> cases = {
        {"-8 keeps bytes with bit 7 as text", {"addcr", "-8", "u"}, 0, "", "", {{"u", utf8_crlf}}},
        {"without -8 they refuse the file", {"addcr", "u"}, 0, "", "addcr: u is a binary file line=1 char =C3\n", {}},
        {"-s strips the parity bit", {"addcr", "-s", "p"}, 0, "", "", {{"p", "pA q\r\nr"}}},
        {"--check alone", {"addcr", "--check", "nosuch"}, 0, "", "addcr" + missing, {}},
        {"-8 then --check", {"addcr", "-8", "--check", "nosuch"}, 0, "", "addcr" + missing, {}},
        {"--check then -8", {"addcr", "--check", "-8", "nosuch"}, 0, "", "addcr" + missing, {}},
        {"-s then --check", {"addcr", "-s", "--check", "nosuch"}, 0, "", "addcr" + missing, {}},
        {"--check then -s", {"addcr", "--check", "-s", "nosuch"}, 0, "", "addcr" + missing, {}},
        {"an option in the fourth place, after the first file, is a file",
         {"addcr", "-8", "u", "-s"},
         0,
         "",
         "",
         {{"u", utf8_crlf}, {"-s", "p\r\nq\r\n"}}},
        {"-8 in the fourth place, after the first file, is a file",
         {"addcr", "-s", "p", "-8"},
         0,
         "",
         "",
         {{"p", "pA q\r\nr"}, {"-8", "p\r\nq\r\n"}}},
        {"a word like an option in the fifth place is a file",
         {"addcr", "-8", "--check", "nosuch", "--chek"},
         0,
         "",
         "addcr" + missing + "addcr: --chek: No such file or directory\n",
         {}},
        {"-8 in the third place after a first file is a file",
         {"addcr", "u", "-8"},
         0,
         "",
         "addcr: u is a binary file line=1 char =C3\n",
         {{"-8", "p\r\nq\r\n"}}},
        {"-8 as the mode word is any other word, and -8 after it the option",
         {"-8", "-8", "u"},
         0,
         "",
         "",
         {{"u", utf8_unix}}},
        {"--check as the mode word, and --check after it the option",
         {"--check", "--check", "nosuch"},
         0,
         "",
         "--check" + missing,
         {}},
        usage("-s with -8", {"addcr", "-s", "-8", "u"}),
        usage("-8 with -s", {"addcr", "-8", "-s", "u"}),
        usage("-s with -8, and --check", {"addcr", "-s", "-8", "--check", "u"}),
        usage("-s twice", {"addcr", "-s", "-s", "p"}),
        usage("-8 twice", {"addcr", "-8", "-8", "u"}),
        usage("--check twice", {"addcr", "--check", "--check", "nosuch"}),
        usage("-8 but no file", {"addcr", "-8"}),
        usage("--check but no file", {"addcr", "--check"}),
        usage("-8 and --check but no file", {"addcr", "-8", "--check"}),
        usage("an unknown option -x", {"addcr", "-x", "u"}),
        usage("an unknown option -n", {"addcr", "-n", "u"}),
        usage("a misspelt --check", {"addcr", "--chek", "u"}),
        usage("-s8 is no option", {"addcr", "-s8", "u"}),
        usage("-- is no option", {"addcr", "--", "u"}),
        usage("an unknown option after -8", {"addcr", "-8", "-x", "u"}),
        usage("an unknown option after --check", {"addcr", "--check", "-n", "nosuch"}),
        usage("an option in the fourth place as the first file", {"addcr", "-s", "--check", "-8", "u"}),
        usage("an option repeated in the fourth place as the first file", {"addcr", "-8", "--check", "-8", "u"}),
        usage("-8 alone is a mode word without a file", {"-8"}),
        usage("--check alone is a mode word without a file", {"--check"}),
        {"--help alone", {"--help"}, 0, HELP, "", {}},
        {"--version alone", {"--version"}, 0, VERSION, "", {}},
        usage("--help and -8 but no file", {"--help", "-8"}),
        usage("--version and --check but no file", {"--version", "--check"}),
        {"--help as the mode word, with -8", {"--help", "-8", "u"}, 0, "", "", {{"u", utf8_unix}}},
        {"--version as the mode word, with --check",
         {"--version", "--check", "nosuch"},
         0,
         "",
         "--version" + missing,
         {}},
    };
    for (const grammar_case& c : cases) {
        SCOPED_TRACE(c.label);
        expect_run_among(files, c.args, c.status, c.out, c.err, c.changed);
    }
}

// Refusals are the files' business, not the run's: the run ends well even
// when nothing could be done, and says so once per file, in the order given.
TEST(CommandLine, RunWhereEveryFileIsRefusedStillSucceeds) {
    scratch_dir dir;
    for (const char* name : {"d1", "d2", "d3"}) {
        ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
    }

    expect_outcome(run_tool(dir.path(), {"addcr", "d2", "d3", "d1"}), 0,
                   "addcr: d2 is not a regular file\n"
                   "addcr: d3 is not a regular file\n"
                   "addcr: d1 is not a regular file\n");

    EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"d1", "d2", "d3"}));
    for (const char* name : {"d1", "d2", "d3"}) {
        EXPECT_TRUE(list_dir(dir / name).empty()) << name;
    }
}

}  // namespace
