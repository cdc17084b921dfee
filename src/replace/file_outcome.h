#pragma once

#include <cerrno>
#include <cstdint>
#include <string>

#include "translate/io_failure.h"
#include "translate/line_reader.h"

// What became of one file. The run goes on after most; ends_the_run says
// after which it does not.
enum class file_outcome {
    translated,  // replaced by its translation
    unchanged,   // already what its translation would be: left alone
    // left as it is for what it is (binary, a line too long, a byte-order
    // mark without -8, not UTF-8 under --bom, a link, not a regular file, not replaceable)
    refused,
    // left as it is, not looked at whole: missing or unreadable, open for
    // writing or written to meanwhile
    not_judged,
    listed,               // under --check: a run would replace it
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
        cannot_be_replaced,  // reason
        open_for_writing,
        binary,  // line, byte
        too_long,
        byte_order_mark,  // without -8
        not_utf8,         // under --bom
        changed,
        not_replaced,    // temp_name, reason
        temporary_lost,  // temp_name
        written_during_move,
        output_failure,  // standard output could not be written: error
        input_failure,   // standard input could not be read: error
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
    notice message;
    bool temporary_kept = false;  // a temporary file of it stays beside it, named in message
    std::string mv_words;         // what its mv wrote, told before message
};

// Whether a failure is the run's rather than the file's: no descriptor or
// memory left for anything.
inline bool is_shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }

// Where a failure met a file: in the look at it (its name, its open), before
// anything of it was read, or in the work on it after.
enum class failure_stage { look, work };

// What a failure makes of the file it stopped, and what is said of it: the
// system's text after the name of what failed, the file's (name) or its
// temporary file's (temp_name); standard output is said as such. No
// descriptor or memory left is the run's trouble; a file that could not be
// looked at is not judged, and the run goes on; a failure on the temporary
// file, standard output or in reading is the run's end or its status.
inline verdict failure_verdict(const char* name, const io_failure& failure, failure_stage stage,
                               const std::string& temp_name = std::string()) {
    verdict v{name, file_outcome::read_failed, {}, false, {}};
    v.message.what = notice::kind::failure;
    v.message.name = name;
    v.message.error = failure.error;
    if (is_shortage(failure.error)) {
        v.outcome = file_outcome::shortage;
    } else if (failure.on == io_failure::file::standard_output) {
        v.outcome = file_outcome::output_failed;
    } else if (failure.on == io_failure::file::temporary) {
        v.outcome = file_outcome::temporary_failed;
    } else if (stage == failure_stage::look) {
        v.outcome = file_outcome::not_judged;
    }
    if (failure.on == io_failure::file::standard_output) {
        v.message.what = notice::kind::output_failure;
    } else if (failure.on == io_failure::file::temporary && !temp_name.empty()) {
        v.message.name = temp_name;
    }
    return v;
}

// A failure of "-" as the one file is said of standard input, which has no
// name of its own.
inline verdict standard_input_verdict(verdict v) {
    if (v.message.what == notice::kind::failure) {
        v.message.what = notice::kind::input_failure;
    }
    return v;
}

// The refusal a text ended in (is_refusal(end)), said of name: the reader
// tells the line and the byte of a binary one.
inline verdict refusal_verdict(const char* name, chunk_end end, const line_reader& reader) {
    verdict v{name, file_outcome::refused, {}, false, {}};
    v.message.name = name;
    switch (end) {
    case chunk_end::binary_byte:
        v.message.what = notice::kind::binary;
        v.message.line = reader.line_number;
        v.message.byte = reader.refused_byte;
        break;
    case chunk_end::byte_order_mark:
        v.message.what = notice::kind::byte_order_mark;
        break;
    case chunk_end::not_utf8:
        v.message.what = notice::kind::not_utf8;
        break;
    default:
        v.message.what = notice::kind::too_long;
        break;
    }
    return v;
}
