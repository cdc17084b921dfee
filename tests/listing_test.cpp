// What a run tells of what it did: -v names each file replaced on standard
// output and sums the run up on standard error; -z writes the names of the
// listings as they are, each ended by NUL, for xargs -0.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::is_temp_name;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::read_file;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::tool_result;
using test_support::tool_run;
using test_support::write_file;

// The arguments stand in the order in which the counts are printed. The text is compared to the
// last byte, its newline included: ("nocrs", 2, 1, 1, 1, 0) gives "nocrs: 2 replaced, 1 already
// right, 1 left alone, 1 could not be judged, 0 failed".
std::string summary(const std::string& mode, int replaced, int right, int alone, int not_judged, int failed,
                    const char* replaced_word = "replaced") {
    return mode + ": " + std::to_string(replaced) + " " + replaced_word + ", " + std::to_string(right) +
           " already right, " + std::to_string(alone) + " left alone, " + std::to_string(not_judged) +
           " could not be judged, " + std::to_string(failed) + " failed\n";
}

// Under --check the first count is worded otherwise and the rest of the line stays. The failures
// are still printed, so 0 is passed for them.
std::string check_summary(const std::string& mode, int would, int right, int alone, int not_judged) {
    return summary(mode, would, right, alone, not_judged, 0, "would be replaced");
}

// One of each: replaced (twice, one name shown escaped), already right,
// refused, missing; the listing in the order of the files.
TEST(Verbose, ListsWhatWasReplacedAndSumsTheRunUp) {
    // out and err are compared whole, so they fix the order of the lines too. changes tells
    // whether the two CR LF files must come out translated or as they were.
    struct verbose_case {
        const char* label;
        std::vector<std::string> options;
        int status;
        std::string out;
        std::string err;
        bool changes;
    };
    const std::string refusal = "bin is a binary file line=1 char = 1\n";
    const std::string missing = "missing: No such file or directory\n";
    // In out, "\\n" is a backslash and an n: the newline in the name is shown as two characters,
    // so the name still takes one line. A refused and a missing file leave a replacing run at
    // status 0; under --check the status is 2, above the 1 that files to be replaced give by
    // themselves.
    const std::vector<verbose_case> cases = {
        {"-v",
         {"-v"},
         0,
         "a.txt\nnew\\nline.txt\n",
         "nocrs: " + refusal + "nocrs: " + missing + summary("nocrs", 2, 1, 1, 1, 0),
         true},
        {"-v -q: the refusal unsaid, still counted",
         {"-v", "-q"},
         0,
         "a.txt\nnew\\nline.txt\n",
         "nocrs: " + missing + summary("nocrs", 2, 1, 1, 1, 0),
         true},
        {"-v --check: the same listing, nothing changed",
         {"--check", "-v"},
         2,
         "a.txt\nnew\\nline.txt\n",
         "nocrs: " + refusal + "nocrs: " + missing + check_summary("nocrs", 2, 1, 1, 1),
         false},
        {"without -v, nothing is listed nor summed", {}, 0, "", "nocrs: " + refusal + "nocrs: " + missing, true},
    };
    for (const verbose_case& c : cases) {
        SCOPED_TRACE(c.label);
        // Each case needs its own directory: after a run that replaces, the next one would find
        // these files already right.
        scratch_dir dir;
        const file_state a = make_file(dir / "a.txt", "one\r\ntwo\r\n");
        const file_state right = make_file(dir / "right.txt", "one\n");
        const file_state bin = make_file(dir / "bin", "\x01\r\n");
        const file_state newline = make_file(dir / "new\nline.txt", "x\r\n");
        std::vector<std::string> args = {"nocrs"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        // Five names, five counted: two to replace, one right, one left alone, one that could not
        // be judged. bin stands before missing, and so do their messages.
        args.insert(args.end(), {"--", "a.txt", "right.txt", "bin", "missing", "new\nline.txt"});
        const tool_result r = run_tool(dir.path(), args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        if (c.changes) {
            expect_translated(a, "one\ntwo\n");
            expect_translated(newline, "x\n");
        } else {
            expect_untouched(a);
            expect_untouched(newline);
        }
        expect_untouched(right);
        expect_untouched(bin);
    }
}

// The second of three files cannot be moved: that is its trouble alone.
// The first and third are listed, the failure said, then the sum, the
// failed move counted among the failures.
TEST(Verbose, AFailedMoveIsCountedAndTheRunGoesOn) {
    scratch_dir dir;
    const std::string bin = dir / "bin";
    const std::string files = dir / "files";
    make_dir(bin);
    make_dir(files);
    // This mv fails when its fourth argument is f2 and passes other calls on. It relies on the
    // tool giving the name to be replaced as the fourth argument. The real mv is called by its
    // full path, as a search for mv could find this script again.
    make_executable(bin + "/mv", "#!/bin/sh\ncase \"$4\" in f2) exit 1;; esac\nexec /bin/mv \"$@\"\n");
    const file_state f1 = make_file(files + "/f1", "one\r\n");
    const file_state f2 = make_file(files + "/f2", "two\r\n");
    const file_state f3 = make_file(files + "/f3", "three\r\n");
    tool_run run;
    run.cwd = files;
    run.args = {"nocrs", "-v", "f1", "f2", "f3"};
    run.path_prefix = bin;
    const tool_result r = run_tool(run);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "f1\nf3\n");
    // The temporary name is not known beforehand, so it is taken from between the two texts around
    // it. The second text holds the summary, which is thereby checked as well: two replaced, one
    // failed.
    const std::string kept = test_support::temp_name_in(
        r.err, "nocrs: f2: could not be replaced; its translation is kept in ", "\n" + summary("nocrs", 2, 0, 0, 0, 1));
    ASSERT_TRUE(is_temp_name(kept)) << r.err;
    // Nothing is lost by the failed move: the translation is in the kept file, and f2 still has
    // its old bytes.
    EXPECT_EQ(read_file(files + "/" + kept), "two\n");
    expect_translated(f1, "one\n");
    expect_untouched(f2);
    expect_translated(f3, "three\n");
}

// Another program opens the file for writing while mv replaces it: the
// file was replaced all the same, and counts so, beside the warning.
TEST(Verbose, AFileWrittenDuringItsMoveCountsAsReplaced) {
    test_support::workspace ws;
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    const std::string started_marker = ws.root / "mv-started";
    ASSERT_EQ(symlink(test_support::slow_mv_path().c_str(), (bin + "/mv").c_str()), 0);
    const file_state file = make_file(ws.files + "/log.txt", "one\n");
    tool_run run;
    run.cwd = ws.files;
    run.args = {"addcr", "-v", "log.txt"};
    run.path_prefix = bin;
    // Tells the slow mv which file to create once it runs; the loop below waits for that file.
    run.environment.push_back("EOLFIX_MV_STARTED=" + started_marker);
    // Started without waiting for its end, because the test has to act while mv is at work.
    test_support::started_tool started = test_support::start_tool(run);
    while (access(started_marker.c_str(), F_OK) != 0) {
        usleep(500);
    }
    // mv waits half a second before its rename: this open comes first.
    const int fd = open(file.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Nothing is written through the descriptor: opening the file for writing is enough to bring
    // the warning.
    close(fd);
    const tool_result r = test_support::wait_tool(started);

    // The warning alone makes the status 1; the summary still says 1 replaced and 0 failed.
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "log.txt\n");
    EXPECT_EQ(r.err, "addcr: log.txt was opened for writing as it was replaced; that program's writes go to the old "
                     "file\n" +
                         summary("addcr", 1, 0, 0, 0, 0));
    expect_translated(file, "one\r\n");
}

// Standard input: nothing listed (standard output is the text), the one
// file replaced when its text changed, else already right; under --check
// it is "-" in the listing.
TEST(Verbose, TheFilterIsSummedUpAndListsNothing) {
    struct filter_case {
        const char* label;
        std::vector<std::string> args;
        std::string input;
        int status;
        std::string out;
        std::string err;
    };
    const std::vector<filter_case> cases = {
        {"changed", {"nocrs", "-v", "-"}, "a\r\nb\r\n", 0, "a\nb\n", summary("nocrs", 1, 0, 0, 0, 0)},
        {"already right", {"nocrs", "-v", "-"}, "a\nb\n", 0, "a\nb\n", summary("nocrs", 0, 1, 0, 0, 0)},
        {"changed, as long as before", {"crend", "-v", "-"}, "a\nb\n", 0, "a\rb\r", summary("crend", 1, 0, 0, 0, 0)},
        {"the parity bit stripped, as long as before",
         {"nocrs", "-s", "-v", "-"},
         "a\xe2\n",
         0,
         "ab\n",
         summary("nocrs", 1, 0, 0, 0, 0)},
        {"refused part way",
         {"nocrs", "-v", "-"},
         "a\r\n\x01\n",
         1,
         "a\n",
         "nocrs: - is a binary file line=2 char = 1\n" + summary("nocrs", 0, 0, 1, 0, 0)},
        {"--check", {"nocrs", "--check", "-v", "-"}, "a\r\n", 1, "-\n", check_summary("nocrs", 1, 0, 0, 0)},
        {"--check -z", {"nocrs", "--check", "-z", "-"}, "a\r\n", 1, std::string("-") + '\0', ""},
    };
    for (const filter_case& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        tool_run run;
        run.cwd = dir.path();
        run.args = c.args;
        run.input_pipe = c.input;
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        // The filter may leave no file behind in its working directory, not even after a refusal.
        EXPECT_TRUE(list_dir(dir.path()).empty());
    }
}

// Names no line-by-line listing can carry: a newline, a backslash, a tab,
// bytes that are no UTF-8, a leading dash.
const std::vector<std::string> AWKWARD_NAMES = {"new\nline.txt", "back\\slash.txt", "tab\there.txt", "latin\xe9.txt",
                                                "-notes.txt"};

// NUL ends every name, the last one too, rather than standing between names: "a" and "b" give four
// bytes. The string carries its own length, so comparing it takes in the bytes after the first
// NUL.
std::string nul_ended(const std::vector<std::string>& names) {
    std::string listing;
    for (const std::string& name : names) {
        listing += name + '\0';
    }
    return listing;
}

TEST(NullEnded, NamesAsTheyAreInEveryListing) {
    scratch_dir dir;
    std::vector<std::string> args;
    // One sorted list gives both the arguments and the expected listings, so their order agrees.
    std::vector<std::string> sorted_names = AWKWARD_NAMES;
    std::sort(sorted_names.begin(), sorted_names.end());
    for (const std::string& name : sorted_names) {
        write_file(dir / name, "x\r\n");
        args.push_back(name);
    }
    // The "--" is needed because "-notes.txt" would otherwise be read as an option. words is a
    // copy, so one call adds nothing to the next.
    const auto with = [&](std::vector<std::string> words) {
        words.push_back("--");
        words.insert(words.end(), args.begin(), args.end());
        return words;
    };
    // The runs with --check and --info come before the one that replaces, as they must still find
    // CR LF in the files.
    const tool_result checked = run_tool(dir.path(), with({"nocrs", "--check", "-z"}));
    EXPECT_EQ(checked.exit_status, 1);
    EXPECT_EQ(checked.out, nul_ended(sorted_names));
    EXPECT_EQ(checked.err, "");

    // Messages stay escaped.
    const tool_result missing = run_tool(dir.path(), {"nocrs", "--check", "-z", "-v", "--", "no\nsuch"});
    // A file that could not be judged gives status 2 and is not listed, although -z and -v are
    // both given.
    EXPECT_EQ(missing.exit_status, 2);
    EXPECT_EQ(missing.out, "");
    EXPECT_EQ(missing.err, "nocrs: no\\nsuch: No such file or directory\n" + check_summary("nocrs", 0, 0, 0, 1));

    std::string info;
    for (const std::string& name : sorted_names) {
        // "x\r\n" holds one CR LF pair, counted in the first column; its CR and LF are not counted
        // again in the other two.
        info += "      1       0       0 - text eol " + name + '\0';
    }
    const tool_result described = run_tool(dir.path(), with({"--info", "-z"}));
    EXPECT_EQ(described.exit_status, 0);
    EXPECT_EQ(described.out, info);

    // -z changes how the listing ends its names, not the summary, which still ends with a newline.
    const tool_result replaced = run_tool(dir.path(), with({"nocrs", "-v", "-z"}));
    EXPECT_EQ(replaced.exit_status, 0);
    EXPECT_EQ(replaced.out, nul_ended(sorted_names));
    EXPECT_EQ(replaced.err, summary("nocrs", 5, 0, 0, 0, 0));
    for (const std::string& name : sorted_names) {
        EXPECT_EQ(read_file(dir / name), "x\n") << name;
    }
}

// The listing fed back: what --check -z lists, and only that, is what
// xargs -0 hands the run that mends it.
TEST(NullEnded, TheListingFedBackThroughXargsMendsEveryName) {
    scratch_dir dir;
    std::vector<file_state> wrong;
    for (const std::string& name : AWKWARD_NAMES) {
        wrong.push_back(make_file(dir / name, "x\r\n"));
    }
    const file_state right = make_file(dir / "right.txt", "y\n");
    tool_run run;
    run.cwd = dir.path();
    // A shell is run in place of the tool, for the pipe and for the * that names the files.
    run.binary = "/bin/sh";
    // The quotes keep a path with spaces in one word.
    const std::string tool = "'" + test_support::tool_path() + "'";
    // The * matches right.txt as well, so the first run has something to leave out. "--" stands in
    // both runs because of "-notes.txt". With -r, xargs runs nothing when the listing is empty.
    run.args = {"-c", tool + " nocrs -a --check -z -- * | xargs -0r " + tool + " nocrs -a -v --"};
    const tool_result r = run_tool(run);
    // The status of a pipeline is that of its last command, here xargs, so the 1 from --check does
    // not show.
    EXPECT_EQ(r.exit_status, 0) << r.err;
    // Had right.txt been handed on, it would be counted as already right: 5 and 1, not 5 and 0.
    EXPECT_EQ(r.err, summary("nocrs", 5, 0, 0, 0, 0));
    for (const file_state& file : wrong) {
        expect_translated(file, "x\n");
    }
    expect_untouched(right);
}

}  // namespace
