/*
 * Writes a run's listing to standard output and its closing sum to standard error. A name goes
 * from list_in_turn, if listed picks its outcome, to list_name, which flushes it at once. The
 * tally carries a failed write from one file to the next, so that it is told of only once.
 */
#include "jobs/run_summary.h"

#include <cinttypes>
#include <cstdio>

#include "translate/io_failure.h"

namespace {

bool listed(file_outcome outcome, const job_options& jobs) {
    if (jobs.check_only) {
        // check_only decides alone: with verbose set as well, a translated file still stays out.
        return outcome == file_outcome::listed;
    }
    return jobs.verbose && (outcome == file_outcome::translated || outcome == file_outcome::written_during_move);
}

}  // namespace

bool list_name(const char* name, bool null_ended) {
    // A line at a time, so that a listing cut short by a signal still ends
    // with whole names.
    const int written = null_ended ? std::printf("%s%c", name, '\0') : std::printf("%s\n", shown_name(name).c_str());
    return written >= 0 && std::fflush(stdout) == 0;
}

void list_in_turn(const char* name, file_outcome outcome, const job_options& jobs, const reporter& say,
                  run_tally& tally) {
    // After a failed write list_name still runs for later names; only the message is held back.
    if (listed(outcome, jobs) && !list_name(name, jobs.null_ended) && !tally.output_failed) {
        say.standard_output_failed(failure_on(io_failure::file::standard_output).error);
        tally.output_failed = true;
    }
}

void say_summary(const reporter& say, const run_tally& tally, bool check_only) {
    // One write (standard error is unbuffered), as every message.
    std::fprintf(stderr,
                 "%s: %" PRId64 " %s, %" PRId64 " already right, %" PRId64 " left alone, %" PRId64
                 " could not be judged, %" PRId64 " failed\n",
                 say.mode_word(), check_only ? tally.would_be_replaced : tally.replaced,
                 check_only ? "would be replaced" : "replaced", tally.already_right, tally.left_alone, tally.not_judged,
                 tally.failed);
}
