#pragma once

#include "replace/file_outcome.h"

// The statuses the run ends with.
constexpr int EXIT_DONE = 0;           // every file handled, refused ones too
constexpr int EXIT_USAGE = 1;          // the command line was not usable
constexpr int EXIT_NOT_WRITTEN = 1;    // a temporary file not made, written, synced or moved
constexpr int EXIT_READ_FAILED = 128;  // a file could not be read
constexpr int EXIT_DIFFERS = 1;        // --check: a file's translation differs, as diff and cmp say
constexpr int EXIT_NOT_JUDGED = 2;     // --check: a file could not be judged; outranks EXIT_DIFFERS
constexpr int EXIT_SHORTAGE = 1;       // no descriptor or memory left for the next file
constexpr int EXIT_WRITES_ASTRAY = 1;  // a file opened for writing by another program as it was replaced

// The status a file's outcome ends the run with, or EXIT_DONE when the run
// goes on with the next file.
constexpr int exit_status_for(file_outcome outcome) {
    switch (outcome) {
    case file_outcome::translated:
    case file_outcome::unchanged:
    case file_outcome::refused:
    case file_outcome::waiting:
    case file_outcome::listed:
        return EXIT_DONE;
    case file_outcome::differs:
        return EXIT_DIFFERS;
    case file_outcome::shortage:
        return EXIT_SHORTAGE;
    case file_outcome::not_judged:
        return EXIT_NOT_JUDGED;
    case file_outcome::output_failed:
    case file_outcome::stopped_part_way:
        return EXIT_NOT_WRITTEN;
    case file_outcome::written_during_move:
        return EXIT_WRITES_ASTRAY;
    case file_outcome::read_failed:
        return EXIT_READ_FAILED;
    case file_outcome::temporary_failed:
    case file_outcome::replacement_failed:
    case file_outcome::not_synced:
        break;
    }
    return EXIT_NOT_WRITTEN;
}

// Whether a file's outcome leaves the run in doubt, so that the files after
// it are not looked at.
constexpr bool stops_the_run(file_outcome outcome) {
    return outcome == file_outcome::read_failed || outcome == file_outcome::shortage;
}

// The status that says more of two: a read failure, then a file not judged,
// then any other failure, then none.
constexpr int worse_status(int a, int b) {
    const auto rank = [](int status) {
        return status == EXIT_READ_FAILED ? 3 : status == EXIT_NOT_JUDGED ? 2 : status != EXIT_DONE ? 1 : 0;
    };
    return rank(b) > rank(a) ? b : a;
}
