// --check: the tool looks and changes nothing. It translates each file as it
// would, in memory, and lists on standard output the name of each file
// whose translation differs from its bytes, in command-line order; status 1
// when any would change, as diff and cmp answer. Refusals and read failures
// are reported as in a normal run. No temporary file, no mv, no times set:
// a file's bytes, inode, times (its change time too) stay exactly as they
// were, on a read-only file system as well.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
    EXPECT_EQ(r.exit_status, 1);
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
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, c.listing);
    EXPECT_EQ(r.err, c.err);
    expect_nothing_changed(ws, c, ws.files);
    umount2(ws.files.c_str(), MNT_DETACH);
}

// The read of a file stops at its first difference: a large file that
// differs in its first line is read no further than the translation's
// first block of output needs (a few reads of the fifty it holds), not to
// its end.
TEST(Check, StopsReadingAFileAtItsFirstDifference) {
    workspace ws;
    const file_state file = make_file(ws.files + "/large.txt", "\n" + with_crlf(lf_lines(100000, 60)));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "--check", file.path};
    const test_support::preload_files files = test_support::add_preload(run, ws.root.path());
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, file.path + "\n");
    long reads = 0;
    for (const test_support::traced_call& call : test_support::read_trace(files).calls) {
        reads += call.function == "read" || call.function == "pread" ? 1 : 0;
    }
    const long whole = static_cast<long>(file.bytes.size() / READ_BLOCK_SIZE);
    EXPECT_GT(whole, 40);
    EXPECT_LE(reads, 3) << "the file was read on past its first difference";
}

// A read that fails ends the run with status 128, as it does without
// --check; the files before it were listed.
TEST(Check, AReadFailureEndsTheRunWithStatus128) {
    workspace ws;
    const file_state first = make_file(ws.files + "/first.txt", "p\nq\n");
    const tool_result r = run_tool(ws.work, {"addcr", "--check", first.path, "/proc/self/mem", first.path});
    EXPECT_EQ(r.exit_status, 128);
    EXPECT_EQ(r.out, first.path + "\n");
    EXPECT_EQ(r.err, "addcr: /proc/self/mem: Input/output error\n");
    expect_untouched(first);
}

}  // namespace
