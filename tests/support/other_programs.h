#pragma once

// Other programs at work beside the tool: an mv that takes its time, so a
// test can act in the move window; a writer that appends a line; a race
// the fault library runs at its moment.

#include <chrono>
#include <cstddef>
#include <string>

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

}  // namespace test_support
