#include "translate/file_replacement.h"

#include <cerrno>
#include <cinttypes>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "translate/record_padding.h"
#include "translate/text_output.h"

// Declared by <unistd.h> only on some systems and with some feature macros.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

constexpr int EXIT_TEMPORARY_FAILED = 1;
constexpr int EXIT_READ_FAILED = 128;

constexpr char UNKNOWN_ERROR_TEXT[] = "Wobblenik: a New Error!";

[[noreturn]] void fail_temporary(const run_options& options, const char* temp_name, int error_number) {
    report_failure(options, temp_name, error_number);
    std::exit(EXIT_TEMPORARY_FAILED);
}

// Creates a new file under a fresh name made from TEMP_PATTERN in the
// current directory. The name is never one that exists already, so no file
// of anyone's is opened or truncated.
int create_temporary(const run_options& options, char* temp_name) {
    const int fd = mkstemp(temp_name);
    if (fd < 0) {
        const int error_number = errno;
        // What is left in the buffer is a name that was tried and does not
        // exist; the pattern tells the user more.
        std::memcpy(temp_name, TEMP_PATTERN, sizeof TEMP_PATTERN);
        fail_temporary(options, temp_name, error_number);
    }
    return fd;
}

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

// mv reads no answers: from a terminal it would stop to ask before replacing
// a read-only file, and on a "no" it exits 0 without moving, which would
// pass for success.
bool move_onto(const char* from, const char* to) {
    char mv[] = "mv";
    char end_of_options[] = "--";
    char* const argv[] = {mv, end_of_options, const_cast<char*>(from), const_cast<char*>(to), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // Whoever started us may have left SIGCHLD ignored, and then the kernel
    // reaps mv by itself: the wait would end in ECHILD after a good move.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)sigaction(SIGCHLD, &default_action, nullptr);

    pid_t pid = 0;
    const bool started = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                         posix_spawnp(&pid, mv, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // mv ran, but how it ended is lost. It removes what it moves,
            // and only once the move is whole.
            struct stat left {};
            return lstat(from, &left) != 0 && errno == ENOENT;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

text_outcome translate_text(line_reader& reader, text_output& output, const run_options& options) {
    for (;;) {
        if (!make_room(output)) {
            return {chunk_end::newline, last_error()};
        }
        // The line is read straight into the output block: writing it is
        // only counting it in.
        chunk_buffer chunk{output.block + output.length, 0};
        const chunk_end end = read_chunk(reader, options, chunk);
        if (end == chunk_end::binary_byte || end == chunk_end::too_long) {
            return {end, 0};
        }
        rewrite_line_end(chunk, options);
        output.length += chunk.length;
        if (end != chunk_end::newline) {
            return {end, 0};
        }
    }
}

void translate_file(const run_options& options, const char* name) {
    struct stat status {};
    if (stat(name, &status) != 0) {
        report_failure(options, name, errno);
        return;
    }
    if (!S_ISREG(status.st_mode)) {
        std::fprintf(stderr, "%s: %s is not a regular file\n", options.mode_word, name);
        return;
    }

    const int source = open_source(name);
    if (source < 0) {
        report_failure(options, name, errno);
        return;
    }
    char temp_name[sizeof TEMP_PATTERN];
    std::memcpy(temp_name, TEMP_PATTERN, sizeof TEMP_PATTERN);
    const int temp = create_temporary(options, temp_name);

    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(source);
    text_output output(temp);
    const text_outcome outcome = translate_text(reader, output, options);
    if (outcome.write_error != 0) {
        fail_temporary(options, temp_name, outcome.write_error);
    }
    switch (outcome.end) {
    case chunk_end::binary_byte:
        std::fprintf(stderr, "%s: %s is a binary file line=%" PRId64 " char =%2X\n", options.mode_word, name,
                     reader.line_number, static_cast<unsigned>(reader.refused_byte));
        give_up(source, temp, temp_name);
        return;
    case chunk_end::too_long:
        std::fprintf(stderr, "%s: %s has no linefeeds: try fromcr?\n", options.mode_word, name);
        give_up(source, temp, temp_name);
        return;
    case chunk_end::end_of_input:
        if (reader.read_error != 0) {
            report_failure(options, name, reader.read_error);
            std::exit(EXIT_READ_FAILED);
        }
        break;
    case chunk_end::end_marker:
    case chunk_end::newline:
        break;
    }

    if (options.pad_records && !pad_to_record(output)) {
        fail_temporary(options, temp_name, last_error());
    }
    if (!flush_output(output)) {
        fail_temporary(options, temp_name, last_error());
    }
    // The temporary file was made private; the translation gets the access
    // the file had. Best effort: a file system without modes still works.
    (void)fchmod(temp, status.st_mode & 0777);
    // Some file systems report a failed write only here.
    if (close(temp) != 0) {
        fail_temporary(options, temp_name, last_error());
    }
    close(source);

    if (!move_onto(temp_name, name)) {
        // Across file systems the temporary file may now be the only whole
        // copy of the text, so it stays where the user is told it is.
        std::fprintf(stderr, "%s: %s: could not be replaced; its translation is kept in %s\n", options.mode_word, name,
                     temp_name);
        std::exit(EXIT_TEMPORARY_FAILED);
    }

    const struct timespec times[2] = {status.st_atim, status.st_mtim};
    (void)utimensat(AT_FDCWD, name, times, 0);
}

void report_failure(const run_options& options, const char* name, int error_number) {
    const char* text = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    text = strerrordesc_np(error_number);
#elif defined(__GLIBC__)
    if (error_number >= 0 && error_number < sys_nerr) {
        text = sys_errlist[error_number];
    }
#else
    char buffer[256];
    if (strerror_r(error_number, buffer, sizeof buffer) == 0) {
        text = buffer;
    }
#endif
    if (text == nullptr) {
        text = UNKNOWN_ERROR_TEXT;
    }
    std::fprintf(stderr, "%s: %s: %s\n", options.mode_word, name, text);
}
