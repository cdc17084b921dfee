#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "replace/file_place.h"
#include "replace/messages.h"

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
    directory_syncs(const reporter& say, std::size_t most_held) : say_(say), most_held_(most_held) {}
    ~directory_syncs();
    directory_syncs(const directory_syncs&) = delete;
    directory_syncs& operator=(const directory_syncs&) = delete;

    // A translation was moved onto a name in place's directory; source is
    // the file it replaced, still open, in the same file system.
    void moved_into(const file_place& place, int source);

    // Syncs every directory moved into and not yet synced. False when one
    // of them, now or before, could not be synced; each such failure was
    // reported once, with the directory's name.
    bool sync_all();

private:
    struct pending {
        dev_t device;
        ino_t inode;
        int fd;
        std::string shown;
    };
    void sync(const pending& directory);
    void sync_now(const file_place& place, int source);

    const reporter& say_;
    std::size_t most_held_;
    std::vector<pending> pending_;
    bool failed_ = false;
};
