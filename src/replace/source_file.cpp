#include "replace/source_file.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>

#ifdef SYS_openat2
#include <linux/openat2.h>
#endif

namespace {

// O_NONBLOCK: a FIFO swapped in opens at once instead of waiting for a
// writer; on a regular file it changes nothing. O_NOCTTY: a terminal swapped
// in never becomes the tool's. O_NOFOLLOW: a link swapped in is not
// followed to a file the name's owner could not read.
constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// The status of path under directory (AT_EMPTY_PATH: of the descriptor
// itself), as the file system holds it now.
int fresh_status(int directory, const char* path, int flags, struct stat& st) {
#if defined(STATX_BASIC_STATS) && defined(AT_STATX_FORCE_SYNC)
    struct statx now {};
    if (statx(directory, path, flags | AT_STATX_FORCE_SYNC,
              STATX_TYPE | STATX_INO | STATX_SIZE | STATX_MTIME | STATX_CTIME, &now) != 0) {
        return -1;
    }
    st = {};
    st.st_dev = makedev(now.stx_dev_major, now.stx_dev_minor);
    st.st_ino = now.stx_ino;
    st.st_mode = now.stx_mode;
    st.st_size = static_cast<off_t>(now.stx_size);
    st.st_mtim = {static_cast<time_t>(now.stx_mtime.tv_sec), static_cast<long>(now.stx_mtime.tv_nsec)};
    st.st_ctim = {static_cast<time_t>(now.stx_ctime.tv_sec), static_cast<long>(now.stx_ctime.tv_nsec)};
    return 0;
#else
    return fstatat(directory, path, &st, flags);
#endif
}

int open_for_reading(const file_place& place) {
#ifdef O_NOATIME
    // Only the owner (and root) may ask for it, so that a file refused half
    // way keeps its access time too.
    const int fd = openat(place.directory(), place.leaf(), OPEN_FLAGS | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
#endif
    return openat(place.directory(), place.leaf(), OPEN_FLAGS);
}

// The file just opened as source must be the very one status described, and
// regular: a FIFO or device, or another file, put in its place meanwhile is
// not read (and source is closed).
or_failure<found> what_was_opened(descriptor& source, const struct stat& status) {
    struct stat opened {};
    if (fstat(source.get(), &opened) != 0) {
        const io_failure failure = failure_on(io_failure::file::source);
        source.reset();
        return failure;
    }
    const found seen = !S_ISREG(opened.st_mode)     ? found::not_regular
                       : !same_file(opened, status) ? found::changed
                                                    : found::opened;
    if (seen != found::opened) {
        source.reset();
    }
    return seen;
}

// What the system tells of fd's attributes; nothing where it cannot.
file_attributes attributes_of(int fd) {
#if defined(STATX_ATTR_IMMUTABLE) && defined(STATX_ATTR_APPEND)
    struct statx got {};
    if (statx(fd, "", AT_EMPTY_PATH, STATX_TYPE, &got) == 0) {
        return {got.stx_attributes_mask, got.stx_attributes};
    }
#else
    (void)fd;
#endif
    return {};
}

// what_was_opened, with the attributes read by the same call: a look for
// reading only pays one call for both.
or_failure<found> what_was_opened(descriptor& source, const struct stat& status, file_attributes& attributes) {
#if defined(STATX_ATTR_IMMUTABLE) && defined(STATX_ATTR_APPEND)
    constexpr unsigned int NEEDED = STATX_TYPE | STATX_INO;
    struct statx opened {};
    if (statx(source.get(), "", AT_EMPTY_PATH, NEEDED, &opened) != 0) {
        const io_failure failure = failure_on(io_failure::file::source);
        source.reset();
        return failure;
    }
    if ((opened.stx_mask & NEEDED) == NEEDED) {
        attributes = {opened.stx_attributes_mask, opened.stx_attributes};
        const bool same =
            makedev(opened.stx_dev_major, opened.stx_dev_minor) == status.st_dev && opened.stx_ino == status.st_ino;
        const found seen = !S_ISREG(opened.stx_mode) ? found::not_regular : !same ? found::changed : found::opened;
        if (seen != found::opened) {
            source.reset();
        }
        return seen;
    }
#endif
    // A system that leaves the type or inode untold is asked as before.
    const or_failure<found> seen = what_was_opened(source, status);
    if (!seen.failed() && seen.value() == found::opened) {
        attributes = attributes_of(source.get());
    }
    return seen;
}

}  // namespace

or_failure<found> look_at(const char* name, file_place& place, struct stat& status, descriptor& source) {
    const or_failure<file_place::opened> directory = place.open(name);
    if (directory.failed()) {
        // Said of the file: it is what could not be had.
        return io_failure{io_failure::file::source, directory.failure().error};
    }
    if (directory.value() == file_place::opened::untrusted_link) {
        return found::untrusted_link;
    }
    if (fstatat(place.directory(), place.leaf(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure_on(io_failure::file::source);
    }
    // A link is not followed: in a directory another user controls it could
    // point at a file of anyone's, and the copy made beside the link would be
    // readable by that user. Its target is translated when named.
    if (S_ISLNK(status.st_mode)) {
        return found::symbolic_link;
    }
    if (!S_ISREG(status.st_mode)) {
        return found::not_regular;
    }
    source.reset(open_for_reading(place));
    if (!source.open()) {
        return errno == ELOOP ? or_failure<found>(found::symbolic_link) : failure_on(io_failure::file::source);
    }
    return what_was_opened(source, status);
}

or_failure<found> look_without_directory(const char* name, struct stat& status, descriptor& source,
                                         file_attributes& attributes) {
#ifdef SYS_openat2
    // The status first, so that a device or FIFO is never opened; taken
    // through whatever the path holds, since only the open below is trusted
    // with the file: it refuses any link on the way.
    if (fstatat(AT_FDCWD, name, &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return failure_on(io_failure::file::source);
    }
    if (S_ISLNK(status.st_mode)) {
        return found::symbolic_link;
    }
    if (!S_ISREG(status.st_mode)) {
        return found::not_regular;
    }
    open_how how{};
    how.resolve = RESOLVE_NO_SYMLINKS;
    long fd = -1;
#ifdef O_NOATIME
    how.flags = OPEN_FLAGS | O_NOATIME;
    fd = syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
    if (fd < 0 && errno == EPERM) {
        how.flags = OPEN_FLAGS;
        fd = syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
    }
#else
    how.flags = OPEN_FLAGS;
    fd = syscall(SYS_openat2, AT_FDCWD, name, &how, sizeof how);
#endif
    if (fd < 0) {
        // A link on the way, or a system that cannot tell (too old, or a
        // sandbox's filter): the careful look follows it.
        if (errno == ELOOP || errno == ENOSYS || errno == EPERM || errno == E2BIG || errno == EINVAL) {
            return found::link_on_the_way;
        }
        return failure_on(io_failure::file::source);
    }
    source.reset(static_cast<int>(fd));
    return what_was_opened(source, status, attributes);
#else
    (void)name;
    (void)status;
    (void)source;
    (void)attributes;
    return found::link_on_the_way;
#endif
}

or_failure<bool> still_names(int directory, const char* leaf, const struct stat& st, off_t size) {
    struct stat now {};
    if (fresh_status(directory, leaf, AT_SYMLINK_NOFOLLOW, now) != 0) {
        if (errno == ENOENT) {
            return false;
        }
        return failure_on(io_failure::file::directory);
    }
    return same_file(now, st) && (now.st_mode & S_IFMT) == (st.st_mode & S_IFMT) && (size < 0 || now.st_size == size);
}

or_failure<bool> still_names(int directory, const char* leaf, const struct stat& st) {
    return still_names(directory, leaf, st, -1);
}

or_failure<bool> unchanged_since(int fd, const struct stat& status) {
    struct stat now {};
    if (fresh_status(fd, "", AT_EMPTY_PATH, now) != 0) {
        return failure_on(io_failure::file::source);
    }
    return now.st_size == status.st_size && same_time(now.st_mtim, status.st_mtim) &&
           same_time(now.st_ctim, status.st_ctim);
}

namespace {

// The status of the directory that holds name.
bool directory_status(const char* name, const file_place& place, struct stat& directory) {
    if (place.directory() >= 0) {
        return fstat(place.directory(), &directory) == 0;
    }
    const char* slash = std::strrchr(name, '/');
    const std::string part =
        slash == nullptr ? std::string(".") : std::string(name, static_cast<std::size_t>(slash - name) + 1);
    return fstatat(AT_FDCWD, part.c_str(), &directory, 0) == 0;
}

}  // namespace

const char* why_irreplaceable(const char* name, const file_place& place, int fd, const struct stat& status) {
    return why_irreplaceable(name, place, attributes_of(fd), status);
}

const char* why_irreplaceable(const char* name, const file_place& place, const file_attributes& attributes,
                              const struct stat& status) {
    const auto has = [&attributes](std::uint64_t attribute) {
        return (attributes.mask & attribute) != 0 && (attributes.set & attribute) != 0;
    };
    // Whether the system tells a mount point itself; else it shows as a
    // device other than the directory's.
    bool mount_told = false;
#if defined(STATX_ATTR_IMMUTABLE) && defined(STATX_ATTR_APPEND)
    if (has(STATX_ATTR_IMMUTABLE)) {
        return "immutable";
    }
    if (has(STATX_ATTR_APPEND)) {
        return "append-only";
    }
#ifdef STATX_ATTR_MOUNT_ROOT
    // A file mounted over its name (a bind mount) lies on the directory's
    // own device when both come from one file system.
    if (has(STATX_ATTR_MOUNT_ROOT)) {
        return "a mount point";
    }
    mount_told = (attributes.mask & STATX_ATTR_MOUNT_ROOT) != 0;
#endif
#else
    (void)has;
#endif
    // In a sticky directory only the file's owner, the directory's, or one
    // who may act for any owner (root) may rename over the name. Nothing
    // here changes who the tool runs as: asked once.
    static const uid_t runner = geteuid();
    const bool sticky_may_refuse = runner != 0 && status.st_uid != runner;
    struct stat directory {};
    // Set only where the headers know the mount attribute.
    // cppcheck-suppress knownConditionTrueFalse
    if ((mount_told && !sticky_may_refuse) || !directory_status(name, place, directory)) {
        return nullptr;
    }
    if (!mount_told && status.st_dev != directory.st_dev) {
        return "a mount point";
    }
    if (sticky_may_refuse && (directory.st_mode & S_ISVTX) != 0 && directory.st_uid != runner) {
        return "another user's file in a sticky directory";
    }
    return nullptr;
}

or_failure<found> look_to_read(const char* name, file_place& place, struct stat& status, descriptor& source,
                               file_attributes& attributes) {
    or_failure<found> seen = look_without_directory(name, status, source, attributes);
    if (!seen.failed() && seen.value() == found::link_on_the_way) {
        seen = look_at(name, place, status, source);
        if (!seen.failed() && seen.value() == found::opened) {
            attributes = attributes_of(source.get());
        }
    }
    return seen;
}

std::optional<verdict> ending_of_look(const char* name, found seen) {
    notice message;
    message.name = name;
    file_outcome outcome = file_outcome::refused;
    switch (seen) {
    case found::opened:
        return std::nullopt;
    case found::symbolic_link:
        message.what = notice::kind::symbolic_link;
        break;
    case found::not_regular:
        message.what = notice::kind::not_regular;
        break;
    case found::untrusted_link:
        message.what = notice::kind::untrusted_link;
        break;
    case found::changed:
    case found::link_on_the_way:
        message.what = notice::kind::changed;
        outcome = file_outcome::not_judged;
        break;
    }
    return verdict{name, outcome, message, false, {}};
}
