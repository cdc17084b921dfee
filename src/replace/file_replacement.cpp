#include "replace/file_replacement.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/file_metadata.h"
#include "replace/file_place.h"
#include "replace/interrupts.h"
#include "replace/messages.h"
#include "replace/move.h"
#include "replace/read_lease.h"
#include "replace/source_file.h"
#include "replace/temporary_file.h"
#include "replace/translation_sink.h"
#include "translate/line_translator.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"
#include "translate/text_translation.h"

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

// Looks at the name and opens the file it names, or reports why not and
// returns false.
bool open_looked_at(const run_options& options, const char* name, file_place& place, struct stat& status,
                    descriptor& source) {
    if (!place.open(name) || fstatat(place.directory(), place.leaf(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        report_failure(options, name, errno);
        return false;
    }
    // A link is not followed: in a directory another user controls it
    // could point at a file of anyone's, and the copy made beside the link
    // would be readable by that user. Its target is translated when named.
    if (S_ISLNK(status.st_mode)) {
        report_symbolic_link(options, name);
        return false;
    }
    if (!S_ISREG(status.st_mode)) {
        report_not_regular(options, name);
        return false;
    }
    switch (open_source(place, status, source.set())) {
    case source_opened::opened:
        return true;
    case source_opened::failed:
        report_failure(options, name, errno);
        break;
    case source_opened::symbolic_link:
        report_symbolic_link(options, name);
        break;
    case source_opened::not_regular:
        report_not_regular(options, name);
        break;
    case source_opened::other_file:
        report_changed(options, name);
        break;
    }
    return false;
}

// Moves the finished temporary file, whose status is written, onto the
// place's name.
file_outcome move_into_place(const run_options& options, const char* name, const file_place& place,
                             temporary_file& temp, const struct stat& written, int source, directory_syncs& syncs) {
    // From the start of mv until its outcome is known, an interrupt waits:
    // the file is then either the old one or the translation, never
    // missing, and the temporary file is either removed or moved.
    interrupts_held held;
    const mv_result moved = move_onto(place.directory(), temp.leaf(), place.leaf(), held.child_mask());
    // Judged by the temporary name: once mv said it was done and the name
    // holds the translation no more, the move happened, whatever stands
    // under the file's name by now (another program may have replaced it
    // since). mv may also move it and then fail (a warning it could not
    // write): the file's name holding the translation says so.
    const bool temp_holds_it = still_names(place.directory(), temp.leaf(), written);
    if (!temp_holds_it &&
        (moved.how == mv_result::ended::success || still_names(place.directory(), place.leaf(), written))) {
        temp.moved();
        syncs.moved_into(place, source);
        return file_outcome::translated;
    }
    if (!temp_holds_it) {
        temp.disown();
        held.release();
        report_temporary_lost(options, name, temp.name());
        return file_outcome::replacement_failed;
    }
    // An interrupt that waited removes the temporary file now, as it would
    // have before the move; otherwise it is kept, and the user told where.
    held.release();
    temp.keep();
    report_not_replaced(options, name, temp.name(), mv_failure_reason(moved));
    return file_outcome::replacement_failed;
}

}  // namespace

file_outcome translate_file(const run_options& options, const char* name, directory_syncs& syncs) {
    file_place place;
    struct stat status {};
    descriptor source;
    if (!open_looked_at(options, name, place, status, source)) {
        return file_outcome::refused;
    }
    read_lease lease(source.get());
    if (lease.taken() == read_lease::state::open_for_writing) {
        report_open_for_writing(options, name);
        return file_outcome::refused;
    }

    // Made only once the translation is known to differ from the file.
    temporary_file temp;
    const auto stop = [&](int error, const char* about, file_outcome outcome) {
        // The run stops; what was written stays for the user to see.
        temp.keep();
        report_failure(options, about, error);
        return outcome;
    };
    const auto changed = [&] {
        // Removed before the message: writing it may end the run (a closed
        // pipe), and nothing of this file may stay behind.
        temp.discard();
        report_changed(options, name);
        return file_outcome::refused;
    };
    const auto sink_failed = [&](const translation_sink& sink, int error) {
        switch (sink.stopped()) {
        case translation_sink::stop::changed:
            return changed();
        case translation_sink::stop::source_unreadable:
            return stop(error, name, file_outcome::read_failed);
        case translation_sink::stop::none:
        case translation_sink::stop::temporary_failed:
            break;
        }
        return stop(error, temp.name(), file_outcome::temporary_failed);
    };

    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(source.get());
    translation_sink sink(reader, place, status, lease, temp);
    text_output output(sink);
    const text_outcome outcome = translate_text(reader, output, options);
    if (outcome.write_error != 0) {
        return sink_failed(sink, outcome.write_error);
    }
    switch (outcome.end) {
    case chunk_end::binary_byte:
        temp.discard();
        report_binary(options, name, reader.line_number, reader.refused_byte);
        return file_outcome::refused;
    case chunk_end::too_long:
        temp.discard();
        report_too_long(options, name);
        return file_outcome::refused;
    case chunk_end::end_of_input:
        if (reader.read_error != 0) {
            return stop(reader.read_error, name, file_outcome::read_failed);
        }
        // Read to its end, the file must have held what its status said:
        // the files of /proc and /sys say other sizes than they hold.
        if (bytes_read(reader) != status.st_size) {
            return changed();
        }
        break;
    case chunk_end::end_marker:
        if (bytes_read(reader) > status.st_size) {
            return changed();
        }
        break;
    case chunk_end::newline:
        break;
    }
    bool unchanged = false;
    if ((options.pad_records && !pad_to_record(output)) || !flush_output(output) || !sink.finish(unchanged)) {
        return sink_failed(sink, last_error());
    }
    if (unchanged) {
        // Nothing to do: no temporary file, no move, not even the times.
        return file_outcome::unchanged;
    }

    // A line another program added meanwhile would be lost with the old
    // file: such a file is left as it is.
    if (lease.broken() || !unchanged_since(source.get(), status)) {
        return changed();
    }
    copy_metadata(source.get(), status, temp.fd());
    // On the disk before it takes the file's name, times and owner too: a
    // power cut after the move then finds the whole translation, never an
    // empty or partial file under the name.
    if (const int error = temp.sync(); error != 0) {
        return stop(error, temp.name(), file_outcome::temporary_failed);
    }
    if (const int error = temp.finish_writing(); error != 0) {
        return stop(error, temp.name(), file_outcome::temporary_failed);
    }
    struct stat temp_status {};
    if (fstat(temp.fd(), &temp_status) != 0) {
        return stop(last_error(), temp.name(), file_outcome::temporary_failed);
    }

    // Just before the move: the lease is given up, so that a program that
    // opened the file for writing meanwhile goes on; then the file must
    // still be unwritten, the name must still hold what was read, and the
    // temporary name what was written.
    lease.release();
    if (lease.broken() || !unchanged_since(source.get(), status) ||
        !still_names(place.directory(), place.leaf(), status)) {
        return changed();
    }
    if (!still_names(place.directory(), temp.leaf(), temp_status) || temp_status.st_size != output.written) {
        // Not ours any more: whatever stands under that name is left alone.
        temp.disown();
        report_temporary_lost(options, name, temp.name());
        return file_outcome::replacement_failed;
    }

    return move_into_place(options, name, place, temp, temp_status, source.get(), syncs);
}
