// -r: a directory named stands for every regular file under it, walked
// depth first in byte order of the names; version control's directories,
// links, FIFOs and devices met on the way are passed over; a subdirectory
// that cannot be opened is told of; one swapped for a link meanwhile leads
// nowhere.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::make_dir;
using test_support::make_file;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::tool_result;
using test_support::tool_run;

const std::string WRONG = "one\r\ntwo\r\n";
const std::string MENDED = "one\ntwo\n";

std::string summary(int replaced, int right, int alone, int not_judged, const char* replaced_word = "replaced") {
    return "nocrs: " + std::to_string(replaced) + " " + replaced_word + ", " + std::to_string(right) +
           " already right, " + std::to_string(alone) + " left alone, " + std::to_string(not_judged) +
           " could not be judged, 0 failed\n";
}

// A tree, and beside it a directory that links lead out to:
//
//   top/Z.txt  a.txt  b/c.txt  b/d/e.txt (right)  b/.hg/x  b.txt  bin.dat
//       .git/config  fifo  in-link -> a.txt  dir-link -> b
//       out-link -> ../outside  outside/o.txt
struct tree {
    scratch_dir dir;
    std::vector<file_state> wrong;  // in the order of the walk: Z.txt, a.txt, b/c.txt, b.txt
    std::vector<file_state> kept;   // what no run may change
    file_state right;

    tree() {
        const std::string top = dir / "top";
        for (const char* sub : {"top", "top/b", "top/b/d", "top/b/.hg", "top/.git", "outside"}) {
            make_dir(dir / sub);
        }
        for (const char* name : {"top/Z.txt", "top/a.txt", "top/b/c.txt", "top/b.txt"}) {
            wrong.push_back(make_file(dir / name, WRONG));
        }
        right = make_file(dir / "top/b/d/e.txt", MENDED);
        for (const char* name : {"top/b/.hg/x", "top/.git/config", "outside/o.txt"}) {
            kept.push_back(make_file(dir / name, WRONG));
        }
        kept.push_back(make_file(dir / "top/bin.dat", "\x01\r\n"));
        EXPECT_EQ(mkfifo((dir / "top/fifo").c_str(), 0644), 0);
        EXPECT_EQ(symlink("a.txt", (dir / "top/in-link").c_str()), 0);
        EXPECT_EQ(symlink("b", (dir / "top/dir-link").c_str()), 0);
        EXPECT_EQ(symlink("../outside", (dir / "top/out-link").c_str()), 0);
    }
};

TEST(Walk, EveryRegularFileOfTheTreeInByteOrder) {
    const std::string walked = "top/Z.txt\ntop/a.txt\ntop/b/c.txt\ntop/b.txt\n";
    const std::string refused = "nocrs: top/bin.dat is a binary file line=1 char = 1\n";
    struct walk_case {
        const char* label;
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;
        std::vector<std::size_t> mended;  // of tree::wrong
    };
    const std::vector<walk_case> cases = {
        {"the tree", {"nocrs", "-r", "-v", "top"}, 0, walked, refused + summary(4, 1, 1, 0), {0, 1, 2, 3}},
        {"named with a slash: no slash doubled",
         {"nocrs", "-v", "-r", "top/"},
         0,
         walked,
         refused + summary(4, 1, 1, 0),
         {0, 1, 2, 3}},
        {"--check",
         {"nocrs", "-r", "--check", "-v", "top"},
         1,
         walked,
         refused + summary(4, 1, 1, 0, "would be replaced"),
         {}},
        {"a directory and a file named",
         {"nocrs", "-r", "-v", "top/b", "top/a.txt"},
         0,
         "top/b/c.txt\ntop/a.txt\n",
         summary(2, 1, 0, 0),
         {1, 2}},
        {"a link named is a link, as without -r",
         {"nocrs", "-r", "-v", "top/dir-link", "top/in-link"},
         0,
         "",
         "nocrs: top/dir-link is a symbolic link; left as it is\nnocrs: top/in-link is a symbolic link; left as it "
         "is\n" +
             summary(0, 0, 2, 0),
         {}},
        {"without -r a directory is no regular file",
         {"nocrs", "-v", "top"},
         0,
         "",
         "nocrs: top is not a regular file\n" + summary(0, 0, 1, 0),
         {}},
    };
    for (const walk_case& c : cases) {
        SCOPED_TRACE(c.label);
        tree t;
        const tool_result r = run_tool(t.dir.path(), c.args);
        EXPECT_EQ(r.exit_status, c.status);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.err);
        for (std::size_t i = 0; i < t.wrong.size(); ++i) {
            if (std::find(c.mended.begin(), c.mended.end(), i) != c.mended.end()) {
                expect_translated(t.wrong[i], MENDED);
            } else {
                expect_untouched(t.wrong[i]);
            }
        }
        expect_untouched(t.right);
        for (const file_state& file : t.kept) {
            expect_untouched(file);
        }
    }
}

// More files than wait for their moves at once, in several directories:
// each is moved and named in the order of the walk, by the name the walk
// gave it, long after the walk went on (a name freed too soon would show
// here, under the sanitizers above all).
TEST(Walk, ManyFilesKeepTheOrderOfTheWalkAndTheirNames) {
    scratch_dir dir;
    std::string listing;
    std::vector<file_state> files;
    for (const char* sub : {"t", "t/a", "t/b", "t/b/c"}) {
        make_dir(dir / sub);
    }
    // In byte order: t/b/c (a directory) comes before t/b's own files.
    for (const std::string sub : {"t/a/", "t/b/c/", "t/b/", "t/"}) {
        for (int i = 0; i < 30; ++i) {
            const std::string name = sub + "file-with-a-long-name-" + std::to_string(100 + i) + ".txt";
            files.push_back(make_file(dir / name, WRONG));
            listing += name + "\n";
        }
    }
    const tool_result r = run_tool(dir.path(), {"nocrs", "-v", "-r", "t"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, listing);
    EXPECT_EQ(r.err, summary(120, 0, 0, 0));
    for (const file_state& file : files) {
        expect_translated(file, MENDED);
    }
}

// A directory of version control named on the command line is walked: only
// one met on the way is passed over.
TEST(Walk, AVersionControlDirectoryNamedIsWalked) {
    tree t;
    const tool_result r = run_tool(t.dir.path(), {"nocrs", "-r", "-v", "top/.git"});
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "top/.git/config\n");
    EXPECT_EQ(r.err, summary(1, 0, 0, 0));
    expect_translated(t.kept[1], MENDED);
}

// A subdirectory the user may not open is told of as a file that cannot
// be, and the walk goes on; under --check it leaves the answer open.
TEST(Walk, ASubdirectoryThatCannotBeOpenedIsToldOf) {
    scratch_dir dir;
    make_dir(dir / "top");
    make_dir(dir / "top/locked");
    const file_state inside = make_file(dir / "top/locked/f.txt", WRONG);
    const file_state after = make_file(dir / "top/m.txt", WRONG);
    ASSERT_EQ(chmod((dir / "top/locked").c_str(), 0), 0);
    tool_run run;
    run.cwd = dir.path();
    run.args = {"nocrs", "--check", "-v", "-r", "top"};
    if (geteuid() == 0) {
        const std::string why = test_support::unprivileged_runs_unavailable();
        if (!why.empty()) {
            ASSERT_EQ(chmod((dir / "top/locked").c_str(), 0755), 0);
            GTEST_SKIP() << "skipped: root opens any directory, and " << why;
        }
        run.unprivileged = true;
        ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
    }
    const tool_result r = run_tool(run);
    ASSERT_EQ(chmod((dir / "top/locked").c_str(), 0755), 0);
    EXPECT_EQ(r.exit_status, 2);
    EXPECT_EQ(r.out, "top/m.txt\n");
    EXPECT_EQ(r.err, "nocrs: top/locked: Permission denied\n" + summary(1, 0, 0, 1, "would be replaced"));
    expect_untouched(inside);
    // Read as another user, its access time may not be kept.
    EXPECT_EQ(test_support::read_file(after.path), WRONG);
}

// Once the tool has read the entries of top, another program puts a link
// to a directory outside in place of top/sub: the walk does not follow it.
TEST(Walk, ADirectorySwappedForALinkMeanwhileLeadsNowhere) {
    scratch_dir dir;
    for (const char* sub : {"top", "top/sub", "outside"}) {
        make_dir(dir / sub);
    }
    const file_state first = make_file(dir / "top/a.txt", WRONG);
    const file_state below = make_file(dir / "top/sub/s.txt", WRONG);
    const file_state outside = make_file(dir / "outside/s.txt", WRONG);
    tool_run run;
    run.cwd = dir.path();
    run.args = {"nocrs", "-r", "-v", "top"};
    test_support::add_race(run, "link_after_listing", dir / "top/sub", dir / "outside");
    const tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.out, "top/a.txt\n");
    EXPECT_EQ(r.err, summary(1, 0, 0, 0));
    expect_translated(first, MENDED);
    // The race took place: top/sub is the link now, and what it was aside.
    struct stat status {};
    ASSERT_EQ(lstat((dir / "top/sub").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(test_support::read_file(dir / "top/sub.aside/s.txt"), WRONG);
    expect_untouched(outside);
}

}  // namespace
