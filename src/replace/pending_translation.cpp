#include "replace/pending_translation.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "replace/file_metadata.h"
#include "replace/interrupts.h"
#include "replace/source_file.h"
#include "translate/chunk_loop.h"
#include "translate/record_padding.h"

pending_translation::pending_translation(const char* name, const run_options& options)
    : name_(name), options_(options) {}

// The lease goes with the file's descriptor: closing it gives the lease up,
// with no call of its own.
// An mv still running is waited for first: the lease is held until it has
// ended.
pending_translation::~pending_translation() {
    mover_.reset();
    stop_watching();
    lease_.release_by_closing(source_);
}

verdict pending_translation::ending(file_outcome outcome, notice::kind what) {
    notice message;
    message.what = what;
    message.name = name_;
    return {name_, outcome, message, false, {}};
}

// A failure stops the run, but for one that is the file's alone (it could
// not be looked at), and the file is left as it was. Whatever was written
// to the temporary file stays, for the user to see.
verdict pending_translation::failed(const io_failure& failure, failure_stage stage) {
    const bool kept = temp_.made();
    if (kept) {
        temp_.keep();  // named now, if it had no name
    }
    const bool on_temporary = failure.on == io_failure::file::temporary;
    const bool temporary_named = on_temporary && (kept || !is_shortage(failure.error));
    verdict v = failure_verdict(name_, failure, stage, temporary_named ? temp_.name() : std::string());
    v.temporary_kept = kept;
    return v;
}

verdict pending_translation::not_replaced(const std::string& reason) {
    temp_.keep();
    verdict v = ending(file_outcome::replacement_failed, notice::kind::not_replaced);
    v.temporary_kept = true;
    v.message.temp_name = temp_.name();
    v.message.reason = reason;
    return v;
}

// The temporary name holds another file than the one written: not ours any
// more, whatever stands under it is left alone.
verdict pending_translation::temporary_lost(interrupts_held& held) {
    temp_.disown();
    held.let_pending_through();
    verdict v = ending(file_outcome::replacement_failed, notice::kind::temporary_lost);
    v.message.temp_name = temp_.name();
    return v;
}

std::optional<verdict> pending_translation::look() {
    const or_failure<found> seen = look_at(name_, place_, status_, source_);
    if (seen.failed()) {
        return failed(seen.failure(), failure_stage::look);
    }
    if (std::optional<verdict> ended = ending_of_look(name_, seen.value())) {
        return ended;
    }
    // Told before a byte is read: the move would fail after the whole work.
    if (const char* why = why_irreplaceable(name_, place_, source_.get(), status_)) {
        verdict v = ending(file_outcome::refused, notice::kind::cannot_be_replaced);
        v.message.reason = why;
        return v;
    }
    if (lease_.take(source_.get()) == read_lease::state::open_for_writing) {
        return ending(file_outcome::not_judged, notice::kind::open_for_writing);
    }
    return std::nullopt;
}

std::optional<verdict> pending_translation::translate() {
    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(source_.get());
    reader.known_size = status_.st_size;
    source_comparison comparison(reader, false);
    // The sink holds the translation against the file while it is read.
    compared_ = &comparison;
    std::optional<verdict> ended = translate_with(reader, comparison);
    compared_ = nullptr;
    return ended;
}

std::optional<verdict> pending_translation::translate_with(line_reader& reader, source_comparison& comparison) {
    text_output output(*this);
    const or_failure<chunk_end> ended = translate_text(reader, output, options_);
    if (ended.failed()) {
        return failed(ended.failure());
    }
    const auto read = bytes_read(reader);
    switch (ended.value()) {
    case chunk_end::binary_byte: {
        temp_.discard();
        verdict v = ending(file_outcome::refused, notice::kind::binary);
        v.message.line = reader.line_number;
        v.message.byte = reader.refused_byte;
        return v;
    }
    case chunk_end::too_long:
        temp_.discard();
        return ending(file_outcome::refused, notice::kind::too_long);
    case chunk_end::byte_order_mark:
        temp_.discard();
        return ending(file_outcome::refused, notice::kind::byte_order_mark);
    case chunk_end::not_utf8:
        temp_.discard();
        return ending(file_outcome::refused, notice::kind::not_utf8);
    case chunk_end::end_of_input:
        // Read to its end, the file must have held what its status said:
        // the files of /proc and /sys say other sizes than they hold.
        changed_ = changed_ || read != status_.st_size;
        break;
    case chunk_end::end_marker:
        changed_ = changed_ || read > status_.st_size;
        break;
    case chunk_end::newline:
    case chunk_end::piece:
        break;
    }
    std::optional<io_failure> failure = options_.pad_records ? pad_to_record(output) : std::nullopt;
    if (!failure) {
        failure = flush_output(output);
    }
    if (failure) {
        return failed(*failure);
    }
    if (changed_ || lease_.break_announced_yet()) {
        temp_.discard();
        return ending(file_outcome::not_judged, notice::kind::changed);
    }
    if (!temp_.made()) {
        const or_failure<bool> same = comparison.whole_same(status_.st_size);
        if (same.failed()) {
            return failed(same.failure());
        }
        if (same.value()) {
            // Nothing to do: no temporary file, no move, not even the times.
            return ending(file_outcome::unchanged, notice::kind::nothing);
        }
        // The text ended early (at a SUB): the file differs from here on.
        if (std::optional<io_failure> made = begin_temporary(comparison.taken())) {
            return failed(*made);
        }
    }
    copy_metadata(source_.get(), status_, temp_.fd(), temp_.made_status());
    temp_.start_writeback();
    written_ = output.written;
    return std::nullopt;
}

std::optional<io_failure> pending_translation::take(const unsigned char* bytes, std::size_t count) {
    // A file being written to, or not what its status said, is left as it
    // is: the rest of its text is read, and goes nowhere.
    if (changed_ || lease_.break_announced_yet()) {
        changed_ = true;
        return std::nullopt;
    }
    if (!temp_.made()) {
        const std::int64_t identical = compared_->taken();
        const or_failure<bool> same = compared_->same(bytes, count);
        if (same.failed()) {
            return same.failure();
        }
        if (same.value()) {
            return std::nullopt;
        }
        // More bytes than the status said (a file of /proc, which says 0,
        // or one that grew): it is not what was looked at, and no temporary
        // file is made beside it.
        if (bytes_read(compared_->reader()) > status_.st_size) {
            changed_ = true;
            return std::nullopt;
        }
        if (std::optional<io_failure> made = begin_temporary(identical)) {
            return made;
        }
    }
    return temp_.write(bytes, count);
}

// The temporary file, from the first block that differs on: the identical
// bytes before it are the source's own beginning, copied from it.
std::optional<io_failure> pending_translation::begin_temporary(std::int64_t identical) {
    if (std::optional<io_failure> made = temp_.create(place_)) {
        return made;
    }
    return temp_.copy_from(source_.get(), identical);
}

void pending_translation::sync() {
    sync_failure_ = temp_.sync();
    synced_ = true;
}
