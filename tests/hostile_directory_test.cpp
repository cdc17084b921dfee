// A file replaced in a directory that someone else controls, or while other
// programs are at work on it: its owner may swap the name for a link at the
// last moment, point links at files it may not read, rename the directory,
// or keep the file open for writing. Each race is made to happen, at its
// moment, by the fault library or by a real process; the tool runs as root
// where the test is root, as an administrator cleaning up users' uploads
// would.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/other_programs.h"
#include "support/preload.h"
#include "support/temporary_files.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_outcome;
using test_support::expect_translated;
using test_support::expect_untouched;
using test_support::file_state;
using test_support::hand_to_nobody;
using test_support::lf_lines;
using test_support::list_dir;
using test_support::make_dir;
using test_support::make_executable;
using test_support::make_file;
using test_support::read_file;
using test_support::run_on_terminal;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::shell;
using test_support::terminal_result;
using test_support::tool_result;
using test_support::tool_run;
using test_support::translated;
using test_support::with_crlf;
using test_support::workspace;
using test_support::writer_process;
using names = std::vector<std::string>;

// ---------------------------------------------------------------------------
// Links.

// Just before mv starts, the directory's owner replaces the name by a link
// to a directory only root may enter. The watch sees it, and mv is stopped;
// or mv has renamed by then, -T replacing the link, and the run says the
// other program's version is lost. Never is the translation moved into
// that directory.
TEST(Links, ANameSwappedForALinkToADirectoryJustBeforeTheMoveSendsNothingThere) {
    workspace ws;
    const std::string private_dir = ws.root / "private";
    make_dir(private_dir, 0700);
    hand_to_nobody(ws.files);
    const file_state file = make_file(ws.files + "/upload.txt", lf_lines(20, 30));
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");

    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path, later.path};
    test_support::add_race(run, "link_at_spawn", file.path, private_dir);
    const tool_result r = run_tool(run);

    EXPECT_EQ(list_dir(private_dir), names{}) << "the translation was moved into the linked directory";
    struct stat st {};
    ASSERT_EQ(lstat(file.path.c_str(), &st), 0);
    if (S_ISLNK(st.st_mode)) {
        expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
    } else {
        expect_outcome(r, 1,
                       "addcr: " + file.path +
                           " was replaced by another program as it was moved; that program's version is lost\n");
        EXPECT_TRUE(S_ISREG(st.st_mode)) << "the name should hold the translation, in place of the link";
        EXPECT_EQ(read_file(file.path), with_crlf(file.bytes));
    }
    EXPECT_EQ(read_file(file.path + ".aside"), file.bytes) << "the race did not happen";
    expect_translated(later, "a\r\nb\r\n");
    EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "upload.txt", "upload.txt.aside"}));
}

// A link in the other user's directory to a file they may not read (it lies
// in a directory only root may enter): refused, nothing read through it,
// no copy of the file anywhere.
TEST(Links, ALinkToAProtectedFileIsRefusedAndNothingIsCopied) {
    workspace ws;
    const std::string secret_dir = ws.root / "secret";
    make_dir(secret_dir, 0700);
    const file_state secret = make_file(secret_dir + "/key.txt", "the key\n", 0644);
    hand_to_nobody(ws.files);
    const std::string link = ws.files + "/innocent.txt";
    ASSERT_EQ(symlink(secret.path.c_str(), link.c_str()), 0);

    const tool_result r = run_tool(ws.work, {"addcr", link});

    expect_outcome(r, 0, "addcr: " + link + " is a symbolic link; left as it is\n");
    struct stat st {};
    ASSERT_EQ(lstat(link.c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode)) << "the link was replaced by a copy";
    EXPECT_EQ(list_dir(ws.files), names{"innocent.txt"});
    EXPECT_EQ(list_dir(secret_dir), names{"key.txt"});
    expect_untouched(secret);
}

// Links above the file: one owned by another user is followed only into a
// directory of that same user, so that a user who owns a directory root
// works in cannot point a name there at root's files; nor may a ".." after
// it climb out of the directory it led to, into one the user may not enter.
// Links owned by root (a system's own), and a user's links into the user's
// own directories (a build tree in a shared place), are followed as ever.
TEST(Links, ALinkAboveTheFileIsFollowedOnlyAsFarAsItsOwnersFiles) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "skipped: only root can make links owned by another user";
    }
    struct link_case {
        const char* label;
        std::string name;     // under ws.root, through the links
        const char* reached;  // the file translated, under ws.root; none when refused
    };
    const std::vector<link_case> cases = {
        {"another user's link to a root-only directory", "user/d/notes.txt", nullptr},
        {"that user's link to its own directory", "user/mine/notes.txt", "user/own/notes.txt"},
        {"root's link to the root-only directory", "rootlink/notes.txt", "secret/notes.txt"},
        {"another user's link to that user's link to the root-only directory", "user/outer/notes.txt", nullptr},
        {"a .. after another user's link, out of its target", "user/in/../notes.txt", nullptr},
        {"a .. after another user's link, from below its target", "user/in/sub/../../notes.txt", nullptr},
        {"a .. after another user's link, within its target", "user/in/sub/../inner.txt", "secret/in/inner.txt"},
        {"a .. after root's link", "rootin/../notes.txt", "secret/notes.txt"},
    };
    for (const link_case& c : cases) {
        SCOPED_TRACE(c.label);
        workspace ws;
        const std::string secret = ws.root / "secret";
        const std::string user = ws.root / "user";
        make_dir(secret, 0700);
        make_dir(secret + "/in");
        make_dir(secret + "/in/sub");
        make_dir(user);
        make_dir(user + "/own");
        const std::vector<file_state> files = {make_file(secret + "/notes.txt", "one\ntwo\n"),
                                               make_file(secret + "/in/inner.txt", "one\ntwo\n"),
                                               make_file(user + "/own/notes.txt", "one\ntwo\n")};
        const auto link_of = [](const std::string& to, const std::string& at, uid_t owner) {
            ASSERT_EQ(symlink(to.c_str(), at.c_str()), 0);
            ASSERT_EQ(lchown(at.c_str(), owner, owner), 0);
        };
        link_of(secret, user + "/d", test_support::NOBODY);
        link_of("own", user + "/mine", test_support::NOBODY);
        link_of("d", user + "/outer", test_support::NOBODY);
        link_of(secret + "/in", user + "/in", test_support::NOBODY);
        link_of(secret, ws.root / "rootlink", 0);
        link_of(secret + "/in", ws.root / "rootin", 0);
        for (const std::string& owned : {user, user + "/own", secret + "/in", secret + "/in/sub"}) {
            ASSERT_EQ(chown(owned.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
        }
        const std::string name = ws.root / c.name;

        const tool_result r = run_tool(ws.work, {"addcr", name});

        if (c.reached != nullptr) {
            expect_outcome(r, 0, "");
        } else {
            expect_outcome(r, 0,
                           "addcr: " + name + ": a link in its path leads out of its owner's files; left as it is\n");
        }
        for (const file_state& file : files) {
            if (c.reached != nullptr && file.path == ws.root / c.reached) {
                expect_translated(file, "one\r\ntwo\r\n");
            } else {
                expect_untouched(file);
            }
        }
        EXPECT_EQ(list_dir(secret), (names{"in", "notes.txt"}));
    }
}

// --check and --info walk the same way: a .. after another user's link is
// not read through either.
TEST(Links, CheckAndInfoDoNotClimbOutOfAUsersLinkEither) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "skipped: only root can make links owned by another user";
    }
    workspace ws;
    const std::string secret = ws.root / "secret";
    make_dir(secret, 0700);
    make_dir(secret + "/in");
    ASSERT_EQ(chown((secret + "/in").c_str(), test_support::NOBODY, test_support::NOBODY), 0);
    const file_state file = make_file(secret + "/notes.txt", "one\ntwo\n");
    const std::string link = ws.files + "/in";
    ASSERT_EQ(symlink((secret + "/in").c_str(), link.c_str()), 0);
    ASSERT_EQ(lchown(link.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
    const std::string name = link + "/../notes.txt";
    const std::string refused = ": " + name + ": a link in its path leads out of its owner's files; left as it is\n";
    expect_outcome(run_tool(ws.work, {"addcr", "--check", name}), 0, "addcr" + refused);
    const tool_result info = run_tool(ws.work, {"--info", name});
    EXPECT_EQ(info.exit_status, 0);
    EXPECT_EQ(info.out, "");
    EXPECT_EQ(info.err, "eolfix" + refused);
    expect_untouched(file);
}

// ---------------------------------------------------------------------------
// Files no rename can replace.

// Immutable, append-only, mounted over its name, another user's in a sticky
// directory the runner may not rename in: refused before a byte is
// translated, as a file left alone for what it is. The run goes on with
// the next file; -q silences the word; --check does not list it.
TEST(Irreplaceable, IsRefusedUpFrontAndTheRunGoesOn) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "skipped: only root can set the immutable flags, mount, or make another user's file";
    }
    struct irreplaceable_case {
        const char* why;
        std::string set_up;  // with %F for the file, %O for another file
        std::string undo;
        bool as_nobody;
    };
    const std::vector<irreplaceable_case> cases = {
        {"immutable", "chattr +i %F", "chattr -i %F", false},
        {"append-only", "chattr +a %F", "chattr -a %F", false},
        {"a mount point", "mount --bind %O %F", "umount %F", false},
        {"another user's file in a sticky directory", "chmod 1777 %D", "chmod 755 %D", true},
    };
    const auto filled = [](std::string command, const std::string& file, const std::string& other,
                           const std::string& dir) {
        for (const auto& [mark, value] :
             {std::pair<std::string, std::string>{"%F", file}, {"%O", other}, {"%D", dir}}) {
            for (std::size_t at = 0; (at = command.find(mark, at)) != std::string::npos; at += value.size() + 2) {
                command.replace(at, 2, "'" + value + "'");
            }
        }
        return command;
    };
    for (const irreplaceable_case& c : cases) {
        for (const char* how : {"run", "-q", "--check"}) {
            SCOPED_TRACE(std::string(c.why) + ", " + how);
            workspace ws;
            if (c.as_nobody) {
                if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
                    GTEST_SKIP() << why;
                }
            }
            const file_state file = make_file(ws.files + "/fixed.txt", "p\nq\n", 0644);
            const file_state other = make_file(ws.root / "other.txt", "o\n", 0644);
            const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
            if (c.as_nobody) {
                ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
                ASSERT_EQ(chown(later.path.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
            }
            if (const std::string failed = shell(filled(c.set_up, file.path, other.path, ws.files)); !failed.empty()) {
                GTEST_SKIP() << "skipped (" << c.why << "): " << failed
                             << ": the file system or this machine's rights allow no such file";
            }
            tool_run run;
            run.cwd = ws.work;
            run.unprivileged = c.as_nobody;
            run.args = {"addcr"};
            if (std::string(how) != "run") {
                run.args.push_back(how);
            }
            run.args.push_back(file.path);
            run.args.push_back(later.path);
            const tool_result r = run_tool(run);
            EXPECT_EQ(shell(filled(c.undo, file.path, other.path, ws.files)), "");

            const std::string said = "addcr: " + file.path + " cannot be replaced (" + c.why + "); left as it is\n";
            if (std::string(how) == "--check") {
                EXPECT_EQ(r.exit_status, 1);
                EXPECT_EQ(r.err, said);
                EXPECT_EQ(r.out, later.path + "\n");
                EXPECT_EQ(read_file(later.path), "a\nb\n");
            } else {
                expect_outcome(r, 0, std::string(how) == "-q" ? "" : said);
                EXPECT_EQ(read_file(later.path), "a\r\nb\r\n");
            }
            // Its change time moved with the flags set and cleared; the
            // rest is as it was, the access time too: it was not read.
            for (const file_state* kept : {&file, &other}) {
                const struct stat now = test_support::stat_of(kept->path);
                EXPECT_EQ(now.st_ino, kept->status.st_ino);
                EXPECT_EQ(now.st_mtim.tv_nsec, kept->status.st_mtim.tv_nsec);
                EXPECT_EQ(now.st_atim.tv_nsec, kept->status.st_atim.tv_nsec);
                EXPECT_EQ(read_file(kept->path), kept->bytes);
            }
            EXPECT_EQ(list_dir(ws.files), (names{"fixed.txt", "later.txt"}));
        }
    }
}

// ---------------------------------------------------------------------------
// Names and paths.

// Between the status and the open another regular file is renamed over the
// name (an editor saving): it is not the file looked at, and is left alone.
TEST(Names, AFileRenamedOverTheNameBeforeTheOpenIsLeftAsItIs) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(20, 30));
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    test_support::add_race(run, "file_after_stat", file.path);
    const tool_result r = run_tool(run);

    expect_outcome(r, 0, "addcr: " + file.path + " changed while it was being translated; left as it is\n");
    EXPECT_EQ(read_file(file.path), "another file\n");
    EXPECT_EQ(list_dir(ws.files), names{"notes.txt"});
}

// Once mv has moved the translation, another program replaces the name
// again: the move was made all the same, and the run goes on.
TEST(Names, ANameReplacedAfterTheMoveIsNoFailure) {
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", lf_lines(20, 30));
    const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path, later.path};
    test_support::add_race(run, "file_after_move", file.path);
    const tool_result r = run_tool(run);

    expect_outcome(r, 0, "");
    EXPECT_EQ(read_file(file.path), "another file\n") << "the race did not happen";
    expect_translated(later, "a\r\nb\r\n");
    EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "notes.txt"}));
}

// A path as long as the system takes, to a file with a one-letter name: the
// temporary file's name is as short as can be, in the directory held open,
// so it fits wherever the file does.
TEST(Names, AFileAtTheLongestPathIsTranslated) {
    workspace ws;
    std::string dir = ws.files;
    const std::size_t longest = 4094;  // PATH_MAX, its NUL left out, and one more for luck
    while (dir.size() + 1 + 200 + 2 <= longest) {
        dir += "/" + std::string(200, 'd');
        make_dir(dir);
    }
    dir += "/" + std::string(longest - dir.size() - 3, 'e');
    make_dir(dir);
    const file_state file = make_file(dir + "/f", lf_lines(20, 30));
    ASSERT_EQ(file.path.size(), longest);

    expect_outcome(run_tool(ws.work, {"addcr", file.path}), 0, "");
    expect_translated(file, with_crlf(file.bytes));
    EXPECT_EQ(list_dir(dir), names{"f"});
}

// A drop box: a directory its users may write and search but not list.
// The tool holds it by a handle that only searches, makes its temporary
// file there all the same, and, unable to open it to sync it, syncs the
// file system that holds it.
TEST(Names, AFileInADirectoryThatMayNotBeListedIsTranslated) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "skipped: only root can make a drop box for another user";
    }
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    workspace ws;
    ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(ws.files.c_str(), 0733), 0);
    const std::string path = ws.files + "/mine.txt";
    test_support::write_file(path, "p\nq\n");
    ASSERT_EQ(chown(path.c_str(), test_support::NOBODY, test_support::NOBODY), 0);

    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", path};
    run.unprivileged = true;
    expect_outcome(run_tool(run), 0, "");
    EXPECT_EQ(read_file(path), "p\r\nq\r\n");
    EXPECT_EQ(test_support::stat_of(path).st_uid, test_support::NOBODY);
    EXPECT_EQ(list_dir(ws.files), names{"mine.txt"});
}

// Control characters in a name are shown escaped in every message, so that
// no name can break a message into lines or speak to the terminal.
TEST(Names, ControlCharactersInANameAreShownEscaped) {
    workspace ws;
    const std::string odd = "a\nb\x1b[32mOK\t\x7f";
    const file_state refused = make_file(ws.files + "/" + odd, "p\x01q\n");
    const tool_result r = run_tool(ws.files, {"addcr", odd, "gone\r"});
    expect_outcome(r, 0,
                   "addcr: a\\nb\\e[32mOK\\t\\177 is a binary file line=1 char = 1\n"
                   "addcr: gone\\015: No such file or directory\n");
    expect_untouched(refused);
}

// mv speaks where the tool does: what it writes to its standard output
// goes to the tool's standard error, never into the tool's output.
TEST(Names, WhatMvWritesGoesToStandardError) {
    workspace ws;
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    make_executable(bin + "/mv", "#!/bin/sh\necho 'mv says hello'\nPATH=/usr/bin:/bin exec mv \"$@\"\n");
    const file_state file = make_file(ws.files + "/notes.txt", "p\nq\n");
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    run.path_prefix = bin;
    expect_outcome(run_tool(run), 0, "mv says hello\n");
    expect_translated(file, "p\r\nq\r\n");
}

// A file of /proc says it holds nothing, and holds text: what was read is
// not what the status described, so it is left as it is (and no temporary
// file is tried where none can be made).
TEST(Names, AFileWhoseSizeIsNotWhatItHoldsIsLeftAsItIs) {
    struct stat st {};
    if (stat("/proc/self/status", &st) != 0 || st.st_size != 0) {
        GTEST_SKIP() << "no /proc here whose files say they are empty";
    }
    workspace ws;
    for (const char* mode : {"addcr", "nocrs"}) {
        expect_outcome(run_tool(ws.work, {mode, "/proc/self/status"}), 0,
                       std::string(mode) +
                           ": /proc/self/status changed while it was being translated; left as it is\n");
    }
}

// ---------------------------------------------------------------------------
// Other writers.

// A PATH with a relative entry ("." or an empty one, as some root shells
// have) names mv in the directory the tool was started in: an mv put in the
// directory of a file it replaces, by that directory's owner, never runs.
TEST(Names, ARelativePathEntryNamesMvWhereTheToolWasStarted) {
    for (const std::string path : {".:/usr/bin:/bin", ":/usr/bin:/bin"}) {
        for (const bool in_start_directory : {false, true}) {
            SCOPED_TRACE(path + (in_start_directory ? ", an mv where the tool starts" : ", an mv beside the file"));
            workspace ws;
            hand_to_nobody(ws.files);
            const std::string ran = ws.root / "that-mv-ran";
            const std::string mv = (in_start_directory ? ws.work : ws.files) + "/mv";
            make_executable(mv, "#!/bin/sh\n: >'" + ran + "'\nexec /bin/mv \"$@\"\n");
            if (geteuid() == 0 && !in_start_directory) {
                ASSERT_EQ(chown(mv.c_str(), test_support::NOBODY, test_support::NOBODY), 0);
            }
            const file_state file = make_file(ws.files + "/notes.txt", "one\ntwo\n");
            tool_run run;
            run.cwd = ws.work;
            run.args = {"addcr", file.path};
            run.path = path;

            expect_outcome(run_tool(run), 0, "");
            expect_translated(file, "one\r\ntwo\r\n");
            EXPECT_EQ(access(ran.c_str(), F_OK) == 0, in_start_directory);
        }
    }
}

// The file is open for writing in another program, or mapped shared and
// writable by one: it is left as it is, and the run goes on.
TEST(Writers, AFileOpenForWritingElsewhereIsLeftAsItIs) {
    for (const bool mapped : {false, true}) {
        SCOPED_TRACE(mapped ? "mapped shared and writable" : "open for appending");
        workspace ws;
        const file_state file = make_file(ws.files + "/log.txt", lf_lines(20, 30));
        const file_state later = make_file(ws.files + "/later.txt", "a\nb\n");
        const writer_process writer(file.path, mapped);
        ASSERT_TRUE(writer.ready());
        // As the writer left it: a mapping sets the access time.
        const file_state before{file.path, file.bytes, test_support::stat_of(file.path)};

        const tool_result r = run_tool(ws.work, {"addcr", file.path, later.path});

        expect_outcome(r, 0, "addcr: " + file.path + " is open for writing by another program; left as it is\n");
        expect_untouched(before);
        expect_translated(later, "a\r\nb\r\n");
        EXPECT_EQ(list_dir(ws.files), (names{"later.txt", "log.txt"}));
    }
}

// ---------------------------------------------------------------------------
// The terminal.

// An mv that fails says so on the terminal, which under TOSTOP stops a
// writer of a background group; mv runs in the tool's own group, in front,
// so its words show and the run ends, with status 1.
TEST(Terminal, MvMaySpeakOnATerminalWithTostopAndTheRunEnds) {
    workspace ws;
    const file_state file = make_file(ws.files + "/fixed.txt", "p\nq\n");
    const std::string bin = ws.root / "bin";
    make_dir(bin);
    make_executable(bin + "/mv", "#!/bin/sh\necho 'mv: cannot move: Operation not permitted' >&2\nexit 1\n");
    const terminal_result r = run_on_terminal({"addcr", file.path}, ws.work, 20, bin);

    EXPECT_TRUE(r.ended) << "the run hung; the terminal showed: " << r.shown;
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.shown.find("mv: "), std::string::npos) << r.shown;
    EXPECT_NE(r.shown.find("addcr: " + file.path + ": could not be replaced; its translation is kept in "),
              std::string::npos)
        << r.shown;
    EXPECT_EQ(read_file(file.path), "p\nq\n");
}

}  // namespace
