#include "replace/move.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "replace/messages.h"

// Declared by <unistd.h> only on some systems and with some feature macros.
extern char** environ;  // NOLINT(readability-redundant-declaration)

namespace {

// The spawn attributes and file actions of one start of mv, freed on every
// path out.
struct spawn_setup {
    posix_spawn_file_actions_t actions{};
    posix_spawnattr_t attributes{};
    bool have_actions = false;
    bool have_attributes = false;

    spawn_setup() = default;
    spawn_setup(const spawn_setup&) = delete;
    spawn_setup& operator=(const spawn_setup&) = delete;
    ~spawn_setup() {
        if (have_actions) {
            posix_spawn_file_actions_destroy(&actions);
        }
        if (have_attributes) {
            posix_spawnattr_destroy(&attributes);
        }
    }

    // 0, or the error number of the step that failed.
    int prepare(int directory, const sigset_t& child_mask) {
        int error = posix_spawn_file_actions_init(&actions);
        have_actions = error == 0;
        if (error == 0) {
            error = posix_spawnattr_init(&attributes);
            have_attributes = error == 0;
        }
        // In the tool's own process group, so that mv may write to the
        // terminal the tool writes to; its standard output is the tool's
        // standard error, where messages go.
        if (error == 0) {
            error = posix_spawn_file_actions_addfchdir_np(&actions, directory);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions, 2, 1);
        }
        if (error == 0) {
            error = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
        }
        if (error == 0) {
            error = posix_spawnattr_setsigmask(&attributes, &child_mask);
        }
        return error;
    }
};

}  // namespace

void prepare_for_moves() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)sigaction(SIGCHLD, &default_action, nullptr);
}

mv_program find_mv() {
    const char* const path = std::getenv("PATH");
    // As the system's own search does without a PATH.
    const std::string entries = path != nullptr ? path : "/bin:/usr/bin";
    std::string here;
    int error = ENOENT;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        std::string directory = entries.substr(start, end - start);
        // An empty entry is the current directory, as "." is.
        if (directory.empty() || directory[0] != '/') {
            if (here.empty()) {
                char buffer[4096];
                here = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
            }
            directory = here.empty() ? std::string() : here + "/" + (directory.empty() ? "." : directory);
        }
        if (!directory.empty()) {
            std::string candidate = directory + "/mv";
            struct stat status {};
            if (faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) == 0) {
                if (fstatat(AT_FDCWD, candidate.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
                    return {std::move(candidate), 0};
                }
                // A directory of that name: exec would refuse it.
                error = EACCES;
            } else if (errno == EACCES) {
                // As exec says of one it may not run; the search goes on.
                error = EACCES;
            }
        }
        if (end == entries.size()) {
            break;
        }
        start = end + 1;
    }
    return {std::string(), error};
}

or_failure<mv_end> move_onto(const mv_program& mv, int directory, const char* from, const char* to,
                             const sigset_t& child_mask) {
    if (mv.path.empty()) {
        return io_failure{io_failure::file::mover, mv.error};
    }
    char name[] = "mv";
    char no_target_directory[] = "-T";
    char end_of_options[] = "--";
    char* const argv[] = {name,   no_target_directory, end_of_options, const_cast<char*>(from), const_cast<char*>(to),
                          nullptr};
    spawn_setup setup;
    pid_t pid = 0;
    int error = setup.prepare(directory, child_mask);
    if (error == 0) {
        error = posix_spawn(&pid, mv.path.c_str(), &setup.actions, &setup.attributes, argv, environ);
    }
    if (error != 0) {
        return io_failure{io_failure::file::mover, error};
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return failure_on(io_failure::file::mover_wait);
        }
    }
    if (WIFSIGNALED(status)) {
        return mv_end{mv_end::how::killed, WTERMSIG(status)};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
        return mv_end{mv_end::how::success, 0};
    }
    return mv_end{mv_end::how::failure, WIFEXITED(status) ? WEXITSTATUS(status) : -1};
}

std::string mv_failure_reason(const or_failure<mv_end>& moved) {
    if (moved.failed()) {
        const io_failure& failure = moved.failure();
        return std::string(failure.on == io_failure::file::mover_wait ? "mv: its end is unknown: " : "mv: ") +
               error_text(failure.error);
    }
    if (moved.value().ended == mv_end::how::killed) {
        return "mv: killed by signal " + std::to_string(moved.value().detail);
    }
    return std::string();
}
