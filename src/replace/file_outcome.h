#pragma once

#include <cstdint>
#include <string>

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
    written_during_move,  // replaced, but another program wrote to it, or saved its own version, as mv ran
    temporary_failed,     // the temporary file could not be made, written or synced
    read_failed,          // the file could not be read
    replacement_failed,   // mv could not be started, or a check before the move could not be made
    move_failed,          // mv ran and the move did not happen: the file's trouble alone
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
    case file_outcome::move_failed:
    case file_outcome::output_failed:
        break;
    }
    return false;
}

// What is said of one file, in its turn: which message, and what it needs.
struct notice {
    enum class kind {
        nothing,
        failure,  // name (the file's or its temporary file's), error
        not_regular,
        symbolic_link,
        untrusted_link,
        open_for_writing,
        binary,  // line, byte
        too_long,
        changed,
        not_replaced,    // temp_name, reason
        temporary_lost,  // temp_name
        written_during_move,
        replaced_during_move,
    };
    kind what = kind::nothing;
    std::string name;
    int error = 0;
    std::int64_t line = 0;
    unsigned byte = 0;
    std::string temp_name;
    std::string reason;
};

// What became of a file at the end of its life, and what the run says of it
// in its turn.
struct verdict {
    const char* name;
    file_outcome outcome;
    notice said;
    bool temporary_kept = false;  // a temporary file of it stays beside it, named in said
    std::string mv_said;          // what its mv wrote, told before said
};
