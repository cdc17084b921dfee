// Failures the operating system really produces, met by the real binary on
// real files: a file-size limit, a source whose read fails, an mv that fails
// or is missing or is waited for under an ignored SIGCHLD, a current
// directory the tool may not write, a SIGKILL part way through a large file,
// and a thousand files of every kind under a low limit on open files.

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/files_of_every_kind.h"
#include "support/preload.h"
#include "support/sanitizers.h"
#include "support/temporary_files.h"
#include "support/tool_run.h"
#include "translate/text_output.h"

namespace {

using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::is_temp_name;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::read_file;
using test_support::record_padded;
using test_support::run_tool;
using test_support::SANITIZED;
using test_support::scratch_dir;
using test_support::sorted;
using test_support::stat_of;
using test_support::temp_name_in;
using test_support::tool_result;
using test_support::tool_run;
using test_support::translated;
using test_support::with_crlf;
using test_support::workspace;
using test_support::write_file;

// ---------------------------------------------------------------------------
// A file-size limit (RLIMIT_FSIZE, SIGXFSZ ignored): the write that crosses it
// is cut short and the next one fails with EFBIG. Where the limit falls
// decides which write meets it: the one write at the end for an output that
// fits in the output block (WRITE_BLOCK_SIZE), one of the block writes
// while the lines are read for a larger one, the padding's under recpad.

struct size_case {
    std::string name;
    std::string mode;
    std::string source;
    rlim_t limit;
};

// The output block, in the file-size limit's type.
constexpr rlim_t BLOCK = WRITE_BLOCK_SIZE;
static_assert(BLOCK == 131072, "the limits below are laid out for blocks of 128 KiB");

std::vector<size_case> size_cases() {
    struct text {
        const char* label;
        std::string mode;
        std::string source;
        std::vector<rlim_t> limits;
    };
    const std::vector<text> texts{
        // 110 bytes: all of it waits in the output block until the end.
        {"small", "addcr", lf_lines(10, 9), {60, 100, 109, 110, 111, 4096}},
        // 372000 bytes: written a block at a time while the lines are read.
        {"large", "addcr", lf_lines(6000, 60), {30000, BLOCK - 1, BLOCK, 140000, 2 * BLOCK, 371999, 372000, 1 << 20}},
        // 9 bytes of text and 119 of padding; the limits below 128 fall
        // in the padding.
        {"three_lines", "recpad", "p\nq\nr\n", {60, 100, 127, 128, 129}},
        // Exactly one block of text: the block is full when the padding
        // comes, so it is written out first (and fails below a block);
        // above, the padding is in the last write.
        {"full_block",
         "recpad",
         lf_lines(BLOCK / 128, 126),
         {BLOCK - 72, BLOCK - 1, BLOCK, BLOCK + 64, BLOCK + 127, BLOCK + 128, BLOCK + 8928}},
    };
    std::vector<size_case> cases;
    for (const text& t : texts) {
        const std::size_t length = translated(t.mode, t.source).size();
        for (const rlim_t limit : t.limits) {
            const char* verdict = limit < length ? "fails" : "fits";
            cases.push_back({t.mode + "_" + t.label + "_" + std::to_string(length) + "_bytes_limit_" +
                                 std::to_string(limit) + "_" + verdict,
                             t.mode, t.source, limit});
        }
    }
    return cases;
}

// ctest shows the parameter beside the test's name: the name says it all.
void PrintTo(const size_case& c, std::ostream* os) { *os << c.name; }

class FileSizeLimit : public testing::TestWithParam<size_case> {};

TEST_P(FileSizeLimit, BelowTheOutputLengthFailsAndLeavesTheFileAtOrAboveSucceeds) {
    const size_case& c = GetParam();
    const std::string translation = translated(c.mode, c.source);
    workspace ws;
    const file_state file = make_file(ws.files + "/text.txt", c.source);
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");

    tool_run run;
    run.cwd = ws.work;
    run.args = {c.mode, file.path, later.path};
    run.file_size_limit = c.limit;
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.out, "");

    if (c.limit >= translation.size()) {
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        expect_translated(file, translation);
        expect_translated(later, translated(c.mode, later.bytes));
        EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
        EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"later.txt", "text.txt"}));
        return;
    }

    EXPECT_EQ(r.exit_status, 1);
    const std::string temp = temp_name_in(r.err, c.mode + ": " + ws.files + "/", ": File too large\n");
    ASSERT_FALSE(temp.empty()) << "stderr: " << r.err;
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    EXPECT_EQ(list_dir(ws.files), sorted({"later.txt", temp, "text.txt"}));
    // What was written before the limit, and nothing else.
    EXPECT_EQ(read_file(ws.files + "/" + temp), translation.substr(0, c.limit));
    expect_untouched(file);
    expect_untouched(later);  // the run stopped before it
}

INSTANTIATE_TEST_SUITE_P(Fault, FileSizeLimit, testing::ValuesIn(size_cases()),
                         [](const testing::TestParamInfo<size_case>& info) { return info.param.name; });

// ---------------------------------------------------------------------------
// A source whose read fails. /proc/self/mem is a regular file to stat, opens
// for reading, and its first read (at address 0, never mapped) fails with EIO.
// It is named as itself: the tool's own memory, in a directory it may not
// write, so that no temporary file could be made beside it either.

TEST(Fault, SourceWhoseReadFailsEndsTheRunWithStatus128) {
    struct stat mem {};
    if (stat("/proc/self/mem", &mem) != 0) {
        GTEST_SKIP() << "no /proc here: no file whose read fails to give the tool";
    }
    ASSERT_TRUE(S_ISREG(mem.st_mode)) << "the tool would refuse it before reading";

    workspace ws;
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
    const tool_result r = run_tool(ws.work, {"addcr", "/proc/self/mem", later.path});

    EXPECT_EQ(r.exit_status, 128);
    EXPECT_EQ(r.err, "addcr: /proc/self/mem: Input/output error\n");
    EXPECT_EQ(r.out, "");
    expect_untouched(later);
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"later.txt"}));
}

// ---------------------------------------------------------------------------
// The move. An mv of our own put first on PATH fails in the ways the real one
// can, for the first file only; an empty directory as the whole PATH leaves
// no mv to start. An mv that ran and failed is that file's trouble alone:
// the run goes on with the next file; one that cannot be started ends it.

struct move_case {
    const char* name;
    const char* script;  // the mv put first on PATH; null: PATH holds no mv
    const char* reason;  // what the message says of why, where mv did not say so itself
};

// The real mv, for the files the stand-in leaves alone.
#define REAL_MV_FOR_THE_REST                              \
    "for m in /usr/bin/mv /bin/mv; do\n"                  \
    "    if [ -x \"$m\" ]; then exec \"$m\" \"$@\"; fi\n" \
    "done\n"                                              \
    "exit 127\n"

void PrintTo(const move_case& c, std::ostream* os) { *os << c.name; }

class FailedMove : public testing::TestWithParam<move_case> {};

TEST_P(FailedMove, KeepsTheWholeTranslationAndStopsTheRunOnlyWhenMvDidNotStart) {
    const move_case& c = GetParam();
    workspace ws;
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    // More than two output blocks, so that "whole" means several writes.
    const std::string source = lf_lines(8000, 40);
    static_assert(8000 * 41 > 2 * WRITE_BLOCK_SIZE, "the text must span more than two output blocks");
    const file_state file = make_file(ws.files + "/notes.txt", source, 0640);
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");

    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path, later.path};
    if (c.script != nullptr) {
        make_executable(bin + "/mv", c.script);
        run.path_prefix = bin;
    } else {
        run.path = bin;
    }
    const tool_result r = run_tool(run);

    const bool started = c.script != nullptr;
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "");
    const std::string temp = temp_name_in(r.err,
                                          "addcr: " + file.path + ": could not be replaced" + c.reason +
                                              "; its translation is kept in " + ws.files + "/",
                                          "\n");
    ASSERT_FALSE(temp.empty()) << "stderr: " << r.err;
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    EXPECT_EQ(list_dir(ws.files), sorted({"later.txt", "notes.txt", temp}));
    const std::string kept = ws.files + "/" + temp;
    EXPECT_EQ(read_file(kept), with_crlf(source));
    EXPECT_EQ(stat_of(kept).st_mode & 07777, 0640u);  // ready to be moved by hand
    expect_untouched(file);
    if (started) {
        expect_translated(later, "a\r\nb\r\n");
    } else {
        expect_untouched(later);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fault, FailedMove,
    testing::Values(move_case{"mv_exits_1",
                              "#!/bin/sh\ncase \"$4\" in notes.txt) exit 1 ;; esac\n" REAL_MV_FOR_THE_REST, ""},
                    move_case{"mv_killed_by_SIGKILL",
                              "#!/bin/sh\ncase \"$4\" in notes.txt) kill -KILL $$ ;; esac\n" REAL_MV_FOR_THE_REST,
                              " (mv: killed by signal 9)"},
                    move_case{"no_mv_on_PATH", nullptr, " (mv: No such file or directory)"}),
    [](const testing::TestParamInfo<move_case>& info) { return std::string(info.param.name); });

// The real mv, from a current directory that is not the file's own.
TEST(Fault, RealMvReplacesAFileInAnotherDirectoryFromTheCurrentOne) {
    workspace ws;
    const std::string source = lf_lines(2000, 40);
    const file_state file = make_file(ws.files + "/a name, with blanks.txt", source, 0751);

    const tool_result r = run_tool(ws.work, {"addcr", file.path});

    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, "");
    expect_translated(file, with_crlf(source));
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    EXPECT_EQ(list_dir(ws.files), std::vector<std::string>{"a name, with blanks.txt"});
}

// ---------------------------------------------------------------------------
// Directories the tool may not write. The temporary file is made beside the
// file, so only the file's own directory matters: one elsewhere is
// translated from a current directory nobody may write, and one in such a
// directory stops the run, since no temporary file can be made for it.

TEST(Fault, OnlyTheFilesOwnDirectoryNeedsToBeWritable) {
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    workspace ws;
    const std::string closed = ws.root / "closed";
    make_dir(closed);
    const file_state file = make_file(ws.files + "/notes.txt", "p\nq\n");
    const file_state shut_in = make_file(closed + "/shut.txt", "r\ns\n", 0666);
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");

    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path, shut_in.path, later.path};
    // Root writes into any directory, so as root the tool runs as nobody,
    // who may search the scratch directories and read the files, and
    // write in files/ only.
    run.unprivileged = true;
    ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(ws.work.c_str(), 0555), 0);
    ASSERT_EQ(chmod(closed.c_str(), 0555), 0);
    ASSERT_EQ(chmod(ws.files.c_str(), 0777), 0);
    // Its own, so that it may read it without moving its access time.
    if (geteuid() == 0) {
        ASSERT_EQ(chown(shut_in.path.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
    }
    const file_state shut = test_support::make_file(shut_in.path, shut_in.bytes);

    const tool_result r = run_tool(run);

    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.err, "addcr: " + closed + "/XXXXXX: Permission denied\n");
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(read_file(file.path), "p\r\nq\r\n");
    expect_untouched(shut);
    expect_untouched(later);
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    EXPECT_EQ(list_dir(closed), std::vector<std::string>{"shut.txt"});
    EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"later.txt", "notes.txt"}));
}

// ---------------------------------------------------------------------------
// SIGCHLD ignored by whoever started the tool (the disposition survives
// exec): the kernel reaps mv itself, and the wait for it ends in ECHILD
// after mv has moved the file. The move happened; the tool must not say it
// did not, nor leave the file without its times.

TEST(Fault, MoveUnderAnIgnoredSigchldIsNotTakenForAFailure) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(20, 30));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    run.sigchld_ignored = true;
    const tool_result r = run_tool(run);

    test_support::expect_outcome(r, 0, "");
    expect_translated(file, with_crlf(file.bytes));
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
}

// ---------------------------------------------------------------------------
// SIGKILL part way through a large file: nothing runs after it, so the file
// must already be safe. The tool is killed once its temporary file holds
// some of the translation and before it holds all of it. A temporary file
// that has no name yet goes with the tool; one under a name (a file system
// that makes no unnamed ones) stays, holding a beginning of the
// translation.

TEST(Fault, KilledPartWayThroughALargeFileLeavesTheFileWholeAndAtMostABeginning) {
    // A larger file for each run in which the tool finished (or had not
    // begun writing) before the kill: a run proves something only when the
    // kill fell part way.
    for (std::size_t lines = 1 << 19; lines <= 1 << 23; lines *= 2) {
        SCOPED_TRACE(std::to_string(lines) + " lines");
        workspace ws;
        const file_state file = make_file(ws.files + "/big.txt", lf_lines(lines, 60));
        const std::string translation = with_crlf(file.bytes);

        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", file.path};
        run.timeout_seconds = 120;
        test_support::started_tool started = test_support::start_tool(run);
        const std::optional<test_support::temporary_seen> seen =
            test_support::wait_for_temporary_bytes(started, ws.files);
        if (seen) {
            kill(started.pid, SIGKILL);
        }
        const tool_result r = test_support::wait_tool(started);
        const std::vector<std::string> left = test_support::temporary_names(ws.files);
        if (r.signal != SIGKILL || !seen || seen->size >= static_cast<off_t>(translation.size())) {
            // Inconclusive: the file must then be translated or whole.
            if (r.exit_status == 0) {
                expect_translated(file, translation);
            } else {
                expect_untouched(file);
            }
            continue;
        }
        // Where the kill fell, for the test report.
        RecordProperty("killed_after_bytes", std::to_string(seen->size));
        RecordProperty("translation_bytes", std::to_string(translation.size()));
        RecordProperty("lines", std::to_string(lines));
        EXPECT_EQ(r.err, "");
        expect_untouched(file);
        EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
        if (!seen->named) {
            EXPECT_EQ(list_dir(ws.files), std::vector<std::string>{"big.txt"}) << "an unnamed file was left a name";
            return;
        }
        ASSERT_EQ(left, std::vector<std::string>{seen->name});
        const std::string kept = read_file(ws.files + "/" + left[0]);
        EXPECT_GT(kept.size(), 0u);
        EXPECT_LT(kept.size(), translation.size());
        EXPECT_TRUE(kept == translation.substr(0, kept.size())) << "the temporary file holds other bytes";
        return;
    }
    FAIL() << "the tool was never caught part way: each time it finished before the kill";
}

// ---------------------------------------------------------------------------
// A thousand files of every kind in one run under a limit of 8 open files:
// three are standard input, output and error, a translation needs two more,
// so a descriptor left open by any kind of file would make the files after
// it fail within a few. The preloaded library also counts what is still
// open when the tool exits.

// No descriptor left for the file (ulimit -n 4: the standard three and the
// directory's) is the run's trouble, not the file's: every file after it
// would fail alike. The run stops at the first, with status 1, and leaves
// the others alone.
TEST(Fault, NoDescriptorLeftEndsTheRun) {
    workspace ws;
    const file_state first = make_file(ws.files + "/first.txt", "a\r\nb\r\n");
    const file_state second = make_file(ws.files + "/second.txt", "c\r\nd\r\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"nocrs", first.path, second.path};
    run.open_files_limit = 4;
    expect_outcome(run_tool(run), 1, "nocrs: " + first.path + ": Too many open files\n");
    expect_untouched(first);
    expect_untouched(second);
    EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"first.txt", "second.txt"}));
}

TEST(Fault, ThousandFilesOfEveryKindUnderALowOpenFileLimit) {
    workspace ws;
    const test_support::files_of_every_kind files = test_support::make_files_of_every_kind(ws.files, 1000);

    tool_run run;
    run.cwd = ws.work;
    run.args = {"nocrs"};
    run.args.insert(run.args.end(), files.paths.begin(), files.paths.end());
    run.open_files_limit = 8;
    const test_support::preload_files preload = test_support::add_preload(run, ws.root.path());
    const tool_result r = run_tool(run);

    test_support::expect_outcome(r, 0, files.expected_err);
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    for (const file_state& f : files.refused) {
        expect_untouched(f);
    }
    for (const auto& [f, translation] : files.good) {
        expect_translated(f, translation);
    }
    ASSERT_EQ(test_support::loaded_programs(preload).size(), 1u) << "the fault library was not loaded";
    const test_support::preload_trace trace = test_support::read_trace(preload);
    ASSERT_TRUE(trace.present);
    EXPECT_EQ(trace.open_fds_at_exit, 3) << "left open beyond standard input, output and error:" << trace.open_at_exit;
}

// Under every limit on the address space (ulimit -v), from the least the
// program starts under (below it, and now and then a little above, the
// loader says it cannot map what it needs) to one that lets each job through, each job either does its work or ends
// as a shortage of memory does, with status 1 and the system's word for
// it: never a crash, never a file half done or a temporary file left.
TEST(Fault, ASmallAddressSpaceEndsTheRunAsAShortageNeverACrash) {
    if (SANITIZED) {
        GTEST_SKIP() << "skipped: the sanitizers' shadow memory needs terabytes of address space";
    }
    struct memory_job {
        const char* what;
        std::vector<std::string> args;  // %A and %B for the files
        bool changes;                   // the files are translated when it succeeds
        std::string output;             // on standard output, when it succeeds
    };
    const std::string crlf = with_crlf(lf_lines(20000, 40));
    const std::vector<memory_job> jobs = {
        {"a run", {"nocrs", "%A", "%B"}, true, ""},
        {"--check", {"nocrs", "--check", "%A", "%B"}, false, "%A\n%B\n"},
        {"--info", {"--info", "%A"}, false, "  20000       0       0 - text eol %A\n"},
        {"the filter", {"addcr", "-"}, false, crlf},
    };
    constexpr rlim_t KiB = 1024;
    constexpr rlim_t STEP = 32 * KiB;
    for (const memory_job& job : jobs) {
        SCOPED_TRACE(job.what);
        workspace ws;
        const std::string input = ws.root / "input.txt";
        write_file(input, lf_lines(20000, 40));
        bool started = false;
        int successes = 0;
        for (rlim_t limit = 4096 * KiB; successes < 3 && limit < 64 * 1024 * KiB; limit += STEP) {
            SCOPED_TRACE("ulimit -v " + std::to_string(limit / KiB));
            const file_state a = make_file(ws.files + "/a.txt", crlf);
            const file_state b = make_file(ws.files + "/b.txt", crlf);
            const auto filled = [&](std::string text) {
                for (const auto& [mark, path] : {std::pair<std::string, std::string>{"%A", a.path}, {"%B", b.path}}) {
                    for (std::size_t at = 0; (at = text.find(mark, at)) != std::string::npos; at += path.size()) {
                        text.replace(at, mark.size(), path);
                    }
                }
                return text;
            };
            tool_run run;
            run.cwd = ws.work;
            for (const std::string& arg : job.args) {
                run.args.push_back(filled(arg));
            }
            run.input_file = input;
            run.address_space_limit = limit;
            const tool_result r = run_tool(run);
            // 127 is the loader's (a library or the first thread's storage
            // it could not map), never the tool's. Where the libraries fall
            // varies from run to run: it may fail above a limit that let
            // the tool start.
            if (r.exit_status == 127) {
                continue;
            }
            started = true;
            ASSERT_EQ(r.signal, 0) << r.err;
            const bool succeeded = r.exit_status == (job.args[1] == "--check" ? 1 : 0) && r.err.empty();
            if (succeeded) {
                ++successes;
                EXPECT_EQ(r.out, filled(job.output));
            } else {
                successes = 0;
                EXPECT_EQ(r.exit_status, 1) << r.err;
                const std::string said = std::string(": ") + std::strerror(ENOMEM) + "\n";
                EXPECT_TRUE(r.err.size() >= said.size() &&
                            r.err.compare(r.err.size() - said.size(), said.size(), said) == 0)
                    << r.err;
            }
            for (const file_state* file : {&a, &b}) {
                const std::string now = read_file(file->path);
                if (job.changes && succeeded) {
                    EXPECT_EQ(now, lf_lines(20000, 40));
                } else {
                    EXPECT_TRUE(now == crlf || (job.changes && now == lf_lines(20000, 40))) << file->path;
                }
            }
            ASSERT_EQ(list_dir(ws.files), (std::vector<std::string>{"a.txt", "b.txt"}));
            ASSERT_EQ(list_dir(ws.work), std::vector<std::string>{});
        }
        EXPECT_TRUE(started) << "the tool never started";
        EXPECT_EQ(successes, 3) << "no limit let it through";
    }
}

}  // namespace
