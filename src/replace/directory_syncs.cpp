#include "replace/directory_syncs.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/messages.h"
#include "replace/syncing.h"

namespace {

// Directories held open, waiting for their sync: enough for the files of a
// tree given in the order find or git list them, few enough to leave
// descriptors for the work.
constexpr std::size_t MOST_PENDING = 16;

}  // namespace

directory_syncs::~directory_syncs() {
    for (const pending& directory : pending_) {
        close(directory.fd);
    }
}

void directory_syncs::moved_into(const file_place& place, int source) {
    if (!SYNC_TO_DISK) {
        return;
    }
    struct stat status {};
    const bool known = fstat(place.directory(), &status) == 0;
    for (const pending& directory : pending_) {
        if (known && directory.device == status.st_dev && directory.inode == status.st_ino) {
            return;
        }
    }
    const int fd = place.directory_readable() ? fcntl(place.directory(), F_DUPFD_CLOEXEC, 0)
                                              : openat(place.directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // A directory that may be written and searched but not read cannot
        // be opened to be synced; the whole file system holding it can.
        if (syncfs(source) != 0) {
            failed_ = true;
            report_failure(options_, place.shown_directory().c_str(), errno);
        }
        return;
    }
    if (pending_.size() == MOST_PENDING) {
        sync(pending_.front());
        pending_.erase(pending_.begin());
    }
    pending_.push_back({status.st_dev, status.st_ino, fd, place.shown_directory()});
}

bool directory_syncs::sync_all() {
    for (const pending& directory : pending_) {
        sync(directory);
    }
    pending_.clear();
    return !failed_;
}

void directory_syncs::sync(const pending& directory) {
    // Some file systems cannot sync a directory, and need not: EINVAL.
    if (fsync(directory.fd) != 0 && errno != EINVAL) {
        failed_ = true;
        report_failure(options_, directory.shown.c_str(), errno);
    }
    close(directory.fd);
}
