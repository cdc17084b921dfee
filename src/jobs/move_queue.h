#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "replace/directory_syncs.h"
#include "replace/move.h"
#include "replace/move_watch.h"
#include "replace/pending_translation.h"

// The translations that wait for their moves. A sync costs one commit of
// the file system's journal, and a move in between two syncs (a change of
// the directory, and of the file system's list of unnamed files) costs one
// more: so translations wait, unnamed and with their write-back started,
// while the next files are read; then all of them are synced, one commit
// serving them all, and only then each is named and moved, in the order
// of the files (the phases of a package manager's write-back). Most of a
// move's time is mv's own start, so several run side by side.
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

    // Syncs all that wait, then moves them, at most most_moves at once,
    // each started in order. Hands their verdicts to tell in that order,
    // up to the one after which tell answers false (one that ends the run):
    // the moves started before it end first, and the translations after it
    // are dropped, their files left as they were. False when that came.
    bool flush(const mv_program& mv, directory_syncs& syncs, move_watch& watch, std::size_t most_moves,
               const std::function<bool(const verdict&)>& tell);

private:
    std::size_t most_;
    std::vector<std::unique_ptr<pending_translation>> waiting_;
    std::int64_t bytes_ = 0;
};

// How many moves run at once when the command line does not say: as many
// as the processors the tool may run on, and no more than a batch holds.
std::size_t default_most_moves();

// asked, or fewer, as many as the open-file limit leaves room for beside
// the translations that wait; at least one. A move that finds no room
// still runs, with its words not held for their turn but said once the
// words before them are.
std::size_t most_moves_at_once(std::size_t asked);

// How many translations may wait at once: MOST_WAITING, or fewer, as many
// as the open-file limit leaves room for.
std::size_t most_waiting();
