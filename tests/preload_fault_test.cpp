// Every call on the way fails in turn. The fault library (support/
// fault_preload.c) is preloaded into the tool: a clean run counts the calls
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
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"

namespace {

using test_support::add_preload;
using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::injected_fault;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::loaded_programs;
using test_support::make_file;
using test_support::preload_files;
using test_support::preload_trace;
using test_support::read_file;
using test_support::read_trace;
using test_support::run_tool;
using test_support::tool_result;
using test_support::tool_run;
using test_support::traced_call;
using test_support::translated;
using test_support::workspace;

// The functions of the fault library, by the part of the work they do. A
// test per group, so that a fault in one part shows on its own.
struct function_group {
    const char* name;
    std::vector<std::string> functions;
};

const std::vector<function_group> GROUPS = {
    {"open", {"open", "open64", "openat", "openat64", "creat"}},
    {"read", {"read", "pread", "pread64"}},
    {"write", {"write", "pwrite", "pwrite64"}},
    {"close", {"close"}},
    {"stat", {"stat", "stat64", "lstat", "lstat64", "fstat", "fstat64", "fstatat", "fstatat64"}},
    {"temporary_file",
     {"mkstemp", "mkstemp64", "mkostemp", "fcntl", "fcntl64", "unlink", "unlinkat", "rename", "lseek", "ftruncate",
      "fsync", "fdatasync", "copy_file_range", "posix_fadvise"}},
    {"metadata", {"fchown", "fchmod", "chmod", "fgetxattr", "fsetxattr", "fremovexattr", "flistxattr", "attr_copy_fd"}},
    {"signals", {"sigaction", "sigprocmask"}},
    {"start_mv",
     {"posix_spawn_file_actions_init", "posix_spawn_file_actions_addopen", "posix_spawnattr_init",
      "posix_spawnattr_setflags", "posix_spawnattr_setpgroup", "posix_spawnattr_setsigmask", "posix_spawn",
      "posix_spawnp"}},
    {"wait_for_mv", {"waitpid"}},
    {"times", {"utimensat", "futimens"}},
};

struct fixture {
    const char* name;
    std::string mode;
    std::string text;
    // Text already in the mode's form, ahead of text: the file's first
    // difference comes after it, and the temporary file is made only then.
    std::string already_right = "";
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

// Runs beyond this many calls of one function are spread over its calls
// (the first and last ones always among them) to keep the suite quick when
// the tool calls a function once per line.
constexpr long MOST_CALLS_TRIED = 48;

std::vector<long> calls_to_try(long count) {
    std::vector<long> calls;
    if (count <= MOST_CALLS_TRIED) {
        for (long n = 1; n <= count; ++n) {
            calls.push_back(n);
        }
        return calls;
    }
    for (long i = 0; i < MOST_CALLS_TRIED; ++i) {
        calls.push_back(1 + i * (count - 1) / (MOST_CALLS_TRIED - 1));
    }
    return calls;
}

std::string canonical(const std::string& path) {
    char* resolved = realpath(path.c_str(), nullptr);
    if (resolved == nullptr) {
        return path;
    }
    std::string result = resolved;
    std::free(resolved);
    return result;
}

bool in(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

// The three files of every run, given in this order: the fixture, a file
// refused as binary on its second line (so that its temporary file is made,
// written and removed), and a later text that shows whether the run went on.
struct run_files {
    workspace ws;
    std::string mode;
    std::vector<file_state> files;
    std::vector<std::string> translations;  // empty for the refused one
    std::vector<std::string> canonical_paths;
    std::string canonical_files = canonical(ws.files);

    explicit run_files(const fixture& f) : mode(f.mode) {
        add(ws.files + "/text.txt", f.already_right + f.text, f.already_right + translated(f.mode, f.text));
        add(ws.files + "/binary.txt", "p\nq\x01r\n", "");
        add(ws.files + "/later.txt", "a\nb\n", translated(f.mode, "a\nb\n"));
    }

    void add(const std::string& path, const std::string& bytes, const std::string& translation) {
        files.push_back(make_file(path, bytes));
        translations.push_back(translation);
        canonical_paths.push_back(canonical(path));
    }

    bool refused(std::size_t i) const { return translations[i].empty(); }

    std::string refusal(std::size_t i) const {
        return mode + ": " + files[i].path + " is a binary file line=2 char = 1\n";
    }

    tool_run run() const {
        tool_run r;
        r.cwd = ws.work;
        r.args = {mode};
        for (const file_state& f : files) {
            r.args.push_back(f.path);
        }
        return r;
    }

    // The file a call was about, or -1.
    int file_of(const traced_call& call) const {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (call.about == files[i].path || call.about == canonical_paths[i]) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

bool is_mkstemp(const std::string& function) { return function.rfind("mkstemp", 0) == 0 || function == "mkostemp"; }

// The leaf of a path: the temporary file's own name.
std::string leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// temp: the path mkostemp made, as the tool names it.
bool is_temp_call(const traced_call& call, const std::string& temp, const std::string& canonical_files) {
    return is_mkstemp(call.function) ||
           (!temp.empty() && (call.about == temp || call.about == canonical_files + "/" + leaf(temp)));
}

std::string error_text(int error) {
    const char* text = strerrordesc_np(error);
    return text != nullptr ? text : "Wobblenik: a New Error!";
}

// What one run should have done, worked out from the failures its trace
// shows and the tool's documented answer to each.
struct expectation {
    int status = 0;
    std::string err;
    // For each file: left as it was, or translated (with or without its
    // times and mode).
    enum class fate { untouched, translated };
    std::vector<fate> fates;
    std::vector<bool> times_kept;
    std::vector<bool> mode_kept;
    // Temporary files that stay: name, and whether they must hold the
    // whole translation of the file or may hold any beginning of it.
    struct kept_temp {
        std::string name;
        std::size_t file;
        bool whole;
    };
    std::vector<kept_temp> kept;
    std::string unexplained;  // a failure the tool's documentation says nothing about
};

const std::vector<std::string> STAT_FUNCTIONS = {"stat", "stat64", "fstatat", "fstatat64"};
const std::vector<std::string> LSTAT_FUNCTIONS = {"lstat", "lstat64"};
const std::vector<std::string> FSTAT_FUNCTIONS = {"fstat", "fstat64"};
const std::vector<std::string> OPEN_FUNCTIONS = {"open", "open64", "openat", "openat64"};
const std::vector<std::string> READ_FUNCTIONS = {"read", "pread", "pread64"};
const std::vector<std::string> TEMP_WRITE_FUNCTIONS = {"write",     "pwrite", "pwrite64",  "lseek",
                                                       "ftruncate", "fsync",  "fdatasync", "copy_file_range"};
const std::vector<std::string> START_FUNCTIONS = {"posix_spawn_file_actions_init",
                                                  "posix_spawn_file_actions_addopen",
                                                  "posix_spawnattr_init",
                                                  "posix_spawnattr_setflags",
                                                  "posix_spawnattr_setpgroup",
                                                  "posix_spawnattr_setsigmask",
                                                  "posix_spawn",
                                                  "posix_spawnp"};
// Best effort, and nothing of them shows on the files used here (no ACL, no
// attributes, the owner and group the tests run as).
const std::vector<std::string> SILENT_METADATA_FUNCTIONS = {"fchown",       "fgetxattr",  "fsetxattr",
                                                            "fremovexattr", "flistxattr", "attr_copy_fd"};

expectation expect_from(const run_files& rf, const preload_trace& trace) {
    expectation e;
    const std::size_t count = rf.files.size();
    e.fates.assign(count, expectation::fate::untouched);
    e.times_kept.assign(count, true);
    e.mode_kept.assign(count, true);

    // Which file each call belongs to: a file's work begins with the first
    // call about it and runs until the first call about the next one. What
    // comes before the first (the process's own set-up) must not matter.
    std::vector<std::vector<traced_call>> segments(count);
    int current = -1;
    for (const traced_call& call : trace.calls) {
        const int file = rf.file_of(call);
        if (file > current) {
            current = file;
        }
        if (current >= 0) {
            segments[static_cast<std::size_t>(current)].push_back(call);
        }
    }

    for (std::size_t i = 0; i < count; ++i) {
        const std::string& path = rf.files[i].path;
        std::string temp;
        for (const traced_call& call : segments[i]) {
            if (!call.made.empty()) {
                temp = call.made;
            }
        }
        enum class ending { normal, next_file, stop } end = ending::normal;
        bool temp_left = false;
        // Where in the file's steps each call falls.
        bool opened = false;
        bool spawned = false;
        int source_fstats = 0;
        int temp_fstats = 0;
        const auto stop = [&](int status, const std::string& message) {
            e.status = status;
            e.err += message;
            end = ending::stop;
        };
        // A temporary file is made only once the translation differs.
        const auto keep_beginning = [&] {
            if (!temp.empty()) {
                e.kept.push_back({temp, i, false});
            }
        };
        const auto temp_failure = [&](const traced_call& call) {
            stop(1, rf.mode + ": " + temp + ": " + error_text(call.error) + "\n");
            keep_beginning();
        };
        const auto changed = [&] {
            e.err += rf.mode + ": " + path + " changed while it was being translated; left as it is\n";
            end = ending::next_file;
        };
        const auto temp_lost = [&](bool moved) {
            stop(1, rf.mode + ": " + path + ": could not be replaced; " + temp + " is no longer its temporary file\n");
            if (moved) {
                e.fates[i] = expectation::fate::translated;
            } else {
                e.kept.push_back({temp, i, true});
            }
        };
        for (const traced_call& call : segments[i]) {
            const std::string& f = call.function;
            const bool about_file = rf.file_of(call) == static_cast<int>(i);
            const bool about_temp = is_temp_call(call, temp, rf.canonical_files);
            if (about_file && in(FSTAT_FUNCTIONS, f)) {
                ++source_fstats;
            }
            if (about_temp && in(FSTAT_FUNCTIONS, f)) {
                ++temp_fstats;
            }
            if (call.failed) {
                const std::string what = f + " of " +
                                         (about_file   ? "the file"
                                          : about_temp ? "the temporary file"
                                                       : call.about);
                if (about_file && (in(STAT_FUNCTIONS, f) || (in(LSTAT_FUNCTIONS, f) && !opened) ||
                                   (in(FSTAT_FUNCTIONS, f) && source_fstats == 1) || in(OPEN_FUNCTIONS, f))) {
                    // The file cannot be had: reported, and on to the next.
                    e.err += rf.mode + ": " + path + ": " + error_text(call.error) + "\n";
                    end = ending::next_file;
                } else if (about_file && (in(FSTAT_FUNCTIONS, f) || in(LSTAT_FUNCTIONS, f)) && !spawned) {
                    // Not known to be what was read: left as it is.
                    changed();
                } else if ((about_file || about_temp) && in(LSTAT_FUNCTIONS, f) && spawned) {
                    // After the move, nothing shows that it happened.
                    temp_lost(true);
                } else if (about_temp && in(LSTAT_FUNCTIONS, f)) {
                    // Nothing shows that the temporary file is still ours:
                    // it is neither moved nor removed.
                    temp_lost(false);
                } else if (about_file && in(READ_FUNCTIONS, f)) {
                    stop(128, rf.mode + ": " + path + ": " + error_text(call.error) + "\n");
                    keep_beginning();
                } else if (is_mkstemp(f)) {
                    stop(1, rf.mode + ": " + rf.ws.files + "/XXXXXX: " + error_text(call.error) + "\n");
                } else if (about_temp && (in(TEMP_WRITE_FUNCTIONS, f) || f == "fcntl" || f == "fcntl64")) {
                    temp_failure(call);
                } else if (about_temp && f == "close" && !rf.refused(i)) {
                    // The close that may report a late write error.
                    temp_failure(call);
                } else if (about_temp && in(FSTAT_FUNCTIONS, f)) {
                    if (temp_fstats == 1) {
                        // Whether the owner went over: taken as not, so
                        // the mode goes without its special bits, which
                        // these files do not have.
                    } else {
                        temp_failure(call);
                    }
                } else if (f == "close") {
                    // A source read to its end, a refused file's temporary
                    // file, or one already moved onto the file.
                } else if (about_temp && (f == "unlink" || f == "unlinkat")) {
                    // Only a refused file's temporary file is removed; the
                    // removal failing goes unreported and the file stays
                    // (with the beginning written before the refusal).
                    temp_left = true;
                } else if (about_temp && (f == "fchmod" || f == "chmod")) {
                    // Best effort: the translation keeps the temporary
                    // file's private mode.
                    e.mode_kept[i] = false;
                } else if (about_temp && (f == "utimensat" || f == "futimens")) {
                    e.times_kept[i] = false;
                } else if ((about_file || about_temp) && in(SILENT_METADATA_FUNCTIONS, f)) {
                } else if (f == "sigaction" || f == "sigprocmask") {
                    // Interrupts are not held back around the move; no
                    // interrupt comes here.
                } else if (in(START_FUNCTIONS, f)) {
                    stop(1,
                         rf.mode + ": " + path + ": could not be replaced; its translation is kept in " + temp + "\n");
                    e.kept.push_back({temp, i, true});
                } else if (f == "waitpid") {
                    // mv ran and was reaped, but its status is lost. The
                    // tool goes by what the move did: the file is
                    // translated with its times, and the run goes on.
                } else if (f == "posix_fadvise") {
                    // Advice only.
                } else {
                    e.unexplained += "a failure of " + what + "\n";
                }
            }
            if (about_file && in(OPEN_FUNCTIONS, f) && !call.failed) {
                opened = true;
            }
            if (f == "posix_spawn" || f == "posix_spawnp") {
                spawned = true;
            }
            if (end != ending::normal) {
                break;
            }
        }
        if (end == ending::normal) {
            if (rf.refused(i)) {
                e.err += rf.refusal(i);
                if (temp_left) {
                    e.kept.push_back({temp, i, false});
                }
            } else {
                e.fates[i] = expectation::fate::translated;
            }
        }
        if (end == ending::stop) {
            for (std::size_t later = i + 1; later < count; ++later) {
                if (!segments[later].empty()) {
                    e.unexplained += "work on " + rf.files[later].path + " after the run should have stopped\n";
                }
            }
            break;
        }
    }
    return e;
}

std::string describe(const preload_trace& trace) {
    std::string s;
    for (const traced_call& c : trace.calls) {
        s += "  " + c.function + " #" + std::to_string(c.number) + " " + c.about +
             (c.failed ? "  FAILED: " + error_text(c.error) : "") + "\n";
    }
    return s;
}

// Runs the tool once with the library loaded and checks that it was loaded
// into the tool and nowhere else.
preload_trace run_preloaded(const run_files& rf, const injected_fault& fault, tool_result& result) {
    tool_run run = rf.run();
    const preload_files files = add_preload(run, rf.ws.root.path(), fault);
    result = run_tool(run);
    const std::vector<std::string> loaded = loaded_programs(files);
    EXPECT_EQ(loaded, std::vector<std::string>{canonical(test_support::tool_path())})
        << "the fault library was not loaded into the tool alone (once, and not into mv)";
    preload_trace trace = read_trace(files);
    EXPECT_TRUE(trace.present) << "the tool left no trace: it did not exit by itself";
    return trace;
}

void check_outcome(const run_files& rf, const tool_result& r, const preload_trace& trace) {
    const expectation e = expect_from(rf, trace);
    ASSERT_EQ(e.unexplained, "") << "calls:\n" << describe(trace);
    SCOPED_TRACE("calls:\n" + describe(trace));
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.out, "");

    EXPECT_EQ(list_dir(rf.ws.work), std::vector<std::string>{})
        << "the current directory is no place for temporary files";
    std::vector<std::string> left = list_dir(rf.ws.files);
    for (std::size_t i = 0; i < rf.files.size(); ++i) {
        const file_state& f = rf.files[i];
        switch (e.fates[i]) {
        case expectation::fate::untouched:
            expect_untouched(f);
            break;
        case expectation::fate::translated:
            expect_translated(f, rf.translations[i], e.times_kept[i], e.mode_kept[i]);
            break;
        }
    }
    EXPECT_EQ(r.exit_status, e.status);
    EXPECT_EQ(r.err, e.err);

    std::vector<std::string> expected_left;
    for (const file_state& f : rf.files) {
        expected_left.push_back(leaf(f.path));
    }
    for (const expectation::kept_temp& k : e.kept) {
        expected_left.push_back(leaf(k.name));
        if (!in(left, leaf(k.name))) {
            continue;  // shows in the comparison of the lists below
        }
        const std::string kept = read_file(k.name);
        const std::string& translation = rf.translations[k.file];
        if (k.whole) {
            EXPECT_EQ(kept, translation) << k.name << " should hold the whole translation";
        } else {
            // The beginning of the translation (of the text before the
            // refusal for a refused file), and nothing else.
            const std::string whole = rf.refused(k.file) ? translated(rf.mode, "p\n") : translation;
            EXPECT_LE(kept.size(), whole.size()) << k.name;
            EXPECT_EQ(kept, whole.substr(0, kept.size())) << k.name << " should hold a beginning of the translation";
        }
    }
    std::sort(expected_left.begin(), expected_left.end());
    EXPECT_EQ(left, expected_left);
}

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
        for (const char* needed : {"stat", "lstat", "mkostemp", "posix_spawnp", "waitpid", "futimens"}) {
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
        "fputs", "free", "getenv", "__gmon_start__", "__libc_start_main", "malloc", "memchr", "memcmp", "memcpy",
        "memmove", "__memmove_chk", "memset", "posix_spawn_file_actions_destroy", "posix_spawnattr_destroy", "putc",
        // Only in the handler of an interrupt, to die of it.
        "raise", "realloc", "__stack_chk_fail", "sigaddset", "sigemptyset", "stderr", "stdout", "strchr", "strcmp",
        "strerror", "strerror_r", "strerrordesc_np", "strlen", "strncmp", "strrchr", "_ITM_deregisterTMCloneTable",
        "_ITM_registerTMCloneTable"};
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
