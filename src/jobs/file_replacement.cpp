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
      // --check moves nothing.
      mv_(jobs.check_only ? mv_program{} : find_mv()),
      syncs_(most_waiting()),
      waiting_(most_waiting()) {}

bool file_replacements::translate(const char* name) {
    try {
        return translate_one(name);
    } catch (const std::bad_alloc&) {
        // No memory left: the run's trouble, said of the file in hand, whose
        // translation went with the unwinding.
        verdict short_of_memory{name, file_outcome::shortage, {}};
        short_of_memory.said.what = notice::kind::failure;
        short_of_memory.said.name = name;
        short_of_memory.said.error = ENOMEM;
        (void)conclude(short_of_memory);
        return false;
    }
}

bool file_replacements::translate_one(const char* name) {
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

bool file_replacements::cannot_open(const char* name, int error) {
    if (!flush()) {
        return false;
    }
    notice said;
    said.what = notice::kind::failure;
    said.name = name;
    said.error = error;
    return conclude({name, is_shortage(error) ? file_outcome::shortage : file_outcome::not_judged, said});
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
    const std::vector<verdict> moved = waiting_.flush(mv_, syncs_);
    say_unsynced();
    return std::all_of(moved.begin(), moved.end(), [this](const verdict& done) { return conclude(done); });
}

bool file_replacements::conclude(const verdict& done) {
    say_.say(done.said);
    tally_.note(done.outcome);
    list_in_turn(done.name, done.outcome, jobs_, say_, tally_);
    return !ends_the_run(done.outcome);
}

void file_replacements::say_unsynced() {
    for (const directory_syncs::failure& failure : syncs_.take_failures()) {
        say_.failure(failure.shown.c_str(), failure.error);
    }
}
