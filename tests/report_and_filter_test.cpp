// The words around the run: --info, which tells what each file holds and
// changes nothing; "-", the filter from standard input to standard output;
// and -q, which leaves out the messages about files left alone for what
// they are. The real binary, on real files and real pipes.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/filter_run.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_untouched;
using test_support::file_state;
using test_support::make_file;
using test_support::record_padded;
using test_support::run_filter;
using test_support::run_tool;
using test_support::tool_result;
using test_support::tool_run;
using test_support::workspace;

struct info_case {
    const char* name;
    std::string bytes;
    const char* line;  // what --info says, before the name
};

const std::string x600(600, 'x');

const std::vector<info_case> INFO_CASES = {
    {"lf.txt", "one\ntwo\n", "      0       2       0 - text eol"},
    {"crlf.txt", "one\r\ntwo\r\n", "      2       0       0 - text eol"},
    {"cr.txt", "one\rtwo\r", "      0       0       2 - text eol"},
    {"mixed.txt", "a\r\nb\nc\rd\r\r\ne\r", "      2       1       3 - text eol"},
    {"noeol.txt", "a\r\nb", "      1       0       0 - text noeol"},
    {"empty.txt", "", "      0       0       0 - text -"},
    // The text as -e sees it: NULs left out, nothing after a SUB; the
    // counts are of the whole file.
    {"nul-last.txt", std::string("a\n\0", 3), "      0       1       0 - text eol"},
    {"sub-last.txt", "a\nb\x1A\n", "      0       2       0 - text noeol"},
    {"cpm.txt", record_padded("one\r\ntwo\r\n"), "      2       0       0 - text eol"},
    {"bom.txt", "\xEF\xBB\xBFone\r\n", "      1       0       0 bom 8-bit eol"},
    {"bom-alone.txt", "\xEF\xBB\xBF", "      0       0       0 bom 8-bit -"},
    // Only the beginning of a mark is none.
    {"bom-begun.txt", "\xEF", "      0       0       0 - 8-bit noeol"},
    {"bom-two-thirds.txt", "\xEF\xBB", "      0       0       0 - 8-bit noeol"},
    {"utf8.txt", "caf\xC3\xA9\n", "      0       1       0 - 8-bit eol"},
    {"latin1-long.txt", "\xE9" + x600, "      0       0       0 - 8-bit noeol"},
    {"binary.bin", std::string("PK\x03\x04\0\0\r\n", 8), "      1       0       0 - binary eol"},
    // Too long for nocrs -a, and a NUL that -8 refuses.
    {"nul-long.txt", x600.substr(0, 300) + std::string(1, '\0') + x600.substr(0, 300) + "\n",
     "      0       1       0 - binary eol"},
    // Lines of 510 bytes are text, of 511 too long: the limit of nocrs -a.
    {"longest.txt", std::string(510, 'x') + "\r\n" + std::string(510, 'x'), "      1       0       0 - text noeol"},
    {"long.txt", std::string(511, 'x') + "\n", "      0       1       0 - long eol"},
    {"long-no-end.txt", std::string(511, 'x'), "      0       0       0 - long noeol"},
    {"long-second.txt", "ab\n" + std::string(511, 'x'), "      0       1       0 - long noeol"},
    // NULs take no room in a line.
    {"nuls-in-a-line.txt", std::string(300, 'x') + std::string(20, '\0') + std::string(210, 'x') + "\n",
     "      0       1       0 - text eol"},
    {"macintosh.txt", test_support::repeat(std::string(40, 'm') + "\r", 15), "      0       0      15 - text eol"},
    // A CR at the end of a read and an LF at the start of the next: one
    // pair, after a line too long.
    {"edge.txt", std::string(128 * 1024 - 1, 'x') + "\r\n", "      1       0       0 - long eol"},
    // UTF-16: counts in code units.
    {"le.txt",
     std::string("\xFF\xFE"
                 "a\0\r\0\n\0b\0\r\0\n\0",
                 14),
     "      2       0       0 bom utf-16le eol"},
    {"be.txt", std::string("\xFE\xFF\0a\0\n\0\r\0b", 10), "      0       1       1 bom utf-16be noeol"},
    {"le-alone.txt", "\xFF\xFE", "      0       0       0 bom utf-16le -"},
    {"le-letters.txt", std::string("\xFF\xFE\x0A\x0D\x3D\xD8\x00\xDE", 8),
     "      0       0       0 bom utf-16le noeol"},
    {"le-odd.txt",
     std::string("\xFF\xFE"
                 "a\0\n\0z",
                 7),
     "      0       1       0 bom binary eol"},
    {"le-lone-surrogate.txt", std::string("\xFF\xFE\x00\xD8\n\0", 6), "      0       1       0 bom binary eol"},
    {"be-sub.txt", std::string("\xFE\xFF\0a\0\x1A", 6), "      0       0       0 bom binary noeol"},
    {"le-nul.txt",
     std::string("\xFF\xFE"
                 "a\0\n\0\0\0",
                 8),
     "      0       1       0 bom binary eol"},
    // Without a mark UTF-16 is not guessed at: these are bytes, and NULs.
    {"le-no-mark.txt", std::string("h\0i\0\r\0\n\0", 8), "      0       1       1 - text eol"},
};

TEST(Info, TellsWhatEachFileHoldsAndChangesNothing) {
    workspace ws;
    std::vector<std::string> args{"--info"};
    std::vector<file_state> files;
    std::string expected;
    for (const info_case& c : INFO_CASES) {
        files.push_back(make_file(ws.files + "/" + c.name, c.bytes));
        args.push_back(files.back().path);
        expected += std::string(c.line) + " " + files.back().path + "\n";
    }
    const tool_result r = run_tool(ws.work, args);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, expected);
    for (const file_state& f : files) {
        expect_untouched(f);
    }
}

// A file that cannot be opened is told of and leaves the answer open (2); a
// link or a directory gets the run's words and no line; a read failure
// ends the run (128). Messages begin with the tool's name: there is no mode.
TEST(Info, FilesItCannotDescribe) {
    workspace ws;
    const file_state text = make_file(ws.files + "/text.txt", "one\n");
    const std::string link = ws.files + "/link.txt";
    ASSERT_EQ(symlink(text.path.c_str(), link.c_str()), 0);
    const std::string missing = ws.files + "/missing.txt";
    const std::string line = "      0       1       0 - text eol " + text.path + "\n";

    const tool_result r = run_tool(ws.work, {"--info", missing, link, ws.files, text.path});
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, line);
    EXPECT_EQ(r.err, "eolfix: " + missing + ": No such file or directory\neolfix: " + link +
                         " is a symbolic link; left as it is\neolfix: " + ws.files + " is not a regular file\n");

    const tool_result failed = run_tool(ws.work, {"--info", text.path, "/proc/self/mem", text.path});
    EXPECT_EQ(failed.exit_status, 128);
    EXPECT_EQ(failed.out, line);
    EXPECT_EQ(failed.err, "eolfix: /proc/self/mem: Input/output error\n");
    expect_untouched(text);
}

// The lines and the messages, sent to one file (2>&1), come in the order of
// the files, each line whole: over more files than are written in one go,
// with a message among the first ones, in the middle and last.
TEST(Info, LinesAndMessagesKeepTheOrderOfTheFiles) {
    workspace ws;
    const std::string link = ws.files + "/link.txt";
    const std::string missing = ws.files + "/missing.txt";
    std::vector<std::string> names;
    std::string expected;
    for (int i = 0; i < 1500; ++i) {
        const std::string name = ws.files + "/a-file-whose-name-takes-room-" + std::to_string(i) + ".txt";
        test_support::write_file(name, std::string(static_cast<std::size_t>(i % 3), '\n'));
        names.push_back(name);
        expected += "      0       " + std::to_string(i % 3) + "       0 - text " + (i % 3 == 0 ? "-" : "eol") + " " +
                    name + "\n";
        if (i == 2 || i == 900) {
            names.push_back(missing);
            expected += "eolfix: " + missing + ": No such file or directory\n";
        }
    }
    ASSERT_EQ(symlink(names[0].c_str(), link.c_str()), 0);
    names.push_back(link);
    expected += "eolfix: " + link + " is a symbolic link; left as it is\n";
    std::string command = "'" + test_support::tool_path() + "' --info";
    for (const std::string& name : names) {
        command += " '" + name + "'";
    }
    const std::string out = ws.root / "out";
    command += " >'" + out + "' 2>&1; echo $? >'" + out + ".status'\n";
    // From a script: the command line is longer than one argument to the
    // shell may be (sh -c) wherever the scratch directory's path is long.
    const std::string script = ws.root / "run.sh";
    test_support::write_file(script, command);
    ASSERT_EQ(std::system(("sh '" + script + "'").c_str()), 0);
    EXPECT_EQ(test_support::read_file(out + ".status"), "2\n");
    EXPECT_EQ(test_support::read_file(out), expected);
}

// A line nobody got is a failure, said in its turn, as the file's trouble
// (status 1): the other files' words keep their places, and the run goes
// on, as it would with each line written alone.
TEST(Info, LinesThatCannotBeWrittenAreFailuresInTheirTurn) {
    workspace ws;
    const std::string text = ws.files + "/text.txt";
    const std::string missing = ws.files + "/missing.txt";
    const std::string no_room = "eolfix: standard output: No space left on device\n";
    const std::string not_there = "eolfix: " + missing + ": No such file or directory\n";
    struct full_case {
        std::vector<std::string> files;
        int status;
        std::string err;
    };
    const std::vector<full_case> cases = {
        {{text}, 1, no_room},
        {{text, text, missing}, 2, no_room + no_room + not_there},
        {{missing, text, missing, text}, 2, not_there + no_room + not_there + no_room},
        {{text, missing, "/proc/self/mem", text},
         128,
         no_room + not_there + "eolfix: /proc/self/mem: Input/output error\n"},
    };
    for (const full_case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.files));
        const file_state file = make_file(text, "one\n");
        tool_run run;
        run.cwd = ws.work;
        run.args = {"--info"};
        run.args.insert(run.args.end(), c.files.begin(), c.files.end());
        run.output_file = "/dev/full";
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.err, c.err);
        expect_untouched(file);
    }
}

// Standard input is "-" only where the first file would stand: after "--",
// or after another file, a file of that name is described, and standard
// input is not read.
TEST(Info, AFileNamedDashIsAFile) {
    workspace ws;
    const file_state dash = make_file(ws.files + "/-", "x\r\ny\r\n");
    const file_state text = make_file(ws.files + "/a", "a\n");
    const std::vector<std::vector<std::string>> command_lines = {{"--info", "--", "-"}, {"--info", "a", "-"}};
    for (const std::vector<std::string>& args : command_lines) {
        SCOPED_TRACE(args[1]);
        tool_run run;
        run.cwd = ws.files;
        run.args = args;
        run.input_pipe = "standard input\n";
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, std::string(args[1] == "a" ? "      0       1       0 - text eol a\n" : "") +
                             "      2       0       0 - text eol -\n");
    }
    expect_untouched(dash);
    expect_untouched(text);
}

// Through a pipe, as in a shell pipeline or a git filter: every mode, the
// padding of recpad, -a, and more text than one block of the reader.
TEST(Filter, TranslatesStandardInputToStandardOutput) {
    const std::string big = test_support::with_crlf(test_support::lf_lines(20000, 30));
    struct filter_case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
    };
    const std::vector<filter_case> cases = {
        {{"nocrs", "-"}, "one\r\ntwo\r\n", "one\ntwo\n"},
        {{"addcr", "-"}, "one\ntwo\n", "one\r\ntwo\r\n"},
        {{"recpad", "-"}, "one\n", record_padded("one\r\n")},
        {{"crend", "-"}, "one\r\ntwo\n", "one\rtwo\r"},
        {{"nocrs", "-8", "-"}, "caf\xC3\xA9\r\n", "caf\xC3\xA9\n"},
        {{"nocrs", "-a", "-"}, "a\r\nb\nc\rd\r\r\n", "a\nb\nc\nd\n\n"},
        {{"addcr", "-a", "-"}, "a\rb\n", "a\r\nb\r\n"},
        {{"nocrs", "-"}, big, test_support::lf_lines(20000, 30)},
        {{"nocrs", "-"}, "", ""},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.args.front() + " on " + std::to_string(c.input.size()) + " bytes");
        const tool_result r = run_filter(c.args, c.input);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.output);
    }
}

// A refusal stops the filter where it stands: the lines before it are out,
// and the message names "-". Its text cut short is trouble: -q does not
// silence it.
TEST(Filter, ARefusalStopsItAfterTheLinesBefore) {
    const std::string before = test_support::with_crlf(test_support::lf_lines(5000, 40));
    for (const std::vector<std::string>& options : {std::vector<std::string>{}, std::vector<std::string>{"-q"}}) {
        SCOPED_TRACE(options.empty() ? "without -q" : "-q");
        std::vector<std::string> args{"nocrs"};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("-");
        const tool_result r = run_filter(args, before + "p\x01q\r\nafter\r\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, test_support::lf_lines(5000, 40));
        EXPECT_EQ(r.err, "nocrs: - is a binary file line=5001 char = 1\n");

        const tool_result long_line = run_filter(args, "one\r\n" + std::string(600, 'x') + "\r\n");
        EXPECT_EQ(long_line.exit_status, 1);
        EXPECT_EQ(long_line.out, "one\n");
        EXPECT_EQ(long_line.err, "nocrs: - has no linefeeds: try fromcr?\n");
    }
}

// UTF-16, -e and the marks through the pipe; a mark refused stops it.
TEST(Filter, Utf16AndTheLastLineAndTheMarks) {
    const std::string le_in("\xFF\xFE"
                            "a\0\r\0\n\0b\0",
                            10);
    const std::string be_in("\xFE\xFF\0a\0\n\0b", 8);
    struct filter_case {
        std::vector<std::string> args;
        std::string input;
        std::string output;
    };
    const std::vector<filter_case> cases = {
        {{"nocrs", "-8", "-"},
         le_in,
         std::string("\xFF\xFE"
                     "a\0\n\0b\0",
                     8)},
        {{"addcr", "-8", "-e", "-"}, be_in, std::string("\xFE\xFF\0a\0\r\0\n\0b\0\r\0\n", 14)},
        {{"crend", "-e", "-"}, "a\r\nb", "a\rb\r"},
        {{"nocrs", "--no-bom", "-"}, "\xEF\xBB\xBFone\r\n", "one\n"},
        {{"addcr", "-8", "--bom", "-"},
         "caf\xC3\xA9\n",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n"},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const tool_result r = run_filter(c.args, c.input);
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.out, c.output);
    }
    for (const char* option : {"-s", "-a"}) {
        const tool_result marked = run_filter({"nocrs", option, "-"}, le_in);
        EXPECT_EQ(marked.exit_status, 1);
        EXPECT_EQ(marked.out, "");
        EXPECT_EQ(marked.err, "nocrs: - begins with a byte-order mark: try -8\n");
    }
    const tool_result latin1 = run_filter({"nocrs", "-8", "--bom", "-"}, "Gr\xFC\xDF\n");
    EXPECT_EQ(latin1.exit_status, 1);
    EXPECT_EQ(latin1.err, "nocrs: - is not UTF-8 text; left as it is\n");
}

// --check lists a file whose only difference is its last line end or its
// mark; the marks' refusals are refusals, silenced by -q.
TEST(Check, TheLastLineEndAndTheMarks) {
    struct check_case {
        std::vector<std::string> options;
        std::string bytes;
        bool listed;
        const char* message;  // after "nocrs: NAME", or nullptr
    };
    const std::vector<check_case> cases = {
        {{"-e"}, "a\nb", true, nullptr},
        {{"-e"}, "a\nb\n", false, nullptr},
        {{"-e"}, "", false, nullptr},
        {{"--bom"}, "a\n", true, nullptr},
        {{"--bom"},
         "\xEF\xBB\xBF"
         "a\n",
         false,
         nullptr},
        {{"--no-bom"},
         "\xEF\xBB\xBF"
         "a\n",
         true,
         nullptr},
        {{"-8", "--no-bom"},
         std::string("\xFF\xFE"
                     "a\0\n\0",
                     6),
         false,
         nullptr},
        {{"-8", "-e"},
         std::string("\xFF\xFE"
                     "a\0",
                     4),
         true,
         nullptr},
        {{},
         std::string("\xFF\xFE"
                     "a\0\n\0",
                     6),
         false,
         " begins with a byte-order mark: try -8"},
        {{"-s"},
         "\xEF\xBB\xBF"
         "a\n",
         false,
         " begins with a byte-order mark: try -8"},
        {{"-8", "--bom"}, "\xE9\n", false, " is not UTF-8 text; left as it is"},
    };
    for (const bool quiet : {false, true}) {
        for (const check_case& c : cases) {
            SCOPED_TRACE(testing::PrintToString(c.bytes) + (quiet ? " -q" : ""));
            workspace ws;
            const file_state f = make_file(ws.files + "/f", c.bytes);
            std::vector<std::string> args{"nocrs", "--check"};
            args.insert(args.end(), c.options.begin(), c.options.end());
            if (quiet) {
                args.emplace_back("-q");
            }
            args.push_back(f.path);
            const tool_result r = run_tool(ws.work, args);
            EXPECT_EQ(r.exit_status, c.listed ? 1 : 0);
            EXPECT_EQ(r.out, c.listed ? f.path + "\n" : "");
            EXPECT_EQ(r.err, c.message != nullptr && !quiet ? "nocrs: " + f.path + c.message + "\n" : "");
            expect_untouched(f);
        }
    }
}

// --info - counts standard input as it comes: under a file-size limit far
// below its size, a copy of it anywhere (a memory file among them) would
// fail to be written.
TEST(Info, StandardInputIsNotKept) {
    workspace ws;
    tool_run run;
    run.cwd = ws.work;
    run.args = {"--info", "-"};
    run.input_pipe = test_support::with_crlf(test_support::lf_lines(200000, 30));
    run.file_size_limit = 64 * 1024;
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, " 200000       0       0 - text eol -\n");
}

// --info - reads standard input as it reads a file.
TEST(Info, DescribesStandardInput) {
    const std::string crlf = test_support::with_crlf(test_support::lf_lines(20000, 30));
    const tool_result info = run_filter({"--info", "-"}, crlf + "x\ny\r");
    EXPECT_EQ(info.exit_status, 0);
    EXPECT_EQ(info.out, "  20000       1       1 - text eol -\n");
}

// Output into the very file the input is read from (<f >>f) would be read
// back without end: refused before a byte is read or written.
TEST(Filter, RefusesToWriteIntoTheFileItReads) {
    workspace ws;
    const file_state file = make_file(ws.files + "/f.txt", "one\r\ntwo\r\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"nocrs", "-"};
    run.input_file = file.path;
    run.output_file = file.path;
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "nocrs: standard output is the file standard input reads; left as it is\n");
    expect_untouched(file);
}

// A closed standard descriptor fails when a job uses it, as any that
// cannot be written or read; a job that does not use it is not troubled.
TEST(ClosedDescriptors, FailWhenUsed) {
    workspace ws;
    // Looked at once, in its case: the look reads it, and moves its
    // access time.
    const std::string crlf = ws.files + "/crlf.txt";
    const std::string input = ws.files + "/input.txt";
    test_support::write_file(input, "one\r\n");
    struct closed_case {
        const char* what;
        std::vector<std::string> args;
        std::vector<int> closed;
        int status;
        std::string err;
    };
    const std::string bad_out = ": standard output: Bad file descriptor\n";
    const std::vector<closed_case> cases = {
        {"filter, output closed", {"nocrs", "-"}, {1}, 1, "nocrs" + bad_out},
        {"--info, output closed", {"--info", crlf}, {1}, 1, "eolfix" + bad_out},
        {"--check listing, output closed", {"nocrs", "--check", crlf}, {1}, 1, "nocrs" + bad_out},
        {"--check listing nothing, output closed", {"addcr", "--check", crlf}, {1}, 0, ""},
        {"filter, input closed", {"nocrs", "-"}, {0}, 128, "nocrs: standard input: Bad file descriptor\n"},
        {"--check of input, input closed",
         {"nocrs", "--check", "-"},
         {0},
         128,
         "nocrs: standard input: Bad file descriptor\n"},
        {"a run, input and output closed", {"addcr", crlf}, {0, 1}, 0, ""},
    };
    for (const closed_case& c : cases) {
        SCOPED_TRACE(c.what);
        const file_state file = make_file(crlf, "one\r\n");
        tool_run run;
        run.cwd = ws.work;
        run.args = c.args;
        run.input_file = input;
        run.closed_descriptors = c.closed;
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.err, c.err);
        expect_untouched(file);
    }
}

// -q says nothing of a file left alone for what it is; trouble it still
// tells of, and the files and the status are those of a run without it.
TEST(Quiet, LeavesOutOnlyWhatIsNoTrouble) {
    for (const bool quiet : {false, true}) {
        SCOPED_TRACE(quiet ? "-q" : "without -q");
        workspace ws;
        const file_state text = make_file(ws.files + "/text.txt", "one\r\n");
        const file_state binary = make_file(ws.files + "/image.png", "\x89PNG\r\n");
        const file_state mac = make_file(ws.files + "/mac.txt", std::string(600, 'x') + "\r");
        const std::string link = ws.files + "/link.txt";
        ASSERT_EQ(symlink(text.path.c_str(), link.c_str()), 0);
        const std::string missing = ws.files + "/missing.txt";
        std::vector<std::string> args{"nocrs"};
        if (quiet) {
            args.push_back("-q");
        }
        for (const std::string& name : {binary.path, mac.path, link, ws.files, missing, text.path}) {
            args.push_back(name);
        }
        const tool_result r = run_tool(ws.work, args);
        const std::string trouble = "nocrs: " + missing + ": No such file or directory\n";
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, quiet ? trouble
                               : "nocrs: " + binary.path + " is a binary file line=1 char =89\nnocrs: " + mac.path +
                                     " has no linefeeds: try fromcr?\nnocrs: " + link +
                                     " is a symbolic link; left as it is\nnocrs: " + ws.files +
                                     " is not a regular file\n" + trouble);
        EXPECT_EQ(test_support::read_file(text.path), "one\n");
        expect_untouched(binary);
        expect_untouched(mac);
    }
}

}  // namespace
