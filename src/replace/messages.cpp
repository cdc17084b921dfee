/*
 * Builds the lines a user sees: reports on standard error and, for a check, the differing names on
 * standard output. A reporter method words the end of its message and hands it to report, which
 * puts the mode word and the escaped name in front. Error numbers become text in error_text, and
 * file names pass through shown_name on both streams. quiet_ silences the refusals for links,
 * non-regular files, binary bytes and overlong text; the other reports are printed regardless.
 */
#include "replace/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr char UNKNOWN_ERROR_TEXT[] = "Wobblenik: a New Error!";

}  // namespace

const char* error_text(int error_number) {
    const char* text = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    text = strerrordesc_np(error_number);
#elif defined(__GLIBC__)
    // A number within the table can still have a null entry, which the fallback at the end covers.
    if (error_number >= 0 && error_number < sys_nerr) {
        text = sys_errlist[error_number];
    }
#else
    // Static so that the pointer outlives the call; the next call overwrites it, so a caller
    // copies the text to keep it.
    static char buffer[256];
    if (strerror_r(error_number, buffer, sizeof buffer) == 0) {
        text = buffer;
    }
#endif
    return text != nullptr ? text : UNKNOWN_ERROR_TEXT;
}

// Control bytes are escaped so that a name can neither split the line nor drive the terminal.
// Bytes from 0x80 up pass unchanged, which keeps UTF-8 names readable.
std::string shown_name(const char* name) {
    std::string shown;
    for (const char* at = name; *at != '\0'; ++at) {
        // Where char is signed, a byte above 0x7F would be negative and be taken for a control
        // byte.
        const auto c = static_cast<unsigned char>(*at);
        if (c >= 0x20 && c != 0x7F) {
            shown += static_cast<char>(c);
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == 0x1B) {
            shown += "\\e";
        } else {
            // Three octal digits, highest first: 0x7F gives 1, 7, 7, shown as \177.
            const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                                  static_cast<char>('0' + (c & 7)), '\0'};
            shown += octal;
        }
    }
    return shown;
}

void reporter::report(const char* name, const std::string& rest) const {
    // One write for the line (standard error is unbuffered): messages of
    // runs side by side do not mix within a line.
    std::fprintf(stderr, "%s: %s%s\n", mode_word_, shown_name(name).c_str(), rest.c_str());
}

void reporter::failure(const char* name, int error_number) const {
    report(name, std::string(": ") + error_text(error_number));
}

void reporter::not_regular(const char* name) const {
    if (!quiet_) {
        report(name, " is not a regular file");
    }
}

void reporter::symbolic_link(const char* name) const {
    if (!quiet_) {
        report(name, " is a symbolic link; left as it is");
    }
}

void reporter::open_for_writing(const char* name) const {
    report(name, " is open for writing by another program; left as it is");
}

void reporter::binary(const char* name, std::int64_t line, unsigned byte) const {
    if (quiet_) {
        return;
    }
    // Room for the longest case: 50 characters of fixed text and signed line number, 8 hex digits
    // and the terminator.
    char rest[64];
    std::snprintf(rest, sizeof rest, " is a binary file line=%" PRId64 " char =%2X", line, byte);
    report(name, rest);
}

void reporter::too_long(const char* name) const {
    if (!quiet_) {
        report(name, " has no linefeeds: try fromcr?");
    }
}

void reporter::changed(const char* name) const {
    report(name, " changed while it was being translated; left as it is");
}

void reporter::not_replaced(const char* name, const char* temp_name, const std::string& reason) const {
    // Across file systems the temporary file may be the only whole copy of
    // the text, so the user is told where it is.
    const std::string why = reason.empty() ? std::string() : " (" + reason + ")";
    // report escapes only the name it is given, so the temporary name is escaped here.
    report(name, ": could not be replaced" + why + "; its translation is kept in " + shown_name(temp_name));
}

void reporter::temporary_lost(const char* name, const char* temp_name) const {
    report(name, ": could not be replaced; " + shown_name(temp_name) + " is no longer its temporary file");
}

void reporter::untrusted_link(const char* name) const {
    report(name, ": a link in its path leads out of its owner's files; left as it is");
}

void reporter::written_during_move(const char* name) const {
    report(name, " was opened for writing as it was replaced; that program's writes go to the old file");
}

void reporter::standard_output_failed(int error_number) const {
    std::fprintf(stderr, "%s: standard output: %s\n", mode_word_, error_text(error_number));
}

// Flushing makes a failed write show at this name; the caller reads errno straight after a false.
bool list_as_differing(const char* name) {
    // A line at a time, so that a listing cut short by a signal still ends
    // with whole names.
    return std::printf("%s\n", shown_name(name).c_str()) >= 0 && std::fflush(stdout) == 0;
}
