#include "replace/move.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
// Some C libraries ship this header without the C++ guards of the others.
extern "C" {
#include <sys/pidfd.h>
}

#include <string>
#include <utility>
#include <vector>

#include "translate/io_failure.h"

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

    // 0, or the error number of the step that failed. output: the write end
    // of the pipe mv's standard output and standard error go to, or -1 for
    // the tool's standard error.
    int prepare(int directory, const sigset_t& child_mask, int output) {
        int error = posix_spawn_file_actions_init(&actions);
        have_actions = error == 0;
        if (error == 0) {
            error = posix_spawnattr_init(&attributes);
            have_attributes = error == 0;
        }
        // In the tool's own process group, so that mv may write to the
        // terminal the tool writes to; both its outputs go where messages
        // go, in the order it says them.
        if (error == 0) {
            error = posix_spawn_file_actions_addfchdir_np(&actions, directory);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        }
        if (error == 0) {
            error = posix_spawn_file_actions_adddup2(&actions, output >= 0 ? output : 2, 1);
        }
        if (error == 0 && output >= 0) {
            error = posix_spawn_file_actions_adddup2(&actions, output, 2);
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

namespace {

// The directory a PATH entry names: an absolute one as it is; a relative
// one, and an empty one (the current directory, as "."), from here, the
// directory the tool was started in; none when here is not known.
std::string entry_directory(const std::string& entry, const std::string& here) {
    if (!entry.empty() && entry[0] == '/') {
        return entry;
    }
    if (here.empty()) {
        return std::string();
    }
    std::string directory = here;
    directory += '/';
    directory += entry.empty() ? "." : entry;
    return directory;
}

// Whether candidate is an mv this user may run: a regular file it may
// execute. EACCES in error when it is there but may not be run, as exec
// would say of it.
bool runnable(const std::string& candidate, int& error) {
    if (faccessat(AT_FDCWD, candidate.c_str(), X_OK, AT_EACCESS) != 0) {
        error = errno == EACCES ? EACCES : error;
        return false;
    }
    struct stat status {};
    if (fstatat(AT_FDCWD, candidate.c_str(), &status, 0) == 0 && S_ISREG(status.st_mode)) {
        return true;
    }
    // A directory of that name, say: exec would refuse it.
    error = EACCES;
    return false;
}

}  // namespace

mv_program find_mv() {
    const char* const path = std::getenv("PATH");
    // As the system's own search does without a PATH.
    const std::string entries = path != nullptr ? path : "/bin:/usr/bin";
    std::string here;
    bool here_asked = false;
    int error = ENOENT;
    for (std::size_t start = 0; start <= entries.size();) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        const std::string entry = entries.substr(start, end - start);
        start = end + 1;
        if ((entry.empty() || entry[0] != '/') && !here_asked) {
            char buffer[4096];
            here = getcwd(buffer, sizeof buffer) != nullptr ? buffer : "";
            here_asked = true;
        }
        const std::string directory = entry_directory(entry, here);
        if (!directory.empty() && runnable(directory + "/mv", error)) {
            return {directory + "/mv", 0};
        }
    }
    return {std::string(), error};
}

started_mv::started_mv(started_mv&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      ended_(std::move(other.ended_)),
      output_(std::move(other.output_)),
      words_(std::move(other.words_)) {}

started_mv::~started_mv() {
    if (running()) {
        (void)finish_move(*this);
    }
}

or_failure<mv_output> make_mv_output() {
    // Both ends closed on exec: only the mv it is made for gets the write
    // end, as its outputs, and another mv started meanwhile holds none of
    // it open.
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0) {
        return failure_on(io_failure::file::mover);
    }
    return mv_output{descriptor(ends[0]), descriptor(ends[1])};
}

or_failure<started_mv> start_move(const mv_program& mv, int directory, const char* from, const char* to,
                                  const sigset_t& child_mask, std::optional<mv_output> output) {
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
    int error = setup.prepare(directory, child_mask, output ? output->write_end.get() : -1);
    if (error == 0) {
        error = posix_spawn(&pid, mv.path.c_str(), &setup.actions, &setup.attributes, argv, environ);
    }
    if (error != 0) {
        return io_failure{io_failure::file::mover, error};
    }
    started_mv child;
    child.pid_ = pid;
    if (output) {
        child.output_ = std::move(output->read_end);
    }
    // Without one (an older kernel, no descriptor left), the end of its
    // output tells that it ended.
    child.ended_.reset(pidfd_open(pid, 0));
    return child;
}

// Reads what it has written; with wait, until its output ends. True once
// it has ended (or can no longer be read: what it says next is lost, and
// it is told so by its writes failing).
bool started_mv::read_output(bool wait) {
    char buffer[4096];
    while (output_.open()) {
        const ssize_t got = read(output_.get(), buffer, sizeof buffer);
        if (got > 0) {
            words_.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0 && errno == EAGAIN && !wait) {
            return false;
        }
        if (got < 0 && errno == EAGAIN) {
            pollfd readable{output_.get(), POLLIN, 0};
            if (poll(&readable, 1, -1) >= 0 || errno == EINTR) {
                continue;
            }
        }
        // At its end; or it cannot be read or waited on, and then what it
        // says from here on is lost, and it is told so by its writes
        // failing.
        output_.reset();
    }
    return true;
}

void started_mv::stop() const {
    // Not reaped yet, so the number is still its own.
    if (running()) {
        (void)kill(pid_, SIGKILL);
    }
}

// What a wait watches: each one's end by its descriptor, or without one by
// the end of its output, then events; whose: the child of each (count for
// events). SIZE_MAX when one of them can be watched by neither.
std::size_t started_mv::watch_ends(int events, started_mv* const children[], std::size_t count,
                                   std::vector<pollfd>& watched, std::vector<std::size_t>& whose) {
    watched.clear();
    whose.clear();
    for (std::size_t i = 0; i < count; ++i) {
        const started_mv& child = *children[i];
        const descriptor& end = child.ended_.open() ? child.ended_ : child.output_;
        if (!end.open()) {
            return i;
        }
        watched.push_back({end.get(), POLLIN, 0});
        whose.push_back(i);
    }
    if (events >= 0) {
        watched.push_back({events, POLLIN, 0});
        whose.push_back(count);
    }
    return SIZE_MAX;
}

std::size_t wait_for_an_end(int events, started_mv* const children[], std::size_t count) {
    // What each says is read once it has ended (its few words fit in the
    // pipe), so that each wait is one call.
    std::vector<pollfd> watched;
    std::vector<std::size_t> whose;
    for (;;) {
        const std::size_t unwatched = started_mv::watch_ends(events, children, count, watched, whose);
        if (unwatched != SIZE_MAX) {
            return unwatched;
        }
        if (poll(watched.data(), watched.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 0;
        }
        for (std::size_t k = 0; k < watched.size(); ++k) {
            if (watched[k].revents == 0) {
                continue;
            }
            if (whose[k] == count) {
                return count;
            }
            started_mv& child = *children[whose[k]];
            if (child.ended_.open() || child.read_output(false)) {
                return whose[k];
            }
        }
    }
}

or_failure<mv_end> finish_move(started_mv& child) {
    // It ends after its output does, or has ended: what it said is read
    // whole before it is reaped.
    (void)child.read_output(true);
    const pid_t pid = std::exchange(child.pid_, -1);
    child.ended_.reset();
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
