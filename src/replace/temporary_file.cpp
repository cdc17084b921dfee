#include "replace/temporary_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "replace/interrupts.h"

std::string temporary_pattern(const char* target) {
    const char* slash = std::strrchr(target, '/');
    std::string pattern = slash != nullptr ? std::string(target, static_cast<std::size_t>(slash - target) + 1) : "";
    return pattern + "XXXXXX";
}

temporary_file::~temporary_file() {
    if (registered_) {
        remove();
    }
    if (fd_ >= 0) {
        close(fd_);
    }
}

int temporary_file::create(const char* target) {
    name_ = temporary_pattern(target);
    // Made and registered with the signals held: an interrupt in between
    // would leave a file nobody knows of.
    const interrupts_held held;
    fd_ = mkostemp(name_.data(), O_CLOEXEC);
    if (fd_ < 0) {
        const int error = errno;
        // What mkostemp left is a name that was tried and does not exist;
        // the pattern tells the user more.
        name_ = temporary_pattern(target);
        return error;
    }
    register_temporary(name_.c_str());
    registered_ = true;
    return 0;
}

int temporary_file::finish_writing() {
    const int held = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (held < 0) {
        return errno;
    }
    const int closed = close(fd_);
    const int error = errno;
    fd_ = held;
    return closed == 0 ? 0 : (error != 0 ? error : EIO);
}

void temporary_file::remove() {
    if (!registered_) {
        return;
    }
    const interrupts_held held;
    unlink(name_.c_str());
    forget();
}

void temporary_file::forget() {
    if (registered_) {
        register_temporary(nullptr);
        registered_ = false;
    }
}
