#pragma once

#include <sys/stat.h>

// Opening the file to translate, and telling whether it is still what it was
// when it was first looked at.

// The same file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Opens name for reading, without moving its access time where the system
// allows it. A FIFO or device put in place of the name after status was
// taken is never waited on, and is refused: the result is -2 when what was
// opened is not the regular file status describes; -1, with errno set,
// when the open failed.
int open_source(const char* name, const struct stat& status);

// Whether the open file fd has the size, modification time and change time
// status recorded: a file that another program wrote to meanwhile has not.
bool unchanged_since(int fd, const struct stat& status);
