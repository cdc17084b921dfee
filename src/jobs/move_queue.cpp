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

bool move_queue::flush(const mv_program& mv, directory_syncs& syncs, move_watch& watch, std::size_t most_moves,
                       const std::function<bool(const verdict&)>& tell) {
    std::vector<std::unique_ptr<pending_translation>> files;
    files.swap(waiting_);
    bytes_ = 0;
    for (const std::unique_ptr<pending_translation>& file : files) {
        file->sync();
    }
    // The moves and words of each file are those of one move at a time,
    // however many run beside it: each mv is started in the files' order,
    // judged in that order once it has ended, and its file told of in that
    // order, with what its mv said; no two of them are the same file
    // (holds() flushed first). The interrupts are held from the first
    // naming to the last judgement.
    interrupts_held held;
    std::vector<std::optional<verdict>> verdicts(files.size());
    std::vector<bool> ended(files.size(), false);
    std::vector<std::size_t> running;  // the files whose mv runs, in the files' order
    std::size_t told = 0;
    bool goes_on = true;
    // What the watch saw, to every file whose move window is open; an mv
    // whose name another program changed before its rename is stopped.
    const auto take_events = [&] {
        watch.read_events([&](const move_watch::event& seen) {
            for (std::size_t i = told; i < files.size(); ++i) {
                if (files[i] && !verdicts[i] && files[i]->noticed(seen) && !ended[i]) {
                    files[i]->mover().stop();
                }
            }
        });
    };
    // The next ones told of, as far as their mvs have ended (or never ran).
    // All the watch saw before an mv ended is known before it is judged.
    const auto tell_ended = [&] {
        for (; goes_on && told < files.size() && (verdicts[told] || ended[told]); ++told) {
            if (!verdicts[told]) {
                take_events();
                verdicts[told] = files[told]->end_move(syncs, held);
            }
            files[told].reset();
            goes_on = tell(*verdicts[told]);
        }
    };
    const auto wait_for_one = [&] {
        std::vector<started_mv*> children;
        for (const std::size_t i : running) {
            children.push_back(&files[i]->mover());
        }
        const std::size_t which = wait_for_an_end(children.data(), children.size(), watch.fd());
        if (which == children.size()) {
            take_events();
            return;
        }
        ended[running[which]] = true;
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(which));
        tell_ended();
    };
    for (std::size_t next = 0; next < files.size() && goes_on; ++next) {
        while (running.size() >= std::max<std::size_t>(most_moves, 1)) {
            wait_for_one();
        }
        // Without a pipe for what it says (no descriptor left), mv writes
        // to standard error itself: so it starts once every file before it
        // has been told of.
        or_failure<mv_output> output = make_mv_output();
        while (output.failed() && !running.empty()) {
            wait_for_one();
        }
        if (!goes_on) {
            break;
        }
        verdicts[next] = files[next]->begin_move(
            mv, output.failed() ? std::nullopt : std::optional<mv_output>(std::move(output.value())), watch, held);
        if (!verdicts[next]) {
            running.push_back(next);
        } else if (ends_the_run(verdicts[next]->outcome)) {
            // Those started before it end, and are told of first; none
            // after it starts.
            while (!running.empty()) {
                wait_for_one();
            }
        }
        tell_ended();
    }
    while (!running.empty()) {
        wait_for_one();
    }
    tell_ended();
    return goes_on;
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
