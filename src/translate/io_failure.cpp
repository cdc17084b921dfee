/*
 * Turns errno into a stored failure whose number is never 0, and an error number into message text
 * that is never null.
 */
#include "translate/io_failure.h"

#include <cerrno>
#include <cstring>

namespace {

constexpr char UNKNOWN_ERROR_TEXT[] = "Wobblenik: a New Error!";

}  // namespace

io_failure failure_on(io_failure::file on) {
    // A call that failed without saying why still failed.
    return {on, errno != 0 ? errno : EIO};
}

const char* error_text(int error_number) {
    const char* text = nullptr;
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 32))
    text = strerrordesc_np(error_number);
#elif defined(__GLIBC__)
    if (error_number >= 0 && error_number < sys_nerr) {
        text = sys_errlist[error_number];
    }
#else
    // Static because its address is returned; the next call that gets here overwrites the text, so
    // use it first.
    static char buffer[256];
    if (strerror_r(error_number, buffer, sizeof buffer) == 0) {
        text = buffer;
    }
#endif
    return text != nullptr ? text : UNKNOWN_ERROR_TEXT;
}
