// One file's translation by the real binary, end to end: the bytes for each
// mode, on the tool's own scan path and, through the test build's
// eolfix_scan_paths, on every path; the refusals that must leave a file
// exactly as it was, awkward names and places, record padding, and files
// larger than the read and write blocks. What the file keeps of its
// metadata is metadata_test's.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "support/byte_rules.h"
#include "support/byte_rules_on_files.h"
#include "support/checks.h"
#include "support/fault_files.h"
#include "support/large_texts.h"
#include "support/scan_paths.h"
#include "support/tool_run.h"
#include "translate/line_reader.h"
#include "translate/text_output.h"

namespace {

using test_support::describe;
using test_support::expect_byte_rules;
using test_support::expect_large_translation;
using test_support::expect_outcome;
using test_support::expect_same_bytes;
using test_support::expect_times;
using test_support::large_text;
using test_support::line_ends;
using test_support::lines_across_blocks;
using test_support::list_dir;
using test_support::OLD_ATIME;
using test_support::OLD_MTIME;
using test_support::read_file;
using test_support::record_padded;
using test_support::repeat;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::set_times;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::varied_lines;
using test_support::write_file;

using names = std::vector<std::string>;
using args = std::vector<std::string>;

std::string x(std::size_t n) { return std::string(n, 'x'); }
std::string sub_bytes(std::size_t n) { return std::string(n, '\x1a'); }

// Runs args followed by the file name f in a directory that holds f with
// input, and checks that f was replaced with expected and nothing else was
// left behind.
void expect_translation(const args& mode, const std::string& input, const std::string& expected) {
    scratch_dir dir;
    write_file(dir / "f", input);
    args command = mode;
    command.push_back("f");
    expect_outcome(run_tool(dir.path(), command), 0, "");
    EXPECT_EQ(read_file(dir / "f"), expected);
    EXPECT_EQ(list_dir(dir.path()), names{"f"});
}

struct bytes_case {
    const char* label;
    args mode;
    std::string input;
    std::string expected;
};

TEST(FileTranslation, TheByteRulesHoldForRealFiles) { expect_byte_rules(tool_run{}); }

class OnEachScanPath : public test_support::scan_path_test {};

EOLFIX_ON_EVERY_SCAN_PATH(OnEachScanPath);

TEST_P(OnEachScanPath, TheByteRulesHoldForRealFiles) {
    tool_run run;
    test_support::run_on_scan_path(run, GetParam());
    expect_byte_rules(run);
}

// The tool reads no environment for its scan path: the variable's name is
// nowhere in it, and the tool translates whatever the variable says, where
// eolfix_scan_paths, which holds the name, refuses to start on a path that
// is none.
TEST(FileTranslation, OnlyTheTestBuildTakesAScanPathFromTheEnvironment) {
    EXPECT_EQ(read_file(test_support::tool_path()).find(SCAN_PATH_VARIABLE), std::string::npos);
    EXPECT_NE(read_file(test_support::scan_paths_binary()).find(SCAN_PATH_VARIABLE), std::string::npos);
    struct binary_case {
        const char* label;
        std::string binary;
        int status;
        std::string err;
        std::string translated;
    };
    const std::string bad = std::string(SCAN_PATH_VARIABLE) + "=none";
    const std::vector<binary_case> cases = {
        {"the tool", test_support::tool_path(), 0, "", "p\r\n"},
        {"eolfix_scan_paths", test_support::scan_paths_binary(), 125,
         "eolfix_scan_paths: " + bad + ": no such scan path (portable, sse2, avx2)\n", "p\n"},
    };
    for (const binary_case& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        write_file(dir / "f", "p\n");
        tool_run run;
        run.binary = c.binary;
        run.cwd = dir.path();
        run.args = {"addcr", "f"};
        run.environment = {bad};
        expect_outcome(run_tool(run), c.status, c.err);
        EXPECT_EQ(read_file(dir / "f"), c.translated);
        EXPECT_EQ(list_dir(dir.path()), names{"f"});
    }
}

enum class kind { text, directory, fifo, absent };

struct refusal_case {
    const char* label;
    args mode;
    kind what;
    std::string name;
    std::string content;  // for kind::text
    std::string err;
};

// Translated after each refused file, to show that the run goes on.
const std::string NEXT_INPUT = "p\nq\r\n";

std::string next_expected(const args& mode) {
    const std::string& word = mode.front();
    if (word == "addcr") {
        return "p\r\nq\r\n";
    }
    if (word == "recpad") {
        return record_padded("p\r\nq\r\n");
    }
    if (word == "crend") {
        return "p\rq\r";
    }
    if (word == "fromcr") {
        return "p\nq\n\n";
    }
    return "p\nq\n";
}

TEST(FileTranslation, RefusedFileIsLeftExactlyAsItWas) {
    // Text refused for what it holds, every way, is the byte rules' (see
    // TheByteRulesHoldForRealFiles); here a file of each kind keeps its
    // times too, and the run goes on after it.
    const std::vector<refusal_case> cases = {
        {"binary byte 0x05 shows as \" 5\"",
         {"addcr"},
         kind::text,
         "f",
         "p\x05q\n",
         "addcr: f is a binary file line=1 char = 5\n"},
        {"a long line after lines already written",
         {"recpad"},
         kind::text,
         "f",
         "p\nq\n" + x(700) + "\n",
         "recpad: f has no linefeeds: try fromcr?\n"},
        {"directory", {"addcr"}, kind::directory, "d", "", "addcr: d is not a regular file\n"},
        {"FIFO", {"addcr"}, kind::fifo, "pipe", "", "addcr: pipe is not a regular file\n"},
        // A device named as itself: never opened for more than a look.
        {"a device", {"addcr"}, kind::absent, "/dev/null", "", "addcr: /dev/null is not a regular file\n"},
        {"missing file", {"addcr"}, kind::absent, "nosuch", "", "addcr: nosuch: No such file or directory\n"},
        {"a path through a regular file", {"addcr"}, kind::absent, "g/f", "", "addcr: g/f: Not a directory\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.label);
        scratch_dir dir;
        const std::string path = dir / c.name;
        switch (c.what) {
        case kind::text:
            write_file(path, c.content);
            break;
        case kind::directory:
            ASSERT_EQ(mkdir(path.c_str(), 0755), 0);
            break;
        case kind::fifo:
            ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
            break;
        case kind::absent:
            break;
        }
        const bool in_scratch = c.what != kind::absent;
        if (in_scratch) {
            set_times(path, OLD_ATIME, OLD_MTIME);
        }
        write_file(dir / "g", NEXT_INPUT);
        const names before = list_dir(dir.path());

        tool_run run;
        run.cwd = dir.path();
        run.args = c.mode;
        run.args.push_back(c.name);
        run.args.push_back("g");
        // Opening a FIFO with no writer would wait for ever.
        run.timeout_seconds = 20;
        expect_outcome(run_tool(run), 0, c.err);

        EXPECT_EQ(list_dir(dir.path()), before) << "a temporary file was left, or a file went";
        if (in_scratch) {
            expect_times(path, OLD_ATIME, OLD_MTIME);
        }
        if (c.what == kind::text) {
            EXPECT_EQ(read_file(path), c.content);
        }
        if (c.what == kind::directory) {
            EXPECT_TRUE(list_dir(path).empty());
        }
        EXPECT_EQ(read_file(dir / "g"), next_expected(c.mode));
    }
}

// Run as an ordinary user when the tests are root, since root reads anything.
TEST(FileTranslation, UnreadableFileIsRefused) {
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    scratch_dir dir;
    // The unprivileged run must be able to enter the directory and replace g.
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    const test_support::file_state f = test_support::make_file(dir / "f", "p\nq\n", 0200);
    write_file(dir / "g", "p\nq\n");

    tool_run run;
    run.cwd = dir.path();
    run.args = {"addcr", "f", "g"};
    run.unprivileged = true;
    expect_outcome(run_tool(run), 0, "addcr: f: Permission denied\n");

    test_support::expect_untouched(f);
    EXPECT_EQ(read_file(dir / "g"), "p\r\nq\r\n");
    EXPECT_EQ(list_dir(dir.path()), (names{"f", "g"}));
}

// A symbolic link is left as it is, whatever it points at: nothing is read
// through it, and no copy of its target takes its place. The file it points
// at is translated when it is named itself.
TEST(FileTranslation, SymbolicLinksAreLeftAloneAndTheirTargetsTranslatedWhenNamed) {
    struct link_case {
        const char* label;
        std::string target;
    };
    scratch_dir dir;
    write_file(dir / "target", "p\nq\n");
    ASSERT_EQ(mkdir((dir / "directory").c_str(), 0755), 0);
    const std::vector<link_case> cases = {
        {"to a file", "target"},         {"dangling", "nowhere"},
        {"to a directory", "directory"}, {"to a file of /proc", "/proc/self/mounts"},
        {"to a device", "/dev/null"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string link = dir / "link";
        unlink(link.c_str());
        ASSERT_EQ(symlink(c.target.c_str(), link.c_str()), 0);
        expect_outcome(run_tool(dir.path(), {"addcr", "link"}), 0, "addcr: link is a symbolic link; left as it is\n");

        char points_at[256] = {};
        ASSERT_GT(readlink(link.c_str(), points_at, sizeof points_at - 1), 0) << "the link was replaced";
        EXPECT_EQ(points_at, c.target);
        EXPECT_EQ(read_file(dir / "target"), "p\nq\n");
        EXPECT_EQ(list_dir(dir.path()), (names{"directory", "link", "target"}));
        EXPECT_EQ(list_dir(dir / "directory"), names{});
    }
    // Through its own name, the target is translated; the link then shows it.
    expect_outcome(run_tool(dir.path(), {"addcr", "target"}), 0, "");
    EXPECT_EQ(read_file(dir / "target"), "p\r\nq\r\n");
}

// The temporary file is made beside the file, in the file's own directory,
// wherever the tool runs; nothing of it stays there or where the tool runs.
TEST(FileTranslation, FileInAnotherDirectoryIsTranslatedWhereItIs) {
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "work").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((dir / "data/deeper").c_str(), 0755), 0);
    write_file(dir / "data/f", "p\nq\n");
    write_file(dir / "data/deeper/g", "r\n");
    write_file(dir / "data/bin", "p\n\x01");
    set_times(dir / "data/f", OLD_ATIME, OLD_MTIME);
    set_times(dir / "data/deeper/g", OLD_ATIME, OLD_MTIME);

    const std::string absolute_g = dir / "data/deeper/g";
    expect_outcome(run_tool(dir / "work", {"addcr", "../data/f", "../data/bin", absolute_g}), 0,
                   "addcr: ../data/bin is a binary file line=2 char = 1\n");

    expect_times(dir / "data/f", OLD_ATIME, OLD_MTIME);
    expect_times(dir / "data/deeper/g", OLD_ATIME, OLD_MTIME);
    EXPECT_EQ(read_file(dir / "data/f"), "p\r\nq\r\n");
    EXPECT_EQ(read_file(dir / "data/deeper/g"), "r\r\n");
    EXPECT_EQ(read_file(dir / "data/bin"), "p\n\x01");
    EXPECT_TRUE(list_dir(dir / "work").empty());
    EXPECT_EQ(list_dir(dir / "data"), (names{"bin", "deeper", "f"}));
    EXPECT_EQ(list_dir(dir / "data/deeper"), names{"g"});
}

// No character of a name may mean anything to the move: a shell between
// would expand, split or run these, and an option parser would take the
// hyphen names. Each runs beside a file "y" that the commands and options
// in the names would remove, overwrite or back up, a directory "d" and a
// symbolic link "l" to it; paths through both are names too.
TEST(FileTranslation, AnyNameIsTranslatedAsTheNameItIs) {
    const std::vector<std::string> odd_names = {
        "-g",
        "-",
        "--",
        "--force",
        "-i",
        "-f",
        "-s",
        "-t",
        "--help",
        "--version",
        "--target-directory=d",
        "--backup=numbered",
        "-S.bak",
        "a b",
        "  leading and trailing  ",
        " ",
        "tab\there",
        "\t",
        "line\nbreak",
        "\nnewlines\n",
        "it's",
        "say \"hi\"",
        "'\"mixed\"'",
        "$HOME",
        "$(touch made)",
        "$(rm -f y)",
        "`touch made`",
        "`rm y`",
        "a;touch made",
        "x; rm -rf y",
        "a|b",
        "a&b",
        ">made",
        "<y",
        "*",
        "y*",
        "?",
        "[ab]",
        "~",
        "#hash",
        "back\\slash",
        "caf\xc3\xa9",
        "\xff\xfe raw bytes",
        "\x80",
        "\xc3\x28 broken pair",
        "\xed\xa0\x80 surrogate",
        "\x1b[31mred",
        // Through a directory, and through a link to it.
        "d/-f",
        "d/x; rm -rf y",
        "d/line\nbreak",
        "l/--help",
        "l/$(rm -f y)",
        "l/\xff\xfe",
        "./-x",
        "d/../-g",
        "l/./ *",
    };
    for (const std::string& name : odd_names) {
        SCOPED_TRACE("name \"" + name + "\"");
        scratch_dir dir;
        write_file(dir / "first", "p\n");
        write_file(dir / "y", "keep\n");
        ASSERT_EQ(mkdir((dir / "d").c_str(), 0755), 0);
        ASSERT_EQ(symlink("d", (dir / "l").c_str()), 0);
        write_file(dir / name, "q\nr\n");
        set_times(dir / name, OLD_ATIME, OLD_MTIME);

        expect_outcome(run_tool(dir.path(), {"addcr", "first", name}), 0, "");

        expect_times(dir / name, OLD_ATIME, OLD_MTIME);
        EXPECT_EQ(read_file(dir / "first"), "p\r\n");
        EXPECT_EQ(read_file(dir / name), "q\r\nr\r\n");
        EXPECT_EQ(read_file(dir / "y"), "keep\n");
        // The file where the name says, and nothing else anywhere.
        const std::size_t slash = name.rfind('/');
        const std::string parent = slash == std::string::npos ? std::string(".") : name.substr(0, slash);
        const std::string leaf = slash == std::string::npos ? name : name.substr(slash + 1);
        // "d", "l" and "l/." are the directory d; ".", and "d/.." the top.
        const bool in_d = parent == "d" || parent == "l" || parent == "l/.";
        names top{"d", "first", "l", "y"};
        names d_holds;
        (in_d ? d_holds : top).push_back(leaf);
        std::sort(top.begin(), top.end());
        EXPECT_EQ(list_dir(dir.path()), top);
        EXPECT_EQ(list_dir(dir / "d"), d_holds);
        struct stat link {};
        ASSERT_EQ(lstat((dir / "l").c_str(), &link), 0);
        EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the link to the directory was replaced";
    }
}

// Many files of every outcome in one run, given in an order that is not the
// directory's: each is dealt with in turn and reported in turn.
TEST(FileTranslation, ManyFilesAreTakenInOrderWhateverEachOutcome) {
    scratch_dir dir;
    args command{"addcr"};
    std::string err;
    std::vector<std::pair<std::string, std::string>> expected_files;
    names present;
    for (int i = 59; i >= 0; --i) {
        char name[8];
        std::snprintf(name, sizeof name, "n%02d", i);
        const std::string text = "line " + std::to_string(i) + "\n";
        command.push_back(name);
        switch (i % 6) {
        case 0:
            write_file(dir / name, text);
            expected_files.emplace_back(name, "line " + std::to_string(i) + "\r\n");
            present.push_back(name);
            break;
        case 1:
            write_file(dir / name, text + "\xe9");
            expected_files.emplace_back(name, text + "\xe9");
            err += std::string("addcr: ") + name + " is a binary file line=2 char =E9\n";
            present.push_back(name);
            break;
        case 2:
            write_file(dir / name, x(600));
            expected_files.emplace_back(name, x(600));
            err += std::string("addcr: ") + name + " has no linefeeds: try fromcr?\n";
            present.push_back(name);
            break;
        case 3:
            ASSERT_EQ(mkdir((dir / name).c_str(), 0755), 0);
            err += std::string("addcr: ") + name + " is not a regular file\n";
            present.push_back(name);
            break;
        case 4:
            err += std::string("addcr: ") + name + ": No such file or directory\n";
            break;
        case 5:
            write_file(dir / name, "");
            expected_files.emplace_back(name, "");
            present.push_back(name);
            break;
        }
    }

    expect_outcome(run_tool(dir.path(), command), 0, err);

    for (const auto& [name, bytes] : expected_files) {
        EXPECT_EQ(read_file(dir / name), bytes) << name;
    }
    std::sort(present.begin(), present.end());
    EXPECT_EQ(list_dir(dir.path()), present);
}

TEST(FileTranslation, RecpadFillsTheLastRecordWithSub) {
    // The padding of short texts, and what SUB does to old padding, are the
    // byte rules'; here the counts at and around the records' ends.
    const std::vector<bytes_case> cases = {
        {"127 bytes translated: one SUB", {"recpad"}, x(125) + "\n", x(125) + "\r\n" + sub_bytes(1)},
        {"128 bytes translated: a whole record more", {"recpad"}, x(126) + "\n", x(126) + "\r\n" + sub_bytes(128)},
        {"129 bytes translated", {"recpad"}, x(127) + "\n", x(127) + "\r\n" + sub_bytes(127)},
        {"three records' worth", {"recpad"}, repeat(x(98) + "\n", 3), repeat(x(98) + "\r\n", 3) + sub_bytes(84)},
        {"-s: padding after stripped text", {"recpad", "-s"}, "p\xca\x8d\x8a", "pJ\r\n" + sub_bytes(124)},
    };
    for (const bytes_case& c : cases) {
        SCOPED_TRACE(c.label);
        expect_translation(c.mode, c.input, c.expected);
    }
}

TEST(FileTranslation, RecpadTwiceGivesTheSameBytes) {
    for (const std::string& input : {std::string("p\nq\nr\n"), std::string(""), x(126) + "\n",
                                     std::string("p\r\nq\rr\n"), repeat(x(200) + "\n", 7)}) {
        SCOPED_TRACE("input of " + std::to_string(input.size()) + " bytes");
        scratch_dir dir;
        write_file(dir / "f", input);
        expect_outcome(run_tool(dir.path(), {"recpad", "f"}), 0, "");
        const std::string once = read_file(dir / "f");
        EXPECT_EQ(once.size() % 128, 0U);
        EXPECT_EQ(once.back(), '\x1a');

        expect_outcome(run_tool(dir.path(), {"recpad", "f"}), 0, "");
        EXPECT_EQ(read_file(dir / "f"), once);
        EXPECT_EQ(list_dir(dir.path()), names{"f"});
    }
}

const std::vector<line_ends> ALL_ENDS = {
    {"nocrs", "\r\n", "\n"}, {"addcr", "\n", "\r\n"}, {"addcr", "\r\n", "\r\n"},  {"crend", "\r\n", "\r"},
    {"crend", "\n", "\r"},   {"fromcr", "\r", "\n"},  {"fromcr", "\r\n", "\n\n"},
};

TEST(FileTranslation, FileOfSeveralMebibytesComesOutWhole) {
    for (const line_ends& ends : ALL_ENDS) {
        SCOPED_TRACE(describe(ends));
        expect_large_translation(ends.mode, varied_lines(ends, 3 << 20));
    }
    SCOPED_TRACE("recpad");
    large_text t = varied_lines({"recpad", "\n", "\r\n"}, 3 << 20);
    t.expected = record_padded(t.expected);
    expect_large_translation("recpad", t);
}

TEST(FileTranslation, LineEndsAcrossTheReadAndWriteBlocksStayWhole) {
    static_assert(READ_BLOCK_SIZE % 128 == 0 && WRITE_BLOCK_SIZE % 128 == 0, "the layout needs whole lines per block");
    for (const line_ends& ends : ALL_ENDS) {
        for (const bool align_output : {false, true}) {
            SCOPED_TRACE(describe(ends) + (align_output ? ", split in the output" : ", split in the input"));
            const std::size_t block_size = align_output ? WRITE_BLOCK_SIZE : READ_BLOCK_SIZE;
            const large_text t = lines_across_blocks(ends, align_output, 3 * block_size + 100);
            const std::string& split = align_output ? t.expected : t.input;
            const std::string end = align_output ? ends.out : ends.in;
            // The layout does what it says: a line end begins on the last
            // byte of each block.
            for (std::size_t block = block_size; block < split.size(); block += block_size) {
                ASSERT_EQ(split.compare(block - 1, end.size(), end), 0) << "at " << block;
            }
            expect_large_translation(ends.mode, t);
        }
    }
}

}  // namespace
