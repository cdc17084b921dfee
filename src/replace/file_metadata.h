#pragma once

#include <sys/stat.h>

// Gives the temporary file at to everything the file at from had, as far as
// the system lets this user: owner and group, extended attributes (security
// labels, user attributes), the access ACL, exactly (one inherited from the
// directory is removed when the file had none), the mode, and last the
// access and modification times. Each step is best effort and silent: what
// the system or the file system refuses is simply not carried over. The
// setuid, setgid and sticky bits go over only when owner and group did, so
// that they are never handed to another owner.
void copy_metadata(int from, const struct stat& from_status, int to);
