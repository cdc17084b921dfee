#include "jobs/walk.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iterator>
#include <utility>
#include <vector>

#include "replace/batch_size.h"
#include "replace/descriptor.h"

namespace {

constexpr const char* VERSION_CONTROL[] = {".git", ".hg", ".svn", ".bzr", "_darcs", "CVS"};

bool is_version_control(const char* name) {
    return std::any_of(std::begin(VERSION_CONTROL), std::end(VERSION_CONTROL),
                       [name](const char* word) { return std::strcmp(name, word) == 0; });
}

constexpr int DIRECTORY_FLAGS = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// The entries of the directory, in byte order of their names; false, with
// errno set, when they could not all be read. Read straight from the
// system: all of them are wanted at once, to be sorted.
bool read_entries(int directory, std::vector<directory_entry>& entries) {
    alignas(dirent64) unsigned char block[32 * 1024];
    for (;;) {
        const ssize_t got = getdents64(directory, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            const auto* const found = reinterpret_cast<const dirent64*>(block + at);
            if (std::strcmp(found->d_name, ".") != 0 && std::strcmp(found->d_name, "..") != 0) {
                entries.push_back({found->d_name, found->d_type});
            }
            at += found->d_reclen;
        }
    }
    std::sort(entries.begin(), entries.end(),
              [](const directory_entry& a, const directory_entry& b) { return a.name < b.name; });
    return true;
}

// What the entry is, where the directory did not say; a file gone meanwhile
// is handed on as a file, to be told of as one missing.
unsigned char type_of(int directory, const directory_entry& found) {
    if (found.type != DT_UNKNOWN) {
        return found.type;
    }
    struct stat status {};
    if (fstatat(directory, found.name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
        return DT_REG;
    }
    return S_ISREG(status.st_mode) ? DT_REG : S_ISDIR(status.st_mode) ? DT_DIR : DT_UNKNOWN;
}

// No longer a directory, or never one: a link put in its place leads nowhere.
bool no_directory(int error) { return error == ENOTDIR || error == ELOOP; }

}  // namespace

bool tree_walk::each_file(const char* name) {
    if (!recursive_) {
        return files_.take(name);
    }
    // A name that ends with a slash follows a link to a directory, as the
    // user asked by writing it.
    descriptor directory(open(name, DIRECTORY_FLAGS));
    if (!directory.open()) {
        const int error = errno;
        struct stat status {};
        if (!no_directory(error) && fstatat(AT_FDCWD, name, &status, AT_SYMLINK_NOFOLLOW) == 0 &&
            S_ISDIR(status.st_mode)) {
            return files_.cannot_open(name, error);
        }
        // Any other file, or none: as if -r had not been given.
        return files_.take(name);
    }
    return walk(directory.get(), name);
}

// path: the directory's name as shown.
bool tree_walk::walk(int directory, const std::string& path) {
    std::vector<directory_entry> entries;
    if (!read_entries(directory, entries)) {
        return files_.cannot_open(path.c_str(), errno);
    }
    const std::string prefix = path.back() == '/' ? path : path + '/';
    return std::all_of(entries.begin(), entries.end(),
                       [&](const directory_entry& found) { return walk_entry(directory, prefix, found); });
}

// One entry of the directory, prefix its name as shown: false when the run
// ends there.
bool tree_walk::walk_entry(int directory, const std::string& prefix, const directory_entry& found) {
    const unsigned char type = type_of(directory, found);
    if (type == DT_REG) {
        return files_.take(kept(prefix + found.name));
    }
    if (type != DT_DIR || is_version_control(found.name.c_str())) {
        return true;
    }
    const descriptor below(openat(directory, found.name.c_str(), DIRECTORY_FLAGS));
    if (!below.open()) {
        return no_directory(errno) || files_.cannot_open((prefix + found.name).c_str(), errno);
    }
    return walk(below.get(), prefix + found.name);
}

const char* tree_walk::kept(std::string name) {
    // A file waits for its move, its name with it, among at most
    // MOST_IN_HAND files.
    if (names_.size() > MOST_IN_HAND) {
        names_.pop_front();
    }
    names_.push_back(std::move(name));
    return names_.back().c_str();
}
