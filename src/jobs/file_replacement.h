#pragma once

#include <memory>

#include "jobs/file_job.h"
#include "jobs/job_options.h"
#include "jobs/messages.h"
#include "jobs/move_queue.h"
#include "jobs/run_tally.h"
#include "replace/directory_syncs.h"
#include "replace/file_outcome.h"
#include "replace/move.h"
#include "replace/move_watch.h"
#include "replace/pending_translation.h"
#include "translate/run_options.h"

// The replacement of the files of one run, in the order they are given.
// Each file's translation (pending_translation) is looked at, translated
// and synced before it takes the file's name; a few wait, synced together,
// for their moves (move_queue); the directories moved into are synced
// before the run ends. The moves start, and what is said of each file is
// said, in the order of the files: a file's word waits until the moves
// before it are made, however many run at once.
class file_replacements final : public file_job {
public:
    // say and tally must outlive this; tally is told what became of each
    // file, and of the directories.
    file_replacements(const run_options& options, const job_options& jobs, const reporter& say, run_tally& tally);
    file_replacements(const file_replacements&) = delete;
    file_replacements& operator=(const file_replacements&) = delete;

    // Translates the named file in its turn. The file is changed only when
    // its whole translation was written and is on the disk, and not at all
    // when the translation is its own bytes. False when the run ends here,
    // at this file or at one that waited: the files after it are not
    // looked at. A shortage of memory (std::bad_alloc) on the way ends the
    // run there, said of this file.
    bool take(const char* name) override;

    bool cannot_open(const char* name, int error) override;

    // Makes the moves still waiting, then syncs the directories moved into:
    // after the last file, and after one that ended the run.
    void finish();

private:
    bool translate_one(const char* name);
    bool flush();
    void say_unsynced();
    bool conclude(const verdict& ended);

    const run_options& options_;
    const job_options& jobs_;
    const reporter& say_;
    run_tally& tally_;
    const mv_program mv_;
    directory_syncs syncs_;
    move_queue waiting_;
    const std::size_t most_moves_;
    move_watch watch_;
};
