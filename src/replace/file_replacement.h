#pragma once

#include "replace/directory_syncs.h"
#include "translate/run_options.h"

// How one file's translation ended, for the caller to decide whether the run
// goes on and with which status.
enum class file_outcome {
    translated,         // replaced by its translation
    unchanged,          // already what its translation would be: left alone
    refused,            // reported and left as it was; the run goes on
    temporary_failed,   // the temporary file could not be made or written
    read_failed,        // the source could not be read
    replacement_failed  // the move did not happen; the translation is kept
};

// Translates one named file in place through a temporary file, and reports
// on standard error whatever stops it. The file is changed only when its
// whole translation was written and is on the disk, and not at all when
// the translation is its own bytes. The directory it was moved in is
// noted in syncs, to be synced before the run ends.
file_outcome translate_file(const run_options& options, const char* name, directory_syncs& syncs);
