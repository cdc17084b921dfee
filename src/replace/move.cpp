#include "replace/move.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

// Declared by <unistd.h> only on some systems and with some feature macros.
extern char** environ;  // NOLINT(readability-redundant-declaration)

// mv reads no answers: from a terminal it would stop to ask before replacing
// a read-only file, and on a "no" it exits 0 without moving, which would
// pass for success.
bool move_onto(const char* from, const char* to) {
    char mv[] = "mv";
    char end_of_options[] = "--";
    char* const argv[] = {mv, end_of_options, const_cast<char*>(from), const_cast<char*>(to), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
    // Whoever started us may have left SIGCHLD ignored, and then the kernel
    // reaps mv by itself: the wait would end in ECHILD after a good move.
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    (void)sigaction(SIGCHLD, &default_action, nullptr);

    pid_t pid = 0;
    const bool started = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
                         posix_spawnp(&pid, mv, &actions, nullptr, argv, environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    if (!started) {
        return false;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            // mv ran, but how it ended is lost. It removes what it moves,
            // and only once the move is whole.
            struct stat left {};
            return lstat(from, &left) != 0 && errno == ENOENT;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
