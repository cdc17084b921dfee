#include "translate/io_failure.h"

#include <cerrno>

io_failure failure_on(io_failure::file on) {
    // A call that failed without saying why still failed.
    return {on, errno != 0 ? errno : EIO};
}
