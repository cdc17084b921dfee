#include "replace/source_file.h"

#include <cerrno>
#include <fcntl.h>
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

}  // namespace

bool still_names(int directory, const char* leaf, const struct stat& st) {
    struct stat now {};
    return fstatat(directory, leaf, &now, AT_SYMLINK_NOFOLLOW) == 0 && same_file(now, st) &&
           (now.st_mode & S_IFMT) == (st.st_mode & S_IFMT);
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

bool unchanged_since(int fd, const struct stat& status) {
    struct stat now {};
    return fstat(fd, &now) == 0 && now.st_size == status.st_size && same_time(now.st_mtim, status.st_mtim) &&
           same_time(now.st_ctim, status.st_ctim);
}
