// Every call on the way fails in turn. The fault library (support/fault/)
// is preloaded into the tool: a clean run counts the calls
// of each function the tool makes; then for each function and each N up to
// its count, one run makes only the Nth call fail and one run makes every
// call from the Nth on fail. After each run: each file is whole or wholly
// translated, never anything else; the status and every message are the
// ones the tool gives for that failure; and what is left in the current
// directory is what that failure leaves.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "support/call_failures.h"
#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"

namespace {

using test_support::add_preload;
using test_support::calls_to_try;
using test_support::check_outcome;
using test_support::describe;
using test_support::file_state;
using test_support::fixture;
using test_support::in;
using test_support::lf_lines;
using test_support::preload_files;
using test_support::preload_trace;
using test_support::read_trace;
using test_support::run_files;
using test_support::run_preloaded;
using test_support::run_tool;
using test_support::sort_calls;
using test_support::sorted_calls;
using test_support::tool_result;
using test_support::tool_run;
using test_support::traced_call;

// The functions of the fault library, by the part of the work they do. A
// test per group, so that a fault in one part shows on its own.
struct function_group {
    const char* name;
    std::vector<std::string> functions;
};

const std::vector<function_group> GROUPS = {
    {"open", {"open", "openat", "openat2"}},
    {"read", {"read", "pread"}},
    {"write", {"write"}},
    {"close", {"close"}},
    {"stat", {"fstat", "fstatat", "statx", "readlinkat", "getcwd"}},
    {"temporary_file", {"fcntl", "faccessat", "linkat", "unlinkat", "copy_file_range"}},
    {"sync", {"fsync", "syncfs", "sync_file_range"}},
    {"metadata", {"fchown", "fchmod", "flistxattr", "fgetxattr", "fsetxattr", "fremovexattr"}},
    {"signals", {"sigaction", "sigprocmask", "sigpending"}},
    {"start_mv",
     {"pipe2", "posix_spawn_file_actions_init", "posix_spawn_file_actions_addopen", "posix_spawn_file_actions_adddup2",
      "posix_spawn_file_actions_addfchdir_np", "posix_spawnattr_init", "posix_spawnattr_setflags",
      "posix_spawnattr_setsigmask", "posix_spawn"}},
    // How many times poll is called, and the watch read, depends on when
    // the kernel's events come: their failures are tried on their own
    // (TheWaitAndTheWatchFailingFromTheirFirstCallOn).
    {"wait_for_mv", {"waitpid", "pidfd_open"}},
    {"watch", {"inotify_init1", "inotify_add_watch", "inotify_rm_watch"}},
    {"times", {"futimens"}},
};

const std::vector<fixture> FIXTURES = {
    {"addcr_six_lines", "addcr", lf_lines(6, 9)},
    // 60 bytes of text and 68 of padding.
    {"recpad_six_lines", "recpad", lf_lines(6, 9)},
    // 186000 bytes: several blocks to read and write.
    {"addcr_3000_lines", "addcr", lf_lines(3000, 60)},
    // 189000 bytes that need no change, more than a block: copied from the
    // file into the temporary file once the LF lines after them are met.
    {"addcr_late_difference", "addcr", lf_lines(100, 60), test_support::with_crlf(lf_lines(3000, 60))},
};

struct group_case {
    const fixture* f;
    const function_group* group;
};

void PrintTo(const group_case& c, std::ostream* os) { *os << c.f->name << "/" << c.group->name; }

std::vector<group_case> group_cases() {
    std::vector<group_case> cases;
    for (const fixture& f : FIXTURES) {
        for (const function_group& g : GROUPS) {
            cases.push_back({&f, &g});
        }
    }
    return cases;
}

class EveryCallFails : public testing::TestWithParam<group_case> {};

TEST_P(EveryCallFails, FileIsWholeOrTranslatedWithTheDocumentedStatusAndMessage) {
    const fixture& f = *GetParam().f;
    const function_group& group = *GetParam().group;

    // The clean run: the calls to fail, and a check that the library sees
    // them at all.
    std::map<std::string, long> counts;
    {
        run_files rf(f);
        tool_result r;
        const preload_trace trace = run_preloaded(rf, {}, r);
        ASSERT_FALSE(HasFailure());
        check_outcome(rf, r, trace);
        ASSERT_FALSE(HasFailure()) << "the clean run went wrong";
        for (const traced_call& call : trace.calls) {
            counts[call.function] = std::max(counts[call.function], call.number);
        }
        for (const char* needed : {"fstatat", "openat", "fsync", "posix_spawn", "waitpid", "futimens"}) {
            EXPECT_GT(counts[needed], 0) << "the fault library saw no call of " << needed
                                         << ": it does not reach the tool's calls";
        }
    }
    std::vector<std::string> called;
    for (const std::string& function : group.functions) {
        if (counts[function] > 0) {
            called.push_back(function);
        }
    }
    if (called.empty()) {
        GTEST_SKIP() << "the tool calls none of these functions itself in a clean run, so their faults "
                        "cannot be caused from here";
    }

    for (const std::string& function : called) {
        for (const long n : calls_to_try(counts[function])) {
            for (const bool onward : {false, true}) {
                SCOPED_TRACE(function + " call " + std::to_string(n) + (onward ? " and every later one" : " only") +
                             " fails");
                run_files rf(f);
                tool_result r;
                const preload_trace trace = run_preloaded(rf, {function, n, onward}, r);
                const bool reached = std::any_of(trace.calls.begin(), trace.calls.end(), [&](const traced_call& c) {
                    return c.function == function && c.number == n && c.failed;
                });
                ASSERT_TRUE(reached) << "the fault was not reached:\n" << describe(trace);
                check_outcome(rf, r, trace);
                if (HasFatalFailure()) {
                    return;
                }
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Preload, EveryCallFails, testing::ValuesIn(group_cases()),
                         [](const testing::TestParamInfo<group_case>& info) {
                             return std::string(info.param.f->name) + "_" + info.param.group->name;
                         });

// poll and the watch's reads are called as often as the kernel's events
// wake the tool: each fails from its first call on, every other call as in
// a clean run, and the run is as a clean one.
TEST(Preload, TheWaitAndTheWatchFailingFromTheirFirstCallOn) {
    for (const char* function : {"poll", "read_events"}) {
        SCOPED_TRACE(function);
        run_files rf(FIXTURES.front());
        tool_result r;
        const preload_trace trace = run_preloaded(rf, {function, 1, true}, r);
        const bool reached = std::any_of(trace.calls.begin(), trace.calls.end(),
                                         [&](const traced_call& c) { return c.function == function && c.failed; });
        ASSERT_TRUE(reached) << "the fault was not reached:\n" << describe(trace);
        check_outcome(rf, r, trace);
    }
}

// What a power cut after the move finds is what was synced before it: the
// translation's bytes, and its owner, mode and times too, so each of those
// is set before the sync, and the sync comes before mv starts.
TEST(Preload, ATranslationIsSyncedAfterItsMetadataAndBeforeItsMove) {
    run_files rf(FIXTURES.front());
    // Files of another user's, where root can make them: their owner then
    // goes over by a call of its own, which a temporary file already the
    // user's needs not.
    const bool others = geteuid() == 0;
    for (const file_state& f : rf.files) {
        if (others) {
            ASSERT_EQ(chown(f.path.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
        }
    }
    tool_run run = rf.run();
    const preload_files files = add_preload(run, rf.ws.root.path());
    const tool_result r = run_tool(run);
    ASSERT_EQ(r.exit_status, 0) << r.err;
    const sorted_calls sorted = sort_calls(rf, read_trace(files));
    ASSERT_EQ(sorted.unexplained, "");
    for (const std::size_t i : {std::size_t{0}, std::size_t{2}}) {
        SCOPED_TRACE(rf.files[i].path);
        std::vector<std::string> order;
        for (const traced_call& call : sorted.of_file[i]) {
            const bool about_temp = rf.file_named(call.about) < 0 && !rf.about_directory(call);
            if ((about_temp && (call.function == "fchown" || call.function == "fchmod" || call.function == "futimens" ||
                                call.function == "fsync")) ||
                call.function == "posix_spawn") {
                order.push_back(call.function);
            }
        }
        std::vector<std::string> expected{"fchmod", "futimens", "fsync", "posix_spawn"};
        if (others) {
            expected.insert(expected.begin(), "fchown");
        }
        EXPECT_EQ(order, expected);
    }
}

// The library fails only what it stands in front of. Every function the
// tool takes from a shared library is either one of those or one that does
// no file or process work; a new call of the tool's (a rename, an fsync)
// fails this test until the library covers it too.
std::vector<std::string> dynamic_symbols(const std::string& file, const char* which) {
    std::vector<std::string> names;
    std::FILE* nm = popen(("nm -D " + std::string(which) + " '" + file + "' 2>/dev/null").c_str(), "r");
    if (nm == nullptr) {
        return names;
    }
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string name = line;
        name.erase(name.find_last_not_of("\n") + 1);
        name = name.substr(name.find_last_of(' ') + 1);
        names.push_back(name.substr(0, name.find('@')));
    }
    pclose(nm);
    return names;
}

TEST(Preload, EveryFileAndProcessFunctionTheToolImportsIsCovered) {
    if (std::system("command -v nm >/dev/null 2>&1") != 0) {
        GTEST_SKIP() << "no nm (binutils) here to list what the tool imports";
    }
    const std::vector<std::string> imports = dynamic_symbols(test_support::tool_path(), "--undefined-only");
    const std::vector<std::string> covered = dynamic_symbols(test_support::fault_preload_path(), "--defined-only");
    ASSERT_FALSE(imports.empty());
    ASSERT_TRUE(in(covered, "open") && in(covered, "waitpid")) << "nm does not show what the library defines";
    // No file or process work in these: text, memory, the run's start and
    // end, the environment; __fprintf_chk and __memmove_chk are fprintf and
    // memmove as a fortified build calls them.
    const std::vector<std::string> no_io = {
        "abort", "calloc", "environ", "__environ", "__errno_location", "exit", "fprintf", "__fprintf_chk", "fputc",
        "fputs", "free", "fwrite", "getenv", "__gmon_start__", "__libc_start_main", "malloc", "memchr", "memcmp",
        "memcpy", "memmove", "__memmove_chk", "memset", "posix_spawn_file_actions_destroy", "posix_spawnattr_destroy",
        "putc", "snprintf", "__snprintf_chk",
        // The patterns of the attributes left out.
        "fnmatch",
        // The help, the version and the listing of --check, written to
        // standard output.
        "fflush", "printf", "__printf_chk", "puts",
        // The temporary file's name: random bits, or the clock and the
        // process number where there are none.
        "getrandom", "clock_gettime", "getpid",
        // How many translations may wait for their moves; the room for the
        // run's stack, made sure of at start.
        "getrlimit", "mmap", "munmap",
        // Whose links are trusted on the way to a file.
        "geteuid",
        // Whether the lines of --info go to a terminal, a line at a time;
        // when it cannot be told they are held, as for a file.
        "isatty",
        // How many moves run at once: the processors the tool may run on.
        "sched_getaffinity", "__sched_cpucount", "sigismember",
        // A device number from its two halves, out of line in an
        // unoptimised build.
        "gnu_dev_makedev",
        // Only in the handler of an interrupt, to die of it.
        "raise", "realloc", "__stack_chk_fail", "sigaddset", "sigemptyset", "stderr", "stdout", "strchr", "strcmp",
        "strerror", "strerror_r", "strerrordesc_np", "strlen", "strncmp", "strnlen", "strrchr",
        "_ITM_deregisterTMCloneTable", "_ITM_registerTMCloneTable"};
    // The C++ runtime and the sanitizers' own.
    const std::vector<std::string> runtime_prefixes = {"_Z",     "__cxa",   "__gxx",       "__gcc", "_Unwind",
                                                       "__asan", "__ubsan", "__sanitizer", "__lsan"};
    std::vector<std::string> uncovered;
    for (const std::string& name : imports) {
        const bool runtime = std::any_of(runtime_prefixes.begin(), runtime_prefixes.end(),
                                         [&](const std::string& p) { return name.rfind(p, 0) == 0; });
        if (!runtime && !in(no_io, name) && !in(covered, name)) {
            uncovered.push_back(name);
        }
    }
    EXPECT_EQ(uncovered, std::vector<std::string>{}) << "the tool calls these and the fault library cannot fail them";
}

}  // namespace
