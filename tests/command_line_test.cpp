// The command line of the real binary: the mode word, the options after it
// and where they end, the files, standard input as "-", the reason given
// with the usage text for every unusable command line, --help and
// --version, and the exit status of a run.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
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
using test_support::tool_result;
using test_support::write_file;

using named_bytes = std::vector<std::pair<std::string, std::string>>;

const std::string USAGE = "eolfix: rewrite the line ends of text files in place\n"
                          "Usage: eolfix {nocrs|lfonly|addcr|recpad|fromcr} [-s] file(s) \n"
                          "\t-s Strip parity bit, ignore bytes < 007\n"
                          "Try 'eolfix --help' for more information.\n";

// Times well in the past, with nanoseconds, so that any write, read or
// re-creation of a file shows.
using test_support::OLD_ATIME;
using test_support::OLD_MTIME;

// Runs the tool with args in a directory of files, each with old times,
// and checks the run's status and output, that no file came or went (no
// temporary file is left), and that the files in changed hold what it says
// and the others what they held, their times too.
void expect_run_among(const named_bytes& files, const std::vector<std::string>& args, int status,
                      const std::string& out, const std::string& err, const named_bytes& changed) {
    scratch_dir dir;
    std::vector<std::string> names;
    for (const auto& [name, bytes] : files) {
        write_file(dir / name, bytes);
        set_times(dir / name, OLD_ATIME, OLD_MTIME);
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());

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

// Every name below that is an argument anywhere is a file in the directory
// of the run; those named like options hold CR LF and a bare LF, which
// every mode would change, so a word read as an option leaves its file as
// it was, and a word read as a file does not.
const std::string UNTRANSLATED = "p\r\nq\n";
const std::string UNTRANSLATED_CRLF = "p\r\nq\r\n";
const std::string UNTRANSLATED_UNIX = "p\nq\n";

// Text that came over a 7-bit line with parity: 0xC1 is A, 0xA0 a space,
// 0x85 and 0x80 are noise, 0x8D 0x8A is CR LF, 0x9A is SUB and ends the
// text (0xFF after it is never looked at). Without -s it is refused.
const std::string WITH_PARITY = "p\xc1\xa0q\x85\x80\x8d\x8ar\x9a"
                                "junk\xff";
const std::string STRIPPED_CRLF = "pA q\r\nr";

// Text in UTF-8, with CR LF and a bare LF: without -8 its first letter
// with an accent refuses it.
const std::string UTF8_TEXT = "caf\xc3\xa9\r\nna\xc3\xafve\n";
const std::string UTF8_CRLF = "caf\xc3\xa9\r\nna\xc3\xafve\r\n";

const named_bytes FILES = {
    {"f", UNTRANSLATED},       {"p", WITH_PARITY},       {"u", UTF8_TEXT},
    {"-", UNTRANSLATED},       {"--", UNTRANSLATED},     {"-s", UNTRANSLATED},
    {"-8", UNTRANSLATED},      {"-a", UNTRANSLATED},     {"-q", UNTRANSLATED},
    {"--check", UNTRANSLATED}, {"-n", UNTRANSLATED},     {"-g", UNTRANSLATED},
    {"-x", UNTRANSLATED},      {"--help", UNTRANSLATED}, {"--version", UNTRANSLATED},
    {"nocrs", UNTRANSLATED},   {"-z", UNTRANSLATED},
};

// The version the build was configured with, not a copy of it, then who
// holds the copyright and under which licence.
const std::string VERSION =
    std::string("eolfix ") + EOLFIX_VERSION + "\nCopyright (c) 2026 the eolfix developers\nLicense: MIT (Expat)\n";

struct grammar_case {
    const char* label;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
    named_bytes changed;  // the files that change and what they then hold; the others stay as they were
};

// A command line that is refused: the one line saying why, the usage text,
// and no file touched. Status 1, or 2 where --check or --info asked for an
// answer, and 1 would read as "a file would change".
grammar_case usage(const char* label, std::vector<std::string> args, const std::string& reason, int status = 1) {
    return {label, std::move(args), status, "", "eolfix: " + reason + "\n" + USAGE, {}};
}
constexpr int ANSWERING = 2;

// --check lists a file whose translation differs, and changes nothing.
grammar_case listed(const char* label, std::vector<std::string> args, const std::string& name) {
    return {label, std::move(args), 1, name + "\n", "", {}};
}

const std::string FIRST_WORD = "the first word is the mode: nocrs, lfonly, addcr, recpad, fromcr or crend";
const std::string NO_FILE = "no file named";
const std::string EXCLUDE = "-s and -8 exclude each other";
const std::string ONLY_FILE = "- (standard input) must be the only file";

const std::string MOVES = "-j takes a number from 1 to 64";

std::string twice(const std::string& option) { return option + " given twice"; }

std::string no_such_option(const std::string& shown) {
    return shown + ": no such option (a file whose name begins with - goes after --)";
}

// What --info says of a file holding UNTRANSLATED.
std::string info_line(const std::string& name, char end = '\n') {
    return "      1       1       0 - text eol " + name + end;
}

TEST(CommandLine, Grammar) {
    const std::vector<grammar_case> cases = {
        // The first word.
        usage("no argument at all", {}, FIRST_WORD),
        usage("-h", {"-h"}, FIRST_WORD),
        usage("--HELP", {"--HELP"}, FIRST_WORD),
        usage("--help with a file", {"--help", "f"}, FIRST_WORD),
        usage("--version with a file", {"--version", "f"}, FIRST_WORD),
        usage("--help then --version", {"--help", "--version"}, FIRST_WORD),
        usage("--check before the mode word", {"--check", "nocrs", "f"}, FIRST_WORD, ANSWERING),
        usage("-q before the mode word", {"-q", "nocrs", "f"}, FIRST_WORD),
        usage("-s before the mode word", {"-s", "nocrs", "f"}, FIRST_WORD),
        usage("-8 alone", {"-8"}, FIRST_WORD),
        usage("- as the first word", {"-", "f"}, FIRST_WORD),
        usage("-- as the first word", {"--", "nocrs", "f"}, FIRST_WORD),
        {"--version alone", {"--version"}, 0, VERSION, "", {}},
        {"a file name first is the mode word, and not translated",
         {"f", "nocrs"},
         0,
         "",
         "",
         {{"nocrs", UNTRANSLATED_UNIX}}},

        // Each option alone in the second place, with its effect.
        {"-s strips the parity bit", {"addcr", "-s", "p"}, 0, "", "", {{"p", STRIPPED_CRLF}}},
        {"without -s the same text is refused",
         {"addcr", "p"},
         0,
         "",
         "addcr: p is a binary file line=1 char =C1\n",
         {}},
        {"-8 keeps bytes with bit 7 as text", {"addcr", "-8", "u"}, 0, "", "", {{"u", UTF8_CRLF}}},
        {"without -8 they refuse the file", {"addcr", "u"}, 0, "", "addcr: u is a binary file line=1 char =C3\n", {}},
        {"-a", {"addcr", "-a", "f"}, 0, "", "", {{"f", UNTRANSLATED_CRLF}}},
        {"-q", {"addcr", "-q", "f"}, 0, "", "", {{"f", UNTRANSLATED_CRLF}}},
        listed("--check", {"addcr", "--check", "f"}, "f"),
        {"fromcr: a CR is a line end of its own", {"fromcr", "f"}, 0, "", "", {{"f", "p\n\nq\n"}}},
        {"fromcr -a is nocrs -a: CR LF is one line end", {"fromcr", "-a", "f"}, 0, "", "", {{"f", UNTRANSLATED_UNIX}}},

        // Every option in every place from the second to the fifth.
        listed("-s -a -q --check", {"addcr", "-s", "-a", "-q", "--check", "p"}, "p"),
        listed("-a -q --check -s", {"addcr", "-a", "-q", "--check", "-s", "p"}, "p"),
        listed("-q --check -s -a", {"addcr", "-q", "--check", "-s", "-a", "p"}, "p"),
        listed("--check -s -a -q", {"addcr", "--check", "-s", "-a", "-q", "p"}, "p"),
        listed("-8 -a -q --check", {"addcr", "-8", "-a", "-q", "--check", "u"}, "u"),
        listed("-a -q --check -8", {"addcr", "-a", "-q", "--check", "-8", "u"}, "u"),
        listed("-q --check -8 -a", {"addcr", "-q", "--check", "-8", "-a", "u"}, "u"),
        listed("--check -8 -a -q", {"addcr", "--check", "-8", "-a", "-q", "u"}, "u"),
        {"-s in the fourth place still strips", {"addcr", "-a", "-q", "-s", "p"}, 0, "", "", {{"p", STRIPPED_CRLF}}},
        {"-8 in the third place still keeps bit 7", {"addcr", "-q", "-8", "u"}, 0, "", "", {{"u", UTF8_CRLF}}},

        // "--" ends the options.
        {"-- then a file beginning with -", {"nocrs", "--", "-n"}, 0, "", "", {{"-n", UNTRANSLATED_UNIX}}},
        {"-- then an option word is a file", {"addcr", "--", "-s"}, 0, "", "", {{"-s", UNTRANSLATED_CRLF}}},
        {"-- then - is a file named -", {"nocrs", "--", "-"}, 0, "", "", {{"-", UNTRANSLATED_UNIX}}},
        {"-- then a file named --", {"nocrs", "--", "--"}, 0, "", "", {{"--", UNTRANSLATED_UNIX}}},
        {"-- after options",
         {"addcr", "-8", "-q", "--", "u", "-x"},
         0,
         "",
         "",
         {{"u", UTF8_CRLF}, {"-x", UNTRANSLATED_CRLF}}},
        {"-- then - as a first file, more after it",
         {"nocrs", "--", "-", "f"},
         0,
         "",
         "",
         {{"-", UNTRANSLATED_UNIX}, {"f", UNTRANSLATED_UNIX}}},

        // Once the files have begun, every word is a file.
        {"a name beginning with - after the first file",
         {"nocrs", "f", "-g"},
         0,
         "",
         "",
         {{"f", UNTRANSLATED_UNIX}, {"-g", UNTRANSLATED_UNIX}}},
        {"-s after the first file is a file, and strips nothing",
         {"addcr", "f", "-s", "p"},
         0,
         "",
         "addcr: p is a binary file line=1 char =C1\n",
         {{"f", UNTRANSLATED_CRLF}, {"-s", UNTRANSLATED_CRLF}}},
        {"--check after the first file is a file",
         {"addcr", "f", "--check"},
         0,
         "",
         "",
         {{"f", UNTRANSLATED_CRLF}, {"--check", UNTRANSLATED_CRLF}}},
        {"-- after the first file is a file",
         {"nocrs", "f", "--"},
         0,
         "",
         "",
         {{"f", UNTRANSLATED_UNIX}, {"--", UNTRANSLATED_UNIX}}},
        {"- after the first file is a file named -",
         {"nocrs", "f", "-"},
         0,
         "",
         "",
         {{"f", UNTRANSLATED_UNIX}, {"-", UNTRANSLATED_UNIX}}},
        {"an unknown word after the first file is a file",
         {"nocrs", "-8", "u", "-x", "--help"},
         0,
         "",
         "",
         {{"u", "caf\xc3\xa9\nna\xc3\xafve\n"}, {"-x", UNTRANSLATED_UNIX}, {"--help", UNTRANSLATED_UNIX}}},

        // Words where the options stand that are none.
        usage("an unknown option", {"nocrs", "-x", "f"}, no_such_option("-x")),
        usage("an option with a value", {"nocrs", "--check=yes", "f"}, no_such_option("--check=yes")),
        usage("a misspelt --check", {"nocrs", "--chek", "f"}, no_such_option("--chek")),
        usage("two options in one word", {"nocrs", "-s8", "f"}, no_such_option("-s8")),
        usage("-S is not -s", {"nocrs", "-S", "f"}, no_such_option("-S")),
        usage("an unknown option after others", {"nocrs", "-8", "-q", "-n", "u"}, no_such_option("-n")),
        usage("a file beginning with - without --", {"nocrs", "-n"}, no_such_option("-n")),
        usage("the same under --check", {"addcr", "--check", "-n", "f"}, no_such_option("-n"), ANSWERING),
        usage("--check after the word refused", {"addcr", "-n", "--check", "f"}, no_such_option("-n"), ANSWERING),
        usage("--check after -- is a file", {"addcr", "-n", "--", "--check"}, no_such_option("-n")),
        usage("--check after a file is a file", {"addcr", "-", "f", "--check"}, ONLY_FILE),
        usage("a control character in the word is escaped", {"nocrs", "-\x1b[2J", "f"}, no_such_option("-\\e[2J")),

        // The number of moves at once: nothing a user sees changes with it.
        {"-j N", {"addcr", "-j", "3", "f"}, 0, "", "", {{"f", UNTRANSLATED_CRLF}}},
        {"-jN among the others", {"addcr", "-q", "-j64", "-a", "f"}, 0, "", "", {{"f", UNTRANSLATED_CRLF}}},
        {"-j 1", {"nocrs", "-j", "1", "f"}, 0, "", "", {{"f", UNTRANSLATED_UNIX}}},
        listed("-j under --check means nothing", {"addcr", "--check", "-j", "2", "f"}, "f"),
        {"-j for the filter means nothing", {"nocrs", "-j2", "-"}, 0, "", "", {}},
        usage("-j 0", {"addcr", "-j", "0", "f"}, MOVES),
        usage("-j 65", {"addcr", "-j65", "f"}, MOVES),
        usage("-j with a word", {"addcr", "-j", "many", "f"}, MOVES),
        usage("-j with a sign", {"addcr", "-j", "+4", "f"}, MOVES),
        usage("-j with a huge number", {"addcr", "-j", "99999999999999999999999", "f"}, MOVES),
        usage("-j last, with no number", {"addcr", "-j"}, MOVES),
        usage("-j twice", {"addcr", "-j", "2", "-j2", "f"}, twice("-j")),

        // Options given twice, and -s with -8.
        usage("-s twice", {"addcr", "-s", "-s", "p"}, twice("-s")),
        usage("-8 twice", {"addcr", "-8", "-8", "u"}, twice("-8")),
        usage("-a twice", {"addcr", "-a", "-a", "f"}, twice("-a")),
        usage("-q twice", {"addcr", "-q", "-q", "f"}, twice("-q")),
        usage("--check twice", {"addcr", "--check", "--check", "f"}, twice("--check"), ANSWERING),
        usage("-v twice", {"addcr", "-v", "-v", "f"}, twice("-v")),
        usage("-z twice", {"addcr", "-z", "-a", "-z", "f"}, twice("-z")),
        usage("-r twice", {"addcr", "-r", "-r", "f"}, twice("-r")),
        usage("twice with another between", {"addcr", "-a", "-q", "-8", "-a", "u"}, twice("-a")),
        usage("-s with -8", {"addcr", "-s", "-8", "u"}, EXCLUDE),
        usage("-8 with -s", {"addcr", "-8", "-s", "u"}, EXCLUDE),
        usage("-s with -8, --check between", {"addcr", "-s", "--check", "-8", "u"}, EXCLUDE, ANSWERING),
        usage("--bom with --no-bom", {"addcr", "--bom", "--no-bom", "u"}, "--bom and --no-bom exclude each other"),
        usage("--no-bom with --bom", {"addcr", "--no-bom", "-8", "--bom", "u"},
              "--bom and --no-bom exclude each other"),
        usage("-e twice", {"addcr", "-e", "-e", "u"}, "-e given twice"),
        usage("--bom twice", {"addcr", "--bom", "--bom", "u"}, "--bom given twice"),

        // No file.
        usage("the mode word alone", {"addcr"}, NO_FILE),
        usage("options but no file", {"addcr", "-8", "--check"}, NO_FILE, ANSWERING),
        usage("-- but no file", {"addcr", "--"}, NO_FILE),
        usage("options and -- but no file", {"addcr", "-q", "--"}, NO_FILE),

        // Standard input.
        usage("- then more files", {"nocrs", "-", "f"}, ONLY_FILE),
        usage("options, - then more files", {"nocrs", "-8", "-", "u"}, ONLY_FILE),
        usage("- twice", {"nocrs", "-", "-"}, ONLY_FILE),
        // Standard input is empty here (/dev/null): so is the output.
        {"- alone is the filter", {"nocrs", "-"}, 0, "", "", {}},
        {"options then -", {"nocrs", "-s", "-q", "-"}, 0, "", "", {}},

        // --info.
        {"--info of files", {"--info", "f", "-n"}, 0, info_line("f") + info_line("-n"), "", {}},
        {"--info -- then a file beginning with -", {"--info", "--", "-n"}, 0, info_line("-n"), "", {}},
        {"--info of standard input", {"--info", "-"}, 0, "      0       0       0 - text - -\n", "", {}},
        {"--info -z", {"--info", "-z", "f", "-n"}, 0, info_line("f", '\0') + info_line("-n", '\0'), "", {}},
        {"--info -z -- then -z", {"--info", "-z", "--", "-z"}, 0, info_line("-z", '\0'), "", {}},
        {"--info -z of standard input",
         {"--info", "-z", "-"},
         0,
         std::string("      0       0       0 - text - -") + '\0',
         "",
         {}},
        usage("--info -z twice", {"--info", "-z", "-z", "f"}, twice("-z"), ANSWERING),
        usage("--info takes no -v", {"--info", "-z", "-v", "f"}, no_such_option("-v"), ANSWERING),
        usage("--info -z without a file", {"--info", "-z"}, NO_FILE, ANSWERING),
        usage("--info takes no option", {"--info", "-s", "f"}, no_such_option("-s"), ANSWERING),
        usage("--info and a word beginning with -", {"--info", "-n"}, no_such_option("-n"), ANSWERING),
        usage("--info without a file", {"--info"}, NO_FILE, ANSWERING),
        usage("--info -- without a file", {"--info", "--"}, NO_FILE, ANSWERING),
        usage("--info - then more files", {"--info", "-", "f"}, ONLY_FILE, ANSWERING),
    };
    for (const grammar_case& c : cases) {
        SCOPED_TRACE(c.label);
        expect_run_among(FILES, c.args, c.status, c.out, c.err, c.changed);
    }
}

// The words a line of text is made of, for --help: split at blanks and at
// the punctuation around them.
std::vector<std::string> words_of(std::string text) {
    for (char& c : text) {
        if (std::string("[]|,.():;").find(c) != std::string::npos) {
            c = ' ';
        }
    }
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;) {
        words.push_back(word);
    }
    return words;
}

// What --help says is for people; what it must hold is checked, not its
// wording.
TEST(CommandLine, HelpNamesEveryWordInLinesThatFit) {
    scratch_dir dir;
    const tool_result r = run_tool(dir.path(), {"--help"});
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), '\n');

    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        EXPECT_LT(line.size(), 80U) << line;
        EXPECT_EQ(line.find('\t'), std::string::npos) << line;
    }
    const std::vector<std::string> words = words_of(r.out);
    for (const char* word :
         {"addcr", "recpad",  "fromcr", "crend", "nocrs",  "lfonly", "-s",        "-8", "-a", "-q", "-v", "-z",
          "-r",    "--check", "--",     "-",     "--info", "--help", "--version", "0",  "1",  "2",  "128"}) {
        EXPECT_NE(std::find(words.begin(), words.end(), word), words.end()) << "--help does not name " << word;
    }
    EXPECT_TRUE(list_dir(dir.path()).empty());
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
