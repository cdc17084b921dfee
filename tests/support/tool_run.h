#pragma once

// Helpers for tests that run the real eolfix binary on real files.

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdio>

#include <optional>
#include <string>
#include <vector>

namespace test_support {

// A fresh directory under TMPDIR (or /tmp), removed with all it holds when
// the object goes out of scope.
class scratch_dir {
public:
    scratch_dir();
    ~scratch_dir();
    scratch_dir(const scratch_dir&) = delete;
    scratch_dir& operator=(const scratch_dir&) = delete;

    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);

// path with every link and "." or ".." resolved, as /proc shows the
// descriptors open on it; path itself when it cannot be resolved.
std::string canonical(const std::string& path);

// The names in dir, sorted, without "." and "..".
std::vector<std::string> list_dir(const std::string& dir);

// Sets both times of path, to the nanosecond.
void set_times(const std::string& path, const timespec& atime, const timespec& mtime);
struct stat stat_of(const std::string& path);

struct tool_run {
    std::string binary;                         // the program run in place of the tool (see scan_paths_binary)
    std::vector<std::string> args;              // after the program name
    std::string cwd;                            // where the tool runs (its temporary files go beside the files)
    std::string path_prefix;                    // a directory put first on PATH
    std::optional<std::string> path;            // PATH as a whole, in place of the inherited one
    std::optional<rlim_t> file_size_limit;      // RLIMIT_FSIZE, with SIGXFSZ ignored (see xfsz_default)
    std::optional<rlim_t> open_files_limit;     // RLIMIT_NOFILE
    std::optional<rlim_t> address_space_limit;  // RLIMIT_AS, in bytes (ulimit -v)
    std::optional<mode_t> umask;                // the tool's umask, in place of the test's
    // When root, run as nobody (uid and gid 65534), from a copy of the
    // binary that nobody can reach wherever the build tree is (the fault
    // library is always loaded from a copy anyone can reach, see
    // preload.h). See unprivileged_runs_unavailable.
    bool unprivileged = false;
    std::vector<gid_t> groups;              // the supplementary groups of that run
    bool xfsz_default = false;              // under file_size_limit, SIGXFSZ left at its default
    bool terminal_input = false;            // standard input a terminal nobody types at, not /dev/null
    std::string input_file;                 // standard input read from this file, not /dev/null
    std::optional<std::string> input_pipe;  // standard input a pipe that carries these bytes, then ends
    std::string output_file;                // standard output written to this file (/dev/full), not kept
    std::vector<std::string> environment;   // NAME=value, added to (or replacing) the inherited ones
    bool sigchld_ignored = false;           // started with SIGCHLD ignored, as a parent may leave it
    std::vector<int> ignored_signals;       // ignored at start, as nohup leaves SIGHUP
    bool all_signals_blocked = false;       // started with every signal blocked, as some parents leave the mask
    std::vector<int> closed_descriptors;    // of 0, 1 and 2, those closed at start (<&- 2>&-)
    bool stderr_to_closed_pipe = false;     // standard error a pipe whose reader has gone
    unsigned timeout_seconds = 60;
};

struct tool_result {
    int exit_status = -1;  // -1 when the tool was ended by a signal
    int signal = 0;
    std::string out;
    std::string err;
    long max_rss_kib = 0;  // the tool's peak resident memory
};

std::string tool_path();

// Copies the file at from to a new file to, executable by everyone.
void copy_executable(const std::string& from, const std::string& to);

// A stand-in for mv (support/slow_mv.c) that makes the file named in
// EOLFIX_MV_STARTED, waits half a second, and runs the real mv.
std::string slow_mv_path();

// A run that was started and not yet waited for. The tool runs in a
// process group of its own, whose number is pid, so that a test can signal
// it as a terminal signals its foreground job.
struct started_tool {
    pid_t pid = -1;
    // Standard output and error: files, or (under a file-size limit, which
    // would cut the messages short too) pipes read when the tool is waited
    // for; -1 when there is none.
    std::FILE* out = nullptr;
    std::FILE* err = nullptr;
    int out_pipe = -1;
    int err_pipe = -1;
    int terminal = -1;
};

// Why runs with unprivileged set cannot be made here, or empty when they
// can: as root, uid 65534 must be able to reach the scratch directories
// (under TMPDIR, or /tmp), which hold the test's files and the copies of
// what it runs. Tests skip with this text.
std::string unprivileged_runs_unavailable();

// Starts the binary with run's settings; wait_tool must follow. Throws when
// the harness itself could not start the tool (a directory, a limit, the
// change of user, the exec), saying which step failed: that is never the
// tool's answer.
started_tool start_tool(const tool_run& run);
tool_result wait_tool(started_tool& started);

// Runs the binary with run's settings and waits for it.
tool_result run_tool(const tool_run& run);

// Shorthand: runs the tool in cwd with args and nothing else changed.
tool_result run_tool(const std::string& cwd, const std::vector<std::string>& args);

// The uid that unprivileged runs take when the tests run as root.
constexpr unsigned NOBODY = 65534;

}  // namespace test_support
