#pragma once

// What became of one file. The run goes on after most; ends_the_run says
// after which it does not.
enum class file_outcome {
    translated,  // replaced by its translation
    unchanged,   // already what its translation would be: left alone
    refused,     // left as it is for what it is (binary, a line too long, a link, not a regular file)
    // left as it is, not looked at whole: missing or unreadable, open for
    // writing or written to meanwhile
    not_judged,
    listed,               // under --check: a run would replace it; under --info: its line written
    written_during_move,  // replaced, but another program opened it for writing as mv ran
    temporary_failed,     // the temporary file could not be made, written or synced
    read_failed,          // the file could not be read
    replacement_failed,   // the move did not happen, or a check before it could not be made
    shortage,             // no descriptor or memory left: the run's trouble, not the file's
    output_failed,        // standard output (the listing, the filter's text, a report) could not be written
    stopped_part_way,     // the filter met a refusal: what came before it is out, the rest is not
};

// Whether the files after one that came to this are not looked at: the run
// is in doubt, or cannot go on.
constexpr bool ends_the_run(file_outcome outcome) {
    switch (outcome) {
    case file_outcome::temporary_failed:
    case file_outcome::read_failed:
    case file_outcome::replacement_failed:
    case file_outcome::shortage:
    case file_outcome::stopped_part_way:
        return true;
    case file_outcome::translated:
    case file_outcome::unchanged:
    case file_outcome::refused:
    case file_outcome::not_judged:
    case file_outcome::listed:
    case file_outcome::written_during_move:
    case file_outcome::output_failed:
        break;
    }
    return false;
}

// What the files of a run came to, as far as its exit status cares.
struct run_tally {
    bool ended = false;  // a file ended the run
    file_outcome ended_by = file_outcome::translated;
    bool any_not_judged = false;
    bool any_listed = false;
    bool any_written_during_move = false;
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
        output_failed = output_failed || outcome == file_outcome::output_failed;
    }
};
