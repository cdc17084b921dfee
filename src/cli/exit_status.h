#pragma once

#include "jobs/run_tally.h"

// The statuses the run ends with.
constexpr int EXIT_DONE = 0;           // every file handled, refused ones too
constexpr int EXIT_USAGE = 1;          // the command line was not usable
constexpr int EXIT_TROUBLE = 2;        // not usable where 1 would be an answer (--check, --info), as diff says
constexpr int EXIT_FAILED = 1;         // a temporary file, a move, a directory's sync, standard output...
constexpr int EXIT_DIFFERS = 1;        // --check: a file would change, as diff and cmp say
constexpr int EXIT_NOT_JUDGED = 2;     // --check, --info: a file could not be looked at whole
constexpr int EXIT_READ_FAILED = 128;  // a file could not be read

// The one place a run's status comes from. judging: --check or --info,
// where a file not looked at whole leaves the answer open; in a run that
// changes files, such a file is only told of, as one refused.
constexpr int exit_status(const run_tally& tally, bool judging) {
    if (tally.ended && tally.ended_by == file_outcome::read_failed) {
        return EXIT_READ_FAILED;
    }
    if (judging && tally.any_not_judged) {
        return EXIT_NOT_JUDGED;
    }
    if (tally.ended || tally.output_failed || tally.directory_unsynced || tally.any_written_during_move ||
        tally.any_move_failed) {
        return EXIT_FAILED;
    }
    return judging && tally.any_listed ? EXIT_DIFFERS : EXIT_DONE;
}
