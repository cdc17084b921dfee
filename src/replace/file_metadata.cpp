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

}  // namespace

void copy_metadata(int from, const struct stat& from_status, int to) {
    // Owner first: a change of owner clears the setuid and setgid bits and
    // file capabilities, which come after it.
    // A member of the file's group who may not give the file to its owner
    // may still give it the group, which is what its other members need.
    if (fchown(to, from_status.st_uid, from_status.st_gid) != 0 &&
        fchown(to, static_cast<uid_t>(-1), from_status.st_gid) != 0) {
        // Neither: the translation is this user's, in this user's group.
    }
    struct stat now {};
    const bool same_owner =
        fstat(to, &now) == 0 && now.st_uid == from_status.st_uid && now.st_gid == from_status.st_gid;

    // Everything but the ACLs, which come next, and what the system's
    // xattr.conf says must not be copied (attributes only the kernel may
    // write, and the like).
#if defined(EOLFIX_HAVE_LIBATTR)
    (void)attr_copy_fd("", from, "", to, nullptr, nullptr);
#endif

    // The temporary file was made with no access but its owner's (or what a
    // default ACL of the directory, cut down to that, gave it), so it never
    // grants more than the file did: the file's ACL replaces whatever it got
    // before the mode widens anything.
    const ssize_t size = fgetxattr(from, ACCESS_ACL, nullptr, 0);
    std::vector<char> acl(size > 0 ? static_cast<std::size_t>(size) : 0);
    const ssize_t got = size > 0 ? fgetxattr(from, ACCESS_ACL, acl.data(), acl.size()) : -1;
    if (got >= 0) {
        (void)fsetxattr(to, ACCESS_ACL, acl.data(), static_cast<std::size_t>(got), 0);
    } else if (size >= 0 || errno == ENODATA) {
        // None, or it could not be read: better none than one the file never had.
        (void)fremovexattr(to, ACCESS_ACL);
    }
    (void)fchmod(to, from_status.st_mode & (same_owner ? 07777 : 0777));

    // Set on the descriptor, so that they can only land on this file.
    const struct timespec times[2] = {from_status.st_atim, from_status.st_mtim};
    (void)futimens(to, times);
}
