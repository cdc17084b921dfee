#pragma once

// How one file's translation ended, for the caller to decide whether the run
// goes on and with which status.
enum class file_outcome {
    translated,          // replaced by its translation
    unchanged,           // already what its translation would be: left alone
    refused,             // reported and left as it was; the run goes on
    waiting,             // translated and synced or syncing; its move comes in its turn
    listed,              // under --check: its translation differs, and its name was listed
    differs,             // the run's end under --check: at least one file was listed
    temporary_failed,    // the temporary file could not be made, written or synced
    read_failed,         // the source could not be read
    replacement_failed,  // the move did not happen; the translation is kept
    not_synced,          // a directory moved into could not be synced
    shortage,            // no descriptor or memory left: the run cannot go on
    // replaced, but a program opened the file for writing as mv ran: what
    // it writes goes to the old file
    written_during_move,
    // the run's end under --check: a file could not be judged (missing,
    // unreadable, written to as it was read)
    not_judged,
    output_failed,     // standard output (the listing, the filter's text, a report) could not be written
    stopped_part_way,  // the filter met a refusal: what came before it is out, the rest is not
};
