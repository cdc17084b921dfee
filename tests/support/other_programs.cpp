#include "support/other_programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "support/preload.h"

namespace test_support {

slow_mv install_slow_mv(const std::string& root) {
    slow_mv mv{root + "/bin", root + "/mv-started"};
    make_dir(mv.bin);
    if (symlink(slow_mv_path().c_str(), (mv.bin + "/mv").c_str()) != 0) {
        throw std::runtime_error("cannot link the slow mv into " + mv.bin + ": " + std::strerror(errno));
    }
    return mv;
}

void use_slow_mv(tool_run& run, const slow_mv& mv) {
    run.path_prefix = mv.bin;
    run.environment.push_back("EOLFIX_MV_STARTED=" + mv.started_marker);
}

void wait_for_mv_start(const slow_mv& mv) {
    while (access(mv.started_marker.c_str(), F_OK) != 0) {
        usleep(500);
    }
}

tool_result run_raced(const workspace& ws, const std::string& action, const std::string& path,
                      const std::string& later) {
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", path, later};
    run.timeout_seconds = 10;
    add_race(run, action, path);
    return run_tool(run);
}

std::string read_once_grown(const std::string& path, std::size_t before) {
    std::string now = read_file(path);
    // At most 500 waits of 10 ms, so five seconds. The last text read is returned even if it never
    // grew, so the caller must still check it.
    for (int i = 0; i < 500 && now.size() <= before; ++i) {
        usleep(10000);
        now = read_file(path);
    }
    return now;
}

std::chrono::milliseconds append_a_line(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    // Taken as soon as open returns, so that neither the check nor the write counts as waiting.
    // Failure is a negative time because 0 ms is an ordinary wait.
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (fd < 0) {
        return std::chrono::milliseconds(-1);
    }
    static const char line[] = "a line written meanwhile\n";
    EXPECT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    close(fd);
    return waited;
}

void hand_to_nobody(const std::string& dir) {
    if (geteuid() == 0) {
        ASSERT_EQ(chown(dir.c_str(), NOBODY, NOBODY), 0);
    }
}

std::string shell(const std::string& command) {
    return std::system((command + " 2>/dev/null").c_str()) == 0 ? "" : "failed: " + command;
}

// Returns only once the child has the file open or has given up. The child sends one byte when it
// is set up; if it exits before that, the pipe closes, read returns 0 and ready_ stays false.
writer_process::writer_process(const std::string& path, bool mapped) {
    int ready[2];
    if (pipe(ready) != 0) {
        return;
    }
    pid_ = fork();
    if (pid_ == 0) {
        close(ready[0]);
        const int fd = open(path.c_str(), mapped ? O_RDWR : (O_WRONLY | O_APPEND));
        if (fd < 0) {
            _exit(1);
        }
        if (mapped) {
            struct stat st {};
            void* at = fstat(fd, &st) == 0 ? mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ | PROT_WRITE,
                                                  MAP_SHARED, fd, 0)
                                           : MAP_FAILED;
            // A shared mapping lives on after its descriptor is closed, so from here on only the
            // mapping holds the file.
            close(fd);
            if (at == MAP_FAILED) {
                _exit(1);
            }
        }
        (void)!write(ready[1], "r", 1);
        pause();
        _exit(0);
    }
    // The parent's own write end has to go first, or read would wait for ever on a child that
    // exited without a byte.
    close(ready[1]);
    char c = 0;
    ready_ = pid_ > 0 && read(ready[0], &c, 1) == 1;
    close(ready[0]);
}

writer_process::~writer_process() {
    // When no child was made pid_ is -1, and kill with -1 would signal every process the test may
    // signal. The waitpid leaves no zombie behind.
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

terminal_result run_on_terminal(const std::vector<std::string>& args, const std::string& cwd, int seconds,
                                const std::string& path_prefix) {
    terminal_result result;
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0 || ptsname(master) == nullptr) {
        ADD_FAILURE() << "no pseudo-terminal: " << std::strerror(errno);
        return result;
    }
    const std::string slave_name = ptsname(master);
    std::vector<std::string> strings{tool_path()};
    strings.insert(strings.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& s : strings) {
        argv.push_back(s.data());
    }
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        // A session of its own, whose terminal this is, its group in front.
        setsid();
        // After setsid the session has no terminal. On Linux the first one its leader opens
        // without O_NOCTTY becomes its controlling terminal, which is why the slave is opened here
        // and not inherited from the parent.
        const int slave = open(slave_name.c_str(), O_RDWR);
        termios settings{};
        if (slave < 0 || tcgetattr(slave, &settings) != 0) {
            _exit(126);
        }
        settings.c_lflag |= TOSTOP;
        if (tcsetattr(slave, TCSANOW, &settings) != 0 || dup2(slave, 0) < 0 || dup2(slave, 1) < 0 ||
            dup2(slave, 2) < 0 || chdir(cwd.c_str()) != 0) {
            _exit(126);
        }
        close(master);
        if (!path_prefix.empty()) {
            const char* path = std::getenv("PATH");
            setenv("PATH", (path_prefix + ":" + (path != nullptr ? path : "/usr/bin:/bin")).c_str(), 1);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int status = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd p{master, POLLIN, 0};
        // The 50 ms limit lets waitpid have its turn while the tool shows nothing. Reading as it
        // runs matters too: a tool that fills the terminal's buffer would block in its write and
        // never end.
        if (poll(&p, 1, 50) > 0 && (p.revents & POLLIN) != 0) {
            char buffer[1024];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                result.shown.append(buffer, static_cast<std::size_t>(n));
            }
        }
        if (waitpid(pid, &status, WNOHANG) == pid) {
            result.ended = true;
            break;
        }
    }
    if (!result.ended) {
        // setsid made the child the leader of its own group, so the negative pid also reaches
        // programs it started in that group. The second kill covers a child that has not come as
        // far as setsid.
        kill(-pid, SIGKILL);
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    // What is still in the terminal's buffer.
    for (;;) {
        pollfd p{master, POLLIN, 0};
        char buffer[1024];
        ssize_t n = 0;
        // With no waiting time this takes just what is there. On Linux read fails once the slave's
        // last descriptor is closed and the buffer is empty, which ends the loop too.
        if (poll(&p, 1, 0) <= 0 || (n = read(master, buffer, sizeof buffer)) <= 0) {
            break;
        }
        result.shown.append(buffer, static_cast<std::size_t>(n));
    }
    close(master);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace test_support
