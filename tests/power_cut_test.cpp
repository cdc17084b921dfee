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
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/temporary_files.h"
#include "support/tool_run.h"

namespace {

using test_support::file_state;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_file;
using test_support::nanoseconds;
using test_support::read_file;
using test_support::scratch_dir;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::with_crlf;

// The file systems' shutdown request (XFS_IOC_GOINGDOWN; ext4 takes it under
// the same number).
constexpr unsigned long GOINGDOWN = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t GOINGDOWN_LOGFLUSH = 1;
constexpr std::uint32_t GOINGDOWN_NOLOGFLUSH = 2;

// Runs a program with its arguments, its output kept for the failure
// message. The exit status, or -1.
int run_program(const std::vector<std::string>& argv, std::string& output) {
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(out[1], 2);
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    close(out[1]);
    char buffer[4096];
    for (ssize_t n = 0; (n = read(out[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    close(out[0]);
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid) {
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool have_program(const std::string& name) {
    std::string output;
    return run_program({"sh", "-c", "command -v " + name}, output) == 0;
}

// Why these tests cannot run here, or empty.
std::string power_cuts_unavailable() {
    if (geteuid() != 0) {
        return "only root can mount file system images";
    }
    if (access("/dev/loop-control", F_OK) != 0) {
        return "no loop devices here (/dev/loop-control)";
    }
    for (const char* program : {"mkfs.xfs", "mkfs.ext4", "mount", "umount"}) {
        if (!have_program(program)) {
            return std::string("no ") + program + " here (Debian: xfsprogs, e2fsprogs, mount)";
        }
    }
    // Mounts made from here on stay in this test's process and the tools
    // it starts.
    if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
        return std::string("no private mount namespace: ") + std::strerror(errno);
    }
    return std::string();
}

#define REQUIRE_POWER_CUTS()                                                                 \
    do {                                                                                     \
        static const std::string why = power_cuts_unavailable();                             \
        if (!why.empty()) {                                                                  \
            const char* ci = std::getenv("CI");                                              \
            if (ci != nullptr && std::string(ci) == "true") {                                \
                FAIL() << "under CI the power-cut tests must run, and cannot here: " << why; \
            }                                                                                \
            GTEST_SKIP() << "skipped: " << why;                                              \
        }                                                                                    \
    } while (0)

struct file_system_kind {
    const char* name;
    std::vector<std::string> make;  // the command, before the image's path
    const char* size;
    const char* mount_options;
};

const std::vector<file_system_kind> KINDS = {
    // XFS wants 300 MB at least; the image is sparse.
    {"xfs", {"mkfs.xfs", "-q", "-f"}, "320M", "loop"},
    {"ext4", {"mkfs.ext4", "-q", "-F"}, "256M", "loop,noauto_da_alloc"},
};

// An image in a scratch directory, mounted on a directory beside it;
// unmounted and removed on every way out.
class mounted_image {
public:
    explicit mounted_image(const file_system_kind& kind) : kind_(kind) {
        std::string output;
        const std::string image = this->image();
        std::vector<std::string> make = kind.make;
        make.push_back(image);
        if (run_program({"truncate", "-s", kind.size, image}, output) != 0 || run_program(make, output) != 0 ||
            mkdir(point().c_str(), 0755) != 0) {
            error_ = "making the image: " + output;
            return;
        }
        mount_it();
    }
    ~mounted_image() {
        if (mounted_) {
            umount2(point().c_str(), MNT_DETACH);
        }
    }
    mounted_image(const mounted_image&) = delete;
    mounted_image& operator=(const mounted_image&) = delete;

    const std::string& error() const { return error_; }
    std::string point() const { return dir_ / "mnt"; }

    // Everything written so far is on the disk.
    void sync_all() const {
        const int fd = open(point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(syncfs(fd), 0);
        close(fd);
    }

    // The power goes: the file system stops where it is, with what its log
    // holds written out first or not.
    void cut(bool log_flushed) const {
        const int fd = open(point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        std::uint32_t flags = log_flushed ? GOINGDOWN_LOGFLUSH : GOINGDOWN_NOLOGFLUSH;
        EXPECT_EQ(ioctl(fd, GOINGDOWN, &flags), 0) << std::strerror(errno);
        close(fd);
    }

    // The machine comes back: the log is replayed as the image is mounted.
    void remount() {
        std::string output;
        if (run_program({"umount", point()}, output) != 0) {
            ADD_FAILURE() << "umount: " << output;
            return;
        }
        mounted_ = false;
        mount_it();
        ASSERT_EQ(error_, "");
    }

private:
    std::string image() const { return dir_ / "image"; }
    void mount_it() {
        std::string output;
        if (run_program({"mount", "-o", kind_.mount_options, image(), point()}, output) != 0) {
            error_ = "mount: " + output;
            return;
        }
        mounted_ = true;
    }

    file_system_kind kind_;
    scratch_dir dir_;
    std::string error_;
    bool mounted_ = false;
};

// Moves side by side in these runs: each has its temporary file named while
// its mv runs, so a cut may find that many.
constexpr std::size_t MOVES_AT_ONCE = 4;

// The files of a run and what each must hold afterwards.
struct run_files {
    std::vector<file_state> files;
    std::vector<std::string> translations;

    void add(const std::string& path, const std::string& lf_text) {
        files.push_back(make_file(path, with_crlf(lf_text)));
        translations.push_back(lf_text);
    }

    tool_run run(std::size_t moves = MOVES_AT_ONCE) const {
        tool_run r;
        r.cwd = "/";
        r.args = {"nocrs", "-j", std::to_string(moves)};
        for (const file_state& f : files) {
            r.args.push_back(f.path);
        }
        r.timeout_seconds = 120;
        return r;
    }
};

// A few dozen files of sizes from one line to several MiB: some fit in one
// block, others take many.
run_files varied_files(const std::string& dir) {
    run_files rf;
    std::size_t lines = 1;
    for (int i = 0; i < 30; ++i) {
        rf.add(dir + "/f" + std::to_string(i) + ".txt", lf_lines(lines, 40 + i));
        lines = lines < 100000 ? lines * 3 / 2 + 1 : 2;
    }
    return rf;
}

// After a cut: every file its old text or its whole translation (and then
// with its times), and no more temporary files than moves run at once,
// each holding a beginning of one of the translations. Returns how many
// files were translated.
std::size_t expect_old_or_translated(const run_files& rf, const std::string& dir) {
    std::size_t translated = 0;
    for (std::size_t i = 0; i < rf.files.size(); ++i) {
        const file_state& f = rf.files[i];
        SCOPED_TRACE(f.path);
        const std::string now = read_file(f.path);
        if (now == rf.translations[i]) {
            ++translated;
            EXPECT_EQ(nanoseconds(stat_of(f.path).st_mtim), nanoseconds(f.status.st_mtim))
                << "translated, but its time was lost";
        } else {
            EXPECT_TRUE(now == f.bytes) << "neither its old text nor its translation: " << now.size() << " bytes, "
                                        << f.bytes.size() << " before, " << rf.translations[i].size() << " translated";
        }
    }
    const std::vector<std::string> temps = test_support::temporary_names(dir);
    EXPECT_LE(temps.size(), MOVES_AT_ONCE) << "more temporary files left by one cut than moves ran at once";
    for (const std::string& temp : temps) {
        const std::string kept = read_file(dir + "/" + temp);
        bool beginning = false;
        for (const std::string& translation : rf.translations) {
            beginning =
                beginning || (kept.size() <= translation.size() && translation.compare(0, kept.size(), kept) == 0);
        }
        EXPECT_TRUE(beginning) << temp << " holds something other than a translation's beginning";
    }
    return translated;
}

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
