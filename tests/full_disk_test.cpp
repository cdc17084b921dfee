// Real file systems of the test's own: a small tmpfs, in a private user and
// mount namespace of this test's own process (so it needs no root, and
// nothing of it is seen outside). Full, it holds the files translated, so
// that the temporary file made beside each meets the full disk; as the
// current directory only, it shows that the move never crosses file
// systems.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <sstream>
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
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_file;
using test_support::read_file;
using test_support::run_tool;
using test_support::temp_name_in;
using test_support::tool_result;
using test_support::tool_run;
using test_support::translated;
using test_support::workspace;

bool write_whole(const std::string& path, const std::string& text) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return false;
    }
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Enters a new user and mount namespace: mounts made in it stay in it (the
// mounts copied from outside only receive, they do not pass anything back).
// Empty on success, else why it could not be had.
std::string enter_private_namespace() {
    const uid_t uid = geteuid();
    const gid_t gid = getegid();
    if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) {
        return std::string("unshare(CLONE_NEWUSER | CLONE_NEWNS): ") + std::strerror(errno);
    }
    const std::string uid_map = "0 " + std::to_string(uid) + " 1\n";
    const std::string gid_map = "0 " + std::to_string(gid) + " 1\n";
    if (!write_whole("/proc/self/uid_map", uid_map) || !write_whole("/proc/self/setgroups", "deny") ||
        !write_whole("/proc/self/gid_map", gid_map)) {
        return std::string("mapping the user into the new namespace: ") + std::strerror(errno);
    }
    return std::string();
}

// A tmpfs on a scratch directory, unmounted before the directory goes.
class small_tmpfs {
public:
    small_tmpfs(const std::string& where, const std::string& options) : where_(where) {
        if (mount("tmpfs", where.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, ("mode=0755," + options).c_str()) != 0) {
            error_ = std::string("mount tmpfs (") + options + "): " + std::strerror(errno);
        }
    }
    ~small_tmpfs() {
        if (error_.empty()) {
            umount2(where_.c_str(), MNT_DETACH);
        }
    }
    small_tmpfs(const small_tmpfs&) = delete;
    small_tmpfs& operator=(const small_tmpfs&) = delete;
    const std::string& error() const { return error_; }

private:
    std::string where_;
    std::string error_;
};

struct disk_case {
    const char* name;
    const char* mount_options;
    bool fill_first;  // write a filler file until the tmpfs is full, once the files are there
    std::string mode;
    std::string text;
    enum { cannot_create, full_part_way, fits } outcome;
    std::size_t kept = std::string::npos;  // the bytes that fit, where known
};

void PrintTo(const disk_case& c, std::ostream* os) { *os << c.name; }

const std::vector<disk_case> DISK_CASES = {
    // The root directory and the two files take the only three inodes: no
    // temporary file can be made beside them.
    {"no_inode_left", "size=1m,nr_inodes=3", false, "addcr", lf_lines(10, 9), disk_case::cannot_create},
    // Full to the last block by another file: the temporary file is made,
    // and its first write fails (for a small text, the flush on close).
    {"full_before_the_first_write", "size=64k", true, "addcr", lf_lines(10, 9), disk_case::full_part_way, 0},
    // 183000 bytes of text in 256 KiB: 189000 bytes of translation do not
    // fit beside them.
    {"full_part_way_through_the_text", "size=256k", false, "addcr", lf_lines(3000, 60), disk_case::full_part_way},
    // 33 pages: 16 for the text, one for the later file, 16 for exactly the
    // 65536 bytes of its translation; the padding does not fit.
    {"full_at_the_padding", "size=132k", false, "recpad", lf_lines(512, 126), disk_case::full_part_way, 65536},
    // Room enough for the file and its translation side by side.
    {"room_enough", "size=1m", false, "recpad", lf_lines(3000, 60), disk_case::fits},
};

class FullDisk : public testing::TestWithParam<disk_case> {};

TEST_P(FullDisk, FileIsLeftWholeAndTheRunStops) {
    const disk_case& c = GetParam();
    workspace ws;

    const std::string why = enter_private_namespace();
    if (!why.empty()) {
        GTEST_SKIP() << "the kernel gives this process no private mount namespace, so no tmpfs of its own: " << why;
    }
    small_tmpfs disk(ws.files, c.mount_options);
    if (!disk.error().empty()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
    }
    const file_state file = make_file(ws.files + "/notes.txt", c.text);
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
    if (c.fill_first) {
        const int fd = open((ws.files + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'f');
        while (write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        close(fd);
        ASSERT_EQ(error, ENOSPC) << "the filler should have filled the tmpfs";
    }
    const std::vector<std::string> before = list_dir(ws.files);

    tool_run run;
    run.cwd = ws.work;
    run.args = {c.mode, file.path, later.path};
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    std::vector<std::string> left = list_dir(ws.files);
    const std::string translation = translated(c.mode, c.text);

    switch (c.outcome) {
    case disk_case::cannot_create:
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.err, c.mode + ": " + ws.files + "/XXXXXX: No space left on device\n");
        EXPECT_EQ(left, before);
        expect_untouched(file);
        expect_untouched(later);
        break;
    case disk_case::full_part_way: {
        EXPECT_EQ(r.exit_status, 1);
        const std::string temp = temp_name_in(r.err, c.mode + ": " + ws.files + "/", ": No space left on device\n");
        ASSERT_FALSE(temp.empty()) << "stderr: " << r.err;
        std::vector<std::string> expected = before;
        expected.push_back(temp);
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(left, expected);
        // What fitted, from the beginning of the translation, and short of
        // its end.
        const std::string kept = read_file(ws.files + "/" + temp);
        EXPECT_LT(kept.size(), translation.size());
        EXPECT_EQ(kept, translation.substr(0, kept.size()));
        if (c.kept != std::string::npos) {
            EXPECT_EQ(kept.size(), c.kept);
        } else {
            EXPECT_GT(kept.size(), 0u) << "the disk should have filled part way through";
        }
        expect_untouched(file);
        expect_untouched(later);
        break;
    }
    case disk_case::fits:
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(left, before);
        expect_translated(file, translation);
        expect_translated(later, translated(c.mode, "a\nb\n"));
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Fault, FullDisk, testing::ValuesIn(DISK_CASES),
                         [](const testing::TestParamInfo<disk_case>& info) { return std::string(info.param.name); });

// The current directory on a tmpfs, the files on the test's disk: the
// temporary file is made beside each file, and mv starts in the file's own
// directory and is handed two names of it, so it only renames there, and
// nothing is left in either place. A stand-in mv first on PATH records
// where it ran and what it was handed, and runs the real one.
TEST(CrossFileSystems, TheMoveStaysInTheFilesDirectory) {
    workspace ws;
    const std::string bin = ws.root / "bin";
    test_support::make_dir(bin);
    const std::string log = ws.root / "mv.log";
    test_support::make_executable(bin + "/mv", "#!/bin/sh\nprintf '%s\\n' \"$(pwd -P)\" \"$@\" >>'" + log +
                                                   "'\nPATH=/usr/bin:/bin exec mv \"$@\"\n");
    const std::string source = lf_lines(3000, 60);
    const file_state file = make_file(ws.files + "/notes.txt", source, 0640);
    test_support::make_dir(ws.files + "/deeper");
    const file_state deeper = make_file(ws.files + "/deeper/more.txt", "a\nb\n");

    const std::string why = enter_private_namespace();
    if (!why.empty()) {
        GTEST_SKIP() << "the kernel gives this process no private mount namespace, so no tmpfs of its own: " << why;
    }
    small_tmpfs disk(ws.work, "size=1m");
    if (!disk.error().empty()) {
        GTEST_SKIP() << "no tmpfs can be mounted here: " << disk.error();
    }

    tool_run run;
    run.cwd = ws.work;
    // One move at a time, so that the log is in the files' order.
    run.args = {"addcr", "-j", "1", file.path, "../files/deeper/more.txt"};
    run.path_prefix = bin;
    const tool_result r = run_tool(run);

    test_support::expect_outcome(r, 0, "");
    expect_translated(file, translated("addcr", source));
    expect_translated(deeper, translated("addcr", "a\nb\n"));
    EXPECT_EQ(list_dir(ws.work), std::vector<std::string>{});
    EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"deeper", "notes.txt"}));
    EXPECT_EQ(list_dir(ws.files + "/deeper"), std::vector<std::string>{"more.txt"});
    // What mv was handed: -T, then a temporary name and the file's name,
    // both names in the directory it ran in, the file's own. One word a
    // line, since the directory's path may hold spaces.
    std::istringstream moved(read_file(log));
    for (const auto& [directory, name] : {std::pair<std::string, std::string>{ws.files, "notes.txt"},
                                          std::pair<std::string, std::string>{ws.files + "/deeper", "more.txt"}}) {
        std::string where, no_target_directory, end_of_options, temp, target;
        ASSERT_TRUE(std::getline(moved, where) && std::getline(moved, no_target_directory) &&
                    std::getline(moved, end_of_options) && std::getline(moved, temp) && std::getline(moved, target))
            << read_file(log);
        EXPECT_EQ(where, test_support::canonical(directory));
        EXPECT_EQ(no_target_directory, "-T");
        EXPECT_EQ(end_of_options, "--");
        EXPECT_TRUE(test_support::is_temp_name(temp)) << temp;
        EXPECT_EQ(target, name);
    }
}

}  // namespace
