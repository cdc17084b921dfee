#include "jobs/move_queue.h"

#include <sys/resource.h>

#include <algorithm>

#include "replace/batch_size.h"
#include "replace/source_file.h"

namespace {

// Nor more bytes than this in all: a large file gains nothing by waiting.
constexpr std::int64_t MOST_WAITING_BYTES = std::int64_t{64} << 20;

// What a waiting translation holds open: the directory, the file, the
// temporary file, and, once it is moved, the directory again among those
// waiting for their syncs.
constexpr rlim_t DESCRIPTORS_PER_WAITING = 4;

// Kept for the rest: the standard three, the file at hand (its directory,
// its own and its temporary file's), the directories a link on the way to
// it holds open, and a margin for what the system's libraries open.
constexpr rlim_t DESCRIPTORS_KEPT = 24;

}  // namespace

bool move_queue::holds(const struct stat& status) const {
    return std::any_of(waiting_.begin(), waiting_.end(), [&](const std::unique_ptr<pending_translation>& file) {
        return same_file(file->status(), status);
    });
}

void move_queue::add(std::unique_ptr<pending_translation> file) {
    bytes_ += file->bytes_written();
    waiting_.push_back(std::move(file));
}

bool move_queue::full() const { return waiting_.size() >= most_ || bytes_ >= MOST_WAITING_BYTES; }

std::vector<verdict> move_queue::flush(const mv_program& mv, directory_syncs& syncs) {
    std::vector<std::unique_ptr<pending_translation>> files;
    files.swap(waiting_);
    bytes_ = 0;
    for (const std::unique_ptr<pending_translation>& file : files) {
        file->sync();
    }
    std::vector<verdict> verdicts;
    for (std::unique_ptr<pending_translation>& file : files) {
        verdicts.push_back(file->commit(mv, syncs));
        file.reset();
        if (ends_the_run(verdicts.back().outcome)) {
            break;
        }
    }
    return verdicts;
}

std::size_t most_waiting() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return MOST_WAITING;
    }
    const rlim_t spare =
        limit.rlim_cur > DESCRIPTORS_KEPT ? (limit.rlim_cur - DESCRIPTORS_KEPT) / DESCRIPTORS_PER_WAITING : 0;
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::min<rlim_t>(spare, MOST_WAITING)), 1, MOST_WAITING);
}
