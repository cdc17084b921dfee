#include "jobs/file_replacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <new>
#include <utility>
#include <vector>

#include "jobs/run_summary.h"
#include "replace/source_file.h"

file_replacements::file_replacements(const run_options& options, const job_options& jobs, const reporter& say,
                                     run_tally& tally)
    : options_(options),
      jobs_(jobs),
      say_(say),
      tally_(tally),
      mv_(find_mv()),
      syncs_(most_waiting()),
      waiting_(most_waiting()),
      most_moves_(most_moves_at_once(jobs.most_moves != 0 ? jobs.most_moves : default_most_moves())) {}

bool file_replacements::take(const char* name) {
    try {
        return translate_one(name);
    } catch (const std::bad_alloc&) {
        // No memory left: the run's trouble, said of the file in hand, whose
        // translation went with the unwinding.
        (void)conclude(failure_verdict(name, io_failure{io_failure::file::source, ENOMEM}, failure_stage::work));
        return false;
    }
}

bool file_replacements::translate_one(const char* name) {
    auto file = std::make_unique<pending_translation>(name, options_);
    std::optional<verdict> ended = file->look();
    if (!ended && waiting_.holds(file->status())) {
        // The same file under another name, or again: it is read once its
        // earlier translation has taken its place.
        if (!flush()) {
            return false;
        }
        file = std::make_unique<pending_translation>(name, options_);
        ended = file->look();
    }
    if (!ended) {
        ended = file->translate();
    }
    if (ended) {
        // Its word comes after the moves before it. When one of those ends
        // the run, this file counts as not reached, as it would be had the
        // moves come first; but a temporary file it kept is on the disk, and
        // the user hears of it.
        if (!flush()) {
            if (ended->temporary_kept) {
                (void)conclude(*ended);
            }
            return false;
        }
        return conclude(*ended);
    }
    // One that has a name already (a file system that makes no unnamed
    // ones) is moved at once, so that a crash never leaves more than one.
    const bool now = file->named_early();
    waiting_.add(std::move(file));
    return (!now && !waiting_.full()) || flush();
}

bool file_replacements::cannot_open(const char* name, int error) {
    if (!flush()) {
        return false;
    }
    return conclude(failure_verdict(name, io_failure{io_failure::file::source, error}, failure_stage::look));
}

void file_replacements::finish() {
    (void)flush();
    if (!syncs_.sync_all()) {
        tally_.directory_unsynced = true;
    }
    say_unsynced();
    // A listing nobody got is no answer.
    if (lists_files(jobs_) && !tally_.output_failed && std::fflush(stdout) != 0) {
        say_.standard_output_failed(failure_on(io_failure::file::standard_output).error);
        tally_.output_failed = true;
    }
}

// The moves that wait, each told in its turn. False when one of them ended
// the run.
bool file_replacements::flush() {
    return waiting_.flush(mv_, syncs_, watch_, most_moves_, [this](const verdict& ended) {
        say_unsynced();
        return conclude(ended);
    });
}

bool file_replacements::conclude(const verdict& ended) {
    reporter::relay(ended.mv_words);
    say_.say(ended.message);
    tally_.note(ended.outcome);
    list_in_turn(ended.name, ended.outcome, jobs_, say_, tally_);
    return !ends_the_run(ended.outcome);
}

void file_replacements::say_unsynced() {
    for (const directory_syncs::failure& failure : syncs_.take_failures()) {
        say_.failure(failure.shown.c_str(), failure.error);
    }
}
