// How a file is replaced, by the real binary on real files, against what
// goes wrong around it: everything the file had goes over to its
// translation; signals remove the temporary file and end the run with
// themselves; and other programs that swap the name, write to the file or
// work in the same directory meanwhile never cost a line of it.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/other_programs.h"
#include "support/preload.h"
#include "support/temporary_files.h"
#include "support/tool_run.h"

namespace {

using test_support::append_a_line;
using test_support::expect_outcome;
using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::is_temp_name;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::NOBODY;
using test_support::read_file;
using test_support::read_once_grown;
using test_support::run_raced;
using test_support::run_tool;
using test_support::start_tool;
using test_support::started_tool;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::translated;
using test_support::wait_tool;
using test_support::with_crlf;
using test_support::workspace;

using names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Signals. The tool runs in a process group of its own, and the signal goes
// to that group, as a terminal sends Ctrl-C to its foreground job.

const std::vector<int> INTERRUPTS = {SIGINT, SIGTERM, SIGHUP};
// Every signal whose default is to end the process, as a user, a
// terminal, a timer or a limit may send it.
const std::vector<int> ENDING_SIGNALS = {SIGHUP,  SIGINT,  SIGQUIT, SIGTERM, SIGPIPE,   SIGALRM,
                                         SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF};

std::string signal_name(int signal_number) { return sigabbrev_np(signal_number); }

// Where the file system makes no unnamed files (here: no /proc to name
// one through, by the fault library), the translation is written under its
// six-character name from the start; the signal's handler removes it.
// Elsewhere it has no name to remove until its move.
TEST(Interrupts, ASignalPartWayRemovesTheTemporaryFileAndEndsTheRunWithIt) {
    for (const bool named : {true, false}) {
        for (const int signal_number : ENDING_SIGNALS) {
            SCOPED_TRACE(signal_name(signal_number) + (named ? ", named temporary file" : ", unnamed"));
            bool caught = false;
            // A larger file each time the run ended before the signal came.
            for (std::size_t lines = 1 << 19; lines <= 1 << 22 && !caught; lines *= 2) {
                workspace ws;
                const file_state file = make_file(ws.files + "/big.txt", lf_lines(lines, 60));
                const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
                tool_run run;
                run.cwd = ws.work;
                run.args = {"addcr", file.path, later.path};
                run.timeout_seconds = 120;
                if (named) {
                    test_support::add_preload(run, ws.root.path(), test_support::NO_UNNAMED_FILES);
                }
                started_tool started = start_tool(run);
                const std::optional<test_support::temporary_seen> seen =
                    test_support::wait_for_temporary_bytes(started, ws.files);
                if (seen) {
                    kill(-started.pid, signal_number);
                }
                const tool_result r = wait_tool(started);
                EXPECT_EQ(list_dir(ws.work), names{});
                EXPECT_EQ(list_dir(ws.files), (names{"big.txt", "later.txt"}));
                if (!seen || r.signal == 0) {
                    // Inconclusive: it finished first.
                    EXPECT_EQ(r.exit_status, 0);
                    continue;
                }
                caught = true;
                EXPECT_EQ(seen->named, named);
                EXPECT_EQ(r.signal, signal_number);
                EXPECT_EQ(r.err, "");
                expect_untouched(file);
                expect_untouched(later);
            }
            EXPECT_TRUE(caught) << "the run was never caught part way";
        }
    }
}

// A parent that leaves every signal blocked (a launcher, a daemon's child)
// would have the tool deaf to Ctrl-C and kill: the signals it handles are
// let through at start, so SIGTERM part way still removes the temporary
// file and ends the run with itself.
TEST(Interrupts, ASignalBlockedByTheParentIsLetThrough) {
    bool caught = false;
    for (std::size_t lines = 1 << 19; lines <= 1 << 22 && !caught; lines *= 2) {
        workspace ws;
        const file_state file = make_file(ws.files + "/big.txt", lf_lines(lines, 60));
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", file.path};
        run.all_signals_blocked = true;
        run.timeout_seconds = 120;
        test_support::add_preload(run, ws.root.path(), test_support::NO_UNNAMED_FILES);
        started_tool started = start_tool(run);
        const std::optional<test_support::temporary_seen> seen =
            test_support::wait_for_temporary_bytes(started, ws.files);
        if (seen) {
            kill(-started.pid, SIGTERM);
        }
        const tool_result r = wait_tool(started);
        EXPECT_EQ(list_dir(ws.files), names{"big.txt"});
        // Sent with less than half of the translation written: the run had
        // far to go, and ended by itself only if the signal waited.
        const bool early = seen && static_cast<std::size_t>(seen->size) * 2 < file.bytes.size();
        if (!early && r.signal == 0) {
            EXPECT_EQ(r.exit_status, 0);  // inconclusive: it finished first
            continue;
        }
        caught = true;
        EXPECT_EQ(r.signal, SIGTERM) << "the signal was held back for the whole run";
        if (r.signal == SIGTERM) {
            expect_untouched(file);
        }
    }
    if (!caught) {
        GTEST_SKIP() << "inconclusive: the run always ended before the signal was sent";
    }
}

// A file-size limit with SIGXFSZ at its default (ulimit -f in a shell): the
// write that crosses it ends the tool with SIGXFSZ, and no temporary file
// stays. (With SIGXFSZ ignored the write fails instead: the FileSizeLimit
// tests.)
TEST(Interrupts, AFileSizeLimitEndsTheRunWithSigxfszAndLeavesNothing) {
    for (const bool named : {true, false}) {
        SCOPED_TRACE(named ? "named temporary file" : "unnamed");
        workspace ws;
        const file_state file = make_file(ws.files + "/big.txt", lf_lines(20000, 60));
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", file.path};
        run.file_size_limit = 1 << 20;
        run.xfsz_default = true;
        if (named) {
            test_support::add_preload(run, ws.root.path(), test_support::NO_UNNAMED_FILES);
        }
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.signal, SIGXFSZ);
        EXPECT_EQ(r.err, "");
        expect_untouched(file);
        EXPECT_EQ(list_dir(ws.files), names{"big.txt"});
        EXPECT_EQ(list_dir(ws.work), names{});
    }
}

// The directory is renamed while the tool writes the temporary file in it,
// and an interrupt comes after: the file is removed where it now is, by
// the directory the tool holds, not by a path that no longer leads there.
TEST(Interrupts, ADirectoryRenamedPartWayKeepsNothingOfTheRun) {
    workspace ws;
    const std::string before = ws.root / "before";
    const std::string after = ws.root / "after";
    make_dir(before);
    const file_state file = make_file(before + "/big.txt", lf_lines(1 << 21, 60));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    run.timeout_seconds = 120;
    test_support::add_preload(run, ws.root.path(), test_support::NO_UNNAMED_FILES);
    started_tool started = start_tool(run);
    const std::optional<test_support::temporary_seen> seen = test_support::wait_for_temporary_bytes(started, before);
    ASSERT_EQ(rename(before.c_str(), after.c_str()), 0);
    kill(-started.pid, SIGINT);
    const tool_result r = wait_tool(started);
    ASSERT_TRUE(seen && seen->named) << "no named temporary file was seen before the run ended";
    if (r.signal == 0) {
        GTEST_SKIP() << "inconclusive: the run ended before the interrupt";
    }
    EXPECT_EQ(r.signal, SIGINT);
    EXPECT_EQ(list_dir(after), names{"big.txt"});
    EXPECT_EQ(read_file(after + "/big.txt"), file.bytes);
    EXPECT_NE(access(before.c_str(), F_OK), 0);
    EXPECT_EQ(list_dir(ws.work), names{});
}

// A signal while mv runs waits for mv: the move is then whole, and the run
// ends with the signal. mv here is a stand-in that says it has started,
// waits a little, and runs the real one; it runs in the tool's process
// group, so the signal reaches it too, and it must not die of it. One move
// at a time, so that the later file's mv has not started yet.
TEST(Interrupts, ASignalWhileMvRunsWaitsForTheMoveAndThenEndsTheRun) {
    for (const int signal_number : INTERRUPTS) {
        SCOPED_TRACE(signal_name(signal_number));
        workspace ws;
        const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
        const file_state file = make_file(ws.files + "/notes.txt", lf_lines(2000, 40));
        const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");

        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", "-j1", file.path, later.path};
        test_support::use_slow_mv(run, mv);
        started_tool started = start_tool(run);
        test_support::wait_for_mv_start(mv);
        kill(-started.pid, signal_number);
        const tool_result r = wait_tool(started);

        EXPECT_EQ(r.signal, signal_number);
        EXPECT_EQ(r.err, "");
        expect_translated(file, with_crlf(file.bytes));
        expect_untouched(later);
        EXPECT_EQ(list_dir(ws.work), names{});
        EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "notes.txt"}));
    }
}

// A signal while four mvs run: the tool dies of it, every named temporary
// file not yet moved is removed, whichever mv holds it, and each file is
// its old text or its whole translation, never anything else.
TEST(Interrupts, ASignalWhileSeveralMvsRunLeavesEachFileOldOrNewAndNoTemporaryFile) {
    workspace ws;
    const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
    std::vector<file_state> files;
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "-j", "4"};
    names expected;
    for (int i = 0; i < 6; ++i) {
        const std::string leaf = "f" + std::to_string(i) + ".txt";
        files.push_back(make_file(ws.files + "/" + leaf, lf_lines(50 + i, 30)));
        run.args.push_back(files.back().path);
        expected.push_back(leaf);
    }
    test_support::use_slow_mv(run, mv);
    started_tool started = start_tool(run);
    test_support::wait_for_mv_start(mv);
    kill(-started.pid, SIGTERM);
    const tool_result r = wait_tool(started);
    // The mvs it left may still run: each either finds its temporary file
    // gone or has moved it.
    usleep(700 * 1000);

    EXPECT_EQ(r.signal, SIGTERM);
    for (const file_state& f : files) {
        const std::string now = read_file(f.path);
        EXPECT_TRUE(now == f.bytes || now == with_crlf(f.bytes)) << f.path << " is neither old nor new";
    }
    EXPECT_EQ(list_dir(ws.files), expected);
    EXPECT_EQ(list_dir(ws.work), names{});
}

// The first file's translation waits, unnamed, for its move while the
// second, as on a file system that makes no unnamed files, is written under
// a name of its own; a signal that comes while the first is moved removes
// the second's temporary file once that move is made.
TEST(Interrupts, ASignalAsAnEarlierFileIsMovedRemovesTheNextNamedTemporaryFile) {
    workspace ws;
    const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
    const file_state first = make_file(ws.files + "/first.txt", lf_lines(20, 30));
    const file_state second = make_file(ws.files + "/second.txt", lf_lines(30, 20));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "-j", "1", first.path, second.path};
    test_support::use_slow_mv(run, mv);
    test_support::injected_fault second_named = test_support::NO_UNNAMED_FILES;
    second_named.call = 2;
    test_support::add_preload(run, ws.root.path(), second_named);
    started_tool started = start_tool(run);
    test_support::wait_for_mv_start(mv);
    const std::vector<std::string> during = list_dir(ws.files);
    kill(-started.pid, SIGTERM);
    const tool_result r = wait_tool(started);

    // Both temporary files named: the first's for its move, the second's
    // from the start.
    ASSERT_EQ(std::count_if(during.begin(), during.end(), is_temp_name), 2) << "not both temporary files were named";
    EXPECT_EQ(r.signal, SIGTERM);
    expect_translated(first, with_crlf(first.bytes));
    expect_untouched(second);
    EXPECT_EQ(list_dir(ws.files), (names{"first.txt", "second.txt"}));
}

// Stopped (Ctrl-Z), the tool holds no lease: another program's open for
// writing goes through at once, not after the kernel's lease-break time
// (an open that would wait fails at once here, O_NONBLOCK). The stop waits
// for the moves of the batch under way: both files, waiting together for
// their moves, are translated before the tool stops, and the other
// program's line goes into the translation, whether it still has the file
// open when the run goes on or not.
TEST(Interrupts, AStoppedRunHoldsNoLease) {
    for (const bool writer_stays : {false, true}) {
        SCOPED_TRACE(writer_stays ? "the writer keeps the file open" : "the writer closes it before the run goes on");
        workspace ws;
        const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
        const file_state first = make_file(ws.files + "/first.txt", lf_lines(20, 30));
        const file_state second = make_file(ws.files + "/second.txt", lf_lines(30, 20));
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", "-j", "1", first.path, second.path};
        test_support::use_slow_mv(run, mv);
        started_tool started = start_tool(run);
        test_support::wait_for_mv_start(mv);
        ASSERT_EQ(kill(started.pid, SIGTSTP), 0);
        int status = 0;
        ASSERT_EQ(waitpid(started.pid, &status, WUNTRACED), started.pid);
        ASSERT_TRUE(WIFSTOPPED(status));

        const int writer = open(second.path.c_str(), O_WRONLY | O_APPEND | O_NONBLOCK);
        const int open_error = errno;
        EXPECT_GE(writer, 0) << "the stopped run still holds a lease: " << std::strerror(open_error);
        if (writer >= 0) {
            EXPECT_EQ(write(writer, "added\n", 6), 6);
        }
        if (writer >= 0 && !writer_stays) {
            close(writer);
        }
        ASSERT_EQ(kill(started.pid, SIGCONT), 0);
        const tool_result r = wait_tool(started);
        if (writer >= 0 && writer_stays) {
            close(writer);
        }

        expect_outcome(r, 0, "");
        expect_translated(first, with_crlf(first.bytes));
        EXPECT_EQ(read_file(second.path), with_crlf(second.bytes) + (writer >= 0 ? "added\n" : ""));
        EXPECT_EQ(list_dir(ws.files), (names{"first.txt", "second.txt"}));
    }
}

// Started with SIGINT ignored (a background job of a shell without job
// control, nohup for SIGHUP), the tool leaves it ignored.
TEST(Interrupts, ASignalIgnoredAtStartStaysIgnored) {
    workspace ws;
    const file_state file = make_file(ws.files + "/big.txt", lf_lines(1 << 19, 60));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    run.ignored_signals = {SIGINT, SIGHUP};
    started_tool started = start_tool(run);
    const bool sent = test_support::wait_for_temporary_bytes(started, ws.files).has_value();
    if (sent) {
        kill(-started.pid, SIGINT);
        kill(-started.pid, SIGHUP);
    }
    const tool_result r = wait_tool(started);
    expect_outcome(r, 0, "");
    expect_translated(file, with_crlf(file.bytes));
    EXPECT_EQ(list_dir(ws.files), names{"big.txt"});
    if (!sent) {
        GTEST_SKIP() << "inconclusive: the run ended before the signals could be sent";
    }
}

// ---------------------------------------------------------------------------
// Other programs at work on the same files.

// The name is replaced by a FIFO between the tool's look at it and its
// open: opened without waiting for a writer, and refused.
TEST(Races, ANameSwappedForAFifoIsRefusedWithoutWaiting) {
    workspace ws;
    const std::string path = ws.files + "/notes.txt";
    test_support::write_file(path, "p\nq\n");
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
    const tool_result r = run_raced(ws, "fifo_after_stat", path, later.path);

    expect_outcome(r, 0, "addcr: " + path + " is not a regular file\n");
    struct stat st {};
    ASSERT_EQ(lstat(path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode)) << "the race did not happen";
    expect_translated(later, "a\r\nb\r\n");
    EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "notes.txt"}));
}

// Another program opens the file for appending while the tool reads it (a
// log being written, an editor saving) or while mv waits to replace it,
// and appends a line once its open returns: the file keeps the line and is
// left as it is; in the move window the write is seen and mv stopped
// before its rename. The tool may be started with every signal blocked by
// its parent: it hears the lease break all the same, and lets go at once,
// so the writer waits no longer than the signal takes, not until mv ends.
TEST(Races, AWriterDuringTheReadOrTheMoveIsKept) {
    struct writer_case {
        const char* label;
        bool during_move;
        bool signals_blocked;
    };
    const std::vector<writer_case> cases = {
        {"during the read", false, false},
        {"during the read, every signal blocked at start", false, true},
        {"during the move", true, false},
        {"during the move, every signal blocked at start", true, true},
    };
    for (const writer_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        const file_state file = make_file(ws.files + "/log.txt", lf_lines(3000, 60));
        const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", file.path, later.path};
        run.all_signals_blocked = c.signals_blocked;
        if (!c.during_move) {
            test_support::add_race(run, "append_at_end", file.path);
            const tool_result r = run_tool(run);
            expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
            EXPECT_EQ(read_once_grown(file.path, file.bytes.size()), file.bytes + "a line written meanwhile\n");
            EXPECT_EQ(stat_of(file.path).st_ino, file.status.st_ino);
        } else {
            const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
            test_support::use_slow_mv(run, mv);
            started_tool started = start_tool(run);
            test_support::wait_for_mv_start(mv);
            // mv waits half a second before its rename: this open comes
            // first, and gets the old file.
            const std::chrono::milliseconds waited = append_a_line(file.path);
            const tool_result r = wait_tool(started);
            EXPECT_GE(waited.count(), 0);
            EXPECT_LT(waited.count(), 300) << "the writer waited for the lease until mv ended";
            expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
            EXPECT_EQ(read_file(file.path), file.bytes + "a line written meanwhile\n");
            EXPECT_EQ(stat_of(file.path).st_ino, file.status.st_ino);
        }
        expect_translated(later, "a\r\nb\r\n");
        EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "log.txt"}));
    }
}

// The move window, from the last checks to mv's end, is watched. Another
// program saves its own version by a rename onto the name, or changes its
// mode, while mv is on its way (a stand-in that waits before it runs the
// real one): mv is stopped before its rename, its temporary file removed,
// and the file is left as the other program made it.
TEST(Races, AChangeOfTheNameBeforeMvRenamesStopsMv) {
    struct window_case {
        const char* label;
        bool save;  // else chmod 600
    };
    for (const window_case& c : {window_case{"a save by rename", true}, window_case{"a chmod", false}}) {
        SCOPED_TRACE(c.label);
        workspace ws;
        const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
        const file_state file = make_file(ws.files + "/notes.txt", lf_lines(200, 30), 0644);
        const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", "-j", "1", file.path, later.path};
        test_support::use_slow_mv(run, mv);
        started_tool started = start_tool(run);
        test_support::wait_for_mv_start(mv);
        if (c.save) {
            const file_state saved = make_file(ws.root / "saved.txt", "the other program's version\n");
            ASSERT_EQ(rename(saved.path.c_str(), file.path.c_str()), 0);
        } else {
            ASSERT_EQ(chmod(file.path.c_str(), 0600), 0);
        }
        const tool_result r = wait_tool(started);

        expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
        if (c.save) {
            EXPECT_EQ(read_file(file.path), "the other program's version\n");
        } else {
            EXPECT_EQ(read_file(file.path), file.bytes);
            EXPECT_EQ(stat_of(file.path).st_ino, file.status.st_ino);
            EXPECT_EQ(stat_of(file.path).st_mode & 07777, 0600U);
        }
        expect_translated(later, "a\r\nb\r\n");
        EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "notes.txt"}));
    }
}

// The same changes, seen only once mv has renamed (the tool is held, as
// the change is made, until the rename is done; mv is the stand-in that
// waits, so that the tool waits for it before it renames): a change of
// mode is carried over to the translation, which keeps it; a version saved
// under the name is lost, and the run says so, with status 1.
TEST(Races, AChangeOfTheNameSeenOnlyAfterMvRenamedIsCarriedOverOrSaid) {
    for (const bool save : {true, false}) {
        SCOPED_TRACE(save ? "a save by rename" : "a chmod");
        workspace ws;
        const test_support::slow_mv mv = test_support::install_slow_mv(ws.root.path());
        const file_state file = make_file(ws.files + "/notes.txt", lf_lines(200, 30), 0644);
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", "-j", "1", file.path};
        run.path_prefix = mv.bin;
        test_support::add_race(run, save ? "save_before_rename" : "chmod_before_rename", file.path);
        const tool_result r = run_tool(run);

        if (save) {
            expect_outcome(r, 1,
                           "addcr: " + file.path +
                               " was replaced by another program as it was moved; that program's version is lost\n");
            EXPECT_EQ(read_file(file.path), with_crlf(file.bytes));
        } else {
            expect_outcome(r, 0, "");
            EXPECT_EQ(read_file(file.path), with_crlf(file.bytes));
            EXPECT_EQ(stat_of(file.path).st_mode & 07777, 0600U) << "the mode given meanwhile was undone";
        }
        EXPECT_EQ(list_dir(ws.files), names{"notes.txt"});
    }
}

// Another program changes the file's mode while it is read: that opens
// nothing, so the lease stands, but the translation (made with the old
// mode) would put the old mode back. The file is left as it is, with the
// mode it was given.
TEST(Races, AChangeOfModeDuringTheReadIsNotUndone) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(3000, 60));
    ASSERT_EQ(chmod(file.path.c_str(), 0644), 0);
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    test_support::add_race(run, "chmod_at_end", file.path);
    const tool_result r = run_tool(run);

    expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
    const struct stat now = stat_of(file.path);
    EXPECT_EQ(now.st_mode & 07777, 0600U);
    EXPECT_EQ(now.st_ino, file.status.st_ino);
    EXPECT_EQ(read_file(file.path), file.bytes);
    EXPECT_EQ(list_dir(ws.files), (names{"notes.txt"}));
}

// The name is moved aside and a directory made under it once the file is
// read: the translation goes neither into the directory nor anywhere else.
TEST(Races, ANameSwappedForADirectoryAtTheLastReadIsLeftAsItIs) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(3000, 60));
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
    const tool_result r = run_raced(ws, "directory_at_end", file.path, later.path);

    expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
    ASSERT_TRUE(S_ISDIR(stat_of(file.path).st_mode)) << "the race did not happen";
    EXPECT_EQ(list_dir(file.path), names{});
    EXPECT_EQ(read_file(file.path + ".aside"), file.bytes);
    expect_translated(later, "a\r\nb\r\n");
    EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "notes.txt", "notes.txt.aside"}));
}

// An mv that moves the file and then fails (a warning it could not write, a
// source it could not remove): the move happened, and counts.
TEST(Races, AnMvThatMovesAndThenFailsHasStillReplacedTheFile) {
    workspace ws;
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    make_executable(bin + "/mv", "#!/bin/sh\nPATH=/usr/bin:/bin mv \"$@\" || exit 2\nexit 1\n");
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(20, 30), 0751);
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path, later.path};
    run.path_prefix = bin;
    expect_outcome(run_tool(run), 0, "");
    expect_translated(file, with_crlf(file.bytes));
    expect_translated(later, "a\r\nb\r\n");
    EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "notes.txt"}));
}

// Started with standard input and error closed, the tool must not let a
// file it opens take their numbers: the source would take 0, the temporary
// file 2, and the tool's own message would go into it. Here a read fails
// part way through the file (by the fault library), so the message is
// written while the temporary file is open, and it stays.
TEST(Races, ClosedStandardDescriptorsAreNotTakenByTheFiles) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(6000, 60));
    for (const bool failing : {false, true}) {
        SCOPED_TRACE(failing ? "a read that fails part way" : "a good file");
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", file.path};
        run.closed_descriptors = {0, 2};
        if (failing) {
            test_support::write_file(file.path, file.bytes);
            test_support::add_preload(run, ws.root.path(), {"read", 3, false});
        }
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, failing ? 128 : 0);
        if (!failing) {
            expect_translated(file, with_crlf(file.bytes));
            continue;
        }
        const std::vector<std::string> left = test_support::temporary_names(ws.files);
        ASSERT_EQ(left.size(), 1u);
        const std::string kept = read_file(ws.files + "/" + left[0]);
        const std::string translation = with_crlf(file.bytes);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_TRUE(kept == translation.substr(0, kept.size())) << "the message went into the temporary file";
    }
}

// Standard error a pipe whose reader has gone (| head, a closed terminal):
// the first message ends the run with SIGPIPE, and the refused file's
// temporary file is gone before it is written.
TEST(Races, AClosedPipeOnStandardErrorEndsTheRunWithNothingLeft) {
    workspace ws;
    const file_state refused = make_file(ws.files + "/refused.bin", "p\nq\x01\n");
    const file_state later = make_file(ws.files + "/good.txt", "a\nb\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"nocrs", refused.path, later.path};
    run.stderr_to_closed_pipe = true;
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.signal, SIGPIPE);
    expect_untouched(refused);
    expect_untouched(later);
    EXPECT_EQ(list_dir(ws.files), (names{"good.txt", "refused.bin"}));
}

// Two runs in one directory, the second over every name in it while the
// first works on a large file (and over the first one's temporary file,
// where it has a name yet). Neither may cost the large file a line: it is
// either its old text or its whole translation, nothing half-written is
// left, and a run whose move met the other's says so.
TEST(Races, TwoRunsInOneDirectoryNeverCutTheLargeFile) {
    workspace ws;
    const file_state big = make_file(ws.files + "/big.txt", lf_lines(1 << 20, 60));
    const file_state small = make_file(ws.files + "/small.txt", "a\nb\n");
    tool_run first;
    first.cwd = ws.files;
    first.args = {"addcr", "big.txt"};
    first.timeout_seconds = 120;
    started_tool started = start_tool(first);
    ASSERT_TRUE(test_support::wait_for_temporary_bytes(started, ws.files))
        << "the first run ended before the second could start";

    tool_run second;
    second.cwd = ws.files;
    second.args = {"addcr"};
    for (const std::string& name : list_dir(ws.files)) {
        second.args.push_back(name);
    }
    ASSERT_GE(second.args.size(), 3u);
    const tool_result second_result = run_tool(second);
    const tool_result first_result = wait_tool(started);

    EXPECT_EQ(first_result.signal, 0);
    EXPECT_EQ(second_result.signal, 0);
    const std::string now = read_file(big.path);
    if (now == big.bytes) {
        expect_untouched(big);
        EXPECT_NE(first_result.exit_status, 0) << "the first run said it had translated the file";
    } else {
        EXPECT_TRUE(now == with_crlf(big.bytes)) << "big.txt is cut or mixed: " << now.size() << " bytes";
        // The second run's move may land in the first's move window: the
        // first then says so, and only so.
        if (first_result.exit_status != 0) {
            EXPECT_EQ(first_result.exit_status, 1);
            EXPECT_NE(first_result.err.find(" was replaced by another program as it was moved"), std::string::npos)
                << first_result.err;
        }
    }
    EXPECT_EQ(read_file(small.path), "a\r\nb\r\n");
    // Whatever the first run left, it said so; nothing else is left.
    std::vector<std::string> left = test_support::temporary_names(ws.files);
    for (const std::string& name : left) {
        EXPECT_NE(first_result.err.find(name), std::string::npos) << name << " was left and nobody said so";
    }
    EXPECT_EQ(list_dir(ws.files).size(), 2 + left.size());
}

}  // namespace
