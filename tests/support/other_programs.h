#pragma once

// Other programs at work beside the tool: an mv that takes its time, so a
// test can act in the move window; a writer that appends a line; a race
// the fault library runs at its moment.

#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

#include "support/fault_files.h"
#include "support/tool_run.h"

namespace test_support {

// A directory whose mv is the stand-in that takes its time (slow_mv_path),
// and the file it makes once it has started.
struct slow_mv {
    std::string bin;
    std::string started_marker;
};

// Makes root/bin with mv in it, a link to the stand-in.
slow_mv install_slow_mv(const std::string& root);

// The run finds the stand-in first on its PATH, and the stand-in marks its
// start.
void use_slow_mv(tool_run& run, const slow_mv& mv);

// Waits until the stand-in has started.
void wait_for_mv_start(const slow_mv& mv);

// Runs addcr on path and then on later, with action done to path once, at
// its moment (see support/fault/fault_races.c).
tool_result run_raced(const workspace& ws, const std::string& action, const std::string& path,
                      const std::string& later);

// What path holds once it holds more than before, or after a few seconds.
std::string read_once_grown(const std::string& path, std::size_t before);

// Another program opens path for appending, writes a line and closes it.
// Returns how long its open waited (it waits while a lease stands in its
// way), or a negative time when it could not open the file.
std::chrono::milliseconds append_a_line(const std::string& path);

// As root, the directory the files lie in is handed to an ordinary user
// (65534), who could do there whatever the fault library does.
void hand_to_nobody(const std::string& dir);

// A shell command that must succeed to set a case up, or the reason it
// cannot be.
std::string shell(const std::string& command);

// A process that holds the file open for writing while it runs.
class writer_process {
public:
    // mapped: the file mapped shared and writable, its descriptor closed
    // (an editor's or a database's way), instead of held open for appending.
    writer_process(const std::string& path, bool mapped);
    ~writer_process();
    writer_process(const writer_process&) = delete;
    writer_process& operator=(const writer_process&) = delete;
    bool ready() const { return ready_; }

private:
    pid_t pid_ = -1;
    bool ready_ = false;
};

struct terminal_result {
    bool ended = false;  // by itself, before the time was up
    int status = -1;
    std::string shown;  // what the terminal showed
};

// Runs the tool as the foreground job of a terminal of its own, with
// TOSTOP set (stty tostop): a process of a background group that writes to
// it is stopped.
// path_prefix: a directory put first on PATH, when not empty.
terminal_result run_on_terminal(const std::vector<std::string>& args, const std::string& cwd, int seconds,
                                const std::string& path_prefix = "");

}  // namespace test_support
