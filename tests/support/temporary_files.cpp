/*
 * Watches a running tool from outside by polling. It looks for a named file in the directory
 * first, then for an unnamed one among the process's descriptors, until one holds bytes or the
 * process has ended.
 */
#include "support/temporary_files.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>

#include "support/fault_files.h"

namespace test_support {

std::vector<std::string> temporary_names(const std::string& dir) {
    std::vector<std::string> found;
    for (const std::string& name : list_dir(dir)) {
        if (is_temp_name(name)) {
            found.push_back(name);
        }
    }
    return found;
}

std::optional<temporary_seen> temporary_with_bytes(pid_t pid, const std::string& dir) {
    for (const std::string& name : temporary_names(dir)) {
        struct stat st {};
        // The file may be gone since the listing; a failed stat just moves on to the next name.
        if (stat((dir + "/" + name).c_str(), &st) == 0 && st.st_size > 0) {
            return temporary_seen{true, name, st.st_size};
        }
    }
    // /proc shows resolved paths, so a directory reached through a link must be resolved too, or
    // the prefix would not match.
    const std::string unnamed = canonical(dir) + "/#";
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(fds.c_str());
    if (d == nullptr) {
        return std::nullopt;
    }
    std::optional<temporary_seen> seen;
    while (const dirent* e = readdir(d)) {
        char target[PATH_MAX] = {};
        const std::string fd = fds + "/" + e->d_name;
        if (readlink(fd.c_str(), target, sizeof target - 1) <= 0 || std::string(target).rfind(unnamed, 0) != 0) {
            continue;
        }
        struct stat st {};
        // stat through the descriptor's link reaches the open file even though it has no name.
        if (stat(fd.c_str(), &st) == 0 && st.st_size > 0) {
            seen = temporary_seen{false, std::string(), st.st_size};
            break;
        }
    }
    closedir(d);
    return seen;
}

std::optional<temporary_seen> wait_for_temporary_bytes(const started_tool& started, const std::string& dir) {
    for (;;) {
        if (auto seen = temporary_with_bytes(started.pid, dir)) {
            return seen;
        }
        siginfo_t info{};
        // WNOWAIT leaves an ended child to be reaped by wait_tool; with WNOHANG, si_pid stays 0
        // while it still runs.
        if (waitid(P_PID, static_cast<id_t>(started.pid), &info, WEXITED | WNOHANG | WNOWAIT) != 0 ||
            info.si_pid != 0) {
            return std::nullopt;
        }
        usleep(200);
    }
}

}  // namespace test_support
