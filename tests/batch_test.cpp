// The translations that wait for their moves: synced together, then named
// and moved, several at once, each started in the order of the files; a
// name that meets a waiting file is read only once that file is replaced;
// a move that fails is that file's trouble alone; and every word about a
// file comes in its turn, after the moves of the files before it, however
// many moves run at once.

#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "support/batch_trees.h"
#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_outcome;
using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::is_temp_name;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::mixed_tree;
using test_support::read_file;
using test_support::run_outcome;
using test_support::run_tool;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::twenty_files;
using test_support::workspace;

// All the syncs of a batch come before its first move, so that one commit
// of the file system's journal serves them all; as many wait as the
// open-file limit leaves room for.
TEST(Batch, TheSyncsOfABatchComeBeforeItsFirstMove) {
    struct batch_case {
        const char* label;
        std::optional<rlim_t> open_files;
        const char* phases;
    };
    const std::vector<batch_case> cases = {
        {"sixteen at most", std::nullopt, "16 syncs, 16 moves, 4 syncs, 4 moves"},
        {"two, as an open-file limit of 32 leaves room for", 32,
         "2 syncs, 2 moves, 2 syncs, 2 moves, 2 syncs, 2 moves, 2 syncs, 2 moves, 2 syncs, 2 moves, 2 syncs, 2 moves, "
         "2 syncs, 2 moves, 2 syncs, 2 moves, 2 syncs, 2 moves, 2 syncs, 2 moves"},
    };
    for (const batch_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        tool_run run;
        run.cwd = ws.work;
        run.args = {"nocrs"};
        const std::vector<file_state> files = twenty_files(ws, run.args);
        run.open_files_limit = c.open_files;
        const test_support::preload_files preloaded = test_support::add_preload(run, ws.root.path());
        expect_outcome(run_tool(run), 0, "");
        EXPECT_EQ(
            test_support::sync_and_move_phases(test_support::read_trace(preloaded), test_support::canonical(ws.files)),
            c.phases);
        for (std::size_t i = 0; i < files.size(); ++i) {
            expect_translated(files[i], "line " + std::to_string(i) + "\nnext\n");
        }
    }
}

// A name that meets a translation still waiting for its move (the same
// name again, a hard link, the same directory by another path) is read
// only once that translation has taken its place: what is read then is the
// translation, and nothing is lost or said to have changed.
TEST(Batch, ANameThatMeetsAWaitingFileIsReadAfterItsMove) {
    struct meeting_case {
        const char* label;
        bool needs_root;
    };
    for (const meeting_case& c : {meeting_case{"the same name twice", false}, meeting_case{"a hard link", false},
                                  meeting_case{"a bind-mounted path", true}}) {
        SCOPED_TRACE(c.label);
        if (c.needs_root && geteuid() != 0) {
            std::cout << "skipped " << c.label << ": only root can bind-mount a directory\n";
            continue;
        }
        workspace ws;
        // CR CR LF: translated twice, it loses both CRs; once, only one.
        const file_state file = make_file(ws.files + "/notes.txt", "a\r\r\n");
        std::string second = file.path;
        std::string other = ws.root / "other";
        bool mounted = false;
        if (std::string(c.label) == "a hard link") {
            second = ws.files + "/link.txt";
            ASSERT_EQ(link(file.path.c_str(), second.c_str()), 0);
        } else if (c.needs_root) {
            make_dir(other);
            if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                mount(ws.files.c_str(), other.c_str(), nullptr, MS_BIND, nullptr) != 0) {
                std::cout << "skipped " << c.label << ": no bind mount here: " << std::strerror(errno) << "\n";
                continue;
            }
            mounted = true;
            second = other + "/notes.txt";
        }
        const tool_result r = run_tool(ws.work, {"nocrs", file.path, second});
        expect_outcome(r, 0, "");
        // A hard link keeps the old file, and is translated on its own.
        const bool own_file = std::string(c.label) == "a hard link";
        EXPECT_EQ(read_file(file.path), own_file ? "a\r\n" : "a\n");
        EXPECT_EQ(read_file(second), own_file ? "a\r\n" : "a\n");
        if (mounted) {
            umount2(other.c_str(), MNT_DETACH);
        }
    }
}

// mv fails for the third of twenty files, at every number of moves at once:
// that file's translation is kept beside it, and it alone is left as it
// was; the others are replaced, and the run ends with status 1.
TEST(Batch, AMoveThatFailsIsThatFilesTroubleAlone) {
    for (const char* moves : {"1", "4", "16"}) {
        SCOPED_TRACE(std::string("-j ") + moves);
        workspace ws;
        const std::string bin = ws.root / "bin";
        make_dir(bin);
        make_executable(bin + "/mv", "#!/bin/sh\ncase \"$4\" in f03.txt) exit 1;; esac\nexec /bin/mv \"$@\"\n");
        tool_run run;
        run.cwd = ws.work;
        run.args = {"nocrs", "-j", moves};
        run.path_prefix = bin;
        const std::vector<file_state> files = twenty_files(ws, run.args);
        const tool_result r = run_tool(run);

        const std::string before =
            "nocrs: " + files[2].path + ": could not be replaced; its translation is kept in " + ws.files + "/";
        const std::string kept = test_support::temp_name_in(r.err, before, "\n");
        ASSERT_NE(kept, "") << r.err;
        EXPECT_EQ(r.err, before + kept + "\n");
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(read_file(ws.files + "/" + kept), "line 2\nnext\n");
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (i == 2) {
                expect_untouched(files[i]);
            } else {
                expect_translated(files[i], "line " + std::to_string(i) + "\nnext\n");
            }
        }
        std::size_t temporaries = 0;
        for (const std::string& name : list_dir(ws.files)) {
            temporaries += is_temp_name(name) ? 1 : 0;
        }
        EXPECT_EQ(temporaries, 1U);
    }
}

// An earlier file's move fails after a later file was read: the run goes
// on, and the later file's word comes after the failed move's, in its turn.
TEST(Batch, AFailedMoveIsToldBeforeTheWordOfAFileReadAfterIt) {
    for (const bool keeps : {false, true}) {
        SCOPED_TRACE(keeps ? "the later file keeps a temporary file" : "the later file is refused");
        workspace ws;
        const std::string bin = ws.root / "bin";
        make_dir(bin);
        make_executable(bin + "/mv", "#!/bin/sh\ncase \"$4\" in first.txt) exit 1;; esac\nexec /bin/mv \"$@\"\n");
        const file_state first = make_file(ws.files + "/first.txt", "one\r\n");
        const file_state refused = make_file(ws.files + "/refused.bin", "two\r\n\x01\r\n");
        // Its translation meets the file-size limit: written in part, kept.
        const file_state large =
            make_file(ws.files + "/large.txt", test_support::with_crlf(test_support::lf_lines(3000, 60)));
        const std::string kept_first =
            "nocrs: " + first.path + ": could not be replaced; its translation is kept in " + ws.files + "/";
        tool_run run;
        run.cwd = ws.work;
        run.args = {"nocrs", first.path, keeps ? large.path : refused.path};
        run.path_prefix = bin;
        run.file_size_limit = 1000;
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, 1);
        ASSERT_EQ(r.err.rfind(kept_first, 0), 0U) << r.err;
        const std::string first_temp = r.err.substr(kept_first.size(), 6);
        ASSERT_TRUE(is_temp_name(first_temp)) << r.err;
        EXPECT_EQ(read_file(ws.files + "/" + first_temp), "one\n");
        ASSERT_EQ(unlink((ws.files + "/" + first_temp).c_str()), 0);
        const std::string rest = r.err.substr(kept_first.size() + 6);
        if (!keeps) {
            EXPECT_EQ(rest, "\nnocrs: " + refused.path + " is a binary file line=2 char = 1\n");
        } else {
            const std::string large_temp =
                test_support::temp_name_in(rest, "\nnocrs: " + ws.files + "/", ": File too large\n");
            ASSERT_NE(large_temp, "") << r.err;
            EXPECT_EQ(read_file(ws.files + "/" + large_temp).size(), 1000U);
            ASSERT_EQ(unlink((ws.files + "/" + large_temp).c_str()), 0);
        }
        expect_untouched(first);
        expect_untouched(refused);
        expect_untouched(large);
        EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"first.txt", "large.txt", "refused.bin"}));
    }
}

// What is said of a file comes in its turn: a waiting file written to as a
// later one is read is told of before a still later one's refusal.
TEST(Batch, AWaitingFilesWordComesBeforeTheNextFiles) {
    workspace ws;
    const file_state first = make_file(ws.files + "/first.txt", "one\r\n");
    const file_state second = make_file(ws.files + "/second.txt", "two\r\n");
    const file_state third = make_file(ws.files + "/third.bin", "three\r\n\x01\r\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"nocrs", first.path, second.path, third.path};
    test_support::add_race(run, "append_elsewhere_at_end", second.path, first.path);
    const tool_result r = run_tool(run);

    expect_outcome(r, 0,
                   "nocrs: " + first.path + " changed while it was being translated; left as it is\nnocrs: " +
                       third.path + " is a binary file line=2 char = 1\n");
    EXPECT_EQ(read_file(first.path), "one\r\na line written meanwhile\n");
    EXPECT_EQ(stat_of(first.path).st_ino, first.status.st_ino);
    expect_translated(second, "two\n");
    expect_untouched(third);
}

// One directory's files share one watch for the whole run, one at a time or
// side by side: a new watch costs the kernel a pass over every entry of the
// directory, and one for each file would make a large directory's run
// quadratic.
TEST(Batch, ADirectorysFilesShareOneWatchForTheRun) {
    for (const char* moves : {"1", "4"}) {
        SCOPED_TRACE(std::string("-j ") + moves);
        workspace ws;
        tool_run run;
        run.cwd = ws.work;
        run.args = {"nocrs", "-j", moves};
        const std::vector<file_state> files = twenty_files(ws, run.args);
        const test_support::preload_files preloaded = test_support::add_preload(run, ws.root.path());
        expect_outcome(run_tool(run), 0, "");
        const test_support::preload_trace trace = test_support::read_trace(preloaded);
        ASSERT_TRUE(std::any_of(trace.calls.begin(), trace.calls.end(), [](const test_support::traced_call& c) {
            return c.function == "inotify_add_watch";
        })) << "no watch at all";
        EXPECT_EQ(std::count_if(trace.calls.begin(), trace.calls.end(),
                                [](const test_support::traced_call& c) { return c.function == "inotify_rm_watch"; }),
                  0);
        for (std::size_t i = 0; i < files.size(); ++i) {
            expect_translated(files[i], "line " + std::to_string(i) + "\nnext\n");
        }
    }
}

// The directory's watch is kept from one batch to the next, and sees a
// program that writes to a later file before the tool looks at it: that
// write is in what the file's checks judge, and in its translation, not a
// change in its move window. The second batch's first two moves run side
// by side, the second begun before the first mv ends.
TEST(Batch, AWriteBeforeAFileIsLookedAtIsNoChangeInItsMove) {
    workspace ws;
    std::vector<file_state> files;
    tool_run run;
    run.cwd = ws.work;
    run.args = {"nocrs", "-j", "4"};
    for (int i = 0; i < 20; ++i) {
        files.push_back(make_file(ws.files + "/f" + std::to_string(10 + i), "line\r\n"));
        run.args.push_back(files.back().path);
    }
    // As the second batch's first file is read, its second is written to.
    test_support::add_race(run, "append_elsewhere_at_end", files[16].path, files[17].path);
    const tool_result r = run_tool(run);

    expect_outcome(r, 0, "");
    for (std::size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        EXPECT_EQ(read_file(files[i].path), i == 17 ? "line\na line written meanwhile\n" : "line\n");
    }
}

// Whatever the number of moves at once, a run says and does what it does
// with one: the same messages in the same order, the same listing, the same
// status, the same bytes left. The reference is -j 1; the fourth file's
// name comes again after the ninth, so it is read once the first batch is
// moved, and the hard links likewise.
TEST(Batch, MovesSideBySideSayAndDoWhatOneAtATimeDoes) {
    for (const bool check : {false, true}) {
        SCOPED_TRACE(check ? "--check" : "a run");
        const run_outcome one = mixed_tree({"-j", "1"}, check).outcome();
        if (!check) {
            ASSERT_EQ(one.status, 1);
            const std::string kept = ": could not be replaced; its translation is kept in FILES/XXXXXX\n";
            ASSERT_EQ(one.err.rfind("mv: not moving c02.txt\nnocrs: FILES/c02.txt" + kept +
                                        "mv: not moving c03.txt\nnocrs: FILES/c03.txt" + kept,
                                    0),
                      0U)
                << one.err;
            ASSERT_NE(one.err.find("binary.txt is a binary file"), std::string::npos) << one.err;
        }
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"-j", "4"}, std::vector<std::string>{"-j16"}, std::vector<std::string>{}}) {
            SCOPED_TRACE(options.empty() ? "the default" : options.back());
            EXPECT_EQ(mixed_tree(options, check).outcome(), one);
        }
    }
}

// A file's lease is held until its own mv has ended, whatever ended before
// it: the first file's mv takes its time, the second's is done at once, and
// a program that opens the first for writing after that is seen.
TEST(Batch, ALeaseIsHeldUntilItsOwnMvEnds) {
    workspace ws;
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    const std::string started_marker = ws.root / "slow-mv-started";
    make_executable(bin + "/mv", "#!/bin/sh\ncase \"$4\" in slow.txt) : >'" + started_marker +
                                     "'; sleep 0.6 ;; esac\nexec /bin/mv \"$@\"\n");
    const file_state slow = make_file(ws.files + "/slow.txt", "a\nb\n");
    const file_state quick = make_file(ws.files + "/quick.txt", "c\nd\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "-j", "2", slow.path, quick.path};
    run.path_prefix = bin;
    test_support::started_tool started = test_support::start_tool(run);
    while (access(started_marker.c_str(), F_OK) != 0) {
        usleep(500);
    }
    // By now the quick one's mv has long ended.
    usleep(250 * 1000);
    const int fd = open(slow.path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    close(fd);
    const tool_result r = test_support::wait_tool(started);
    expect_outcome(r, 1,
                   "addcr: " + slow.path +
                       " was opened for writing as it was replaced; that program's writes go to the old file\n");
    expect_translated(slow, "a\r\nb\r\n");
    expect_translated(quick, "c\r\nd\r\n");
}

}  // namespace
