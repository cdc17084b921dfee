#include "replace/file_metadata.h"

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fcntl.h>
#include <fnmatch.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace {

// Where Linux keeps a file's access ACL. Copied as it is: within one file
// system the system's own form is the right one.
constexpr char ACCESS_ACL[] = "system.posix_acl_access";

// The list of the xattr.conf that the attribute library ships, which
// distributions install as it is. (The library itself keeps no list: where
// that file is missing it copies everything, the ACLs and the attributes
// only the kernel may write included.)
constexpr char BUILT_IN_RULES[] = "system.nfs4_acl permissions\n"
                                  "system.nfs4acl permissions\n"
                                  "system.posix_acl_access permissions\n"
                                  "system.posix_acl_default permissions\n"
                                  "trusted.SGI_ACL_DEFAULT skip\n"
                                  "trusted.SGI_ACL_FILE skip\n"
                                  "trusted.SGI_CAP_FILE skip\n"
                                  "trusted.SGI_DMI_* skip\n"
                                  "trusted.SGI_MAC_FILE skip\n"
                                  "xfsroot.* skip\n"
                                  "user.Beagle.* skip\n"
                                  "security.evm skip\n"
                                  "afs.* skip\n";

// Far more than any such list; a file that never ends (a link to a device)
// is cut there.
constexpr std::size_t MOST_RULES_BYTES = std::size_t{64} * 1024;

// A list or a value that another program makes longer between the query of
// its size and the read is asked for again, this many times in all; then
// it is given up.
constexpr int ATTEMPTS = 4;

// Enough for the names of most files' attributes and for most values (a
// security label, a MIME type) in one call each.
constexpr std::size_t FIRST_LIST_SIZE = 1024;
constexpr std::size_t FIRST_VALUE_SIZE = 512;

constexpr char BLANKS[] = " \t\r";

// The whole text of the file at path, or false.
bool read_text(const char* path, std::string& text) {
    const int fd = open(path, O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    char buffer[4096];
    bool whole = true;
    while (text.size() < MOST_RULES_BYTES) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            whole = got == 0;
            break;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
    close(fd);
    return whole;
}

// Fills buffer with what query gives for it, asking for the size again when
// buffer was too small; false when it cannot be had. A buffer of at least
// one byte is always passed: a size of 0 would ask only for the size.
template <typename query_type>
bool fill(std::vector<char>& buffer, std::size_t& length, query_type query) {
    for (int attempt = 0; attempt < ATTEMPTS; ++attempt) {
        const ssize_t got = query(buffer.data(), buffer.size());
        if (got >= 0) {
            length = static_cast<std::size_t>(got);
            return true;
        }
        const ssize_t size = errno == ERANGE ? query(nullptr, 0) : -1;
        if (size < 0) {
            return false;
        }
        buffer.resize(size > 0 ? static_cast<std::size_t>(size) : 1);
    }
    return false;
}

// The names of fd's extended attributes, each ended by a NUL; false, and
// none, when they cannot be listed.
bool list_attributes(int fd, std::vector<char>& names) {
    names.resize(FIRST_LIST_SIZE);
    std::size_t length = 0;
    if (!fill(names, length, [fd](char* list, std::size_t size) { return flistxattr(fd, list, size); })) {
        names.clear();
        return false;
    }
    names.resize(length);
    if (!names.empty() && names.back() != '\0') {
        names.push_back('\0');
    }
    return true;
}

// Whether names, as list_attributes gives them, holds name.
bool lists(const std::vector<char>& names, const char* name) {
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        if (std::strcmp(&names[at], name) == 0) {
            return true;
        }
    }
    return false;
}

// Gives to the attribute name as from has it; false when it could not be
// read whole or set. value is a buffer kept from one attribute to the next.
bool copy_attribute(int from, const char* name, int to, std::vector<char>& value) {
    if (value.empty()) {
        value.resize(FIRST_VALUE_SIZE);
    }
    std::size_t length = 0;
    return fill(value, length,
                [from, name](char* data, std::size_t size) { return fgetxattr(from, name, data, size); }) &&
           fsetxattr(to, name, value.data(), length, 0) == 0;
}

// The rules of the system, read at the first attribute that needs them and
// kept for the rest of the run.
const attribute_rules& system_rules() {
    static const attribute_rules rules = attribute_rules::read(SYSTEM_ATTRIBUTE_RULES);
    return rules;
}

}  // namespace

attribute_rules::attribute_rules(const std::string& text) {
    std::size_t line_start = 0;
    while (line_start < text.size()) {
        std::size_t line_end = text.find('\n', line_start);
        if (line_end == std::string::npos) {
            line_end = text.size();
        }
        std::string line = text.substr(line_start, line_end - line_start);
        line_start = line_end + 1;
        line.erase(std::min(line.find('#'), line.size()));
        const std::size_t pattern_start = line.find_first_not_of(BLANKS);
        if (pattern_start == std::string::npos) {
            continue;
        }
        const std::size_t pattern_end = std::min(line.find_first_of(BLANKS, pattern_start), line.size());
        const std::size_t action_start = std::min(line.find_first_not_of(BLANKS, pattern_end), line.size());
        const std::size_t action_end = std::min(line.find_first_of(BLANKS, action_start), line.size());
        const std::string action = line.substr(action_start, action_end - action_start);
        if (action == "skip" || action == "permissions") {
            left_out_.push_back(line.substr(pattern_start, pattern_end - pattern_start));
        }
    }
}

attribute_rules attribute_rules::read(const char* path) {
    std::string text;
    return read_text(path, text) ? attribute_rules(text) : built_in();
}

attribute_rules attribute_rules::built_in() { return attribute_rules(BUILT_IN_RULES); }

bool attribute_rules::copies(const char* name) const {
    return std::none_of(left_out_.begin(), left_out_.end(),
                        [name](const std::string& pattern) { return fnmatch(pattern.c_str(), name, 0) == 0; });
}

void copy_metadata(int from, const struct stat& from_status, int to, const struct stat& to_status) {
    // Owner first: a change of owner clears the setuid and setgid bits and
    // file capabilities, which come after it. One the temporary file has
    // already (the user's own files) needs no call.
    // A member of the file's group who may not give the file to its owner
    // may still give it the group, which is what its other members need.
    const bool same_owner = (to_status.st_uid == from_status.st_uid && to_status.st_gid == from_status.st_gid) ||
                            fchown(to, from_status.st_uid, from_status.st_gid) == 0;
    if (!same_owner && to_status.st_gid != from_status.st_gid &&
        fchown(to, static_cast<uid_t>(-1), from_status.st_gid) != 0) {
        // Neither: the translation is this user's, in this user's group.
    }

    // Everything but the access ACL, which comes next, and what the
    // system's rules leave out (attributes only the kernel may write, and
    // the like). A file whose attributes cannot be listed is taken as having
    // none, and so no ACL either.
    std::vector<char> names;
    (void)list_attributes(from, names);
    std::vector<char> value;
    bool has_acl = false;
    for (std::size_t at = 0; at < names.size(); at += std::strlen(&names[at]) + 1) {
        const char* name = &names[at];
        if (std::strcmp(name, ACCESS_ACL) == 0) {
            has_acl = true;
        } else if (system_rules().copies(name)) {
            (void)copy_attribute(from, name, to, value);
        }
    }

    // The temporary file was made with no access but its owner's (or what a
    // default ACL of the directory, cut down to that, gave it), so it never
    // grants more than the file did: the file's ACL replaces whatever it got
    // before the mode widens anything. Without one (or when it could not be
    // read or set), better none than one the file never had; one it got
    // shows in its own list, and where that list cannot be had, it is
    // removed in case.
    if (!(has_acl && copy_attribute(from, ACCESS_ACL, to, value))) {
        std::vector<char> temporary_names;
        if (!list_attributes(to, temporary_names) || lists(temporary_names, ACCESS_ACL)) {
            (void)fremovexattr(to, ACCESS_ACL);
        }
    }
    (void)fchmod(to, from_status.st_mode & (same_owner ? 07777 : 0777));

    // Set on the descriptor, so that they can only land on this file.
    const struct timespec times[2] = {from_status.st_atim, from_status.st_mtim};
    (void)futimens(to, times);
}
