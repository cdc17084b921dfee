// Edges that a slip in the code would cross unseen by the tests of each
// area: where the filter stops padding, the bytes a batch may hold, the mode
// a kept translation is made with, a lone CR at the end of a block of
// counting, a root-owned link met by an ordinary user, and a link swapped in
// between the look at a file and its open. Each case sits just on the edge,
// so that moving the edge either way fails it.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/preload.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_outcome;
using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_file;
using test_support::read_file;
using test_support::run_tool;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::with_crlf;
using test_support::workspace;

constexpr std::int64_t MIB = std::int64_t{1} << 20;

// ---------------------------------------------------------------------------
// The filter.

// The padding ends a whole text: a filter that a refusal stops has written
// the lines before it, as any mode would, and no SUB after them.
TEST(Filter, ARefusalUnderRecpadWritesTheLinesBeforeItUnpadded) {
    struct refusal_case {
        const char* label;
        std::string rest;
        std::string err;
    };
    const std::vector<refusal_case> cases = {
        {"a binary byte", "p\x01\n", "recpad: - is a binary file line=3 char = 1\n"},
        {"a line too long", std::string(600, 'x') + "\n", "recpad: - has no linefeeds: try fromcr?\n"},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        tool_run run;
        run.cwd = ws.work;
        run.args = {"recpad", "-"};
        run.input_pipe = "one\ntwo\n" + c.rest;
        const tool_result r = run_tool(run);
        EXPECT_EQ(r.exit_status, 1);
        EXPECT_EQ(r.out, "one\r\ntwo\r\n");
        EXPECT_EQ(r.err, c.err);
    }
}

// ---------------------------------------------------------------------------
// The batch.

// CR LF lines and one LF line at the end: under addcr, a translation of
// exactly size bytes (at least 2).
std::string translating_to(std::int64_t size) {
    const std::size_t line = 500;  // "x..x" CR LF
    const auto whole = static_cast<std::size_t>(size - 2);
    std::string text;
    text.reserve(whole + 1);
    for (std::size_t i = 0; i < whole / line; ++i) {
        text.append(line - 2, static_cast<char>('a' + i % 26));
        text += "\r\n";
    }
    text.append(whole % line, 'z');
    text += '\n';
    return text;
}

// Translations wait for their moves up to 64 MiB in all: the file that
// brings the batch to 64 MiB ends it, and one that leaves it a byte short
// waits with the next.
TEST(Batch, TranslationsWaitUpTo64MiBInAll) {
    struct bytes_case {
        const char* label;
        std::int64_t second;  // the first is 32 MiB
        const char* phases;
    };
    const std::vector<bytes_case> cases = {
        {"a byte short of 64 MiB", 32 * MIB - 1, "3 syncs, 3 moves"},
        {"64 MiB", 32 * MIB, "2 syncs, 2 moves, 1 sync, 1 move"},
    };
    for (const bytes_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        std::vector<file_state> files;
        std::vector<std::string> translations;
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr"};
        for (const std::int64_t size : {32 * MIB, c.second, std::int64_t{10}}) {
            const std::string text = translating_to(size);
            translations.push_back(text.substr(0, text.size() - 1) + "\r\n");
            files.push_back(make_file(ws.files + "/f" + std::to_string(files.size()) + ".txt", text));
            run.args.push_back(files.back().path);
        }
        const test_support::preload_files preloaded = test_support::add_preload(run, ws.root.path());
        expect_outcome(run_tool(run), 0, "");
        EXPECT_EQ(
            test_support::sync_and_move_phases(test_support::read_trace(preloaded), test_support::canonical(ws.files)),
            c.phases);
        for (std::size_t i = 0; i < files.size(); ++i) {
            EXPECT_EQ(static_cast<std::int64_t>(translations[i].size()), i == 0 ? 32 * MIB : i == 1 ? c.second : 10);
            expect_translated(files[i], translations[i]);
        }
    }
}

// ---------------------------------------------------------------------------
// The temporary file.

// A translation kept after a failed write holds the text of a file only
// its owner may read: it is made for its owner alone, whatever the umask,
// whether it had a name from the start or only once it was kept.
TEST(TemporaryFile, AKeptTranslationOfAPrivateFileIsPrivate) {
    for (const bool named_from_the_start : {false, true}) {
        SCOPED_TRACE(named_from_the_start ? "named from the start" : "named once kept");
        workspace ws;
        const file_state file = make_file(ws.files + "/private.txt", with_crlf(lf_lines(3000, 60)), 0600);
        tool_run run;
        run.cwd = ws.work;
        run.args = {"nocrs", file.path};
        run.file_size_limit = 1000;
        run.umask = 0;
        if (named_from_the_start) {
            test_support::add_preload(run, ws.root.path(), test_support::NO_UNNAMED_FILES);
        }
        const tool_result r = run_tool(run);

        EXPECT_EQ(r.exit_status, 1);
        const std::string kept = test_support::temp_name_in(r.err, "nocrs: " + ws.files + "/", ": File too large\n");
        ASSERT_NE(kept, "") << r.err;
        const struct stat status = stat_of(ws.files + "/" + kept);
        EXPECT_EQ(status.st_mode & 07777, 0600U);
        EXPECT_EQ(status.st_size, 1000);
        expect_untouched(file);
    }
}

// ---------------------------------------------------------------------------
// --info.

// The counting reads 64 KiB at a time: a CR that ends a block is a pair's
// only when the next block begins with its LF, and a CR one byte before a
// block's end is lone whatever the next block holds.
TEST(Info, ACrAtTheEndOfABlockIsCountedByWhatFollowsIt) {
    struct block_case {
        const char* label;
        std::string bytes;
        const char* counts;  // CR LF, LF, lone CR
    };
    const std::string block(65534, 'x');
    const std::vector<block_case> cases = {
        {"CR, a byte, then the next block's LF", block + "\ry\n", "      0       1       1"},
        {"CR last, the next block's LF", block + "y\r\n", "      1       0       0"},
        {"CR last, the next block's y", block + "y\ry\n", "      0       1       1"},
    };
    for (const block_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        const file_state file = make_file(ws.files + "/edge.txt", c.bytes);
        const tool_result r = run_tool(ws.work, {"--info", file.path});
        EXPECT_EQ(r.exit_status, 0);
        EXPECT_EQ(r.out, std::string(c.counts) + " - long eol " + file.path + "\n");
        EXPECT_EQ(r.err, "");
        expect_untouched(file);
    }
}

// ---------------------------------------------------------------------------
// Links.

// A link that root owns is the system's own: an ordinary user's run follows
// it into that user's directory, as it follows the user's own links. A link
// another user owns is followed only into that user's files.
TEST(Links, AnOrdinaryUserFollowsRootsLinkIntoTheirOwnDirectory) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a link of root's and run the tool as another user";
    }
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    struct owner_case {
        const char* label;
        uid_t link_owner;
        bool followed;
    };
    const std::vector<owner_case> cases = {
        {"root's link", 0, true},
        {"the user's own link", test_support::NOBODY, true},
        {"another user's link", test_support::NOBODY - 1, false},
    };
    for (const owner_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
        const std::string mine = ws.root / "mine";
        make_dir(mine);
        file_state file = make_file(mine + "/notes.txt", "one\ntwo\n");
        for (const std::string& path : {mine, file.path}) {
            ASSERT_EQ(chown(path.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
        }
        file.status = stat_of(file.path);
        const std::string link = ws.root / "link";
        ASSERT_EQ(symlink(mine.c_str(), link.c_str()), 0);
        ASSERT_EQ(lchown(link.c_str(), c.link_owner, c.link_owner), 0);
        tool_run run;
        run.cwd = ws.work;
        run.args = {"addcr", link + "/notes.txt"};
        run.unprivileged = true;
        const tool_result r = run_tool(run);

        if (c.followed) {
            expect_outcome(r, 0, "");
            expect_translated(file, "one\r\ntwo\r\n");
        } else {
            expect_outcome(r, 0,
                           "addcr: " + link +
                               "/notes.txt: a link in its path leads out of its owner's files; left as "
                               "it is\n");
            expect_untouched(file);
        }
        EXPECT_EQ(list_dir(mine), std::vector<std::string>{"notes.txt"});
    }
}

// Between the look at the file and its open, the name is moved aside and a
// link to the file put in its place: the open refuses the link, and nothing
// is read through it, though it leads to the very file looked at.
TEST(Links, ALinkSwappedInBeforeTheOpenIsNotOpened) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", "one\ntwo\n");
    const std::string aside = file.path + ".aside";
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    test_support::add_race(run, "link_after_stat", file.path, aside);
    const tool_result r = run_tool(run);

    expect_outcome(r, 0, "addcr: " + file.path + " is a symbolic link; left as it is\n");
    struct stat status {};
    ASSERT_EQ(lstat(file.path.c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode)) << "the race did not happen, or the link was replaced";
    // The file itself, moved aside (which moves its change time) and not
    // read through the link.
    const struct stat moved = stat_of(aside);
    EXPECT_EQ(moved.st_ino, file.status.st_ino);
    EXPECT_EQ(test_support::nanoseconds(moved.st_mtim), test_support::nanoseconds(file.status.st_mtim));
    EXPECT_EQ(test_support::nanoseconds(moved.st_atim), test_support::nanoseconds(file.status.st_atim));
    EXPECT_EQ(read_file(aside), file.bytes);
    EXPECT_EQ(list_dir(ws.files), (std::vector<std::string>{"notes.txt", "notes.txt.aside"}));
}

}  // namespace
