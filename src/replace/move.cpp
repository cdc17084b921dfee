#include "replace/move.h"

#include <cerrno>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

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

    bool prepare(const sigset_t* child_mask) {
        have_actions = posix_spawn_file_actions_init(&actions) == 0;
        have_attributes = have_actions && posix_spawnattr_init(&attributes) == 0;
        if (!have_attributes) {
            return false;
        }
        short flags = POSIX_SPAWN_SETPGROUP;
        if (child_mask != nullptr) {
            flags |= POSIX_SPAWN_SETSIGMASK;
        }
        return posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0) == 0 &&
               posix_spawnattr_setflags(&attributes, flags) == 0 && posix_spawnattr_setpgroup(&attributes, 0) == 0 &&
               (child_mask == nullptr || posix_spawnattr_setsigmask(&attributes, child_mask) == 0);
    }
};

}  // namespace

void prepare_for_moves() {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    (void)sigaction(SIGCHLD, &default_action, nullptr);
}

mv_ended move_onto(const char* from, const char* to, const sigset_t* child_mask) {
    char mv[] = "mv";
    char end_of_options[] = "--";
    char* const argv[] = {mv, end_of_options, const_cast<char*>(from), const_cast<char*>(to), nullptr};
    spawn_setup setup;
    pid_t pid = 0;
    if (!setup.prepare(child_mask) || posix_spawnp(&pid, mv, &setup.actions, &setup.attributes, argv, environ) != 0) {
        return mv_ended::not_started;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return mv_ended::unknown;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? mv_ended::success : mv_ended::failure;
}
