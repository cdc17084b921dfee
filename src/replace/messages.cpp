#include "replace/messages.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace {

constexpr char UNKNOWN_ERROR_TEXT[] = "Wobblenik: a New Error!";

}  // namespace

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

void report_not_regular(const run_options& options, const char* name) {
    std::fprintf(stderr, "%s: %s is not a regular file\n", options.mode_word, name);
}

void report_binary(const run_options& options, const char* name, std::int64_t line, unsigned byte) {
    std::fprintf(stderr, "%s: %s is a binary file line=%" PRId64 " char =%2X\n", options.mode_word, name, line, byte);
}

void report_too_long(const run_options& options, const char* name) {
    std::fprintf(stderr, "%s: %s has no linefeeds: try fromcr?\n", options.mode_word, name);
}

void report_changed(const run_options& options, const char* name) {
    std::fprintf(stderr, "%s: %s changed while it was being translated; left as it is\n", options.mode_word, name);
}

void report_not_replaced(const run_options& options, const char* name, const char* temp_name) {
    // Across file systems the temporary file may be the only whole copy of
    // the text, so the user is told where it is.
    std::fprintf(stderr, "%s: %s: could not be replaced; its translation is kept in %s\n", options.mode_word, name,
                 temp_name);
}

void report_temporary_lost(const run_options& options, const char* name, const char* temp_name) {
    std::fprintf(stderr, "%s: %s: could not be replaced; %s is no longer its temporary file\n", options.mode_word, name,
                 temp_name);
}
