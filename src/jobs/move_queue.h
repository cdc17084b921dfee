#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "replace/directory_syncs.h"
#include "replace/move.h"
#include "replace/pending_translation.h"

// The translations that wait for their moves. A sync costs one commit of
// the file system's journal, and a move in between two syncs (a change of
// the directory, and of the file system's list of unnamed files) costs one
// more: so translations wait, unnamed and with their write-back started,
// while the next files are read; then all of them are synced, one commit
// serving them all, and only then each is named and moved, in the order
// of the files (the phases of a package manager's write-back).
class move_queue {
public:
    // most: how many may wait at once (see most_waiting).
    explicit move_queue(std::size_t most) : most_(most) {}

    // Whether one that waits is the file status describes: the same file
    // under another name, or again, is read only once the earlier
    // translation has taken its place.
    bool holds(const struct stat& status) const;

    void add(std::unique_ptr<pending_translation> file);
    // Whether the next file should wait no more: as many translations, or
    // as many bytes, wait as should.
    bool full() const;

    // Syncs all that wait, then commits each in order. Returns their
    // verdicts in that order, up to the first one that ends the run: the
    // translations after it are dropped, and their files left as they were.
    std::vector<verdict> flush(const mv_program& mv, directory_syncs& syncs);

private:
    std::size_t most_;
    std::vector<std::unique_ptr<pending_translation>> waiting_;
    std::int64_t bytes_ = 0;
};

// How many translations may wait at once: MOST_WAITING, or fewer, as many
// as the open-file limit leaves room for.
std::size_t most_waiting();
