#pragma once

#include <cstdint>

#include "replace/file_outcome.h"

// What the files of a run came to: as far as its exit status cares, and
// file by file for the sum -v says at the end.
struct run_tally {
    bool ended = false;  // a file ended the run
    file_outcome ended_by = file_outcome::translated;
    bool any_not_judged = false;
    bool any_listed = false;
    bool any_written_during_move = false;
    bool any_move_failed = false;
    bool output_failed = false;
    bool directory_unsynced = false;  // a directory moved into could not be synced

    // Each file reached counts once, in one of these.
    std::int64_t replaced = 0;  // written during its move too: it was replaced
    std::int64_t would_be_replaced = 0;
    std::int64_t already_right = 0;
    std::int64_t left_alone = 0;  // refused for what it is
    std::int64_t not_judged = 0;  // missing, unreadable, open for writing, changed meanwhile
    std::int64_t failed = 0;      // its replacement failed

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
        count(outcome);
    }

private:
    void count(file_outcome outcome) {
        switch (outcome) {
        case file_outcome::translated:
        case file_outcome::written_during_move:
            ++replaced;
            break;
        case file_outcome::listed:
            ++would_be_replaced;
            break;
        case file_outcome::unchanged:
            ++already_right;
            break;
        case file_outcome::refused:
        case file_outcome::stopped_part_way:  // the filter's text refused part way
            ++left_alone;
            break;
        case file_outcome::not_judged:
            ++not_judged;
            break;
        case file_outcome::temporary_failed:
        case file_outcome::read_failed:
        case file_outcome::replacement_failed:
        case file_outcome::move_failed:
        case file_outcome::shortage:
        case file_outcome::output_failed:
            ++failed;
            break;
        }
    }
};
