#include "replace/file_replacement.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/file_metadata.h"
#include "replace/interrupts.h"
#include "replace/messages.h"
#include "replace/move.h"
#include "replace/source_file.h"
#include "replace/temporary_file.h"
#include "replace/translation_sink.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"

namespace {

// A descriptor closed when it goes out of scope.
class descriptor {
public:
    explicit descriptor(int fd) : fd_(fd) {}
    ~descriptor() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    descriptor(const descriptor&) = delete;
    descriptor& operator=(const descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Whether path names, without following a link, the file st describes.
bool names(const char* path, const struct stat& st) {
    struct stat now {};
    return lstat(path, &now) == 0 && same_file(now, st) && (now.st_mode & S_IFMT) == (st.st_mode & S_IFMT);
}

bool is_gone(const char* path) {
    struct stat now {};
    return lstat(path, &now) != 0 && errno == ENOENT;
}

// The file as it was at the start: what the name points at, and the name
// itself (a link is replaced, not followed, by the move).
struct looked_at {
    struct stat status;
    struct stat name_status;
};

// Opens the file that was looked at, or reports why not and returns -1.
int open_looked_at(const run_options& options, const char* name, looked_at& file) {
    if (stat(name, &file.status) != 0) {
        report_failure(options, name, errno);
        return -1;
    }
    if (!S_ISREG(file.status.st_mode)) {
        report_not_regular(options, name);
        return -1;
    }
    if (lstat(name, &file.name_status) != 0) {
        report_failure(options, name, errno);
        return -1;
    }
    const int fd = open_source(name, file.status);
    if (fd == -2) {
        report_not_regular(options, name);
    } else if (fd < 0) {
        report_failure(options, name, errno);
    }
    return fd;
}

// Moves the finished temporary file, whose status is written, onto name.
file_outcome move_into_place(const run_options& options, const char* name, temporary_file& temp,
                             const struct stat& written) {
    // From the start of mv until its outcome is known, an interrupt waits:
    // the file is then either the old one or the translation, never
    // missing, and the temporary file is either removed or moved.
    interrupts_held held;
    (void)move_onto(temp.name(), name, &held.previous_mask());
    // Judged by what happened, not by what mv said: mv may finish the move
    // and still fail (a warning it could not write), or its status may be
    // lost.
    if (names(name, written) && is_gone(temp.name())) {
        temp.forget();
        return file_outcome::translated;
    }
    if (!names(temp.name(), written)) {
        temp.forget();
        held.release();
        report_temporary_lost(options, name, temp.name());
        return file_outcome::replacement_failed;
    }
    // An interrupt that waited removes the temporary file now, as it would
    // have before the move; otherwise it is kept, and the user told where.
    held.release();
    temp.forget();
    report_not_replaced(options, name, temp.name());
    return file_outcome::replacement_failed;
}

}  // namespace

file_outcome translate_file(const run_options& options, const char* name) {
    looked_at file{};
    const descriptor source(open_looked_at(options, name, file));
    if (source.get() < 0) {
        return file_outcome::refused;
    }
    const struct stat& status = file.status;

    // Made only once the translation is known to differ from the file.
    temporary_file temp;
    const auto stop = [&](int error, const char* about, file_outcome outcome) {
        // The run stops; what was written stays for the user to see.
        temp.forget();
        report_failure(options, about, error);
        return outcome;
    };

    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(source.get());
    translation_sink sink(reader, name, temp);
    text_output output(sink);
    const text_outcome outcome = translate_text(reader, output, options);
    if (outcome.write_error != 0) {
        return sink.source_failed() ? stop(outcome.write_error, name, file_outcome::read_failed)
                                    : stop(outcome.write_error, temp.name(), file_outcome::temporary_failed);
    }
    switch (outcome.end) {
    case chunk_end::binary_byte:
        // Removed before the message: writing it may end the run (a closed
        // pipe), and nothing of this file may stay behind.
        temp.remove();
        report_binary(options, name, reader.line_number, reader.refused_byte);
        return file_outcome::refused;
    case chunk_end::too_long:
        temp.remove();
        report_too_long(options, name);
        return file_outcome::refused;
    case chunk_end::end_of_input:
        if (reader.read_error != 0) {
            return stop(reader.read_error, name, file_outcome::read_failed);
        }
        break;
    case chunk_end::end_marker:
    case chunk_end::newline:
        break;
    }
    bool unchanged = false;
    if ((options.pad_records && !pad_to_record(output)) || !flush_output(output) ||
        !sink.finish(status.st_size, unchanged)) {
        const int error = last_error();
        return sink.source_failed() ? stop(error, name, file_outcome::read_failed)
                                    : stop(error, temp.name(), file_outcome::temporary_failed);
    }
    if (unchanged) {
        // Nothing to do: no temporary file, no move, not even the times.
        return file_outcome::unchanged;
    }

    // A line another program added meanwhile would be lost with the old
    // file: such a file is left as it is.
    if (!unchanged_since(source.get(), status)) {
        temp.remove();
        report_changed(options, name);
        return file_outcome::refused;
    }
    copy_metadata(source.get(), status, temp.fd());
    if (const int error = temp.finish_writing(); error != 0) {
        return stop(error, temp.name(), file_outcome::temporary_failed);
    }
    struct stat temp_status {};
    if (fstat(temp.fd(), &temp_status) != 0) {
        return stop(last_error(), temp.name(), file_outcome::temporary_failed);
    }

    // Just before the move: the name still holds what was read, and the
    // temporary name still holds what was written.
    if (!unchanged_since(source.get(), status) || !names(name, file.name_status)) {
        temp.remove();
        report_changed(options, name);
        return file_outcome::refused;
    }
    if (!names(temp.name(), temp_status) || temp_status.st_size != output.written) {
        // Not ours any more: whatever stands under that name is left alone.
        temp.forget();
        report_temporary_lost(options, name, temp.name());
        return file_outcome::replacement_failed;
    }

    return move_into_place(options, name, temp, temp_status);
}
