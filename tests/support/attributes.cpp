/*
 * Reads and sets extended attributes through the l forms of the calls, which act on a symbolic
 * link itself and not on its target, and runs helper commands through the shell, judged by their
 * exit status alone.
 */
#include "support/attributes.h"

#include <linux/limits.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstdlib>

namespace test_support {

std::string attribute(const std::string& path, const char* name) {
    // The kernel's limit for one value, so one call is enough.
    std::vector<char> value(XATTR_SIZE_MAX);
    const ssize_t n = lgetxattr(path.c_str(), name, value.data(), value.size());
    return n < 0 ? std::string() : std::string(value.data(), static_cast<std::size_t>(n));
}

bool has_attribute(const std::string& path, const char* name) { return lgetxattr(path.c_str(), name, nullptr, 0) >= 0; }

int set_attributes(const std::string& path, const attribute_list& attributes) {
    for (const auto& [name, value] : attributes) {
        // The attributes set before a refusal stay on the file.
        if (lsetxattr(path.c_str(), name.c_str(), value.data(), value.size(), 0) != 0) {
            return errno;
        }
    }
    return 0;
}

bool quiet_command(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool have_command(const char* program) { return quiet_command(std::string("command -v ") + program); }

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

}  // namespace test_support
