// What a translated file keeps of the file it replaces, by the real binary
// on real files: its times to the nanosecond, its permission bits, its
// owner and group, ACL and extended attributes, with the special bits only
// for the same owner; and what an ordinary user or a member of the file's
// group gets.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/tool_run.h"

namespace {

using test_support::expect_outcome;
using test_support::expect_times;
using test_support::file_state;
using test_support::list_dir;
using test_support::make_file;
using test_support::NOBODY;
using test_support::OLD_ATIME;
using test_support::OLD_MTIME;
using test_support::read_file;
using test_support::record_padded;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::set_times;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::workspace;
using test_support::write_file;

using names = std::vector<std::string>;

constexpr char ACCESS_ACL[] = "system.posix_acl_access";

// An attribute's value, or empty with errno set when it has none.
std::string attribute(const std::string& path, const char* name) {
    char value[4096];
    const ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
    return n < 0 ? std::string() : std::string(value, static_cast<std::size_t>(n));
}

// Runs a command of the acl or attr packages; false when it failed.
bool shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool have(const char* program) { return shell(std::string("command -v ") + program); }

std::string shell_quoted(const std::string& path) { return "'" + path + "'"; }

TEST(Metadata, RunByRootTheTranslationKeepsOwnerModeAclAndAttributes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    if (!have("setfacl")) {
        GTEST_SKIP() << "setfacl (Debian package acl) is not installed";
    }
    struct owned_case {
        const char* name;
        uid_t uid;
        gid_t gid;
        mode_t mode;
        bool acl_and_attribute;
    };
    const std::vector<owned_case> cases = {
        {"another_owner", NOBODY, NOBODY, 0640, false},
        {"setuid_setgid", 0, 0, 06755, false},
        {"sticky_and_another_group", 0, NOBODY, 01664, false},
        {"acl_and_user_attribute", NOBODY, 0, 0660, true},
    };
    workspace ws;
    std::vector<std::string> args{"addcr"};
    std::vector<file_state> files;
    for (const owned_case& c : cases) {
        file_state f = make_file(ws.files + "/" + c.name, "p\nq\n");
        // The owner first: a change of owner clears the setuid bits.
        ASSERT_EQ(chown(f.path.c_str(), c.uid, c.gid), 0);
        ASSERT_EQ(chmod(f.path.c_str(), c.mode), 0);
        if (c.acl_and_attribute) {
            if (!shell("setfacl -m u:" + std::to_string(NOBODY) + ":rw,g:" + std::to_string(NOBODY) + ":r " +
                       shell_quoted(f.path))) {
                GTEST_SKIP() << "the file system of " << ws.files << " takes no ACL";
            }
            if (lsetxattr(f.path.c_str(), "user.origin", "mainframe", 9, 0) != 0) {
                GTEST_SKIP() << "the file system of " << ws.files << " takes no user attribute";
            }
        }
        f.status = stat_of(f.path);
        files.push_back(f);
        args.push_back(f.path);
    }
    const std::string acl_before = attribute(files.back().path, ACCESS_ACL);
    ASSERT_FALSE(acl_before.empty());

    expect_outcome(run_tool(ws.work, args), 0, "");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expect_translated(files[i], "p\r\nq\r\n");
        const struct stat now = stat_of(files[i].path);
        EXPECT_EQ(now.st_uid, cases[i].uid);
        EXPECT_EQ(now.st_gid, cases[i].gid);
        EXPECT_EQ(now.st_mode & 07777, cases[i].mode);
    }
    EXPECT_EQ(attribute(files.back().path, ACCESS_ACL), acl_before);
#if defined(EOLFIX_HAVE_LIBATTR)
    EXPECT_EQ(attribute(files.back().path, "user.origin"), "mainframe");
#else
    std::fprintf(stderr, "built without libattr: whether user attributes go over is not checked\n");
#endif
    EXPECT_EQ(list_dir(ws.files).size(), cases.size()) << "a temporary file was left";
}

// A user who may not give files away gets the translation as their own,
// and never with a setuid or setgid bit that was meant for another owner.
TEST(Metadata, AnOrdinaryUserGetsTheTranslationAsTheirOwnWithoutSpecialBits) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can make a file of another owner for an ordinary user to translate";
    }
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    workspace ws;
    ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
    ASSERT_EQ(chmod(ws.files.c_str(), 0777), 0);
    // Root's, and readable by all.
    const file_state file = make_file(ws.files + "/tool.sh", "p\nq\n", 06755);

    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", file.path};
    run.unprivileged = true;
    expect_outcome(run_tool(run), 0, "");

    EXPECT_EQ(read_file(file.path), "p\r\nq\r\n");
    const struct stat now = stat_of(file.path);
    EXPECT_EQ(now.st_uid, NOBODY);
    EXPECT_EQ(now.st_mode & 07777, 0755u);
    EXPECT_EQ(list_dir(ws.files), names{"tool.sh"});
}

// A member of the file's group translates a file that another member owns,
// in a directory the group shares (not setgid, so a new file does not take
// the directory's group by itself): the owner cannot be kept, the group
// is, so the other members keep their access; the special bits, meant for
// the other owner, do not go over.
TEST(Metadata, AMemberOfTheFilesGroupKeepsTheGroup) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "skipped: only root can make files of other users for a group member to translate";
    }
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    constexpr gid_t GROUP = 2000;
    constexpr uid_t OTHER_MEMBER = 2001;
    workspace ws;
    ASSERT_EQ(chmod(ws.root.path().c_str(), 0755), 0);
    ASSERT_EQ(chown(ws.files.c_str(), 0, GROUP), 0);
    ASSERT_EQ(chmod(ws.files.c_str(), 0775), 0);
    const std::string path = ws.files + "/shared.txt";
    test_support::write_file(path, "p\nq\n");
    ASSERT_EQ(chown(path.c_str(), OTHER_MEMBER, GROUP), 0);
    ASSERT_EQ(chmod(path.c_str(), 02660), 0);

    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", path};
    run.unprivileged = true;
    run.groups = {GROUP};
    expect_outcome(run_tool(run), 0, "");

    EXPECT_EQ(read_file(path), "p\r\nq\r\n");
    const struct stat now = stat_of(path);
    EXPECT_EQ(now.st_uid, NOBODY);
    EXPECT_EQ(now.st_gid, GROUP) << "the group's other members lost the file";
    EXPECT_EQ(now.st_mode & 07777, 0660u);
    EXPECT_EQ(list_dir(ws.files), names{"shared.txt"});
}

// A default ACL in the directory gives every new file its entries; the
// temporary file got them too, and the translation must not keep them.
TEST(Metadata, ADefaultAclOfTheDirectoryIsNotAddedToAFileThatHadNone) {
    if (!have("setfacl")) {
        GTEST_SKIP() << "setfacl (Debian package acl) is not installed";
    }
    workspace ws;
    const file_state file = make_file(ws.files + "/notes.txt", "p\nq\n", 0640);
    if (!shell("setfacl -d -m u:" + std::to_string(NOBODY) + ":rwx " + shell_quoted(ws.files))) {
        GTEST_SKIP() << "the file system of " << ws.files << " takes no ACL";
    }
    ASSERT_TRUE(attribute(file.path, ACCESS_ACL).empty());
    test_support::write_file(ws.files + "/probe", "");
    ASSERT_FALSE(attribute(ws.files + "/probe", ACCESS_ACL).empty()) << "the default ACL is not inherited here";
    ASSERT_EQ(unlink((ws.files + "/probe").c_str()), 0);

    expect_outcome(run_tool(ws.work, {"addcr", file.path}), 0, "");

    expect_translated(file, "p\r\nq\r\n");
    EXPECT_TRUE(attribute(file.path, ACCESS_ACL).empty()) << "the translation got the directory's ACL";
    EXPECT_EQ(errno, ENODATA);
}

// mv asks before it replaces a file its user may not write, when its input
// is a terminal; a question nobody answers would stop the run, and a "no"
// would leave the file as it was behind a status of 0. Root may write
// anything and is never asked, so the run is made as an ordinary user.
TEST(Metadata, ReadOnlyFileIsTranslatedWithoutAQuestion) {
    if (const std::string why = test_support::unprivileged_runs_unavailable(); !why.empty()) {
        GTEST_SKIP() << why;
    }
    scratch_dir dir;
    ASSERT_EQ(chmod(dir.path().c_str(), 0777), 0);
    write_file(dir / "f", "p\nq\n");
    ASSERT_EQ(chmod((dir / "f").c_str(), 0444), 0);

    tool_run run;
    run.cwd = dir.path();
    run.args = {"addcr", "f"};
    run.unprivileged = true;
    run.terminal_input = true;
    run.timeout_seconds = 10;
    expect_outcome(run_tool(run), 0, "");

    EXPECT_EQ(read_file(dir / "f"), "p\r\nq\r\n");
    EXPECT_EQ(stat_of(dir / "f").st_mode & 0777, 0444u);
    EXPECT_EQ(list_dir(dir.path()), (names{"f"}));
}

TEST(Metadata, TranslatedFileKeepsItsTimesToTheNanosecond) {
    scratch_dir dir;
    const timespec other_atime{1200000000, 1};
    const timespec other_mtime{1300000000, 999999999};
    write_file(dir / "f", "p\nq\n");
    write_file(dir / "g", "r\r\n");
    set_times(dir / "f", OLD_ATIME, OLD_MTIME);
    set_times(dir / "g", other_atime, other_mtime);
    if (stat_of(dir / "f").st_mtim.tv_nsec != OLD_MTIME.tv_nsec) {
        GTEST_SKIP() << "the file system of the scratch directory keeps no nanoseconds";
    }

    expect_outcome(run_tool(dir.path(), {"recpad", "f", "g"}), 0, "");

    expect_times(dir / "f", OLD_ATIME, OLD_MTIME);
    expect_times(dir / "g", other_atime, other_mtime);
    EXPECT_EQ(read_file(dir / "f"), record_padded("p\r\nq\r\n"));
    EXPECT_EQ(read_file(dir / "g"), record_padded("r\r\n"));
}

TEST(Metadata, TranslatedFileKeepsItsPermissionBits) {
    for (const mode_t mode : {0751, 0640, 0444, 0777, 0600, 0000}) {
        char octal[8];
        std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
        SCOPED_TRACE(std::string("mode ") + octal);
        scratch_dir dir;
        write_file(dir / "f", "p\nq\n");
        ASSERT_EQ(chmod((dir / "f").c_str(), mode), 0);

        // The mode is the file's own, not one the tool's umask would make.
        tool_run run;
        run.cwd = dir.path();
        run.args = {"addcr", "f"};
        const mode_t old_umask = umask(077);
        const tool_result r = run_tool(run);
        umask(old_umask);
        if (mode == 0000 && geteuid() != 0) {
            // Only root reads a file with no permission bits.
            expect_outcome(r, 0, "addcr: f: Permission denied\n");
            continue;
        }
        expect_outcome(r, 0, "");

        EXPECT_EQ(read_file(dir / "f"), "p\r\nq\r\n");
        const struct stat st = stat_of(dir / "f");
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, mode);
        EXPECT_EQ(list_dir(dir.path()), names{"f"});
    }
}

TEST(Metadata, EmptyFileStaysEmptyAndKeepsItsTimes) {
    struct empty_case {
        const char* mode;
        std::string expected;
    };
    const std::vector<empty_case> cases = {
        {"nocrs", ""},
        {"addcr", ""},
        {"crend", ""},
        {"fromcr", ""},
        // One record of SUB.
        {"recpad", std::string(128, '\x1a')},
    };
    for (const empty_case& c : cases) {
        SCOPED_TRACE(c.mode);
        scratch_dir dir;
        write_file(dir / "f", "");
        set_times(dir / "f", OLD_ATIME, OLD_MTIME);
        expect_outcome(run_tool(dir.path(), {c.mode, "f"}), 0, "");
        expect_times(dir / "f", OLD_ATIME, OLD_MTIME);
        EXPECT_EQ(read_file(dir / "f"), c.expected);
        EXPECT_EQ(list_dir(dir.path()), names{"f"});
    }
}

}  // namespace
