#include "replace/file_replacement.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/batch_size.h"
#include "replace/file_metadata.h"
#include "replace/file_place.h"
#include "replace/interrupts.h"
#include "replace/messages.h"
#include "replace/move.h"
#include "replace/read_lease.h"
#include "replace/source_file.h"
#include "replace/temporary_file.h"
#include "replace/translation_sink.h"
#include "translate/chunk_loop.h"
#include "translate/io_failure.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"

namespace {

// A descriptor closed when it goes out of scope.
class descriptor {
public:
    descriptor() = default;
    ~descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }
    int& set() { return fd_; }

private:
    int fd_ = -1;
};

// Nor more bytes than this in all: a large file gains nothing by waiting.
constexpr std::int64_t MOST_WAITING_BYTES = std::int64_t{64} << 20;

// Each waiting translation holds three descriptors (the directory, the
// file, the temporary file), and so does each directory waiting for its
// sync, in a way: how many of each the open-file limit leaves room for,
// beside the file at hand.
std::size_t most_at_once() {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) {
        return MOST_WAITING;
    }
    const rlim_t spare = limit.rlim_cur > 24 ? (limit.rlim_cur - 24) / 4 : 0;
    return std::clamp<std::size_t>(static_cast<std::size_t>(std::min<rlim_t>(spare, MOST_WAITING)), 1, MOST_WAITING);
}

bool is_fatal(file_outcome outcome) {
    switch (outcome) {
    case file_outcome::translated:
    case file_outcome::unchanged:
    case file_outcome::refused:
    case file_outcome::waiting:
    case file_outcome::listed:
    case file_outcome::differs:
    case file_outcome::written_during_move:
    case file_outcome::not_judged:
    case file_outcome::output_failed:
        return false;
    case file_outcome::shortage:
    case file_outcome::stopped_part_way:
    case file_outcome::temporary_failed:
    case file_outcome::read_failed:
    case file_outcome::replacement_failed:
    case file_outcome::not_synced:
        break;
    }
    return true;
}

}  // namespace

// One file, from the first look at its name to its move.
struct replacement {
    explicit replacement(const char* given) : name(given) {}

    const char* name;
    file_place place;
    struct stat status {};
    descriptor source;
    read_lease lease;
    temporary_file temp;
    std::int64_t written = 0;
    int look_error = 0;   // the errno of a look that failed
    int sync_error = -1;  // how the sync of temp went: -1 before it, then 0 or the errno
};

// What the look at a name found. Nothing is reported at the look: the
// caller reports, in its turn.
enum class look { opened, failed, symbolic_link, not_regular, changed, untrusted_link };

namespace {

// Looks at the name and opens the file it names.
look look_at(replacement& file) {
    switch (file.place.open(file.name)) {
    case file_place::opened::opened:
        break;
    case file_place::opened::failed:
        file.look_error = errno;
        return look::failed;
    case file_place::opened::untrusted_link:
        return look::untrusted_link;
    }
    if (fstatat(file.place.directory(), file.place.leaf(), &file.status, AT_SYMLINK_NOFOLLOW) != 0) {
        file.look_error = errno;
        return look::failed;
    }
    // A link is not followed: in a directory another user controls it
    // could point at a file of anyone's, and the copy made beside the link
    // would be readable by that user. Its target is translated when named.
    if (S_ISLNK(file.status.st_mode)) {
        return look::symbolic_link;
    }
    if (!S_ISREG(file.status.st_mode)) {
        return look::not_regular;
    }
    switch (open_source(file.place, file.status, file.source.set())) {
    case source_opened::opened:
        return look::opened;
    case source_opened::failed:
        file.look_error = errno;
        break;
    case source_opened::symbolic_link:
        return look::symbolic_link;
    case source_opened::not_regular:
        return look::not_regular;
    case source_opened::other_file:
        return look::changed;
    }
    return look::failed;
}

// Moves the finished temporary file, whose status is written, onto the
// file's name, with the file's lease still held: a program that opens the
// file for writing meanwhile breaks it, and is told of.
file_outcome move_into_place(const reporter& say, const mv_program& mv, replacement& file, const struct stat& written,
                             directory_syncs& syncs) {
    temporary_file& temp = file.temp;
    const file_place& place = file.place;
    // From the start of mv until its outcome is known, an interrupt waits:
    // the file is then either the old one or the translation, never
    // missing, and the temporary file is either removed or moved.
    interrupts_held held;
    const mv_result moved = move_onto(mv, place.directory(), temp.leaf(), place.leaf(), held.child_mask());
    // Judged by the temporary name: once mv said it was done and the name
    // holds the translation no more, the move happened, whatever stands
    // under the file's name by now (another program may have replaced it
    // since). mv may also move it and then fail (a warning it could not
    // write): the file's name holding the translation says so.
    // A status that cannot be taken is no proof either way: mv's word, or
    // the file's name holding the translation, still is.
    const name_holds temp_now = what_names(place.directory(), temp.leaf(), written);
    const int temp_error = errno;
    if (temp_now != name_holds::it && (moved.how == mv_result::ended::success ||
                                       what_names(place.directory(), place.leaf(), written) == name_holds::it)) {
        temp.moved();
        held.release();
        // A program that opened the file for writing while mv ran may have
        // opened the old one: what it writes is not in the translation.
        const bool opened_meanwhile = file.lease.broken();
        file.lease.release();
        syncs.moved_into(place, file.source.get());
        if (opened_meanwhile || file.lease.broken()) {
            say.written_during_move(file.name);
            return file_outcome::written_during_move;
        }
        return file_outcome::translated;
    }
    if (temp_now == name_holds::something_else) {
        temp.disown();
        held.release();
        say.temporary_lost(file.name, temp.name());
        return file_outcome::replacement_failed;
    }
    // An interrupt that waited removes the temporary file now, as it would
    // have before the move; otherwise it is kept, and the user told where.
    held.release();
    temp.keep();
    say.not_replaced(file.name, temp.name(),
                     temp_now == name_holds::unknown ? std::string(error_text(temp_error)) : mv_failure_reason(moved));
    return file_outcome::replacement_failed;
}

}  // namespace

file_replacements::file_replacements(const run_options& options, const reporter& say)
    : options_(options),
      say_(say),
      mv_(options.check_only ? mv_program{} : find_mv()),
      syncs_(say, most_at_once()),
      most_waiting_(most_at_once()) {}

file_replacements::~file_replacements() = default;

file_outcome file_replacements::translate(const char* name) {
    auto file = std::make_unique<replacement>(name);
    look seen = look_at(*file);
    if (seen == look::opened && waiting_for(file->status)) {
        // The same file under another name, or again: it is read once its
        // earlier translation has taken its place.
        if (!settle()) {
            return stopped_;
        }
        file = std::make_unique<replacement>(name);
        seen = look_at(*file);
    }
    const file_outcome outcome = prepare(*file, seen);
    if (outcome != file_outcome::waiting) {
        return outcome;
    }
    // One that has a name already (a file system that makes no unnamed
    // ones) is moved at once, so that a crash never leaves more than one.
    const bool now = file->temp.named();
    waiting_bytes_ += file->written;
    waiting_.push_back(std::move(file));
    if (now || waiting_.size() >= most_waiting_ || waiting_bytes_ >= MOST_WAITING_BYTES) {
        return settle() ? file_outcome::translated : stopped_;
    }
    return file_outcome::waiting;
}

file_outcome file_replacements::finish() {
    const bool moved = settle();
    const bool synced = syncs_.sync_all();
    if (!moved) {
        return stopped_;
    }
    if (!synced) {
        return file_outcome::not_synced;
    }
    if (any_not_judged_) {
        return file_outcome::not_judged;
    }
    if (options_.check_only && !output_failed_ && std::fflush(stdout) != 0) {
        output_failed_ = true;
        say_.standard_output_failed(last_error());
    }
    if (output_failed_) {
        return file_outcome::output_failed;
    }
    if (any_written_during_move_) {
        return file_outcome::written_during_move;
    }
    return any_differs_ ? file_outcome::differs : file_outcome::translated;
}

// Makes the waiting moves, in order. False when one of them ended the run
// (stopped_ says how): the translations after it are dropped, and their
// files left as they were.
bool file_replacements::settle() {
    if (is_fatal(stopped_)) {
        return false;
    }
    std::vector<std::unique_ptr<replacement>> files;
    files.swap(waiting_);
    waiting_bytes_ = 0;
    // All synced before any is moved: the first sync's commit of the
    // journal then serves the others too, which a move in between (a change
    // of the directory, and of the file system's list of unnamed files)
    // would cost again. A failure is reported in its file's turn.
    for (const std::unique_ptr<replacement>& file : files) {
        file->sync_error = file->temp.sync();
    }
    for (std::unique_ptr<replacement>& file : files) {
        const file_outcome outcome = commit(*file);
        file.reset();
        any_written_during_move_ = any_written_during_move_ || outcome == file_outcome::written_during_move;
        if (is_fatal(outcome)) {
            stopped_ = outcome;
            return false;
        }
    }
    return true;
}

bool file_replacements::waiting_for(const struct stat& status) const {
    return std::any_of(waiting_.begin(), waiting_.end(),
                       [&](const std::unique_ptr<replacement>& file) { return same_file(file->status, status); });
}

// Everything up to the sync, from what the look at the name saw: the
// translation, the checks and the metadata. Nothing is said until the moves
// waiting before it are made.
file_outcome file_replacements::prepare(replacement& file, look seen) {
    const char* const name = file.name;
    // Reports a file left as it is, in its turn.
    const auto refuse = [&](auto&& report) {
        if (!settle()) {
            return stopped_;
        }
        file.temp.discard();
        report();
        return file_outcome::refused;
    };
    // The run stops; what was written stays for the user to see.
    const auto stop = [&](int error, bool about_temp, file_outcome outcome) {
        if (!settle()) {
            return stopped_;
        }
        file.temp.keep();
        say_.failure(about_temp ? file.temp.name() : name, error);
        return outcome;
    };
    // Under --check, a file that could not be looked at as a whole (missing,
    // unreadable, written to meanwhile) leaves the verdict open.
    const auto not_judged = [&](auto&& report) {
        any_not_judged_ = any_not_judged_ || options_.check_only;
        return refuse(report);
    };
    const auto changed = [&] { return not_judged([&] { say_.changed(name); }); };

    switch (seen) {
    case look::opened:
        break;
    case look::failed:
        // No descriptor or memory left is the run's trouble, not the
        // file's: every file after it would fail the same way.
        if (is_shortage(file.look_error)) {
            return stop(file.look_error, false, file_outcome::shortage);
        }
        return not_judged([&] { say_.failure(name, file.look_error); });
    case look::untrusted_link:
        return refuse([&] { say_.untrusted_link(name); });
    case look::symbolic_link:
        return refuse([&] { say_.symbolic_link(name); });
    case look::not_regular:
        return refuse([&] { say_.not_regular(name); });
    case look::changed:
        return changed();
    }
    if (file.lease.take(file.source.get()) == read_lease::state::open_for_writing) {
        return not_judged([&] { say_.open_for_writing(name); });
    }

    const auto sink_failed = [&](const translation_sink& sink, int error) {
        switch (sink.stopped()) {
        case translation_sink::stop::changed:
            return changed();
        case translation_sink::stop::source_unreadable:
            return stop(error, false, is_shortage(error) ? file_outcome::shortage : file_outcome::read_failed);
        case translation_sink::stop::none:
        case translation_sink::stop::temporary_failed:
            break;
        }
        return stop(error, true, file_outcome::temporary_failed);
    };

    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(file.source.get());
    translation_sink sink(reader, file.place, file.status, file.lease, file.temp, options_.check_only);
    text_output output(sink);
    const auto failed = [&](const io_failure& failure) {
        if (failure.where == io_failure::side::source) {
            return stop(failure.error, false,
                        is_shortage(failure.error) ? file_outcome::shortage : file_outcome::read_failed);
        }
        return sink_failed(sink, failure.error);
    };
    const text_outcome outcome = translate_text(reader, output, options_);
    if (outcome.failure) {
        return failed(*outcome.failure);
    }
    switch (outcome.end) {
    case chunk_end::binary_byte:
        return refuse([&] { say_.binary(name, reader.line_number, reader.refused_byte); });
    case chunk_end::too_long:
        return refuse([&] { say_.too_long(name); });
    case chunk_end::end_of_input:
        // Read to its end, the file must have held what its status said:
        // the files of /proc and /sys say other sizes than they hold.
        if (bytes_read(reader) != file.status.st_size) {
            return changed();
        }
        break;
    case chunk_end::end_marker:
        if (bytes_read(reader) > file.status.st_size) {
            return changed();
        }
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
    bool unchanged = false;
    if (!sink.finish(unchanged)) {
        return sink_failed(sink, last_error());
    }
    if (unchanged) {
        // Nothing to do: no temporary file, no move, not even the times.
        return file_outcome::unchanged;
    }
    if (options_.check_only) {
        // Listed when a run would replace it: read whole and unwritten.
        const name_holds source_now = unchanged_since(file.source.get(), file.status);
        if (source_now == name_holds::unknown) {
            return not_judged([&] { say_.failure(name, last_error()); });
        }
        if (file.lease.broken() || source_now != name_holds::it) {
            return changed();
        }
        any_differs_ = true;
        if (!list_as_differing(name) && !output_failed_) {
            output_failed_ = true;
            say_.standard_output_failed(last_error());
        }
        return file_outcome::listed;
    }
    // A line another program added meanwhile would be lost with the old
    // file: such a file is left as it is.
    if (file.lease.break_announced_yet()) {
        return changed();
    }
    copy_metadata(file.source.get(), file.status, file.temp.fd());
    file.written = output.written;
    return file_outcome::waiting;
}

// Everything from the sync on, in the file's turn: the moves before it are
// made.
file_outcome file_replacements::commit(replacement& file) {
    const char* const name = file.name;
    temporary_file& temp = file.temp;
    const auto stop = [&](int error, file_outcome outcome) {
        temp.keep();
        say_.failure(temp.name(), error);
        return outcome;
    };
    // On the disk before it takes the file's name, times and owner too: a
    // power cut after the move then finds the whole translation, never an
    // empty or partial file under the name.
    if (file.sync_error < 0) {
        file.sync_error = temp.sync();
    }
    if (file.sync_error != 0) {
        return stop(file.sync_error, file_outcome::temporary_failed);
    }
    if (const int error = temp.finish_writing(); error != 0) {
        return stop(error, file_outcome::temporary_failed);
    }
    if (!temp.named()) {
        if (const int error = temp.name_it(); error != 0) {
            return stop(error, file_outcome::temporary_failed);
        }
    }
    struct stat temp_status {};
    if (fstat(temp.fd(), &temp_status) != 0) {
        return stop(last_error(), file_outcome::temporary_failed);
    }

    // Just before the move, with the lease still held: the file must still
    // be unwritten, the name must still hold what was read, and the
    // temporary name what was written. A check that cannot be made says so,
    // and the translation is kept: nothing is known to be wrong with it.
    const auto not_checked = [&](int error) {
        temp.keep();
        say_.not_replaced(name, temp.name(), error_text(error));
        return file_outcome::replacement_failed;
    };
    const name_holds source_now = unchanged_since(file.source.get(), file.status);
    if (source_now == name_holds::unknown) {
        return not_checked(last_error());
    }
    const name_holds name_now = what_names(file.place.directory(), file.place.leaf(), file.status);
    if (name_now == name_holds::unknown) {
        return not_checked(last_error());
    }
    if (file.lease.broken() || source_now != name_holds::it || name_now != name_holds::it) {
        temp.discard();
        say_.changed(name);
        return file_outcome::refused;
    }
    switch (what_names(file.place.directory(), temp.leaf(), temp_status)) {
    case name_holds::it:
        if (temp_status.st_size == file.written) {
            return move_into_place(say_, mv_, file, temp_status, syncs_);
        }
        break;
    case name_holds::unknown:
        return not_checked(last_error());
    case name_holds::something_else:
        break;
    }
    // Not ours any more: whatever stands under that name is left alone.
    temp.disown();
    say_.temporary_lost(name, temp.name());
    return file_outcome::replacement_failed;
}
