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
#include <cstdlib>
#include <cstring>
#include <stdexcept>

extern char** environ;

namespace test_support {

namespace {

[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what + ": " + std::strerror(errno)); }

int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

// Tests may leave a directory without write or search permission. Only
// directories are touched: chmod on a link would reach its target.
int open_up_directory(const char* path, const struct stat*, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) {
        chmod(path, 0700);
    }
    return 0;
}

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
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/eolfix-test-XXXXXX";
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
    nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

void write_file(const std::string& path, const std::string& bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        fail("open " + path);
    }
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

void set_times(const std::string& path, const timespec& atime, const timespec& mtime) {
    const timespec times[2] = {atime, mtime};
    if (utimensat(AT_FDCWD, path.c_str(), times, 0) != 0) {
        fail("utimensat " + path);
    }
}

struct stat stat_of(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        fail("stat " + path);
    }
    return st;
}

std::string tool_path() { return EOLFIX_BINARY; }

started_tool start_tool(const tool_run& run) {
    // Everything the child needs is made before the fork.
    const std::string binary = tool_path();
    std::vector<std::string> arg_strings{binary};
    arg_strings.insert(arg_strings.end(), run.args.begin(), run.args.end());
    std::vector<char*> argv;
    for (std::string& a : arg_strings) {
        argv.push_back(a.data());
    }
    argv.push_back(nullptr);

    std::vector<std::string> env_strings;
    const char* inherited_path = std::getenv("PATH");
    std::string path = run.path ? *run.path : (inherited_path != nullptr ? inherited_path : "/usr/bin:/bin");
    if (!run.path_prefix.empty()) {
        path = run.path_prefix + ":" + path;
    }
    env_strings.push_back("PATH=" + path);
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

    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) {
        fail("tmpfile");
    }
    const bool drop_privileges = run.unprivileged && geteuid() == 0;

    // The terminal stays open on our side until the tool has ended, so that
    // a read from it waits instead of meeting the end of input.
    int terminal = -1;
    std::string input_path = "/dev/null";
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

    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        const int input_fd = open(input_path.c_str(), O_RDWR | O_NOCTTY);
        if (input_fd < 0 || dup2(input_fd, 0) < 0 || dup2(fileno(out), 1) < 0 || dup2(fileno(err), 2) < 0) {
            _exit(126);
        }
        // The tool starts with standard input, output and error only, as
        // from a shell, so that a limit on open files means what it says.
        // Descriptors the test process inherited without close-on-exec
        // go too.
        if (close_range(3, ~0U, 0) != 0) {
            for (int fd = 3; fd < 1024; ++fd) {
                close(fd);
            }
        }
        if (chdir(run.cwd.c_str()) != 0) {
            _exit(126);
        }
        // An ignored SIGCHLD survives exec: the kernel then reaps children
        // itself, and waiting for one ends in ECHILD once it has gone.
        if (run.sigchld_ignored) {
            signal(SIGCHLD, SIG_IGN);
        }
        if (run.file_size_limit) {
            signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{*run.file_size_limit, *run.file_size_limit};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
                _exit(126);
            }
        }
        if (run.open_files_limit) {
            const rlimit limit{*run.open_files_limit, *run.open_files_limit};
            if (setrlimit(RLIMIT_NOFILE, &limit) != 0) {
                _exit(126);
            }
        }
        if (drop_privileges) {
            if (setgroups(0, nullptr) != 0 || setgid(NOBODY) != 0 || setuid(NOBODY) != 0) {
                _exit(126);
            }
        }
        alarm(run.timeout_seconds);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    return {pid, out, err, terminal};
}

tool_result wait_tool(started_tool& started) {
    const pid_t pid = started.pid;
    std::FILE* const out = started.out;
    std::FILE* const err = started.err;
    const int terminal = started.terminal;
    started = started_tool{};
    int status = 0;
    struct rusage usage {};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fail("wait4");
        }
    }
    tool_result result;
    result.max_rss_kib = usage.ru_maxrss;
    if (terminal >= 0) {
        close(terminal);
    }
    if (WIFEXITED(status)) {
        result.exit_status = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.signal = WTERMSIG(status);
    }
    result.out = read_fd(fileno(out));
    result.err = read_fd(fileno(err));
    std::fclose(out);
    std::fclose(err);
    return result;
}

tool_result run_tool(const tool_run& run) {
    started_tool started = start_tool(run);
    return wait_tool(started);
}

tool_result run_tool(const std::string& cwd, const std::vector<std::string>& args) {
    tool_run run;
    run.cwd = cwd;
    run.args = args;
    return run_tool(run);
}

}  // namespace test_support
