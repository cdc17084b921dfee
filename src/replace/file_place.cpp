#include "replace/file_place.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

#include <string>
#include <utility>

namespace {

#ifndef O_PATH
#define O_PATH 0
#endif

// Links followed at most on the way to one directory, as the kernel's own
// limit.
constexpr int MOST_LINKS = 40;

// A directory opened on the way, and whether it may be read (else it is
// held as a path only).
struct directory_handle {
    descriptor fd;
    bool readable = false;

    int get() const { return fd.get(); }
};

directory_handle none() { return {}; }

// Opens the directory entry of from, never through a link: readable where
// it may be read, else (searchable, not listed: a drop box) as a path only,
// which still serves the *at calls. Fails with ENOTDIR on a link.
directory_handle open_directory(int from, const char* entry) {
    const int fd = openat(from, entry, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
        return {descriptor(fd), true};
    }
    if (errno == EACCES && O_PATH != 0) {
        return {descriptor(openat(from, entry, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)), false};
    }
    return none();
}

// Opens path as a directory in one call, where the system can refuse any
// link on the way (openat2 with RESOLVE_NO_SYMLINKS, Linux 5.6): the path
// of nearly every name given. ELOOP, with errno set, when there is a link
// on the way or the system cannot tell: then the walk below follows it.
directory_handle open_without_links(const std::string& path) {
#ifdef SYS_openat2
    open_how how{};
    how.flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
    if (fd >= 0) {
        return {descriptor(static_cast<int>(fd)), true};
    }
    if (errno == EACCES && O_PATH != 0) {
        how.flags = O_PATH | O_DIRECTORY | O_CLOEXEC;
        fd = syscall(SYS_openat2, AT_FDCWD, path.c_str(), &how, sizeof how);
        if (fd >= 0) {
            return {descriptor(static_cast<int>(fd)), false};
        }
    }
    // Unknown to this kernel, or refused by a sandbox's filter.
    if (errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) {
        errno = ELOOP;
    }
#else
    (void)path;
    errno = ELOOP;
#endif
    return none();
}

// Walks path one component at a time from the directory start (or from the
// root, for an absolute path), reading each link itself. A link whose
// owner is neither root nor this user is followed only into a directory of
// that same owner: trusted as far as its owner's own files, as the
// kernel's protected_symlinks trusts a link in a shared directory only for
// its owner. Otherwise another user could make a name under their control
// lead into files only the one running the tool may write. For the same
// reason a ".." after such a link may not climb out of the directory it
// led to: that directory's parent is no choice of its owner's (user/L/..
// with L leading into a directory of the user's inside one only root may
// enter would reach root's files).
class path_walk {
public:
    // The directory reached, or none: errno says why, and untrusted() tells
    // a link that leads out of its owner's files.
    directory_handle walk(int start, const std::string& path) {
        directory_handle at;
        bool moved = false;
        std::size_t begin = 0;
        if (!path.empty() && path[0] == '/') {
            at = open_directory(AT_FDCWD, "/");
            moved = true;
            // From the root, where only the link's owner chose to go: its
            // own target is judged when it is reached.
            fenced_ = false;
        }
        while ((!moved || at.get() >= 0) && begin < path.size()) {
            const std::size_t slash = std::min(path.find('/', begin), path.size());
            const std::string component = path.substr(begin, slash - begin);
            begin = slash + 1;
            if (component.empty() || component == ".") {
                continue;
            }
            const bool up = component == "..";
            if (up && at_fence()) {
                untrusted_ = true;
                errno = EPERM;
                return none();
            }
            const int from = moved ? at.get() : start;
            directory_handle next = open_directory(from, component.c_str());
            if (next.get() >= 0) {
                depth_ += up ? -1 : 1;
            } else if (errno == ENOTDIR || errno == ELOOP) {
                next = follow(from, component);
            }
            at = std::move(next);
            moved = true;
        }
        return moved ? std::move(at) : open_directory(start, ".");
    }

    bool untrusted() const { return untrusted_; }
    // Whether the walk stands in the directory that another user's link
    // led to: a ".." from here would leave that user's files.
    bool at_fence() const { return fenced_ && depth_ <= 0; }

private:
    directory_handle follow(int directory, const std::string& component) {
        struct stat link {};
        if (fstatat(directory, component.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
            return none();
        }
        if (!S_ISLNK(link.st_mode)) {
            errno = ENOTDIR;
            return none();
        }
        if (++links_ > MOST_LINKS) {
            errno = ELOOP;
            return none();
        }
        char target[4096];
        const ssize_t length = readlinkat(directory, component.c_str(), target, sizeof target);
        if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target) {
            errno = length < 0 ? errno : length == 0 ? ENOENT : ENAMETOOLONG;
            return none();
        }
        directory_handle reached = walk(directory, std::string(target, static_cast<std::size_t>(length)));
        if (reached.get() < 0 || link.st_uid == 0 || link.st_uid == geteuid()) {
            return reached;
        }
        struct stat there {};
        if (fstat(reached.get(), &there) != 0) {
            return none();
        }
        if (there.st_uid != link.st_uid) {
            untrusted_ = true;
            errno = EPERM;
            return none();
        }
        fenced_ = true;
        depth_ = 0;
        return reached;
    }

    int links_ = 0;
    bool untrusted_ = false;
    // After another user's link: how far below the directory it led to
    // the walk stands.
    bool fenced_ = false;
    int depth_ = 0;
};

}  // namespace

or_failure<file_place::opened> file_place::open(const char* name) {
    const char* slash = std::strrchr(name, '/');
    prefix_ = slash != nullptr ? std::string(name, static_cast<std::size_t>(slash - name) + 1) : std::string();
    leaf_ = slash != nullptr ? std::string(slash + 1) : std::string(name);
    if (leaf_.empty()) {
        leaf_ = ".";
    }
    directory_handle opened_directory = open_without_links(prefix_.empty() ? "." : prefix_);
    path_walk walk;
    if (opened_directory.get() < 0 && errno == ELOOP) {
        opened_directory = walk.walk(AT_FDCWD, prefix_);
        if (opened_directory.get() >= 0 && leaf_ == ".." && walk.at_fence()) {
            return opened::untrusted_link;
        }
    }
    if (opened_directory.get() < 0) {
        return walk.untrusted() ? or_failure<opened>(opened::untrusted_link) : failure_on(io_failure::file::directory);
    }
    readable_ = opened_directory.readable;
    directory_ = std::move(opened_directory.fd);
    return opened::opened;
}

std::string file_place::shown_directory() const {
    std::string shown = prefix_;
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    return shown.empty() ? "." : shown;
}
