// --check -: standard input judged as a run judges a file, read once as it
// comes, through a pipe or from a file, and kept nowhere: the real binary.

#include <gtest/gtest.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/tool_run.h"

namespace {

using test_support::record_padded;
using test_support::run_tool;
using test_support::tool_result;
using test_support::tool_run;
using test_support::workspace;

// --check - judges standard input as a run would a file, read once as it
// comes through a pipe: listed when its translation differs, by a byte or
// by its length, however far on; the text a padding of recpad leaves, and
// anything after it, compared too.
TEST(Filter, CheckOfStandardInput) {
    const std::string crlf = test_support::with_crlf(test_support::lf_lines(20000, 30));
    const std::string long_line = std::string(1 << 20, 'x') + "\n";
    struct check_case {
        const char* label;
        std::vector<std::string> args;
        std::string input;
        bool listed;
        std::string err = "";
        bool from_file = false;  // standard input a file (read as a stream all the same): reads of whole blocks
    };
    // Text and padding that fill the reader's first block exactly: what
    // follows is read only to compare it.
    const std::string block = record_padded(crlf.substr(0, 131072 - 100));
    const std::vector<check_case> cases = {
        {"wrong", {"nocrs", "--check", "-"}, crlf, true},
        {"right", {"addcr", "--check", "-"}, crlf, false},
        {"empty", {"nocrs", "--check", "-"}, "", false},
        {"text that ends at a SUB", {"nocrs", "--check", "-"}, "p\n\x1a", true},
        {"a SUB far on", {"addcr", "--check", "-"}, crlf + "\x1a", true},
        {"an LF far on", {"addcr", "--check", "-"}, crlf + "x\n", true},
        {"a last line with no line end", {"addcr", "--check", "-"}, crlf + "x", false},
        {"a NUL far on", {"addcr", "--check", "-"}, crlf + std::string(1, '\0'), true},
        {"a MiB of NULs", {"addcr", "--check", "-"}, std::string(1 << 20, '\0') + crlf, true},
        {"padded as recpad pads", {"recpad", "--check", "-"}, record_padded(crlf), false},
        {"padded, then more", {"recpad", "--check", "-"}, record_padded(crlf) + "\x1a", true},
        {"padded to a block's end", {"recpad", "--check", "-"}, block, false, "", true},
        {"padded to a block's end, then more", {"recpad", "--check", "-"}, block + "x", true, "", true},
        {"padded short", {"recpad", "--check", "-"}, record_padded(crlf).substr(0, crlf.size() + 1), true},
        {"a line of a MiB, right", {"nocrs", "-8", "--check", "-"}, long_line + long_line, false},
        {"a line of a MiB, a CR far on", {"nocrs", "-8", "--check", "-"}, long_line + "x\r\n" + long_line, true},
        {"CR LF pairs under -a", {"addcr", "-a", "--check", "-"}, crlf + "x\r", true},
        {"refused", {"addcr", "--check", "-"}, "p\x01\n", false, "addcr: - is a binary file line=1 char = 1\n"},
    };
    ASSERT_EQ(block.size(), 131072U);
    for (const check_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        tool_run run;
        run.cwd = ws.work;
        run.args = c.args;
        if (c.from_file) {
            run.input_file = ws.files + "/input";
            test_support::write_file(run.input_file, c.input);
        } else {
            run.input_pipe = c.input;
        }
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, c.listed ? 1 : 0);
        EXPECT_EQ(r.out, c.listed ? "-\n" : "");
        EXPECT_EQ(r.err, c.err);
    }
}

// Nothing of standard input is kept: more of it than a file may hold, which
// a copy of it in a file (of memory too) would be cut short by.
TEST(Filter, CheckOfStandardInputKeepsNoCopyOfIt) {
    const std::string crlf = test_support::with_crlf(test_support::lf_lines(400000, 60));
    workspace ws;
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", "--check", "-"};
    run.input_pipe = crlf + "x\n";
    run.file_size_limit = 1 << 20;
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_EQ(r.out, "-\n");
    EXPECT_EQ(r.err, "");
}

// A translation that falls far behind its stream (NULs dropped) keeps no
// more of what it has not reached than one that keeps pace: 256 MiB of
// NULs (which take no room on the disk) cost what a line does.
TEST(Filter, CheckOfStandardInputKeepsNoMoreOfItThanABlock) {
    workspace ws;
    const std::string nuls = ws.files + "/nuls";
    test_support::write_file(nuls, "");
    ASSERT_EQ(truncate(nuls.c_str(), off_t{256} << 20), 0);
    const std::string line = ws.files + "/line";
    test_support::write_file(line, "x\r\n");
    long peak[2] = {0, 0};
    for (const bool far_behind : {false, true}) {
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", "--check", "-"};
        run.input_file = far_behind ? nuls : line;
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, far_behind ? 1 : 0);
        EXPECT_EQ(r.out, far_behind ? "-\n" : "");
        peak[far_behind] = r.max_rss_kib;
    }
    EXPECT_LT(peak[1] - peak[0], 16 * 1024) << "KiB more for 256 MiB of NULs than for one line";
}

// A refusal ends the judgement, not the reading: the program writing into
// the pipe is never cut off by SIGPIPE, as it would be were the rest left
// unread (the shell's pipefail then fails a check that said nothing wrong).
TEST(Filter, CheckOfStandardInputReadsOnPastARefusal) {
    workspace ws;
    tool_run run;
    run.cwd = ws.work;
    run.binary = "/bin/bash";
    const std::string tool = "'" + test_support::tool_path() + "'";
    run.args = {"-c", "set -o pipefail; { printf 'p\\001q\\n'; head -c 8000000 /dev/zero | tr '\\0' a; } | " + tool +
                          " nocrs --check -"};
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "nocrs: - is a binary file line=1 char = 1\n");
}

}  // namespace
