#include "replace/file_replacement.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "replace/messages.h"
#include "replace/move.h"
#include "translate/line_translator.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"
#include "translate/text_translation.h"

namespace {

// The temporary file is made in the current directory from this pattern.
constexpr char TEMP_PATTERN[] = "XXXXXX";

// Opens the source for reading without touching its access time where the
// system allows it (the owner may ask for that), so that a file refused half
// way keeps its times too.
int open_source(const char* name) {
#ifdef O_NOATIME
    const int fd = open(name, O_RDONLY | O_NOATIME | O_CLOEXEC);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
#endif
    return open(name, O_RDONLY | O_CLOEXEC);
}

// The file is refused: nothing of the translation is kept.
void give_up(int source, int temp, const char* temp_name) {
    close(temp);
    unlink(temp_name);
    close(source);
}

// errno after a failed call, never 0, so that a failure is never taken for
// success further on.
int last_error() { return errno != 0 ? errno : EIO; }

}  // namespace

file_outcome translate_file(const run_options& options, const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0) {
        report_failure(options, name, errno);
        return file_outcome::refused;
    }
    if (!S_ISREG(status.st_mode)) {
        report_not_regular(options, name);
        return file_outcome::refused;
    }

    const int source = open_source(name);
    if (source < 0) {
        report_failure(options, name, errno);
        return file_outcome::refused;
    }
    char temp_name[sizeof TEMP_PATTERN];
    std::memcpy(temp_name, TEMP_PATTERN, sizeof TEMP_PATTERN);
    const int temp = mkstemp(temp_name);
    if (temp < 0) {
        // What is left in the buffer is a name that was tried and does not
        // exist; the pattern tells the user more.
        report_failure(options, TEMP_PATTERN, errno);
        return file_outcome::temporary_failed;
    }

    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(source);
    descriptor_sink sink(temp);
    text_output output(sink);
    const text_outcome outcome = translate_text(reader, output, options);
    if (outcome.write_error != 0) {
        report_failure(options, temp_name, outcome.write_error);
        return file_outcome::temporary_failed;
    }
    switch (outcome.end) {
    case chunk_end::binary_byte:
        report_binary(options, name, reader.line_number, reader.refused_byte);
        give_up(source, temp, temp_name);
        return file_outcome::refused;
    case chunk_end::too_long:
        report_too_long(options, name);
        give_up(source, temp, temp_name);
        return file_outcome::refused;
    case chunk_end::end_of_input:
        if (reader.read_error != 0) {
            report_failure(options, name, reader.read_error);
            return file_outcome::read_failed;
        }
        break;
    case chunk_end::end_marker:
    case chunk_end::newline:
        break;
    }

    if ((options.pad_records && !pad_to_record(output)) || !flush_output(output)) {
        report_failure(options, temp_name, last_error());
        return file_outcome::temporary_failed;
    }
    // The temporary file was made private; the translation gets the access
    // the file had. Best effort: a file system without modes still works.
    (void)fchmod(temp, status.st_mode & 0777);
    // Some file systems report a failed write only here.
    if (close(temp) != 0) {
        report_failure(options, temp_name, last_error());
        return file_outcome::temporary_failed;
    }
    close(source);

    if (!move_onto(temp_name, name)) {
        report_not_replaced(options, name, temp_name);
        return file_outcome::replacement_failed;
    }

    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    (void)utimensat(AT_FDCWD, name, times, 0);
    return file_outcome::translated;
}
