#pragma once

// Power cuts on small XFS and ext4 images of a test's own, loop-mounted in
// a private mount namespace and cut off with the file system's shutdown
// request; the files of a run over them, and what each must hold after a
// cut.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/fault_files.h"
#include "support/tool_run.h"

namespace test_support {

// Why these tests cannot run here, or empty. The first call moves the test
// program into a mount namespace of its own: mounts made from then on stay
// in it and the tools it starts.
std::string power_cuts_unavailable();

// Skips the test where power cuts cannot be made; under CI (CI=true) fails
// it instead, so that a machine that cannot run them never passes for one
// that did.
#define REQUIRE_POWER_CUTS()                                                                 \
    do {                                                                                     \
        static const std::string why = test_support::power_cuts_unavailable();               \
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

// XFS, and ext4 mounted noauto_da_alloc, so that it flushes nothing by
// itself when a file is renamed over another.
extern const std::vector<file_system_kind> KINDS;

// An image in a scratch directory, mounted on a directory beside it;
// unmounted and removed on every way out.
class mounted_image {
public:
    explicit mounted_image(const file_system_kind& kind);
    ~mounted_image();
    mounted_image(const mounted_image&) = delete;
    mounted_image& operator=(const mounted_image&) = delete;

    const std::string& error() const { return error_; }
    std::string point() const { return dir_ / "mnt"; }

    // Everything written so far is on the disk.
    void sync_all() const;

    // The power goes: the file system stops where it is, with what its log
    // holds written out first or not.
    void cut(bool log_flushed) const;

    // The machine comes back: the log is replayed as the image is mounted.
    void remount();

private:
    std::string image() const { return dir_ / "image"; }
    void mount_it();

    file_system_kind kind_;
    scratch_dir dir_;
    std::string error_;
    bool mounted_ = false;
};

// Moves side by side in these runs: each has its temporary file named while
// its mv runs, so a cut may find that many.
inline constexpr std::size_t MOVES_AT_ONCE = 4;

// The files of a run and what each must hold afterwards.
struct run_files {
    std::vector<file_state> files;
    std::vector<std::string> translations;

    void add(const std::string& path, const std::string& lf_text);

    tool_run run(std::size_t moves = MOVES_AT_ONCE) const;
};

// A few dozen files of sizes from one line to several MiB: some fit in one
// block, others take many.
run_files varied_files(const std::string& dir);

// After a cut: every file its old text or its whole translation (and then
// with its times), and no more temporary files than moves run at once,
// each holding a beginning of one of the translations. Returns how many
// files were translated.
std::size_t expect_old_or_translated(const run_files& rf, const std::string& dir);

}  // namespace test_support
