#include "support/call_failures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "replace/file_metadata.h"

namespace test_support {

namespace {

// The leaf of a path: the temporary file's own name.
std::string leaf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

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

const std::vector<std::string> START_FUNCTIONS = {"posix_spawn_file_actions_init",
                                                  "posix_spawn_file_actions_addopen",
                                                  "posix_spawn_file_actions_adddup2",
                                                  "posix_spawn_file_actions_addfchdir_np",
                                                  "posix_spawnattr_init",
                                                  "posix_spawnattr_setflags",
                                                  "posix_spawnattr_setsigmask",
                                                  "posix_spawn"};
// Best effort, and nothing of them shows in what the test checks (no ACL,
// the owner and group the tests run as, the bytes, mode and times alone);
// the write-back hint only starts what the sync finishes.
const std::vector<std::string> SILENT_FUNCTIONS = {"fchown",    "flistxattr",   "fgetxattr",
                                                   "fsetxattr", "fremovexattr", "sync_file_range"};

// The landmarks of one file's work, in the order the tool reaches them:
// each decides what a failure after it means.
struct landmarks {
    bool opened = false;  // the file opened for reading
    bool leased = false;  // a lease asked for on it
    // fcntl calls on it: two to take the lease, then one to ask after it
    // before mv and one after, and the one that gives it up.
    int lease_calls = 0;
    bool synced = false;   // its translation's sync asked for
    bool spawned = false;  // mv started
};

expectation expect_from(const run_files& rf, const preload_trace& trace) {
    expectation e;
    const std::size_t count = rf.files.size();
    e.fates.assign(count, expectation::fate::untouched);
    e.times_kept.assign(count, true);
    e.mode_kept.assign(count, true);
    const sorted_calls sorted = sort_calls(rf, trace);
    e.unexplained = sorted.unexplained;
    const auto directory_failure = [&](const traced_call& call) {
        e.err += rf.mode + ": " + rf.ws.files + ": " + error_text(call.error) + "\n";
    };

    bool moved_any = false;
    bool synced_any = !sorted.directory_syncs.empty();
    bool directory_failed = false;
    bool written_during_move = false;
    std::size_t stopped_at = count;
    for (std::size_t i = 0; i < count && stopped_at == count; ++i) {
        const std::string& path = rf.files[i].path;
        const std::string& temp = sorted.temp_name[i];
        enum class ending { normal, next_file, stop } end = ending::normal;
        bool temp_left = false;
        landmarks at;
        const auto stop = [&](int status, const std::string& message) {
            e.status = status;
            e.err += message;
            end = ending::stop;
        };
        // Only a temporary file that was given a name stays.
        const auto keep = [&](bool whole) {
            if (temp != rf.ws.files + "/XXXXXX") {
                e.kept.push_back({temp, i, whole});
            }
        };
        const auto temp_failure = [&](const traced_call& call, bool whole) {
            stop(1, rf.mode + ": " + temp + ": " + error_text(call.error) + "\n");
            keep(whole);
        };
        const auto next_file = [&](const std::string& message) {
            e.err += message;
            end = ending::next_file;
        };
        const auto changed = [&] {
            next_file(rf.mode + ": " + path + " changed while it was being translated; left as it is\n");
        };
        const std::vector<traced_call>& calls = sorted.of_file[i];
        for (std::size_t k = 0; k < calls.size(); ++k) {
            const traced_call& call = calls[k];
            const std::string& f = call.function;
            const bool file = rf.file_named(call.about) == static_cast<int>(i);
            const bool temp_call = !file && !rf.about_directory(call) && !rf.opens_directory(call) &&
                                   !call.about.empty() && f != "posix_spawn";
            synced_any = synced_any || f == "syncfs";
            if (call.failed) {
                const bool retried =
                    rf.opens_directory(call) && k + 1 < calls.size() && rf.opens_directory(calls[k + 1]);
                if (retried) {
                    // Opened again, to be searched only.
                } else if (run_files::about_attribute_rules(call)) {
                    // The system's rules unread: the built-in ones stand in.
                } else if (rf.opens_directory(call) || (file && !at.opened && (f == "fstatat" || f == "openat")) ||
                           (file && at.opened && !at.leased && f == "fstat")) {
                    // The file cannot be had: reported, and on to the next.
                    next_file(rf.mode + ": " + path + ": " + error_text(call.error) + "\n");
                } else if (file && (f == "read" || f == "pread")) {
                    stop(128, rf.mode + ": " + path + ": " + error_text(call.error) + "\n");
                    keep(false);
                } else if (f == "statx" && call.about == path + "/" && !at.leased) {
                    // Its attributes unread (through its descriptor) before
                    // its text: nothing is known to stand in the move's way.
                } else if ((file || temp_call) && f == "statx" && !at.spawned) {
                    // A check before the move that could not be made: the
                    // translation is kept, whole, and named.
                    stop(1, rf.mode + ": " + path + ": could not be replaced (" + error_text(call.error) +
                                "); its translation is kept in " + temp + "\n");
                    keep(true);
                } else if (file && f == "fcntl" && at.lease_calls == 2 && !at.spawned && !rf.refused(i)) {
                    // Whether a program opened it for writing, unknown:
                    // taken as one did, and the file left as it is.
                    changed();
                } else if (file && f == "fcntl" && at.lease_calls == 3 && at.spawned) {
                    // The same asked after mv: it may have written to the
                    // old file; the file is replaced and the run says so.
                    e.err += rf.mode + ": " + path +
                             " was opened for writing as it was replaced; that program's writes go to the old file\n";
                    written_during_move = true;
                } else if (rf.makes_unnamed(call) || (temp_call && f == "openat")) {
                    stop(1, rf.mode + ": " + rf.ws.files + "/XXXXXX: " + error_text(call.error) + "\n");
                } else if (temp_call && (f == "write" || f == "copy_file_range" || (!at.synced && f == "fstat"))) {
                    // Its bytes, or its status as it was made (whose it is,
                    // which it is).
                    temp_failure(call, false);
                } else if (temp_call && (f == "fsync" || f == "linkat")) {
                    // The sync, and the name given for the move.
                    temp_failure(call, true);
                } else if (in(START_FUNCTIONS, f) && (call.error == ENOMEM || call.error == EMFILE)) {
                    // No memory to start mv with: a shortage, as at any
                    // step, and nothing left beside the file.
                    stop(1, rf.mode + ": " + path + ": " + error_text(call.error) + "\n");
                } else if (in(START_FUNCTIONS, f)) {
                    stop(1, rf.mode + ": " + path + ": could not be replaced (mv: " + error_text(call.error) +
                                "); its translation is kept in " + temp + "\n");
                    keep(true);
                } else if (f == "pipe2" || f == "pidfd_open" || f == "poll" || f == "sigpending" ||
                           (f == "read" && call.about.rfind("pipe:", 0) == 0) || f.rfind("inotify_", 0) == 0 ||
                           f == "read_events" || f == "kill") {
                    // No pipe for mv's words (it writes them itself, in
                    // their turn), no descriptor for its end (its output's
                    // end tells), no wait on them (it is waited for
                    // alone), its words unread (it says none here), no
                    // look at a signal waiting (it is acted on later), or
                    // no watch of the move window, or none read (nobody
                    // changes the files here: the checks before the move
                    // are all there is).
                } else if (f == "waitpid" || ((file || temp_call) && f == "statx" && at.spawned)) {
                    // How mv ended, or what the names hold after it, is
                    // lost; mv said it was done, or the name holds the
                    // translation: it is.
                } else if (temp_call && f == "fchmod") {
                    // Best effort: the translation keeps the temporary
                    // file's private mode.
                    e.mode_kept[i] = false;
                } else if (temp_call && f == "futimens") {
                    e.times_kept[i] = false;
                } else if (temp_call && f == "unlinkat") {
                    // Only a file left as it is has its temporary file
                    // removed; the removal failing goes unreported.
                    temp_left = true;
                } else if (f == "syncfs") {
                    // The directory could not be held to be synced later (a
                    // failing fcntl), and its file system not synced instead.
                    directory_failure(call);
                    directory_failed = true;
                } else if (f == "faccessat") {
                    // No /proc to name an unnamed file through: the
                    // translation is written under a name from the start.
                } else if (in(SILENT_FUNCTIONS, f) || f == "fcntl" || f == "close" || f == "sigaction" ||
                           f == "sigprocmask" || (rf.about_directory(call) && f == "fstat")) {
                    // The lease not granted or given up late, descriptors
                    // closed, signals not held around the move (none
                    // comes here), a directory not known by its inode.
                } else {
                    e.unexplained += "a failure of " + f + " about " + call.about + "\n";
                }
            }
            at.opened = at.opened || (file && f == "openat" && !call.failed);
            at.leased = at.leased || (file && f == "fcntl");
            at.lease_calls += file && f == "fcntl" ? 1 : 0;
            at.synced = at.synced || (temp_call && f == "fsync");
            at.spawned = at.spawned || f == "posix_spawn";
            if (end != ending::normal) {
                break;
            }
        }
        if (end == ending::normal) {
            if (rf.refused(i)) {
                e.err += rf.refusal(i);
            } else if (!sorted.mv_found()) {
                // Every search of PATH failed: as if it held no mv.
                stop(1, rf.mode + ": " + path + ": could not be replaced (mv: " + error_text(ENOENT) +
                            "); its translation is kept in " + temp + "\n");
                keep(true);
            } else {
                e.fates[i] = expectation::fate::translated;
                moved_any = true;
            }
        }
        if (temp_left && end != ending::stop) {
            keep(false);
        }
        if (end == ending::stop) {
            stopped_at = i;
        }
    }
    // The files after the one that stopped the run may have been read, as
    // the moves before them waited; none was moved or given a name.
    for (std::size_t later = stopped_at + 1; later < count; ++later) {
        for (const traced_call& call : sorted.of_file[later]) {
            if (call.function == "posix_spawn" || call.function == "linkat") {
                e.unexplained +=
                    call.function + " for " + rf.files[later].path + " after the run should have stopped\n";
            }
        }
    }
    // The moves made are synced at the end, the fatal ways out included.
    if (moved_any && !synced_any) {
        e.unexplained += "the directory moved into was never synced\n";
    }
    for (const traced_call& call : sorted.directory_syncs) {
        if (call.failed) {
            directory_failure(call);
            directory_failed = true;
        }
    }
    if ((directory_failed || written_during_move) && e.status == 0) {
        e.status = 1;
    }
    return e;
}

}  // namespace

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

bool in(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool run_files::about_attribute_rules(const traced_call& call) {
    return call.about == SYSTEM_ATTRIBUTE_RULES || call.about == canonical(SYSTEM_ATTRIBUTE_RULES);
}

sorted_calls sort_calls(const run_files& rf, const preload_trace& trace) {
    sorted_calls s;
    const std::size_t count = rf.files.size();
    s.of_file.resize(count);
    s.temp_name.assign(count, rf.ws.files + "/XXXXXX");
    std::map<std::string, std::size_t> temp_of;  // a temporary file's paths, and whose it is
    int looking = -1;
    int current = -1;
    bool retry_due = false;  // a directory that may not be read is opened again, to be searched only
    std::vector<traced_call> spawn_setup;
    for (const traced_call& call : trace.calls) {
        if (rf.opens_directory(call)) {
            if (!retry_due) {
                ++looking;
            }
            retry_due = !retry_due && call.failed && call.error == EACCES;
            if (looking >= static_cast<int>(count)) {
                s.unexplained += "more files looked at than given\n";
                return s;
            }
            current = looking;
        } else {
            retry_due = false;
        }
        int owner = rf.file_named(call.about);
        if (owner < 0) {
            const std::size_t slash = call.about.rfind('/');
            if (temp_of.count(call.about) != 0) {
                owner = static_cast<int>(temp_of[call.about]);
            } else if (slash != std::string::npos && temp_of.count(call.about.substr(0, slash)) != 0) {
                owner = static_cast<int>(temp_of[call.about.substr(0, slash)]);
            }
        }
        if (call.function == "posix_spawn") {
            // "mv -T -- TEMP NAME"
            owner = rf.file_named(rf.ws.files + "/" + call.about.substr(call.about.rfind(' ') + 1));
        }
        if (rf.makes_unnamed(call) || rf.opens_directory(call)) {
            owner = looking;
        }
        if ((call.function == "fsync" || call.function == "syncfs") && rf.about_directory(call)) {
            s.directory_syncs.push_back(call);
            continue;
        }
        if (owner < 0 && (call.function.rfind("posix_spawn", 0) == 0 || call.function == "sigprocmask")) {
            // Made for the start of mv: for the file it is handed.
            spawn_setup.push_back(call);
            continue;
        }
        if (owner < 0) {
            owner = current;
        }
        if (owner < 0 && (call.function == "faccessat" || call.function == "fstatat") && leaf(call.about) == "mv") {
            s.mv_search.push_back(call);
            continue;
        }
        if (owner < 0) {
            continue;  // the process's own set-up: must not matter
        }
        current = owner;
        for (const traced_call& setup : spawn_setup) {
            s.of_file[static_cast<std::size_t>(owner)].push_back(setup);
        }
        spawn_setup.clear();
        s.of_file[static_cast<std::size_t>(owner)].push_back(call);
        if (!call.made.empty()) {
            temp_of[call.made] = static_cast<std::size_t>(owner);
            if (call.made.find("/#") == std::string::npos) {
                s.temp_name[static_cast<std::size_t>(owner)] = rf.ws.files + "/" + leaf(call.made);
                temp_of[rf.ws.files + "/" + leaf(call.made)] = static_cast<std::size_t>(owner);
            }
        }
    }
    for (const traced_call& setup : spawn_setup) {
        if (current >= 0) {
            s.of_file[static_cast<std::size_t>(current)].push_back(setup);
        }
    }
    return s;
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

}  // namespace test_support
