// --check: the tool looks and changes nothing. It translates each file as it
// would, in memory, to its end, and lists on standard output the name of
// each file that a run would replace, in command-line order; status 1 when
// any would change, as diff and cmp answer, and 2 when a file could not be
// judged. Refusals and read failures are reported as in a normal run. No
// temporary file, no mv, no times set: a file's bytes, inode, times (its
// change time too) stay exactly as they were, on a read-only file system as
// well.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"
#include "translate/line_reader.h"

namespace {

using test_support::expect_untouched;
using test_support::file_state;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::read_file;
using test_support::run_tool;
using test_support::tool_result;
using test_support::tool_run;
using test_support::with_crlf;
using test_support::workspace;

struct check_case {
    const char* name;
    std::string bytes;  // empty with absent: no such file
    bool listed;        // under addcr, its translation differs
    std::string err;    // what is said of it, after "addcr: DIR/NAME"
    bool absent = false;
};

// A large text already in CR LF form, to put one difference anywhere in it.
const std::string RIGHT = with_crlf(lf_lines(4000, 60));

std::string with_lf_at(std::size_t at) {
    std::string text = RIGHT;
    const std::size_t cr = text.find('\r', at);
    text.erase(cr, 1);
    return text;
}

const std::vector<check_case> CASES = {
    {"right.txt", RIGHT, false, ""},
    {"empty.txt", "", false, ""},
    {"first_byte.txt", "\n" + RIGHT, true, ""},
    {"middle.txt", with_lf_at(RIGHT.size() / 2), true, ""},
    {"last_byte.txt", RIGHT.substr(0, RIGHT.size() - 2) + "\n", true, ""},
    {"padding.txt", RIGHT + "\x1a", true, ""},
    {"binary.txt", "p\r\nq\x01\r\n", false, " is a binary file line=2 char = 1\n"},
    {"missing.txt", "", false, ": No such file or directory\n", true},
    {"tab\there.txt", "p\n", true, ""},
};

// The files of CASES in dir, with the stand-in mv that records any call of
// it in bin, and what the run should list and say.
struct checked_run {
    std::vector<file_state> files;
    std::string listing;
    std::string err;
    tool_run run;
};

checked_run prepare(const workspace& ws, const std::string& dir) {
    checked_run c;
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    make_executable(bin + "/mv", "#!/bin/sh\necho called >>'" + ws.root / "mv.log" + "'\nexit 1\n");
    c.run.cwd = ws.work;
    c.run.args = {"addcr", "--check"};
    c.run.path_prefix = bin;
    for (const check_case& k : CASES) {
        const std::string path = dir + "/" + k.name;
        if (!k.absent) {
            c.files.push_back(make_file(path, k.bytes));
        }
        c.run.args.push_back(path);
        std::string shown = path;
        for (std::size_t tab = shown.find('\t'); tab != std::string::npos; tab = shown.find('\t')) {
            shown.replace(tab, 1, "\\t");
        }
        if (k.listed) {
            c.listing += shown + "\n";
        }
        if (!k.err.empty()) {
            c.err += "addcr: " + shown + k.err;
        }
    }
    return c;
}

void expect_nothing_changed(const workspace& ws, const checked_run& c, const std::string& dir) {
    for (const file_state& f : c.files) {
        expect_untouched(f);
    }
    EXPECT_EQ(access((ws.root / "mv.log").c_str(), F_OK), -1) << "mv was started";
    EXPECT_EQ(list_dir(dir).size(), c.files.size()) << "a temporary file was left";
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
}

TEST(Check, ListsTheFilesThatWouldChangeAndChangesNothing) {
    workspace ws;
    const checked_run c = prepare(ws, ws.files);
    const tool_result r = run_tool(c.run);
    EXPECT_EQ(r.exit_status, 2) << "a missing file leaves the verdict open";
    EXPECT_EQ(r.out, c.listing);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_changed(ws, c, ws.files);
}

TEST(Check, FilesAlreadyRightGiveStatus0AndNoListing) {
    workspace ws;
    const file_state right = make_file(ws.files + "/right.txt", RIGHT);
    const file_state refused = make_file(ws.files + "/binary.txt", "p\x01\n");
    const tool_result r = run_tool(ws.work, {"addcr", "--check", right.path, refused.path});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "addcr: " + refused.path + " is a binary file line=1 char = 1\n");
    expect_untouched(right);
    expect_untouched(refused);
}

// A file system mounted read-only: nothing can be written there, and
// nothing needs to be.
TEST(Check, WorksOnAReadOnlyFileSystem) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "skipped: only root can bind-mount a directory read-only";
    }
    workspace ws;
    const checked_run c = prepare(ws, ws.files);
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(ws.files.c_str(), ws.files.c_str(), nullptr, MS_BIND, nullptr) != 0 ||
        mount(nullptr, ws.files.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
        GTEST_SKIP() << "skipped: no read-only bind mount here: " << std::strerror(errno);
    }
    const tool_result r = run_tool(c.run);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, c.listing);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_changed(ws, c, ws.files);
    umount2(ws.files.c_str(), MNT_DETACH);
}

// The verdict is the run's: each file is read to its end (or to its
// refusal), listed exactly when a run without --check would replace it,
// and the status says whether any would change (1) or could not be judged
// (2). A refusal a run would make further on (past the first MiBs, where
// the first difference long showed) is reported as the run reports it, and
// the file is not listed: the fixing run would leave it too. No lease is
// taken: a file another program holds open for writing is judged as any
// other, and a change while it is read (its size, or only its change time)
// shows by its status after the read, even while that program holds it.
TEST(Check, EachFileIsJudgedAsARunWouldTreatItToItsEnd) {
    const std::string far = "\n" + with_crlf(lf_lines(60000, 60));  // wrong at once, 3.6 MB
    struct verdict_case {
        const char* label;
        std::string bytes;
        int status;
        bool listed;
        std::string err;  // after "addcr: PATH"
        std::string race = "";
        bool unreadable = false;
        bool absent = false;
        bool held_for_writing = false;  // open for writing by the test through the run
    };
    const std::string changed = " changed while it was being translated; left as it is\n";
    const std::vector<verdict_case> cases = {
        {"right", RIGHT, 0, false, ""},
        {"wrong", far, 1, true, ""},
        {"wrong at the start, a binary byte far on", far + "p\x01\r\n", 0, false,
         " is a binary file line=60002 char = 1\n"},
        {"wrong at the start, a line too long far on", far + std::string(600, 'x') + "\r\n", 0, false,
         " has no linefeeds: try fromcr?\n"},
        {"missing", "", 2, false, ": No such file or directory\n", "", false, true},
        {"unreadable", far, 2, false, ": Permission denied\n", "", true},
        {"written to as it was read", far, 2, false, changed, "append_at_end"},
        {"its mode changed as it was read", far, 2, false, changed, "chmod_at_end"},
        {"right, open for writing elsewhere", RIGHT, 0, false, "", "", false, false, true},
        {"wrong, open for writing elsewhere", far, 1, true, "", "", false, false, true},
        {"written to as it was read, open for writing elsewhere", far, 2, false, changed, "append_at_end", false, false,
         true},
    };
    for (const verdict_case& k : cases) {
        SCOPED_TRACE(k.label);
        workspace ws;
        const std::string path = ws.files + "/file.txt";
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", "--check", path};
        file_state before;
        if (!k.absent) {
            before = make_file(path, k.bytes, k.unreadable ? 0 : 0644);
        }
        if (k.unreadable && geteuid() == 0) {
            const std::string why = test_support::unprivileged_runs_unavailable();
            if (!why.empty()) {
                std::cout << "skipped " << k.label << ": " << why << "\n";
                continue;
            }
            run.unprivileged = true;
            ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
        }
        if (!k.race.empty()) {
            test_support::add_race(run, k.race, path);
        }
        const int writer = k.held_for_writing ? open(path.c_str(), O_WRONLY | O_CLOEXEC) : -1;
        ASSERT_EQ(writer >= 0, k.held_for_writing);
        const tool_result r = run_tool(run);
        if (writer >= 0) {
            close(writer);
        }
        EXPECT_EQ(r.exit_status, k.status);
        EXPECT_EQ(r.out, k.listed ? path + "\n" : "");
        EXPECT_EQ(r.err, k.err.empty() ? "" : "addcr: " + path + k.err);
        if (k.race.empty() && !k.absent) {
            expect_untouched(before);
        }
    }
}

// A read that fails after the first difference is met, as the run would
// meet it: status 128, and the file not listed.
TEST(Check, AReadFailureAfterTheFirstDifferenceIsMet) {
    workspace ws;
    const file_state file = make_file(ws.files + "/file.txt", "\n" + with_crlf(lf_lines(60000, 60)));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "--check", file.path};
    test_support::add_preload(run, ws.root.path(), {"read", 10, false, file.path});
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 128);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "addcr: " + file.path + ": Input/output error\n");
    expect_untouched(file);
}

// A listing nobody got is a failure, said once, with status 1.
TEST(Check, AListingThatCannotBeWrittenIsAFailure) {
    workspace ws;
    const file_state first = make_file(ws.files + "/first.txt", "p\nq\n");
    const file_state second = make_file(ws.files + "/second.txt", "r\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "--check", first.path, second.path};
    run.output_file = "/dev/full";
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "addcr: standard output: No space left on device\n");
    expect_untouched(first);
    expect_untouched(second);
}

// A read that fails ends the run with status 128, as it does without
// --check; the files before it were listed. It outranks a file not judged
// before it (2) and one listed (1).
TEST(Check, AReadFailureEndsTheRunWithStatus128) {
    workspace ws;
    const file_state first = make_file(ws.files + "/first.txt", "p\nq\n");
    const std::string missing = ws.files + "/missing.txt";
    const tool_result r = run_tool(ws.work, {"addcr", "--check", first.path, missing, "/proc/self/mem", first.path});
    EXPECT_EQ(r.exit_status, 128);
    EXPECT_EQ(r.out, first.path + "\n");
    EXPECT_EQ(r.err, "addcr: " + missing + ": No such file or directory\naddcr: /proc/self/mem: Input/output error\n");
    expect_untouched(first);
}

}  // namespace
