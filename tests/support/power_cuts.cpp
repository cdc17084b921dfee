/*
 * Makes file system images, stops them dead with a shutdown request, mounts them again and judges
 * the files found there. The check for what the machine offers must come first, since it also
 * moves the process into its own mount namespace. A test then lays out files on the mounted image,
 * syncs them, runs the tool, cuts, remounts and compares; the remount has to come before the
 * comparison, as a file system that was shut down no longer serves its files.
 */
#include "support/power_cuts.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "support/checks.h"
#include "support/temporary_files.h"

namespace test_support {

namespace {

// The file systems' shutdown request (XFS_IOC_GOINGDOWN; ext4 takes it under
// the same number).
constexpr unsigned long GOINGDOWN = _IOR('X', 125, std::uint32_t);
constexpr std::uint32_t GOINGDOWN_LOGFLUSH = 1;
constexpr std::uint32_t GOINGDOWN_NOLOGFLUSH = 2;

// Runs a program with its arguments, its output kept for the failure
// message. The exit status, or -1.
int run_program(const std::vector<std::string>& argv, std::string& output) {
    int out[2];
    // dup2 clears the close-on-exec flag on descriptors 1 and 2, so the program keeps those two
    // and not the pipe's original ends.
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
    // The output is read to its end before waitpid: a program that fills the pipe would otherwise
    // wait for the reader while the reader waits for it.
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

}  // namespace

// The checks that change nothing come first; unshare and the private remount of the whole tree
// come last, as they alter this process for good. Without MS_PRIVATE, mounts under a shared root
// would still spread to the namespace it came from.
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

const std::vector<file_system_kind> KINDS = {
    // XFS wants 300 MB at least; the image is sparse.
    {"xfs", {"mkfs.xfs", "-q", "-f"}, "320M", "loop"},
    {"ext4", {"mkfs.ext4", "-q", "-F"}, "256M", "loop,noauto_da_alloc"},
};

// Failures are kept in error_, not thrown, so a test must look at error() before it uses the
// mount. The steps stop at the first that fails: sparse image, file system, mount point.
mounted_image::mounted_image(const file_system_kind& kind) : kind_(kind) {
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

mounted_image::~mounted_image() {
    if (mounted_) {
        // MNT_DETACH takes the mount out of the tree even while files on it are open. This body
        // runs before dir_ is destroyed, so the scratch directory is removed with the mount
        // already gone from it.
        umount2(point().c_str(), MNT_DETACH);
    }
}

void mounted_image::sync_all() const {
    // syncfs takes any descriptor on the file system, so the mount point opened for reading is
    // enough.
    const int fd = open(point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(syncfs(fd), 0);
    close(fd);
}

void mounted_image::cut(bool log_flushed) const {
    const int fd = open(point().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::uint32_t flags = log_flushed ? GOINGDOWN_LOGFLUSH : GOINGDOWN_NOLOGFLUSH;
    EXPECT_EQ(ioctl(fd, GOINGDOWN, &flags), 0) << std::strerror(errno);
    close(fd);
}

void mounted_image::remount() {
    std::string output;
    if (run_program({"umount", point()}, output) != 0) {
        ADD_FAILURE() << "umount: " << output;
        return;
    }
    // Cleared only after umount succeeded, so that after a failed one the destructor still tries;
    // mount_it sets it again if the mount works.
    mounted_ = false;
    mount_it();
    ASSERT_EQ(error_, "");
}

void mounted_image::mount_it() {
    std::string output;
    if (run_program({"mount", "-o", kind_.mount_options, image(), point()}, output) != 0) {
        error_ = "mount: " + output;
        return;
    }
    mounted_ = true;
}

void run_files::add(const std::string& path, const std::string& lf_text) {
    // files and translations are matched by index, so both must grow together.
    files.push_back(make_file(path, with_crlf(lf_text)));
    translations.push_back(lf_text);
}

tool_run run_files::run(std::size_t moves) const {
    tool_run r;
    r.cwd = "/";
    r.args = {"nocrs", "-j", std::to_string(moves)};
    for (const file_state& f : files) {
        r.args.push_back(f.path);
    }
    r.timeout_seconds = 120;
    return r;
}

run_files varied_files(const std::string& dir) {
    run_files rf;
    std::size_t lines = 1;
    for (int i = 0; i < 30; ++i) {
        rf.add(dir + "/f" + std::to_string(i) + ".txt", lf_lines(lines, 40 + i));
        // Grows by about half each time: 1, 2, 4, 7, 11, 17 and so on. The 28th file, f27, has
        // 138253 lines, which is past the limit, so f28 starts again at 2.
        lines = lines < 100000 ? lines * 3 / 2 + 1 : 2;
    }
    return rf;
}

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
    // A temporary file left by the cut is allowed, up to one for each move that could be running.
    const std::vector<std::string> temps = temporary_names(dir);
    EXPECT_LE(temps.size(), MOVES_AT_ONCE) << "more temporary files left by one cut than moves ran at once";
    for (const std::string& temp : temps) {
        const std::string kept = read_file(dir + "/" + temp);
        bool beginning = false;
        for (const std::string& translation : rf.translations) {
            // The temporary name is not matched to a source file, so the beginning of any
            // translation will do. An empty file passes as well.
            beginning =
                beginning || (kept.size() <= translation.size() && translation.compare(0, kept.size(), kept) == 0);
        }
        EXPECT_TRUE(beginning) << temp << " holds something other than a translation's beginning";
    }
    return translated;
}

}  // namespace test_support
