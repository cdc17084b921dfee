/*
 * Starts the tool in a child process under the conditions a test asks for, collects its output and
 * exit, and prepares and reads the files around it. start_tool builds arguments, environment and
 * descriptors before it forks; the child then applies limits, signals and user in a fixed order
 * and executes the tool, or reports the failed step through a pipe. It hands back a started_tool,
 * which must go to wait_tool to be read, reaped and closed; run_tool does both in turn. Errors in
 * the harness itself are thrown as exceptions, while whatever the tool does, even dying by a
 * signal, comes back in a tool_result.
 */
#include "support/tool_run.h"

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <grp.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

// The test process's own environment, which start_tool copies entry by entry into the child's,
// except for what the run replaces.
extern char** environ;

namespace test_support {

namespace {

// The message is made from errno as it stands, so call this straight after the call that failed,
// before any clean-up that could change it.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

// remove takes both files and empty directories. A failure returns non-zero, which makes nftw stop
// the walk there.
int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Tests may leave a directory without write or search permission. Only
// directories are touched: chmod on a link would reach its target.
int open_up_directory(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) {
        chmod(path, 0700);
    }
    // Zero keeps the walk going, even past a directory whose mode could not be changed.
    return 0;
}

// An empty TMPDIR counts as unset. Scratch directories, the unprivileged copy and the check of
// what uid 65534 can reach all start from this path, so the check asks about the place that is
// really used.
std::string scratch_base() {
    const char* base = std::getenv("TMPDIR");
    return base != nullptr && *base != '\0' ? base : "/tmp";
}

// A copy of the binary where uid 65534 can run it: the build tree may lie
// under a private directory (a 0700 home). Made on first use, removed when
// the test program ends. The fault library has a copy of its own, which
// every user can reach (see preload.cpp).
class unprivileged_copies {
public:
    static const unprivileged_copies& get() {
        static const unprivileged_copies copies;
        return copies;
    }
    ~unprivileged_copies() {
        // The binary goes first, because rmdir removes only an empty directory.
        unlink(binary.c_str());
        rmdir(dir.c_str());
    }
    // A second object would remove the same file and directory again when it ended, so there can
    // be no copies.
    unprivileged_copies(const unprivileged_copies&) = delete;
    unprivileged_copies& operator=(const unprivileged_copies&) = delete;

    std::string dir;
    std::string binary;

private:
    unprivileged_copies() {
        std::string pattern = scratch_base() + "/eolfix-test-bin-XXXXXX";
        // mkdtemp fills in the X's in place and makes the directory with mode 0700; without the
        // chmod uid 65534 could not enter it.
        if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
            fail("mkdtemp " + pattern);
        }
        dir = pattern;
        binary = dir + "/eolfix";
        copy_executable(EOLFIX_BINARY, binary);
    }
};

// Reads a pipe until every write end is closed. An error other than an interruption is taken as
// the end too, and what was read so far is returned.
std::string read_to_end(int fd) {
    std::string data;
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

// Reads the whole file from its start, wherever the offset is. The tool writes its captured output
// through the same open file as the test holds, so the shared offset is left at the end of that
// output. The descriptor must be seekable: on a pipe lseek fails and this throws.
std::string read_fd(int fd) {
    std::string data;
    char buffer[65536];
    if (lseek(fd, 0, SEEK_SET) < 0) {
        fail("lseek");
    }
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0) {
            fail("read");
        }
        if (n == 0) {
            return data;
        }
        data.append(buffer, static_cast<std::size_t>(n));
    }
}

}  // namespace

scratch_dir::scratch_dir() {
    std::string pattern = scratch_base() + "/eolfix-test-XXXXXX";
    // mkdtemp writes the final name over the X's, so it gets a writable, null-terminated copy.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (mkdtemp(buffer.data()) == nullptr) {
        fail("mkdtemp");
    }
    path_ = buffer.data();
}

scratch_dir::~scratch_dir() {
    // Pre-order, so that each directory is opened up before nftw enters it.
    nftw(path_.c_str(), open_up_directory, 16, FTW_PHYS);
    // Depth first, so that each directory is empty when remove reaches it. FTW_PHYS keeps the walk
    // from following links: a link is removed and its target is left alone.
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

// Replaces the content of an existing file in place, which keeps its inode and mode; 0644, less
// the umask, applies only to a file made here.
void write_file(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        fail("open " + path);
    }
    // write may take fewer bytes than it was given, so the loop goes on from where the last one
    // stopped.
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            fail("write " + path);
        }
        done += static_cast<std::size_t>(n);
    }
    close(fd);
}

std::string read_file(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) {
        fail("open " + path);
    }
    std::string data = read_fd(fd);
    close(fd);
    return data;
}

// Names only, hidden ones included, and sorted because readdir promises no order, so a test can
// compare the list as it is.
std::vector<std::string> list_dir(const std::string& dir) {
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        fail("opendir " + dir);
    }
    std::vector<std::string> names;
    while (const dirent* e = readdir(d)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) {
            names.emplace_back(e->d_name);
        }
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
}

// Follows a link and sets the times of its target, to the nanosecond where the file system keeps
// them.
void set_times(const std::string& path, const timespec& atime, const timespec& mtime) {
    const timespec times[2] = {atime, mtime};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        fail("utimensat " + path);
    }
}

// Describes the target of a link, not the link, and throws when the link leads nowhere.
struct stat stat_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        fail("stat " + path);
    }
    return st;
}

std::string canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    // A path that cannot be resolved, such as one that does not exist, comes back as it was given
    // instead of throwing.
    if (resolved == nullptr) {
        return path;
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

void copy_executable(const std::string& from, const std::string& to) {
    const int in = open(from.c_str(), O_RDONLY | O_CLOEXEC);
    // O_EXCL makes the copy fail when something already has that name, so an existing file is
    // never overwritten.
    const int out = open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0755);
    if (in < 0 || out < 0) {
        fail("copy " + from + " to " + to);
    }
    char buffer[65536];
    for (;;) {
        const ssize_t n = read(in, buffer, sizeof buffer);
        if (n < 0 || (n > 0 && write(out, buffer, static_cast<std::size_t>(n)) != n)) {
            fail("copy " + from + " to " + to);
        }
        if (n == 0) {
            break;
        }
    }
    close(in);
    // The umask may have taken bits from the mode given to open, and chmod puts them back. close
    // is checked because some file systems report a failed write only then.
    if (close(out) != 0 || chmod(to.c_str(), 0755) != 0) {
        fail("copy " + from + " to " + to);
    }
}

std::string tool_path() { return EOLFIX_BINARY; }

std::string slow_mv_path() { return EOLFIX_SLOW_MV; }

// Returns an empty string when an unprivileged run can be made, otherwise the reason why not.
// Without root there is no user to change to, so the answer is empty at once. As root the answer
// is worked out once and kept, so a later change of TMPDIR is not noticed.
std::string unprivileged_runs_unavailable() {
    if (geteuid() != 0) {
        return std::string();
    }
    // Asked of the system as that user would ask it, so that modes, ACLs
    // and whatever else decide it are all taken into account.
    static const std::string why = [] {
        const std::string base = scratch_base();
        // Giving up root cannot be undone, so a child does it and answers by its exit status.
        const pid_t pid = fork();
        if (pid < 0) {
            fail("fork");
        }
        if (pid == 0) {
            // The user id goes last, since setgroups and setgid need the privilege that setuid
            // gives up. access checks by the real user id, which setuid called by root changes as
            // well.
            const bool reach = setgroups(0, nullptr) == 0 && setgid(NOBODY) == 0 && setuid(NOBODY) == 0 &&
                               access(base.c_str(), X_OK) == 0;
            // _exit skips the destructors of static objects and the flushing of stdio buffers,
            // which belong to the test process; exit could remove the shared copy of the tool.
            _exit(reach ? 0 : 1);
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR) {
                fail("waitpid");
            }
        }
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
            return std::string();
        }
        return "uid " + std::to_string(NOBODY) + " cannot reach " + base +
               ", where the test's files and the copy of the tool it would run must lie (set TMPDIR to a "
               "directory it can reach)";
    }();
    return why;
}

started_tool start_tool(const tool_run& run) {
    // When the tests do not run as root, an unprivileged run is simply a run as the current user,
    // and run.binary may then be set.
    const bool drop_privileges = run.unprivileged && geteuid() == 0;
    if (drop_privileges) {
        const std::string why = unprivileged_runs_unavailable();
        if (!why.empty()) {
            throw std::runtime_error("no unprivileged run can be made here: " + why);
        }
        if (!run.binary.empty()) {
            throw std::runtime_error("an unprivileged run runs its copy of the tool, not " + run.binary);
        }
    }
    // Everything the child needs is made before the fork.
    const std::string binary = drop_privileges       ? unprivileged_copies::get().binary
                               : !run.binary.empty() ? run.binary
                                                     : tool_path();
    std::vector<std::string> arg_strings{binary};
    arg_strings.insert(arg_strings.end(), run.args.begin(), run.args.end());
    // These pointers lead into arg_strings, which must not change from here until the exec; envp
    // depends on env_strings in the same way.
    std::vector<char*> argv;
    for (std::string& a : arg_strings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env_strings;
    const char* inherited_path = std::getenv("PATH");
    // The run's own path wins, then the inherited one, then a plain default. The prefix goes in
    // front of whichever was taken: "/t/bin" before "/usr/bin" gives "/t/bin:/usr/bin".
    std::string path = run.path ? *run.path : (inherited_path != nullptr ? inherited_path : "/usr/bin:/bin");
    if (!run.path_prefix.empty()) {
        path = run.path_prefix + ":" + path;
    }
    env_strings.push_back("PATH=" + path);
    // Tells whether an inherited entry is to be dropped. The length takes in the equals sign, so
    // only whole names match: for "TMPDIR=/a" it is 7, which matches "TMPDIR=/b" in the run's
    // environment but not "TMPDIR2=/b". PATH was already added above, and an entry without an
    // equals sign is left out.
    const auto replaced = [&run](const char* entry) {
        const char* equals = std::strchr(entry, '=');
        const std::size_t length = equals != nullptr ? static_cast<std::size_t>(equals - entry) + 1 : 0;
        if (length == 0 || std::strncmp(entry, "PATH=", 5) == 0) {
            return true;
        }
        return std::any_of(run.environment.begin(), run.environment.end(),
                           [&](const std::string& e) { return e.compare(0, length, entry, length) == 0; });
    };
    for (char** e = environ; *e != nullptr; ++e) {
        if (!replaced(*e)) {
            env_strings.emplace_back(*e);
        }
    }
    env_strings.insert(env_strings.end(), run.environment.begin(), run.environment.end());
    std::vector<char*> envp;
    for (std::string& e : env_strings) {
        envp.push_back(e.data());
    }
    envp.push_back(nullptr);

    // Where standard output and error go: out_fd and err_fd in the child.
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    // A file size limit applies to regular files, so output captured in one would run into the
    // limit under test; pipes are exempt. Otherwise temporary files are used, which take output of
    // any length while the test is not reading.
    const bool through_pipes = run.file_size_limit.has_value();
    if (through_pipes) {
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0) {
            fail("pipe2");
        }
    } else {
        out = std::tmpfile();
        err = std::tmpfile();
        if (out == nullptr || err == nullptr) {
            fail("tmpfile");
        }
    }
    int broken[2] = {-1, -1};
    if (run.stderr_to_closed_pipe && pipe2(broken, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    const int out_fd = through_pipes ? out_pipe[1] : fileno(out);
    // With the broken pipe in place nothing is written to the usual capture for standard error, so
    // wait_tool returns it empty.
    const int err_fd = run.stderr_to_closed_pipe ? broken[1] : through_pipes ? err_pipe[1] : fileno(err);

    // The terminal stays open on our side until the tool has ended, so that
    // a read from it waits instead of meeting the end of input.
    int terminal = -1;
    std::string input_path = run.input_file.empty() ? "/dev/null" : run.input_file;
    // A writer of its own fills the pipe, so that the tool reads it as it
    // comes and meets its end when the writer is done.
    int input_pipe[2] = {-1, -1};
    if (run.input_pipe) {
        if (pipe2(input_pipe, O_CLOEXEC) != 0) {
            fail("pipe2");
        }
        // A separate process writes because a pipe holds only so much: the test process would
        // block on longer input before the tool had been started to read it.
        const pid_t feeder = fork();
        if (feeder < 0) {
            fail("fork");
        }
        if (feeder == 0) {
            close(input_pipe[0]);
            // The tool may end without reading all its input. With SIGPIPE ignored the write then
            // fails with EPIPE, which counts as a normal end for the feeder. Its own read end is
            // closed first, or it would count as a reader itself.
            signal(SIGPIPE, SIG_IGN);
            const std::string& bytes = *run.input_pipe;
            for (std::size_t done = 0; done < bytes.size();) {
                const ssize_t n = write(input_pipe[1], bytes.data() + done, bytes.size() - done);
                if (n <= 0) {
                    _exit(n < 0 && errno == EPIPE ? 0 : 1);
                }
                done += static_cast<std::size_t>(n);
            }
            _exit(0);
        }
        // While this end stayed open here the tool would never meet the end of its input.
        close(input_pipe[1]);
        input_pipe[1] = -1;
    }
    if (run.terminal_input) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY);
        if (terminal < 0 || grantpt(terminal) != 0 || unlockpt(terminal) != 0 || ptsname(terminal) == nullptr) {
            fail("pseudo-terminal");
        }
        input_path = ptsname(terminal);
        if (drop_privileges && chown(input_path.c_str(), NOBODY, NOBODY) != 0) {
            fail("chown " + input_path);
        }
    }

    // The child tells through this pipe which step of its set-up failed;
    // the exec closes it, so nothing read means the tool is running.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        fail("pipe2");
    }
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        close(report[0]);
        // Used only in the child. errno is saved first, since the calls that build the message may
        // change it. Any text in the report pipe makes start_tool throw, so the tool's own exit
        // status 126 is not mistaken for this one.
        const auto give_up = [&](const char* step) {
            const int error = errno;
            char message[256];
            const int length = std::snprintf(message, sizeof message, "%s: %s", step, std::strerror(error));
            (void)!write(report[1], message, static_cast<std::size_t>(length));
            _exit(126);
        };
        // The pipe is preferred to a path. Files are opened before the chdir and the change of
        // user, so relative names start from the test process's directory and its rights apply.
        // The output file must already exist and is not truncated.
        const int input_fd = input_pipe[0] >= 0       ? input_pipe[0]
                             : run.input_file.empty() ? open(input_path.c_str(), O_RDWR | O_NOCTTY)
                                                      : open(input_path.c_str(), O_RDONLY | O_NOCTTY);
        const int output_fd = run.output_file.empty() ? out_fd : open(run.output_file.c_str(), O_WRONLY | O_NOCTTY);
        if (input_fd < 0 || output_fd < 0 || dup2(input_fd, 0) < 0 || dup2(output_fd, 1) < 0 || dup2(err_fd, 2) < 0) {
            give_up("standard input, output and error");
        }
        // In a process group of its own, the tool and its children can be signalled together
        // without reaching the test program.
        if (setpgid(0, 0) != 0) {
            give_up("setpgid");
        }
        // What the test process had is not what a shell gives.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (run.all_signals_blocked) {
            sigset_t all;
            sigfillset(&all);
            sigprocmask(SIG_SETMASK, &all, nullptr);
        }
        // An ignored signal stays ignored across exec, so SIGPIPE is put back to its default. The
        // run's own list comes afterwards and may ignore it again.
        signal(SIGPIPE, SIG_DFL);
        for (const int signal_number : run.ignored_signals) {
            signal(signal_number, SIG_IGN);
        }
        // The tool starts with standard input, output and error only, as
        // from a shell, so that a limit on open files means what it says.
        // Descriptors the test process inherited without close-on-exec
        // go too; the report pipe is close-on-exec.
        const unsigned keep = static_cast<unsigned>(report[1]);
        // Closes everything on both sides of the report pipe: if that is descriptor 7, then 3 to 6
        // and 8 upwards; if it is 3, the first range is empty and skipped. The loop stands in
        // where close_range fails, as on a kernel without it.
        if ((keep > 3 && close_range(3, keep - 1, 0) != 0) || close_range(keep + 1, ~0U, 0) != 0) {
            for (int fd = 3; fd < 1024; ++fd) {
                if (fd != report[1]) {
                    close(fd);
                }
            }
        }
        if (chdir(run.cwd.c_str()) != 0) {
            give_up(("chdir " + run.cwd).c_str());
        }
        // An ignored SIGCHLD survives exec: the kernel then reaps children
        // itself, and waiting for one ends in ECHILD once it has gone.
        if (run.sigchld_ignored) {
            signal(SIGCHLD, SIG_IGN);
        }
        if (run.file_size_limit) {
            // Ignored, SIGXFSZ lets a write beyond the limit fail with EFBIG, which the tool can
            // handle; by default the signal kills it.
            signal(SIGXFSZ, run.xfsz_default ? SIG_DFL : SIG_IGN);
            const rlimit limit{*run.file_size_limit, *run.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                give_up("setrlimit RLIMIT_FSIZE");
            }
        }
        if (run.open_files_limit) {
            const rlimit limit{*run.open_files_limit, *run.open_files_limit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                give_up("setrlimit RLIMIT_NOFILE");
            }
        }
        if (run.umask) {
            ::umask(*run.umask);
        }
        if (drop_privileges) {
            // run.groups replaces the groups the test process had, so that none of those opens a
            // file to the tool. This comes after the chdir, which may therefore enter a directory
            // that uid 65534 could not.
            if (setgroups(run.groups.size(), run.groups.data()) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
                give_up("becoming uid 65534");
            }
        }
        // A signal that dumps core (SIGQUIT, SIGXFSZ) leaves no core file
        // among the test's files.
        const rlimit no_core{0, 0};
        (void)setrlimit(RLIMIT_CORE, &no_core);
        // The alarm survives exec, so a tool that hangs is ended by SIGALRM, unless the run blocks
        // or ignores that signal. Zero sets no alarm.
        alarm(run.timeout_seconds);
        // After the redirection, so that a run can also start without standard input, output or
        // error.
        for (const int fd : run.closed_descriptors) {
            close(fd);
        }
        // Last, so that nothing of the harness's own needs the room.
        if (run.address_space_limit) {
            const rlimit limit{*run.address_space_limit, *run.address_space_limit};
            if (setrlimit(RLIMIT_AS, &limit) != 0) {
                give_up("setrlimit RLIMIT_AS");
            }
        }
        // Returns only on failure. The binary is run by its path, so the PATH made for the tool
        // plays no part in finding it.
        execve(argv[0], argv.data(), envp.data());
        give_up(("exec " + binary).c_str());
    }
    close(report[1]);
    // The child has its own copies by now. A write end of an output pipe kept here would leave
    // read_to_end waiting for ever; -1 marks a pipe that was not made.
    for (const int fd : {out_pipe[1], err_pipe[1], broken[0], broken[1], input_pipe[0]}) {
        if (fd >= 0) {
            close(fd);
        }
    }
    std::string why;
    char buffer[256];
    // Blocks until the child's end is closed, by the exec or by its exit, so start_tool never
    // returns while the child is still being set up.
    for (ssize_t n = 0; (n = read(report[0], buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno != EINTR) {
            break;
        }
        if (n > 0) {
            why.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(report[0]);
    started_tool started{pid, out, err, out_pipe[0], err_pipe[0], terminal};
    // The child has given up and ended; wait_tool reaps it and closes the captures and the
    // terminal before the exception leaves.
    if (!why.empty()) {
        (void)wait_tool(started);
        throw std::runtime_error("the harness could not start the tool (a set-up failure, not the tool's answer): " +
                                 why);
    }
    return started;
}

// Empties the caller's handle before anything else, so that descriptors closed here, whose numbers
// may soon be reused, are not used through it again.
tool_result wait_tool(started_tool& started) {
    const started_tool s = started;
    started = started_tool{};
    tool_result result;
    // Read before the wait: a pipe the tool fills would otherwise stop it.
    if (s.out_pipe >= 0) {
        result.out = read_to_end(s.out_pipe);
        result.err = read_to_end(s.err_pipe);
        close(s.out_pipe);
        close(s.err_pipe);
    }
    const pid_t pid = s.pid;
    const int terminal = s.terminal;
    int status = 0;
    struct rusage usage {};
    // wait4 gives the resource usage of this one child; getrusage would give the largest peak of
    // all children waited for so far. On Linux the peak is in KiB.
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fail("wait4");
        }
    }
    result.max_rss_kib = usage.ru_maxrss;
    if (terminal >= 0) {
        close(terminal);
    }
    // Only one of the two fields is set, according to how the tool ended; the other keeps its
    // default.
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    // Both are null when pipes were used. Reading after the wait means that all the tool itself
    // wrote is there, and fclose then deletes the temporary file.
    for (std::FILE* const stream : {s.out, s.err}) {
        if (stream != nullptr) {
            (stream == s.out ? result.out : result.err) = read_fd(fileno(stream));
            std::fclose(stream);
        }
    }
    return result;
}

tool_result run_tool(const tool_run& run) {
    started_tool started = start_tool(run);
    return wait_tool(started);
}

// For runs that need only a directory and arguments; everything else stays at tool_run's defaults.
tool_result run_tool(const std::string& cwd, const std::vector<std::string>& args) {
    tool_run run;
    run.cwd = cwd;
    run.args = args;
    return run_tool(run);
}

}  // namespace test_support
