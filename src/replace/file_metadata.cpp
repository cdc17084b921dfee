#include "replace/file_metadata.h"

#include <cerrno>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#if defined(EOLFIX_HAVE_LIBATTR)
#include <attr/libattr.h>
#endif

namespace {

// Where Linux keeps a file's access ACL. Copied as it is: within one file
// system the system's own form is the right one.
constexpr char ACCESS_ACL[] = "system.posix_acl_access";

// The temporary file was made with no access but its owner's (or what a
// default ACL of the directory, cut down to that, gave it), so it never
// grants more than the file did: the file's ACL replaces whatever it got
// before the mode widens anything.
void copy_access_acl(int from, int to) {
    const ssize_t size = fgetxattr(from, ACCESS_ACL, nullptr, 0);
    if (size < 0) {
        if (errno == ENODATA) {
            (void)fremovexattr(to, ACCESS_ACL);
        }
        return;
    }
    std::vector<char> value(static_cast<std::size_t>(size));
    const ssize_t got = fgetxattr(from, ACCESS_ACL, value.data(), value.size());
    if (got >= 0) {
        (void)fsetxattr(to, ACCESS_ACL, value.data(), static_cast<std::size_t>(got), 0);
    } else {
        // The ACL could not be read: better none than one the file never had.
        (void)fremovexattr(to, ACCESS_ACL);
    }
}

// Everything but the ACLs, which copy_access_acl sees to, and what the
// system's xattr.conf says must not be copied (attributes only the kernel
// may write, and the like).
void copy_extended_attributes(int from, int to) {
#if defined(EOLFIX_HAVE_LIBATTR)
    (void)attr_copy_fd("", from, "", to, nullptr, nullptr);
#else
    (void)from;
    (void)to;
#endif
}

}  // namespace

void copy_metadata(int from, const struct stat& from_status, int to) {
    // Owner first: a change of owner clears the setuid and setgid bits and
    // file capabilities, which come after it.
    (void)fchown(to, from_status.st_uid, from_status.st_gid);
    struct stat now {};
    const bool same_owner = fstat(to, &now) == 0 && now.st_uid == from_status.st_uid && now.st_gid == from_status.st_gid;

    copy_extended_attributes(from, to);
    copy_access_acl(from, to);
    (void)fchmod(to, from_status.st_mode & (same_owner ? 07777 : 0777));

    // Set on the descriptor, so that they can only land on this file.
    const struct timespec times[2] = {from_status.st_atim, from_status.st_mtim};
    (void)futimens(to, times);
}
