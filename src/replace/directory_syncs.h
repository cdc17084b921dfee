#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "replace/file_place.h"

// The directories that translations were moved into, synced before the run
// ends, so that a run that said it was done is on the disk: each file's
// bytes are synced before its move, and its directory once its moves are
// made. A directory is synced once for all the moves into it, however many
// paths name it (it is known by its device and inode); only a run over
// more directories than are held open at once, in no order, syncs some of
// them more than once.
class directory_syncs {
public:
    // most_held: directories held open at once, waiting for their sync.
    explicit directory_syncs(std::size_t most_held) : most_held_(most_held) {}
    ~directory_syncs();
    directory_syncs(const directory_syncs&) = delete;
    directory_syncs& operator=(const directory_syncs&) = delete;

    // A translation was moved onto a name in place's directory; source is
    // the file it replaced, still open, in the same file system.
    void moved_into(const file_place& place, int source);

    // Syncs every directory moved into and not yet synced. False when one
    // of them, now or before, could not be synced.
    bool sync_all();

    // A directory that could not be synced: as messages name it, and why.
    struct failure {
        std::string shown;
        int error;
    };
    // The failures since the last call, each once, in the order they came.
    std::vector<failure> take_failures();

private:
    struct pending {
        dev_t device;
        ino_t inode;
        int fd;
        std::string shown;
    };
    void sync(const pending& directory);
    void sync_now(const file_place& place, int source);

    std::size_t most_held_;
    std::vector<pending> pending_;
    std::vector<failure> failures_;
    bool failed_ = false;
};
