/*
 * Puts the fault library into a run of the tool and reads back what it wrote. Everything goes in
 * through the run's environment: the library's path, the files it writes to, and the fault or race
 * asked for, so these calls must come before the run starts. Afterwards the marker file gives the
 * programs the library was loaded into, and the trace file becomes a list of calls, which can be
 * boiled down to a short line of syncs and moves for a test to compare.
 */
#include "support/preload.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace test_support {

namespace {

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// A backslash before n gives a line feed, and before anything else gives that character itself, so
// two backslashes and an n come out as one backslash and an n. A lone backslash at the very end is
// kept.
std::string unescaped(const std::string& text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            out += text[i] == 'n' ? '\n' : text[i];
        } else {
            out += text[i];
        }
    }
    return out;
}

// The loader splits LD_PRELOAD at spaces and colons and knows no quoting,
// so a build tree under "my projects" cannot be named there. The library is
// loaded from a copy in a fresh directory whose path holds neither, open
// to every user, so that the runs as uid 65534 load the same copy. Made on
// first use, removed when the test program ends.
class preloadable_copy {
public:
    static const std::string& library() {
        // Made once, on the first call. If the constructor throws, the static stays unmade and the
        // next call tries again.
        static const preloadable_copy copy;
        return copy.library_;
    }
    ~preloadable_copy() {
        unlink(library_.c_str());
        rmdir(dir_.c_str());
    }
    preloadable_copy(const preloadable_copy&) = delete;
    preloadable_copy& operator=(const preloadable_copy&) = delete;

private:
    preloadable_copy() {
        const char* tmpdir = std::getenv("TMPDIR");
        std::string refused;
        for (const std::string base : {tmpdir != nullptr ? tmpdir : "", "/tmp", "/dev/shm"}) {
            if (base.empty()) {
                continue;
            }
            // Relative, it would be taken from the directory the tool runs in.
            if (base[0] != '/' || base.find_first_of(" \t\n:") != std::string::npos) {
                refused += " " + base + " (not an absolute path free of spaces and colons);";
                continue;
            }
            std::string pattern = base + "/eolfix-test-preload-XXXXXX";
            // mkdtemp writes the chosen name into pattern and makes the directory for its owner
            // alone; chmod then lets other users in.
            if (mkdtemp(pattern.data()) == nullptr || chmod(pattern.c_str(), 0755) != 0) {
                // errno is put into words before rmdir can change it.
                refused += " " + base + " (" + std::strerror(errno) + ");";
                rmdir(pattern.c_str());
                continue;
            }
            dir_ = pattern;
            library_ = dir_ + "/libfault_preload.so";
            try {
                copy_executable(EOLFIX_FAULT_PRELOAD, library_);
            } catch (...) {
                // A constructor that throws gets no destructor call, so what was made so far is
                // removed here.
                unlink(library_.c_str());
                rmdir(dir_.c_str());
                throw;
            }
            return;
        }
        throw std::runtime_error("no directory to copy the fault library to, whose path LD_PRELOAD could hold:" +
                                 refused);
    }

    std::string dir_;
    std::string library_;
};

void load_library(tool_run& run) {
    run.environment.push_back("LD_PRELOAD=" + preloadable_copy::library());
    // The sanitizer runtime wants to be the first library loaded; here the
    // fault library is, and it needs no help from the runtime.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already set for the test program are carried over after a colon: detect_leaks=0
    // becomes verify_asan_link_order=0:detect_leaks=0.
    run.environment.push_back(std::string("ASAN_OPTIONS=verify_asan_link_order=0") +
                              (asan != nullptr && *asan != '\0' ? std::string(":") + asan : std::string()));
}

}  // namespace

std::string fault_preload_path() { return EOLFIX_FAULT_PRELOAD; }

preload_files add_preload(tool_run& run, const std::string& dir, const injected_fault& fault) {
    const preload_files files{dir + "/preload-marker", dir + "/preload-trace"};
    // Files of an earlier run in the same directory are removed, so that what is read later, or
    // found missing, belongs to this run.
    unlink(files.marker.c_str());
    unlink(files.trace.c_str());
    load_library(run);
    run.environment.push_back("EOLFIX_FAULT_MARKER=" + files.marker);
    run.environment.push_back("EOLFIX_FAULT_TRACE=" + files.trace);
    // With no function named, no fault is asked for and just the marker and trace paths are
    // passed.
    if (!fault.function.empty()) {
        run.environment.push_back("EOLFIX_FAULT_FUNCTION=" + fault.function);
        run.environment.push_back("EOLFIX_FAULT_CALL=" + std::to_string(fault.call));
        run.environment.push_back(std::string("EOLFIX_FAULT_ONWARD=") + (fault.onward ? "1" : "0"));
        if (!fault.about.empty()) {
            run.environment.push_back("EOLFIX_FAULT_ABOUT=" + fault.about);
        }
    }
    return files;
}

void add_race(tool_run& run, const std::string& action, const std::string& path, const std::string& target) {
    load_library(run);
    run.environment.push_back("EOLFIX_FAULT_ACTION=" + action);
    run.environment.push_back("EOLFIX_FAULT_ACTION_PATH=" + path);
    if (!target.empty()) {
        run.environment.push_back("EOLFIX_FAULT_ACTION_TARGET=" + target);
    }
}

void add_shutdown(tool_run& run, const std::string& mount_point, bool log_flushed, const std::string& function,
                  long call) {
    // Cuts the power from inside the run, where mounted_image::cut does it from the test. The
    // mount point goes in as the action's path, and there is no target.
    add_race(run, log_flushed ? "shutdown_flushed" : "shutdown_unflushed", mount_point);
    run.environment.push_back("EOLFIX_FAULT_FUNCTION=" + function);
    run.environment.push_back("EOLFIX_FAULT_CALL=" + std::to_string(call));
}

std::vector<std::string> loaded_programs(const preload_files& files) {
    std::vector<std::string> programs;
    if (!exists(files.marker)) {
        return programs;
    }
    std::istringstream lines(read_file(files.marker));
    std::string line;
    while (std::getline(lines, line)) {
        // "loaded PID EXE"
        const std::size_t pid_end = line.find(' ', 7);
        // The search starts at 7, just past "loaded " and so at the PID. In "loaded 412 /bin/mv"
        // it finds the blank at 10 and the name begins at 11; blanks within the name are kept. A
        // line without that blank is returned whole.
        programs.push_back(pid_end == std::string::npos ? line : line.substr(pid_end + 1));
    }
    return programs;
}

// A "call" line opens a record, and the "fail" and "made" lines after it fill in that last record,
// so the order of lines matters. Either of them before the first call, or a line of unknown kind,
// throws.
preload_trace read_trace(const preload_files& files) {
    preload_trace trace;
    if (!exists(files.trace)) {
        return trace;
    }
    trace.present = true;
    std::istringstream lines(read_file(files.trace));
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string kind;
        words >> kind;
        if (kind == "call") {
            traced_call call;
            words >> call.function >> call.number;
            std::string about;
            std::getline(words, about);
            // The rest of the line is taken whole because a path may hold blanks. It still begins
            // with the blank after the number, which substr drops.
            call.about = unescaped(about.empty() ? about : about.substr(1));
            trace.calls.push_back(call);
        } else if (kind == "fail" && !trace.calls.empty()) {
            std::string function;
            long number = 0;
            // The function and number are read only to get to the error behind them.
            words >> function >> number >> trace.calls.back().error;
            trace.calls.back().failed = true;
        } else if (kind == "made" && !trace.calls.empty()) {
            trace.calls.back().made = unescaped(line.substr(5));
        } else if (kind == "fds") {
            words >> trace.open_fds_at_exit;
            std::getline(words, trace.open_at_exit);
        } else {
            throw std::runtime_error("unexpected line in the fault library's trace: " + line);
        }
    }
    return trace;
}

// Joins neighbouring calls of one kind into a phase: two syncs, two moves and a sync give "2
// syncs, 2 moves, 1 sync". Other calls are passed over and do not break a phase.
std::string sync_and_move_phases(const preload_trace& trace, const std::string& files_dir) {
    std::string shown;
    std::string last;
    int count = 0;
    const auto close_phase = [&] {
        if (count > 0) {
            shown += (shown.empty() ? "" : ", ") + std::to_string(count) + " " + last + (count == 1 ? "" : "s");
        }
    };
    for (const traced_call& call : trace.calls) {
        // rfind from position 0 is a test for a prefix. The slash keeps a sync of the directory
        // itself, or of /tmp/ab when files_dir is /tmp/a, from counting.
        const bool sync = call.function == "fsync" && call.about.rfind(files_dir + "/", 0) == 0;
        const bool move = call.function == "posix_spawn";
        if (!sync && !move) {
            continue;
        }
        const std::string phase = sync ? "sync" : "move";
        if (phase != last) {
            close_phase();
            last = phase;
            count = 0;
        }
        ++count;
    }
    // The last phase has no change of kind after it to close it. With no sync or move at all count
    // is still 0, and the result is empty.
    close_phase();
    return shown;
}

}  // namespace test_support
