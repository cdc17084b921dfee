#include "replace/file_place.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

file_place::~file_place() {
    if (directory_ >= 0) {
        close(directory_);
    }
}

bool file_place::open(const char* name) {
    const char* slash = std::strrchr(name, '/');
    prefix_ = slash != nullptr ? std::string(name, static_cast<std::size_t>(slash - name) + 1) : std::string();
    leaf_ = slash != nullptr ? std::string(slash + 1) : std::string(name);
    if (leaf_.empty()) {
        leaf_ = ".";
    }
    const char* const path = prefix_.empty() ? "." : prefix_.c_str();
    directory_ = ::open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    readable_ = directory_ >= 0;
#ifdef O_PATH
    // A directory others may search and write but not list (a drop box)
    // still holds files its users may translate.
    if (directory_ < 0 && errno == EACCES) {
        directory_ = ::open(path, O_PATH | O_DIRECTORY | O_CLOEXEC);
    }
#endif
    return directory_ >= 0;
}

std::string file_place::shown_directory() const {
    std::string shown = prefix_;
    while (shown.size() > 1 && shown.back() == '/') {
        shown.pop_back();
    }
    return shown.empty() ? "." : shown;
}
