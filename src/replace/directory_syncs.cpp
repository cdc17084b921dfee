#include "replace/directory_syncs.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/syncing.h"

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
    if (known && std::any_of(pending_.begin(), pending_.end(), [&](const pending& directory) {
            return directory.device == status.st_dev && directory.inode == status.st_ino;
        })) {
        return;
    }
    if (pending_.size() >= most_held_ && !pending_.empty()) {
        sync(pending_.front());
        pending_.erase(pending_.begin());
    }
    const int fd = place.directory_readable() ? fcntl(place.directory(), F_DUPFD_CLOEXEC, 0)
                                              : openat(place.directory(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        sync_now(place, source);
        return;
    }
    pending_.push_back({status.st_dev, status.st_ino, fd, place.shown_directory()});
}

// No descriptor to hold for later: synced through the place's own, or,
// where the directory may be written and searched but not read (so not
// opened to be synced), with the whole file system that holds it.
void directory_syncs::sync_now(const file_place& place, int source) {
    const bool synced =
        place.directory_readable() ? fsync(place.directory()) == 0 || errno == EINVAL : syncfs(source) == 0;
    if (!synced) {
        failed_ = true;
        failures_.push_back({place.shown_directory(), errno});
    }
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
        failures_.push_back({directory.shown, errno});
    }
    close(directory.fd);
}

std::vector<directory_syncs::failure> directory_syncs::take_failures() {
    std::vector<failure> taken;
    taken.swap(failures_);
    return taken;
}
