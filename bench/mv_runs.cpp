// The reference for the small-files benchmark: runs "mv -- FROM TO" once for
// each pair given, one after another, started and waited for exactly as
// eolfix starts its own mv (posix_spawnp, standard input from /dev/null, the
// same environment). Timed against "eolfix MODE FILE...", the ratio is what
// eolfix costs per file beyond the move it cannot do without.
//
//   mv_runs FROM TO [FROM TO]...

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

bool run_mv(const char* from, const char* to) {
    char mv[] = "mv";
    char end_of_options[] = "--";
    char* const argv[] = {mv, end_of_options, const_cast<char*>(from), const_cast<char*>(to), nullptr};
    posix_spawn_file_actions_t actions;
    if (posix_spawn_file_actions_init(&actions) != 0) {
        return false;
    }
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
            return false;
        }
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc % 2 == 0) {
        std::fprintf(stderr, "usage: mv_runs FROM TO [FROM TO]...\n");
        return 2;
    }
    // A failed move would make the reference look cheaper than it is, so
    // the first one ends the run with a failure hyperfine reports.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!run_mv(argv[i], argv[i + 1])) {
            std::fprintf(stderr, "mv_runs: mv -- %s %s failed\n", argv[i], argv[i + 1]);
            return 1;
        }
    }
    return 0;
}
