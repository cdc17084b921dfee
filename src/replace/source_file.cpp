#include "replace/source_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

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

}  // namespace

name_holds what_names(int directory, const char* leaf, const struct stat& st) {
    struct stat now {};
    if (fresh_status(directory, leaf, AT_SYMLINK_NOFOLLOW, now) != 0) {
        return errno == ENOENT ? name_holds::something_else : name_holds::unknown;
    }
    return same_file(now, st) && (now.st_mode & S_IFMT) == (st.st_mode & S_IFMT) ? name_holds::it
                                                                                 : name_holds::something_else;
}

source_opened open_source(const file_place& place, const struct stat& status, int& fd) {
#ifdef O_NOATIME
    // Only the owner (and root) may ask for it, so that a file refused half
    // way keeps its access time too.
    fd = openat(place.directory(), place.leaf(), OPEN_FLAGS | O_NOATIME);
    if (fd < 0 && errno == EPERM) {
        fd = openat(place.directory(), place.leaf(), OPEN_FLAGS);
    }
#else
    fd = openat(place.directory(), place.leaf(), OPEN_FLAGS);
#endif
    if (fd < 0) {
        return errno == ELOOP ? source_opened::symbolic_link : source_opened::failed;
    }
    struct stat opened {};
    source_opened result = source_opened::opened;
    if (fstat(fd, &opened) != 0) {
        result = source_opened::failed;
    } else if (!S_ISREG(opened.st_mode)) {
        result = source_opened::not_regular;
    } else if (!same_file(opened, status)) {
        result = source_opened::other_file;
    }
    if (result != source_opened::opened) {
        const int error = errno;
        close(fd);
        fd = -1;
        errno = error;
    }
    return result;
}

name_holds unchanged_since(int fd, const struct stat& status) {
    struct stat now {};
    if (fresh_status(fd, "", AT_EMPTY_PATH, now) != 0) {
        return name_holds::unknown;
    }
    return now.st_size == status.st_size && same_time(now.st_mtim, status.st_mtim) &&
                   same_time(now.st_ctim, status.st_ctim)
               ? name_holds::it
               : name_holds::something_else;
}
