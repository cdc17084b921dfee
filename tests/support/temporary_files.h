#pragma once

// The temporary files of a running tool, as a test watching it sees them:
// one under a six-character name beside the file, or one with no name yet,
// which only the tool's open descriptor reaches.

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "support/tool_run.h"

namespace test_support {

// The six-character names in dir.
std::vector<std::string> temporary_names(const std::string& dir);

struct temporary_seen {
    bool named = false;
    std::string name;  // the six characters, when named
    off_t size = 0;
};

// A temporary file that the tool running as pid writes in dir, with bytes
// in it: named there, or unnamed and open in the tool (/proc shows it as
// DIR/#INODE (deleted)).
std::optional<temporary_seen> temporary_with_bytes(pid_t pid, const std::string& dir);

// Waits until the started tool has such a file, or has ended (then empty).
std::optional<temporary_seen> wait_for_temporary_bytes(const started_tool& started, const std::string& dir);

}  // namespace test_support
