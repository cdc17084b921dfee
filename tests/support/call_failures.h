#pragma once

// The model behind the test that fails each call of the tool in turn
// (preload_fault_test): the files of every run, the calls of its trace
// sorted by the file they are for, and the outcome the tool documents for
// each failure, held against what the run did.

#include <sys/xattr.h>

#include <cstddef>
#include <string>
#include <vector>

#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"

namespace test_support {

// What the first file of every run holds, and the mode it is run in.
struct fixture {
    const char* name;
    std::string mode;
    std::string text;
    // Text already in the mode's form, ahead of text: the file's first
    // difference comes after it, and the temporary file is made only then.
    std::string already_right = "";
};

// Which of count calls of one function to fail, a run each: every one, or,
// beyond a few dozen, some spread over them.
std::vector<long> calls_to_try(long count);

// Whether names holds name.
bool in(const std::vector<std::string>& names, const std::string& name);

// The three files of every run, given in this order: the fixture, a file
// refused as binary on its second line, and a later text that shows
// whether the run went on. All three lie in one directory. The later text
// has a user attribute where the file system takes one, so that its
// attributes are read and set, and the system's rules for them read.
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
        add(ws.files + "/later.txt", "a\nb\n", translated(f.mode, "a\nb\n"), "user.origin");
    }

    void add(const std::string& path, const std::string& bytes, const std::string& translation,
             const char* attribute = nullptr) {
        files.push_back(make_file(path, bytes));
        if (attribute != nullptr && setxattr(path.c_str(), attribute, "mainframe", 9, 0) == 0) {
            files.back().status = test_support::stat_of(path);  // its change time moved
        }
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

    // The start of a file's look: its directory opened, as the tool was
    // given it.
    bool opens_directory(const traced_call& call) const {
        return call.function == "openat2" && call.about == ws.files + "/";
    }

    // The directory itself, by its descriptor: its status, and its syncs.
    bool about_directory(const traced_call& call) const { return call.about == canonical_files; }

    // The system's rules for which attributes go over, by its name or its
    // descriptor.
    static bool about_attribute_rules(const traced_call& call);

    // A temporary file made there, with no name yet.
    bool makes_unnamed(const traced_call& call) const {
        return call.function == "openat" && call.about == canonical_files + "/.";
    }

    // The file whose name or descriptor the call is about, or -1.
    int file_named(const std::string& about) const {
        for (std::size_t i = 0; i < files.size(); ++i) {
            if (about == files[i].path || about == canonical_paths[i] || about == canonical_paths[i] + " (deleted)") {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
};

// The calls of a run sorted by the file they are for, each in the order it
// was made. A file's look begins with the open of its directory; its
// temporary file is known by the paths the trace says were made for it;
// the start of mv and the wait for it are for the file mv is handed; the
// rest goes by the path or descriptor a call is about. Calls about nothing
// of any file (signals held, the run's set-up) go with the file looked at
// or moved last. The directory syncs at the end of the run are the run's.
struct sorted_calls {
    std::vector<std::vector<traced_call>> of_file;
    std::vector<std::string> temp_name;  // as messages name it: the last name made for it
    std::vector<traced_call> directory_syncs;
    // The search of PATH for mv, before the first file: found when its last
    // call, the status of the one it may run, succeeded.
    std::vector<traced_call> mv_search;
    std::string unexplained;
    bool mv_found() const {
        return !mv_search.empty() && mv_search.back().function == "fstatat" && !mv_search.back().failed;
    }
};

sorted_calls sort_calls(const run_files& rf, const preload_trace& trace);

// The calls of a trace, one a line, with the failures caused.
std::string describe(const preload_trace& trace);

// Runs the tool once with the library loaded and checks that it was loaded
// into the tool and nowhere else.
preload_trace run_preloaded(const run_files& rf, const injected_fault& fault, tool_result& result);

// The files, the status, the messages and what is left beside the files
// are those the tool documents for the failures the run's trace shows.
void check_outcome(const run_files& rf, const tool_result& r, const preload_trace& trace);

}  // namespace test_support
