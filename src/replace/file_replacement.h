#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "replace/directory_syncs.h"
#include "replace/file_outcome.h"
#include "replace/messages.h"
#include "replace/move.h"
#include "translate/run_options.h"

struct replacement;
enum class look;

// The replacement of the files of one run, one at a time, in the order they
// are given. Each file is translated into a temporary file beside it, which
// is synced to the disk before it takes the file's name; the directories
// moved into are synced before the run ends. So that a disk need not finish
// one file before the next is begun, a few translations wait, unnamed and
// syncing, for their moves while the next files are read; the moves, and
// every message, still come in the order of the files, and a file whose
// move is waiting is never read again before it.
class file_replacements {
public:
    // say: the run's messages; it must outlive this.
    file_replacements(const run_options& options, const reporter& say);
    ~file_replacements();
    file_replacements(const file_replacements&) = delete;
    file_replacements& operator=(const file_replacements&) = delete;

    // Translates the named file, reporting on standard error whatever stops
    // it. The file is changed only when its whole translation was written
    // and is on the disk, and not at all when the translation is its own
    // bytes. Returns this file's outcome, or that of an earlier one whose
    // move failed meanwhile and ended the run.
    file_outcome translate(const char* name);

    // Makes the moves still waiting, then syncs the directories moved into,
    // after the last file or after one that ended the run. Returns the
    // outcome of the one that failed; else, under --check, not_judged when
    // a file could not be judged, output_failed when the listing could not
    // be written, differs when any file was listed; else
    // written_during_move when a file was opened for writing as it was
    // replaced; else translated.
    file_outcome finish();

private:
    file_outcome prepare(replacement& file, look seen);
    file_outcome commit(replacement& file);
    bool settle();
    bool waiting_for(const struct stat& status) const;

    const run_options& options_;
    const reporter& say_;
    const mv_program mv_;
    directory_syncs syncs_;
    std::size_t most_waiting_;
    std::vector<std::unique_ptr<replacement>> waiting_;
    std::int64_t waiting_bytes_ = 0;
    file_outcome stopped_ = file_outcome::translated;  // what ended the run, once it has
    bool any_differs_ = false;
    bool any_written_during_move_ = false;
    bool any_not_judged_ = false;
    bool output_failed_ = false;
};
