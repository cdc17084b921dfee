#pragma once

#include "replace/file_outcome.h"

// What the files of a run came to, as far as its exit status cares.
struct run_tally {
    bool ended = false;  // a file ended the run
    file_outcome ended_by = file_outcome::translated;
    bool any_not_judged = false;
    bool any_listed = false;
    bool any_written_during_move = false;
    bool any_move_failed = false;
    bool output_failed = false;
    bool directory_unsynced = false;  // a directory moved into could not be synced

    void note(file_outcome outcome) {
        if (ends_the_run(outcome) && !ended) {
            ended = true;
            ended_by = outcome;
        }
        any_not_judged = any_not_judged || outcome == file_outcome::not_judged;
        any_listed = any_listed || outcome == file_outcome::listed;
        any_written_during_move = any_written_during_move || outcome == file_outcome::written_during_move;
        any_move_failed = any_move_failed || outcome == file_outcome::move_failed;
        output_failed = output_failed || outcome == file_outcome::output_failed;
    }
};
