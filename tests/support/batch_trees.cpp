/*
 * Builds directories of small text files for batch runs and turns what a run leaves behind into a
 * value that can be compared. The mixed_tree constructor makes the files and the argument list
 * side by side, so the order of the arguments is fixed, and outcome() runs the tool first and
 * reads the directory afterwards. Since the run may change the files, a tree serves for one
 * outcome().
 */
#include "support/batch_trees.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "support/checks.h"

namespace test_support {

std::vector<file_state> twenty_files(const workspace& ws, std::vector<std::string>& args) {
    std::vector<file_state> files;
    for (int i = 0; i < 20; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "/f%02d.txt", i + 1);
        files.push_back(make_file(ws.files + name, "line " + std::to_string(i) + "\r\nnext\r\n"));
        args.push_back(files.back().path);
    }
    return files;
}

namespace {

std::string masked(std::string text, const std::string& dir) {
    const std::string prefix = dir + "/";
    // A temporary name is six characters with the end of the text or a newline after it. For
    // c01.txt the six are "c01.tx" and a "t" follows, so it stays. The mask is as long as the
    // name, so later positions hold.
    for (std::size_t at = text.find(prefix); at != std::string::npos; at = text.find(prefix, at + 1)) {
        const std::string leaf = text.substr(at + prefix.size(), 6);
        if (is_temp_name(leaf) && (text.size() == at + prefix.size() + 6 || text[at + prefix.size() + 6] == '\n')) {
            text.replace(at + prefix.size(), 6, "XXXXXX");
        }
    }
    // Comes second, as the loop above finds the names by the directory before them.
    for (std::size_t at = text.find(dir); at != std::string::npos; at = text.find(dir, at)) {
        text.replace(at, dir.size(), "FILES");
    }
    return text;
}

}  // namespace

bool operator==(const run_outcome& a, const run_outcome& b) {
    return a.status == b.status && a.out == b.out && a.err == b.err && a.names == b.names && a.bytes == b.bytes;
}

// The bytes are not printed, so outcomes that differ in them alone print alike.
std::ostream& operator<<(std::ostream& os, const run_outcome& o) {
    os << "status " << o.status << "\nout:\n" << o.out << "err:\n" << o.err << "names:";
    for (const std::string& name : o.names) {
        os << " " << name;
    }
    return os;
}

mixed_tree::mixed_tree(const std::vector<std::string>& options, bool check) {
    // This mv goes by its fourth argument and hands other calls to /bin/mv by full path, so that
    // it does not find itself on PATH.
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    // The second file's mv ends after the third's, and both speak.
    make_executable(bin + "/mv", "#!/bin/sh\n"
                                 "case \"$4\" in\n"
                                 "c02.txt) sleep 0.3; echo \"mv: not moving $4\" >&2; exit 1 ;;\n"
                                 "c03.txt) echo \"mv: not moving $4\"; exit 1 ;;\n"
                                 "esac\n"
                                 "exec /bin/mv \"$@\"\n");
    run.cwd = ws.work;
    run.path_prefix = bin;
    run.args = {"nocrs"};
    if (check) {
        run.args.push_back("--check");
    }
    run.args.insert(run.args.end(), options.begin(), options.end());
    const auto add = [&](const std::string& leaf, const std::string& bytes) {
        make_file(ws.files + "/" + leaf, bytes);
        run.args.push_back(ws.files + "/" + leaf);
    };
    for (int i = 1; i <= 24; ++i) {
        char leaf[16];
        std::snprintf(leaf, sizeof leaf, "c%02d.txt", i);
        add(leaf, "line " + std::to_string(i) + "\r\nnext\r\n");
        if (i == 5) {
            add("right.txt", "unix\n");
            add("binary.txt", "p\r\nq\x01r\r\n");
        }
        if (i == 9) {
            run.args.push_back(ws.files + "/missing.txt");
            make_dir(ws.files + "/directory");
            run.args.push_back(ws.files + "/directory");
            // The loop has already added c04.txt, so this is its second mention.
            run.args.push_back(ws.files + "/c04.txt");
        }
        if (i == 13) {
            add("linked.txt", "one\r\ntwo\r\n");
            EXPECT_EQ(link((ws.files + "/linked.txt").c_str(), (ws.files + "/link.txt").c_str()), 0);
            run.args.push_back(ws.files + "/link.txt");
            add("long.txt", std::string(600, 'x') + "\r\n");
        }
    }
}

run_outcome mixed_tree::outcome() const {
    const tool_result r = run_tool(run);
    run_outcome o{r.exit_status, masked(r.out, ws.files), masked(r.err, ws.files), {}, {}};
    std::vector<std::pair<std::string, std::string>> held;
    for (const std::string& name : list_dir(ws.files)) {
        const struct stat st = stat_of(ws.files + "/" + name);
        // Names are masked before the sort, as random ones would sort differently from run to run,
        // and paired with their bytes so that both lists keep one order.
        held.emplace_back(is_temp_name(name) ? "XXXXXX" : name,
                          S_ISREG(st.st_mode) ? read_file(ws.files + "/" + name) : "(a directory)");
    }
    std::sort(held.begin(), held.end());
    for (const auto& [name, bytes] : held) {
        o.names.push_back(name);
        o.bytes.push_back(bytes);
    }
    return o;
}

}  // namespace test_support
