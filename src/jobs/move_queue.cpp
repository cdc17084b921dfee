#include "jobs/move_queue.h"

#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <optional>

#include "replace/interrupts.h"

#include "replace/batch_size.h"
#include "replace/source_file.h"

namespace {

// Nor more bytes than this in all: a large file gains nothing by waiting.
constexpr std::int64_t MOST_WAITING_BYTES = std::int64_t{64} << 20;

// What a waiting translation holds open: the directory, the file, the
// temporary file, and, once it is moved, the directory again among those
// waiting for their syncs.
constexpr rlim_t DESCRIPTORS_PER_WAITING = 4;

// And while its mv runs: the pipe mv writes to, and the process.
constexpr rlim_t DESCRIPTORS_PER_MOVE = 2;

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

namespace {

// The moves of one batch. The moves and words of each file are those of one
// move at a time, however many run beside it: each mv is started in the
// files' order, judged in that order once it has ended, and its file told
// of in that order, with what its mv said; no two of them are the same
// file (holds() flushed first). The interrupts are held from the first
// naming to the last judgement.
class batch_moves {
public:
    batch_moves(std::vector<std::unique_ptr<pending_translation>>& files, directory_syncs& syncs, move_watch& watch,
                const std::function<bool(const verdict&)>& tell)
        : files_(files),
          syncs_(syncs),
          watch_(watch),
          tell_(tell),
          verdicts_(files.size()),
          ended_(files.size(), false) {}

    // False when a file's word ended the run.
    bool run(const mv_program& mv, std::size_t most_moves) {
        for (std::size_t next = 0; next < files_.size() && goes_on_; ++next) {
            while (running_.size() >= std::max<std::size_t>(most_moves, 1)) {
                wait_for_one();
            }
            start(mv, next);
            tell_ended();
        }
        wait_for_all();
        tell_ended();
        return goes_on_;
    }

private:
    void start(const mv_program& mv, std::size_t next) {
        // Without a pipe for what it says (no descriptor left), mv writes
        // to standard error itself: so it starts once every file before it
        // has been told of.
        or_failure<mv_output> output = make_mv_output();
        if (output.failed()) {
            wait_for_all();
            tell_ended();
        }
        if (!goes_on_) {
            return;
        }
        // What the watch saw so far is for the windows open now: a watch
        // kept from earlier files may have seen this file's name before its
        // window opens, which its checks judge.
        take_events();
        verdicts_[next] = files_[next]->begin_move(
            mv, output.failed() ? std::nullopt : std::optional<mv_output>(std::move(output.value())), watch_, held_);
        if (!verdicts_[next]) {
            running_.push_back(next);
        } else if (ends_the_run(verdicts_[next]->outcome)) {
            // Those started before it end, and are told of first; none
            // after it starts.
            wait_for_all();
        }
    }

    // What the watch saw, to every file whose move window is open; an mv
    // whose name another program changed before its rename is stopped.
    void take_events() {
        watch_.read_events([this](const move_watch::event& seen) {
            for (std::size_t i = told_; i < files_.size(); ++i) {
                if (files_[i] && !verdicts_[i] && files_[i]->noticed(seen) && !ended_[i]) {
                    files_[i]->mover().stop();
                }
            }
        });
    }

    // The next ones told of, as far as their mvs have ended (or never ran).
    // All the watch saw before an mv ended is known before it is judged.
    void tell_ended() {
        for (; goes_on_ && told_ < files_.size() && (verdicts_[told_] || ended_[told_]); ++told_) {
            if (!verdicts_[told_]) {
                take_events();
                verdicts_[told_] = files_[told_]->end_move(syncs_, held_);
            }
            files_[told_].reset();
            goes_on_ = tell_(*verdicts_[told_]);
        }
    }

    void wait_for_one() {
        std::vector<started_mv*> children(running_.size());
        std::transform(running_.begin(), running_.end(), children.begin(),
                       [this](std::size_t i) { return &files_[i]->mover(); });
        const std::size_t which = wait_for_an_end(watch_.fd(), children.data(), children.size());
        if (which == children.size()) {
            take_events();
            return;
        }
        ended_[running_[which]] = true;
        running_.erase(running_.begin() + static_cast<std::ptrdiff_t>(which));
        tell_ended();
    }

    void wait_for_all() {
        while (!running_.empty()) {
            wait_for_one();
        }
    }

    std::vector<std::unique_ptr<pending_translation>>& files_;
    directory_syncs& syncs_;
    move_watch& watch_;
    const std::function<bool(const verdict&)>& tell_;
    interrupts_held held_;
    std::vector<std::optional<verdict>> verdicts_;
    std::vector<bool> ended_;
    std::vector<std::size_t> running_;  // the files whose mv runs, in the files' order
    std::size_t told_ = 0;
    bool goes_on_ = true;
};

}  // namespace

bool move_queue::flush(const mv_program& mv, directory_syncs& syncs, move_watch& watch, std::size_t most_moves,
                       const std::function<bool(const verdict&)>& tell) {
    std::vector<std::unique_ptr<pending_translation>> files;
    files.swap(waiting_);
    bytes_ = 0;
    for (const std::unique_ptr<pending_translation>& file : files) {
        file->sync();
    }
    return batch_moves(files, syncs, watch, tell).run(mv, most_moves);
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

std::size_t most_moves_at_once(std::size_t asked) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return asked;
    }
    const rlim_t held = DESCRIPTORS_KEPT + DESCRIPTORS_PER_WAITING * most_waiting();
    const rlim_t room = limit.rlim_cur > held ? (limit.rlim_cur - held) / DESCRIPTORS_PER_MOVE : 0;
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::min<rlim_t>(room, asked)), 1, asked);
}

std::size_t default_most_moves() {
    cpu_set_t processors;
    CPU_ZERO(&processors);
    const int count = sched_getaffinity(0, sizeof processors, &processors) == 0 ? CPU_COUNT(&processors) : 1;
    return std::clamp<std::size_t>(static_cast<std::size_t>(count), 1, MOST_WAITING);
}
