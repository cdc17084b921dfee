// A file already in the form the mode asks for is left exactly as it is: no
// temporary file, no mv, not even its times are set again. And every file
// whose translation differs by as little as one byte, wherever that byte
// is, is still replaced.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_outcome;
using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::record_padded;
using test_support::run_tool;
using test_support::stat_of;
using test_support::tool_run;
using test_support::with_crlf;
using test_support::workspace;

using args = std::vector<std::string>;

struct text_case {
    const char* label;
    args mode;
    std::string input;
    std::string expected;  // for a case that must change
};

// The tool's runs, with an mv first on PATH that notes each call in a log
// before it runs the real one.
struct recorded_moves {
    workspace ws;
    std::string bin = ws.root / "bin";
    std::string log = ws.root / "mv.log";

    recorded_moves() {
        make_dir(bin);
        make_executable(bin + "/mv",
                        "#!/bin/sh\nprintf '%s\\n' \"$3\" >>'" + log + "'\nPATH=/usr/bin:/bin exec mv \"$@\"\n");
    }

    test_support::tool_result run(const args& mode, const std::string& path) const {
        tool_run r;
        r.cwd = ws.work;
        r.args = mode;
        r.args.push_back(path);
        r.path_prefix = bin;
        return run_tool(r);
    }

    bool moved() const { return access(log.c_str(), F_OK) == 0; }
};

TEST(UnchangedFile, AFileAlreadyInTheModesFormIsLeftExactlyAsItIs) {
    const std::string long_unix = lf_lines(5000, 60);  // more than two blocks
    const std::vector<text_case> cases = {
        {"Unix text under nocrs", {"nocrs"}, "p\nq\n", ""},
        {"Unix text without a last line end", {"lfonly"}, "p\nq", ""},
        {"a lone CR is text to nocrs", {"nocrs"}, "p\rq\n", ""},
        {"an empty file", {"nocrs"}, "", ""},
        {"a large Unix file", {"nocrs"}, long_unix, ""},
        {"MS-DOS text under addcr", {"addcr"}, "p\r\nq\r\n", ""},
        {"a large MS-DOS file under addcr", {"addcr"}, with_crlf(long_unix), ""},
        {"CP/M text under recpad", {"recpad"}, record_padded("p\r\nq\r\n"), ""},
        {"Macintosh text under crend", {"crend"}, "p\rq\r", ""},
        {"Unix text under fromcr", {"fromcr"}, "p\nq\n", ""},
        {"7-bit text under -s", {"nocrs", "-s"}, "p\tq\n", ""},
        {"7-bit MS-DOS text under addcr -s", {"addcr", "-s"}, "p\r\nq\r\n", ""},
        {"CP/M text under recpad -s", {"recpad", "-s"}, record_padded(with_crlf(long_unix)), ""},
        {"Macintosh text under crend -s", {"crend", "-s"}, "p\rq\r", ""},
        {"Unix text under fromcr -s", {"fromcr", "-s"}, "p\nq\n", ""},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.label);
        const recorded_moves moves;
        const file_state file = make_file(moves.ws.files + "/f", c.input, 0640);
        expect_outcome(moves.run(c.mode, file.path), 0, "");
        // The same inode, bytes and all three times: not a copy, not touched.
        expect_untouched(file);
        EXPECT_FALSE(moves.moved()) << "mv was run";
        EXPECT_EQ(list_dir(moves.ws.files), std::vector<std::string>{"f"});
        EXPECT_EQ(list_dir(moves.ws.work), std::vector<std::string>{});
    }
}

TEST(UnchangedFile, AFileThatDiffersByAnyByteIsStillReplaced) {
    // A block's worth and more of text that needs no change, then the one
    // difference.
    const std::string right_block = lf_lines(4000, 60);
    const std::vector<text_case> cases = {
        {"a NUL dropped", {"nocrs"}, std::string("p\0q\n", 4), "pq\n"},
        {"a SUB ending the text early", {"nocrs"}, "p\nq\n\x1a", "p\nq\n"},
        {"padding dropped by nocrs", {"nocrs"}, record_padded("p\n"), "p\n"},
        {"a parity bit cleared", {"nocrs", "-s"}, "p\xc1q\n", "pAq\n"},
        {"noise dropped under -s", {"nocrs", "-s"}, "p\x85q\n", "pq\n"},
        {"unpadded text under recpad", {"recpad"}, "p\r\nq\r\n", record_padded("p\r\nq\r\n")},
        {"padding one SUB short under recpad",
         {"recpad"},
         record_padded("p\r\n").substr(0, 127),
         record_padded("p\r\n")},
        {"a CR LF after the first block", {"nocrs"}, right_block + "last\r\n", right_block + "last\n"},
        // Held against the file once the reader has moved past them.
        {"a NUL at the start of a large file", {"nocrs"}, std::string("p\0q\n", 4) + right_block, "pq\n" + right_block},
        {"a CR LF at the start of a large file", {"nocrs"}, "p\r\n" + right_block, "p\n" + right_block},
        {"a SUB after the first block", {"nocrs"}, right_block + "\x1a" + "gone\n", right_block},
        {"only the last byte, a lone CR", {"fromcr"}, right_block + "end\r", right_block + "end\n"},
        {"only the last byte, an LF", {"crend"}, "p\rq\n", "p\rq\r"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(c.label);
        const recorded_moves moves;
        const file_state file = make_file(moves.ws.files + "/f", c.input, 0640);
        expect_outcome(moves.run(c.mode, file.path), 0, "");
        expect_translated(file, c.expected);
        EXPECT_NE(stat_of(file.path).st_ino, file.status.st_ino) << "not replaced";
        EXPECT_TRUE(moves.moved()) << "mv was not run";
        EXPECT_EQ(list_dir(moves.ws.files), std::vector<std::string>{"f"});
    }
}

// A tree nobody may write in, as a read-only checkout or a system
// directory: nothing in it needs a change, so nothing needs writing.
TEST(UnchangedFile, ATreeOfRightFilesNeedsNoWritableDirectory) {
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    workspace ws;
    make_dir(ws.files + "/sub");
    std::vector<file_state> files;
    args command{"nocrs"};
    for (const std::string name : {"a.txt", "b.txt", "sub/c.txt", "sub/empty"}) {
        files.push_back(make_file(ws.files + "/" + name, name == "sub/empty" ? "" : lf_lines(50, 20)));
        command.push_back(ws.files + "/" + name);
    }
    // And one that does need a change, last: it alone cannot be done.
    const file_state dos = make_file(ws.files + "/sub/dos.txt", "p\r\n");
    command.push_back(dos.path);
    ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
    for (const std::string& dir : {ws.files + "/sub", ws.files, ws.work}) {
        ASSERT_EQ(chmod(dir.c_str(), 0555), 0);
    }

    tool_run run;
    run.cwd = ws.work;
    run.args = command;
    run.unprivileged = true;
    expect_outcome(run_tool(run), 1, "nocrs: " + ws.files + "/sub/XXXXXX: Permission denied\n");
    for (const file_state& f : files) {
        EXPECT_EQ(test_support::read_file(f.path), f.bytes);
        EXPECT_EQ(stat_of(f.path).st_ino, f.status.st_ino);
        EXPECT_EQ(stat_of(f.path).st_ctim.tv_nsec, f.status.st_ctim.tv_nsec);
    }
    EXPECT_EQ(test_support::read_file(dos.path), "p\r\n");

    run.args.pop_back();
    expect_outcome(run_tool(run), 0, "");
}

}  // namespace
