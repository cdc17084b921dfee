#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

#include "replace/descriptor.h"
#include "replace/file_outcome.h"
#include "replace/file_place.h"
#include "translate/io_failure.h"

// Looking at a file by its name, opening it, and telling whether it is
// still what it was when it was looked at.

// The same file: the same device and inode.
inline bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// What a look at a name found.
enum class found {
    opened,           // a regular file, open for reading
    symbolic_link,    // a link, not followed
    not_regular,      // a directory, FIFO, device...
    changed,          // another file stood under the name by the time it was opened
    untrusted_link,   // a link above the file leads out of its owner's files
    link_on_the_way,  // look_without_directory: a link stands in the name; look_at follows it
};

// What the system tells of an open file's attributes (immutable,
// append-only, a mount point), where it tells: mask says which it knows.
struct file_attributes {
    std::uint64_t mask = 0;
    std::uint64_t set = 0;
};

// Looks at name as a run does: opens the directory that holds it (place),
// takes the name's status without following a link (status), and opens a
// regular file for reading (source), without following a link, without
// waiting on a FIFO swapped in, and without moving its access time where
// the system lets this user ask for that. A failure is on the source.
or_failure<found> look_at(const char* name, file_place& place, struct stat& status, descriptor& source);

// The same for a look that leads to no change (--check): the file opened by
// its whole name in one call that refuses any link on the way, with no
// handle on its directory, which nothing is done in. link_on_the_way when a
// link stands in the name (or the system cannot refuse one): look_at then
// looks the careful way.
or_failure<found> look_without_directory(const char* name, struct stat& status, descriptor& source,
                                         file_attributes& attributes);

// A look for reading only (--check, --info): without a directory handle
// where no link stands in the name, else the careful way (place then holds
// the directory). The file opened is told from what was looked at, and its
// attributes read, in one call.
or_failure<found> look_to_read(const char* name, file_place& place, struct stat& status, descriptor& source,
                               file_attributes& attributes);

// What a look that found no regular file to read comes to, said of name:
// refused for what it is, or not judged when it changed meanwhile. Nothing
// when it opened one.
std::optional<verdict> ending_of_look(const char* name, found seen);

// Whether leaf in directory still names, without following a link, the file
// st describes (the same file, of the same type), as the file system holds
// it now, not as a cache of the system's holds it (NFS, FUSE), where the
// system can ask for that. A failure is on the directory.
or_failure<bool> still_names(int directory, const char* leaf, const struct stat& st);
// The same, and the file holds size bytes.
or_failure<bool> still_names(int directory, const char* leaf, const struct stat& st, off_t size);

// Whether the open file fd still has the size, modification time and change
// time status recorded, as the file system holds them now: a file that
// another program wrote to meanwhile has not. A failure is on the source.
or_failure<bool> unchanged_since(int fd, const struct stat& status);

// Why no rename can put another file under name, which names the open
// regular file fd (status): "immutable", "append-only", "a mount point",
// "another user's file in a sticky directory"; nullptr when nothing is
// known to stand in the way (a status that cannot be taken among them: the
// move will tell). place: the name's directory, where it was opened; else
// the directory is looked up by the name's directory part.
const char* why_irreplaceable(const char* name, const file_place& place, int fd, const struct stat& status);
// The same, of the attributes the look read.
const char* why_irreplaceable(const char* name, const file_place& place, const file_attributes& attributes,
                              const struct stat& status);
