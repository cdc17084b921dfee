#include "replace/source_file.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {

// O_NONBLOCK: a FIFO swapped in opens at once instead of waiting for a
// writer; on a regular file it changes nothing. O_NOCTTY: a terminal swapped
// in never becomes the tool's.
constexpr int OPEN_FLAGS = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;

bool same_time(const struct timespec& a, const struct timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

int open_source(const char* name, const struct stat& status) {
    int fd = -1;
#ifdef O_NOATIME
    // Only the owner (and root) may ask for it, so that a file refused half
    // way keeps its access time too.
    fd = open(name, OPEN_FLAGS | O_NOATIME);
    if (fd < 0 && errno == EPERM) {
        fd = open(name, OPEN_FLAGS);
    }
#else
    fd = open(name, OPEN_FLAGS);
#endif
    if (fd < 0) {
        return -1;
    }
    struct stat opened {};
    if (fstat(fd, &opened) != 0) {
        const int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    if (!S_ISREG(opened.st_mode) || !same_file(opened, status)) {
        close(fd);
        return -2;
    }
    return fd;
}

bool unchanged_since(int fd, const struct stat& status) {
    struct stat now {};
    return fstat(fd, &now) == 0 && now.st_size == status.st_size && same_time(now.st_mtim, status.st_mtim) &&
           same_time(now.st_ctim, status.st_ctim);
}
