#pragma once

// The fault library (fault_preload.c) as the tests use it: loading it into a
// run of the tool, choosing the call that fails, and reading back what the
// tool called.

#include <string>
#include <vector>

#include "support/tool_run.h"

namespace test_support {

// The call to fail: the call-th call of function, or every call from it on;
// with about, only its calls about a path that holds about count.
struct injected_fault {
    std::string function;
    long call = 0;
    bool onward = false;
    std::string about = "";
};

// As on a file system that makes no unnamed files: the tool finds no /proc
// path to name one through, and makes every temporary file under a name from
// the start.
inline const injected_fault NO_UNNAMED_FILES{"faccessat", 1, true, "/proc/"};

// Where a preloaded run leaves its marker and its trace (outside the
// directory the tool runs in, so that they are never taken for its files).
struct preload_files {
    std::string marker;
    std::string trace;
};

// Loads the library into run to race the tool once, as another program
// would (see fault/fault_races.c): action to the file at path, with target
// where the action needs one (the link's target).
void add_race(tool_run& run, const std::string& action, const std::string& path, const std::string& target = "");

// Loads the library into run to cut the power, as it were, of the file
// system mount_point is on at the call-th call of function: the file
// system is shut down, with its log written out first or not.
void add_shutdown(tool_run& run, const std::string& mount_point, bool log_flushed, const std::string& function,
                  long call);

// The built library.
std::string fault_preload_path();

// Loads the library into run, with no fault (a counting run) when fault is
// empty. Earlier marker and trace files in dir are removed first.
preload_files add_preload(tool_run& run, const std::string& dir, const injected_fault& fault = {});

struct traced_call {
    std::string function;
    long number = 0;      // 1 for the first call of this function
    std::string about;    // the path, the descriptor's path, or mv's arguments
    bool failed = false;  // made to fail by the library
    int error = 0;        // the error number it failed with
    std::string made;     // the name a call made a file under (or the path an unnamed one shows)
};

struct preload_trace {
    bool present = false;  // written only when the tool exits by itself
    std::vector<traced_call> calls;
    long open_fds_at_exit = -1;
    std::string open_at_exit;  // what the descriptors beyond the standard three are open on
};

// The programs (paths of their executables) that loaded the library, one
// per process.
std::vector<std::string> loaded_programs(const preload_files& files);
preload_trace read_trace(const preload_files& files);

// The run's syncs of files in files_dir and its starts of mv, in order, as
// counts of each in a row: "16 syncs, 16 moves, 1 sync, 1 move".
std::string sync_and_move_phases(const preload_trace& trace, const std::string& files_dir);

}  // namespace test_support
