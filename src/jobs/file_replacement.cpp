#include "jobs/file_replacement.h"

#include <algorithm>
#include <cstdio>
#include <utility>
#include <vector>

file_replacements::file_replacements(const run_options& options, const job_options& jobs, const reporter& say,
                                     run_tally& tally)
    : options_(options),
      jobs_(jobs),
      say_(say),
      tally_(tally),
      // --check moves nothing.
      mv_(jobs.check_only ? mv_program{} : find_mv()),
      syncs_(most_waiting()),
      waiting_(most_waiting()),
      most_moves_(most_moves_at_once(jobs.most_moves != 0 ? jobs.most_moves : default_most_moves())) {}

bool file_replacements::translate(const char* name) {
    auto file = std::make_unique<pending_translation>(name, options_, jobs_.check_only);
    std::optional<verdict> done = file->look();
    if (!done && waiting_.holds(file->status())) {
        // The same file under another name, or again: it is read once its
        // earlier translation has taken its place.
        if (!flush()) {
            return false;
        }
        file = std::make_unique<pending_translation>(name, options_, jobs_.check_only);
        done = file->look();
    }
    if (!done) {
        done = file->translate();
    }
    if (done) {
        // Its word comes after the moves before it. When one of those ends
        // the run, this file counts as not reached, as it would be had the
        // moves come first; but a temporary file it kept is on the disk, and
        // the user hears of it.
        if (!flush()) {
            if (done->temporary_kept) {
                (void)conclude(*done);
            }
            return false;
        }
        return conclude(*done);
    }
    // One that has a name already (a file system that makes no unnamed
    // ones) is moved at once, so that a crash never leaves more than one.
    const bool now = file->named_early();
    waiting_.add(std::move(file));
    return (!now && !waiting_.full()) || flush();
}

void file_replacements::finish() {
    (void)flush();
    if (!syncs_.sync_all()) {
        tally_.directory_unsynced = true;
    }
    say_unsynced();
    // A listing nobody got is no answer.
    if (jobs_.check_only && !tally_.output_failed && std::fflush(stdout) != 0) {
        say_.standard_output_failed(failure_on(io_failure::file::standard_output).error);
        tally_.note(file_outcome::output_failed);
    }
}

// The moves that wait, each told in its turn. False when one of them ended
// the run.
bool file_replacements::flush() {
    return waiting_.flush(mv_, syncs_, watch_, most_moves_, [this](const verdict& done) {
        say_unsynced();
        return conclude(done);
    });
}

bool file_replacements::conclude(const verdict& done) {
    reporter::relay(done.mv_said);
    say_.say(done.said);
    tally_.note(done.outcome);
    if (done.outcome == file_outcome::listed && !list_as_differing(done.name) && !tally_.output_failed) {
        say_.standard_output_failed(failure_on(io_failure::file::standard_output).error);
        tally_.note(file_outcome::output_failed);
    }
    return !ends_the_run(done.outcome);
}

void file_replacements::say_unsynced() {
    for (const directory_syncs::failure& failure : syncs_.take_failures()) {
        say_.failure(failure.shown.c_str(), failure.error);
    }
}
