#pragma once

// Extended attributes and ACLs as the metadata tests give and read them,
// by the calls themselves or by the acl and attr packages' commands.

#include <string>
#include <utility>
#include <vector>

namespace test_support {

inline constexpr char ACCESS_ACL[] = "system.posix_acl_access";

// An attribute's value, or empty with errno set when it has none.
std::string attribute(const std::string& path, const char* name);

// Whether path has the attribute at all (an empty value counts).
bool has_attribute(const std::string& path, const char* name);

using attribute_list = std::vector<std::pair<std::string, std::string>>;

// Gives path these attributes; the error of the first the file system
// refused, or 0.
int set_attributes(const std::string& path, const attribute_list& attributes);

// Runs a command of the acl or attr packages, its output dropped; false
// when it failed.
bool quiet_command(const std::string& command);

// Whether program is on PATH.
bool have_command(const char* program);

std::string shell_quoted(const std::string& path);

}  // namespace test_support
