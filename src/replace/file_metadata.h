#pragma once

#include <string>
#include <sys/stat.h>
#include <vector>

// Where the system lists the extended attributes that copies of a file
// must not get.
inline constexpr char SYSTEM_ATTRIBUTE_RULES[] = "/etc/xattr.conf";

// Which extended attributes go over to a translation, as xattr.conf says:
// a line holds a pattern (fnmatch's, so `*`, `?` and `[...]`) and an
// action, `skip` for attributes that must not be copied (those only the
// kernel may write, a file system's own), `permissions` for those that
// carry access rights, which the ACL step copies instead; `#` starts a
// comment. An attribute that matches the pattern of any such line is not
// copied; a line without one of these two actions is ignored.
class attribute_rules {
public:
    // The rules of the file at path; where it cannot be read (a system
    // without one, most often), the list the attribute library ships as
    // its xattr.conf, so that a system without that file still keeps the
    // same attributes out.
    static attribute_rules read(const char* path);
    static attribute_rules built_in();

    // Whether an attribute of this name is copied along with the others.
    bool copies(const char* name) const;

private:
    explicit attribute_rules(const std::string& text);

    std::vector<std::string> left_out_;  // patterns
};

// Gives the temporary file at to everything the file at from had, as far as
// the system lets this user: owner and group, extended attributes (security
// labels, user attributes; what the system's rules, read once per run, leave
// out aside), the access ACL, exactly (one inherited from the directory is
// removed when the file had none), the mode, and last the access and
// modification times. Each step is best effort and silent: what the system
// or the file system refuses is simply not carried over. The setuid, setgid
// and sticky bits go over only when owner and group did, so that they are
// never handed to another owner. to_status is the temporary file's, as it
// was made.
void copy_metadata(int from, const struct stat& from_status, int to, const struct stat& to_status);
