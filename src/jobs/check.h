#pragma once

#include "jobs/file_job.h"
#include "jobs/job_options.h"
#include "jobs/messages.h"
#include "jobs/run_tally.h"
#include "translate/run_options.h"

// --check: each file read and translated in memory, the translation held
// against the file's own bytes as it comes, and the name of each file a run
// would replace listed on standard output, in command-line order. Nothing
// is made, written or moved, and no lease is taken: a file that another
// program changes while it is read shows by its status, taken before the
// read and again after it (its size, modification and change times), and is
// not judged. tally is told what became of each file.
class file_checks final : public file_job {
public:
    // All must outlive this.
    file_checks(const run_options& options, const job_options& jobs, const reporter& say, run_tally& tally)
        : options_(options), jobs_(jobs), say_(say), tally_(tally) {}

    bool take(const char* name) override;
    bool cannot_open(const char* name, int error) override;

    // Says v in its turn, lists the file when it would change, and tells
    // the tally. False when the run ends here.
    bool conclude(const verdict& v);

    // After the last file: a listing nobody got is no answer.
    void finish();

private:
    const run_options& options_;
    const job_options& jobs_;
    const reporter& say_;
    run_tally& tally_;
};

// The same of standard input, "-", read once as it comes: in memory that
// does not grow with it, and to its end, so that its size is compared too.
void check_standard_input(const run_options& options, const job_options& jobs, const reporter& say, run_tally& tally);
