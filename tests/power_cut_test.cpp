// Power cuts, on real file systems: small XFS and ext4 images of the test's
// own, loop-mounted in a private mount namespace, and cut off the way the
// kernel's own file-system tests do it, with the shutdown request of the
// file system (its log written out first, or not: what a power cut leaves
// of the last moments), then unmounted and mounted again, which replays
// the log. ext4 is mounted noauto_da_alloc, so that it flushes nothing by
// itself when a file is renamed over another. After every cut each file
// must be its old text or its whole translation, and at most one
// temporary file may stand beside them.
//
// The cut comes after the run, or part way through it: the fault library
// shuts the file system down at a chosen call of the tool's.
//
// These tests need root and loop devices. Where either is missing they say
// so and skip; under CI (CI=true) they fail instead, so that a machine that
// cannot run them never passes for one that did.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/power_cuts.h"
#include "support/preload.h"
#include "support/temporary_files.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_old_or_translated;
using test_support::file_state;
using test_support::file_system_kind;
using test_support::KINDS;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_file;
using test_support::mounted_image;
using test_support::nanoseconds;
using test_support::read_file;
using test_support::run_files;
using test_support::scratch_dir;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::varied_files;
using test_support::with_crlf;

struct cut_after_case {
    const file_system_kind* kind;
    bool log_flushed;
};

void PrintTo(const cut_after_case& c, std::ostream* os) {
    *os << c.kind->name << (c.log_flushed ? "/flushed" : "/unflushed");
}

class CutAfterTheRun : public testing::TestWithParam<cut_after_case> {};

// The run said it was done: after the cut every file holds its
// translation, with its times, whether the log was written out or not.
TEST_P(CutAfterTheRun, EveryFileHoldsItsTranslation) {
    REQUIRE_POWER_CUTS();
    mounted_image disk(*GetParam().kind);
    ASSERT_EQ(disk.error(), "");
    const run_files rf = varied_files(disk.point());
    disk.sync_all();

    const tool_result r = test_support::run_tool(rf.run());
    test_support::expect_outcome(r, 0, "");
    disk.cut(GetParam().log_flushed);
    disk.remount();

    EXPECT_EQ(expect_old_or_translated(rf, disk.point()), rf.files.size());
    EXPECT_EQ(test_support::temporary_names(disk.point()), std::vector<std::string>{});
}

std::vector<cut_after_case> cut_after_cases() {
    std::vector<cut_after_case> cases;
    for (const file_system_kind& kind : KINDS) {
        for (const bool flushed : {true, false}) {
            cases.push_back({&kind, flushed});
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PowerCut, CutAfterTheRun, testing::ValuesIn(cut_after_cases()),
                         [](const testing::TestParamInfo<cut_after_case>& info) {
                             return std::string(info.param.kind->name) +
                                    (info.param.log_flushed ? "_flushed" : "_unflushed");
                         });

class CutJustAfterAMove : public testing::TestWithParam<cut_after_case> {};

// A large file is moved, and the power goes as the next move starts (one at
// a time, so after the first has ended), while the disk may still be
// writing what the large file was given: it holds its whole translation
// all the same, since its bytes were on the disk before it took the name.
TEST_P(CutJustAfterAMove, TheMovedFileIsWhole) {
    REQUIRE_POWER_CUTS();
    mounted_image disk(*GetParam().kind);
    ASSERT_EQ(disk.error(), "");
    run_files rf;
    rf.add(disk.point() + "/large.txt", lf_lines(1 << 20, 40));
    rf.add(disk.point() + "/next.txt", lf_lines(10, 10));
    disk.sync_all();

    tool_run run = rf.run(1);
    test_support::add_shutdown(run, disk.point(), GetParam().log_flushed, "posix_spawn", 2);
    const tool_result r = test_support::run_tool(run);
    EXPECT_EQ(r.signal, 0);
    disk.remount();

    expect_old_or_translated(rf, disk.point());
    if (GetParam().log_flushed) {
        EXPECT_EQ(read_file(rf.files[0].path), rf.translations[0]) << "the move was in the log, and is lost";
    }
}

INSTANTIATE_TEST_SUITE_P(PowerCut, CutJustAfterAMove, testing::ValuesIn(cut_after_cases()),
                         [](const testing::TestParamInfo<cut_after_case>& info) {
                             return std::string(info.param.kind->name) +
                                    (info.param.log_flushed ? "_flushed" : "_unflushed");
                         });

// A moment of the run: the call-th call of function.
struct moment {
    const char* function;
    long call;
};

const std::vector<moment> MOMENTS = {
    {"fsync", 1},                          // the first batch's syncs begin
    {"fsync", 20},                         // within a later batch's syncs
    {"linkat", 3},                         // a translation about to be named for its move
    {"posix_spawn", 1},                    // the first move about to start
    {"posix_spawn", 37},                   // a later one
    {"posix_spawn", 150}, {"write", 130},  // within the large file: the 120 small files before it take a write each
    {"openat", 500},                       // looking at a later file
};

struct cut_during_case {
    const file_system_kind* kind;
    bool log_flushed;
    moment at;
};

void PrintTo(const cut_during_case& c, std::ostream* os) {
    *os << c.kind->name << (c.log_flushed ? "/flushed/" : "/unflushed/") << c.at.function << "#" << c.at.call;
}

class CutDuringTheRun : public testing::TestWithParam<cut_during_case> {};

// Cut part way through a run over a few hundred files: nothing but old
// texts and whole translations, and at most one temporary file.
TEST_P(CutDuringTheRun, EveryFileIsItsOldTextOrItsWholeTranslation) {
    REQUIRE_POWER_CUTS();
    const cut_during_case& c = GetParam();
    mounted_image disk(*c.kind);
    ASSERT_EQ(disk.error(), "");
    run_files rf;
    for (int i = 0; i < 300; ++i) {
        // One large file among them, so that a cut can fall within its
        // writing: 3 MiB, in many blocks.
        rf.add(disk.point() + "/f" + std::to_string(i) + ".txt", lf_lines(i == 120 ? 50000 : 1 + i % 40, 30 + i % 50));
    }
    disk.sync_all();

    tool_run run = rf.run();
    test_support::add_shutdown(run, disk.point(), c.log_flushed, c.at.function, c.at.call);
    const tool_result r = test_support::run_tool(run);
    EXPECT_EQ(r.signal, 0);
    disk.remount();

    const std::size_t translated = expect_old_or_translated(rf, disk.point());
    RecordProperty("translated_before_the_cut", static_cast<int>(translated));
    if (r.exit_status == 0) {
        ADD_FAILURE() << "the run ended well though its file system was cut off: the cut was not reached";
    }
}

std::vector<cut_during_case> cut_during_cases() {
    std::vector<cut_during_case> cases;
    for (const file_system_kind& kind : KINDS) {
        for (const bool flushed : {true, false}) {
            for (const moment& at : MOMENTS) {
                cases.push_back({&kind, flushed, at});
            }
        }
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(PowerCut, CutDuringTheRun, testing::ValuesIn(cut_during_cases()),
                         [](const testing::TestParamInfo<cut_during_case>& info) {
                             return std::string(info.param.kind->name) +
                                    (info.param.log_flushed ? "_flushed_" : "_unflushed_") + info.param.at.function +
                                    "_" + std::to_string(info.param.at.call);
                         });

}  // namespace
