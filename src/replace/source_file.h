#pragma once

#include <sys/stat.h>

#include <cerrno>

#include "replace/file_place.h"

// Opening the file to translate, and telling whether it is still what it was
// when it was first looked at.

// The same file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a name holds now, against what it held.
enum class name_holds {
    it,              // the same file, of the same type
    something_else,  // another file, or none: it was replaced or removed
    unknown,         // its status could not be taken (an I/O error): errno says why
};

// What leaf in directory names now, without following a link, against the
// file st describes. The status is the file system's own, not one cached
// by the system (NFS, FUSE), where the system can ask for that.
name_holds what_names(int directory, const char* leaf, const struct stat& st);

enum class source_opened {
    opened,         // fd is the regular file status describes
    failed,         // the open or its status failed; errno says why
    symbolic_link,  // a link stands under the name now
    not_regular,    // a FIFO, device or directory stands under it now
    other_file,     // another regular file stands under it now
};

// Opens the place's leaf for reading, without following a link and without
// moving its access time where the system allows it. A FIFO or device put
// in place of the name after status was taken is never waited on.
source_opened open_source(const file_place& place, const struct stat& status, int& fd);

// Whether the open file fd has the size, modification time and change time
// status recorded, as the file system holds them now: a file that another
// program wrote to meanwhile has not. unknown, with errno set, when its
// status could not be taken.
name_holds unchanged_since(int fd, const struct stat& status);

// Whether a failure is the run's rather than the file's: no descriptor or
// memory left for anything.
inline bool is_shortage(int error) { return error == EMFILE || error == ENFILE || error == ENOMEM; }
