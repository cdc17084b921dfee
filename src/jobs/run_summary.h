#pragma once

#include "jobs/job_options.h"
#include "jobs/messages.h"
#include "jobs/run_tally.h"
#include "replace/file_outcome.h"

// What a run says of its files besides the messages: the listing on
// standard output (--check: the files a run would replace; -v: those
// replaced), and under -v the sum of the run on standard error at its end.

// A name in the listing: shown as messages show it, on a line of its own,
// or under -z as it is, ended by NUL. False, with errno set, when standard
// output did not take it.
bool list_name(const char* name, bool null_ended);

// Whether the run lists files at all.
constexpr bool lists_files(const job_options& jobs) { return jobs.check_only || jobs.verbose; }

// The file named, come to outcome, in the listing if it belongs there; the
// first listing that fails is said, and noted in tally.
void list_in_turn(const char* name, file_outcome outcome, const job_options& jobs, const reporter& say,
                  run_tally& tally);

// -v: "MODE: N replaced, N already right, N left alone, N could not be
// judged, N failed", "would be replaced" under --check.
void say_summary(const reporter& say, const run_tally& tally, bool check_only);
