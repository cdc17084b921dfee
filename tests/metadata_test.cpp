// What a translated file keeps of the file it replaces, by the real binary
// on real files: its times to the nanosecond, its permission bits, its
// owner and group, ACL and extended attributes, with the special bits only
// for the same owner; and what an ordinary user or a member of the file's
// group gets. And, in process, how the system's list of attributes not to
// copy is read.

#include <gtest/gtest.h>

#include <linux/limits.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "replace/file_metadata.h"
#include "support/attributes.h"
#include "support/checks.h"
#include "support/fault_files.h"
#include "support/tool_run.h"

namespace {

using test_support::ACCESS_ACL;
using test_support::attribute;
using test_support::attribute_list;
using test_support::expect_outcome;
using test_support::expect_times;
using test_support::file_state;
using test_support::has_attribute;
using test_support::have_command;
using test_support::list_dir;
using test_support::make_file;
using test_support::NOBODY;
using test_support::OLD_ATIME;
using test_support::OLD_MTIME;
using test_support::quiet_command;
using test_support::read_file;
using test_support::record_padded;
using test_support::run_tool;
using test_support::scratch_dir;
using test_support::set_attributes;
using test_support::set_times;
using test_support::shell_quoted;
using test_support::stat_of;
using test_support::tool_result;
using test_support::tool_run;
using test_support::workspace;
using test_support::write_file;

using names = std::vector<std::string>;

TEST(Metadata, RunByRootTheTranslationKeepsOwnerModeAclAndAttributes) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root can give a file to another owner";
    }
    if (!have_command("setfacl")) {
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
            if (!quiet_command("setfacl -m u:" + std::to_string(NOBODY) + ":rw,g:" + std::to_string(NOBODY) + ":r " +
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
    EXPECT_EQ(attribute(files.back().path, "user.origin"), "mainframe");
    EXPECT_EQ(list_dir(ws.files).size(), cases.size()) << "a temporary file was left";
}

// User attributes go over as they are, however many and whatever their
// size (an empty value, one larger than a first read takes, a list of
// names longer than a first listing takes), but for those the system's
// rules leave out.
TEST(Metadata, UserAttributesGoOverButForThoseTheSystemLeavesOut) {
    attribute_list long_names;
    for (int i = 0; i < 12; ++i) {
        long_names.emplace_back("user." + std::string(100, static_cast<char>('a' + i)), std::to_string(i));
    }
    struct attributes_case {
        const char* name;
        attribute_list kept;
        attribute_list left_out;
    };
    const char* left_out_name = "user.Beagle.index";
    const bool system_leaves_it_out = !attribute_rules::read(SYSTEM_ATTRIBUTE_RULES).copies(left_out_name);
    const std::vector<attributes_case> cases = {
        {"several", {{"user.origin", "mainframe"}, {"user.empty", ""}, {"user.charset", "cp437"}}, {}},
        {"a large value", {{"user.large", std::string(3000, 'v')}}, {}},
        {"many long names", long_names, {}},
        {"one the system leaves out", {{"user.kept", "yes"}}, {{left_out_name, "index data"}}},
    };
    scratch_dir dir;
    std::vector<std::string> args{"addcr"};
    for (const attributes_case& c : cases) {
        write_file(dir / c.name, "p\nq\n");
        for (const attribute_list* list : {&c.kept, &c.left_out}) {
            if (const int error = set_attributes(dir / c.name, *list); error != 0) {
                GTEST_SKIP() << "the file system of " << dir.path() << " refused user attributes of " << c.name << ": "
                             << std::strerror(error);
            }
        }
        args.emplace_back(c.name);
    }

    expect_outcome(run_tool(dir.path(), args), 0, "");

    for (const attributes_case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(read_file(dir / c.name), "p\r\nq\r\n");
        for (const auto& [name, value] : c.kept) {
            EXPECT_TRUE(has_attribute(dir / c.name, name.c_str())) << name;
            EXPECT_EQ(attribute(dir / c.name, name.c_str()), value) << name;
        }
        for (const auto& [name, value] : c.left_out) {
            if (system_leaves_it_out) {
                EXPECT_FALSE(has_attribute(dir / c.name, name.c_str())) << name;
            } else {
                std::fprintf(stderr, "this system's %s copies %s: not checked\n", SYSTEM_ATTRIBUTE_RULES, name.c_str());
            }
        }
    }
    EXPECT_EQ(list_dir(dir.path()).size(), cases.size()) << "a temporary file was left";
}

// The trusted and security namespaces, which only root may write, go over
// too; a file capability goes to the file's new owner, so it must be set
// after the owner is.
TEST(Metadata, RunByRootTrustedAndSecurityAttributesAndCapabilitiesGoOver) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "only root may set trusted and security attributes";
    }
    // Version 2 of the kernel's file capabilities, effective, with
    // CAP_NET_BIND_SERVICE (10) permitted.
    std::string capability;
    for (const std::uint32_t word : {0x02000001U, 1U << 10, 0U, 0U, 0U}) {
        for (int byte = 0; byte < 4; ++byte) {
            capability.push_back(static_cast<char>((word >> (8 * byte)) & 0xFF));
        }
    }
    struct privileged_case {
        const char* name;
        uid_t owner;
        attribute_list attributes;
    };
    const std::vector<privileged_case> cases = {
        {"trusted", 0, {{"trusted.origin", "mainframe"}}},
        {"security", 0, {{"security.eolfix_label", "checked"}}},
        {"capability_of_another_owner", NOBODY, {{"security.capability", capability}}},
    };
    workspace ws;
    std::vector<std::string> args{"addcr"};
    for (const privileged_case& c : cases) {
        const std::string path = ws.files + "/" + c.name;
        write_file(path, "p\nq\n");
        ASSERT_EQ(chown(path.c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(path.c_str(), 0755), 0);
        if (const int error = set_attributes(path, c.attributes); error != 0) {
            GTEST_SKIP() << "the file system of " << ws.files << " refused the attributes of " << c.name << ": "
                         << std::strerror(error);
        }
        args.push_back(path);
    }

    expect_outcome(run_tool(ws.work, args), 0, "");

    for (const privileged_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = ws.files + "/" + c.name;
        EXPECT_EQ(read_file(path), "p\r\nq\r\n");
        EXPECT_EQ(stat_of(path).st_uid, c.owner);
        for (const auto& [name, value] : c.attributes) {
            EXPECT_EQ(attribute(path, name.c_str()), value) << name;
        }
    }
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
// temporary file got them too, and the translation must have exactly the
// file's ACL instead: none for a file that had none, its own for one that
// had one, and nothing of the directory's in either.
TEST(Metadata, ATranslationHasExactlyTheFilesAclWhateverTheDirectoryGives) {
    if (!have_command("setfacl")) {
        GTEST_SKIP() << "setfacl (Debian package acl) is not installed";
    }
    struct acl_case {
        const char* name;
        const char* entries;  // for setfacl -m, or none
    };
    const std::vector<acl_case> cases = {
        {"without_acl", nullptr},
        {"with_acl", "g:0:r"},
        {"with_acl_and_attribute", "u:0:r"},
    };
    workspace ws;
    if (!quiet_command("setfacl -d -m u:" + std::to_string(NOBODY) + ":rwx " + shell_quoted(ws.files))) {
        GTEST_SKIP() << "the file system of " << ws.files << " takes no ACL";
    }
    test_support::write_file(ws.files + "/probe", "");
    ASSERT_FALSE(attribute(ws.files + "/probe", ACCESS_ACL).empty()) << "the default ACL is not inherited here";
    ASSERT_EQ(unlink((ws.files + "/probe").c_str()), 0);
    std::vector<std::string> args{"addcr"};
    std::vector<file_state> files;
    std::vector<std::string> acls;
    for (const acl_case& c : cases) {
        const std::string path = ws.files + "/" + c.name;
        test_support::write_file(path, "p\nq\n");
        // As made here, the file has the directory's entries; its own
        // replace them, or none.
        const std::string set =
            c.entries != nullptr ? std::string("setfacl --set u::rw,g::r,o::-,") + c.entries : "setfacl -b";
        ASSERT_TRUE(quiet_command(set + " " + shell_quoted(path))) << set;
        if (std::string(c.name) == "with_acl_and_attribute" && set_attributes(path, {{"user.origin", "x"}}) != 0) {
            GTEST_SKIP() << "the file system of " << ws.files << " takes no user attribute";
        }
        files.push_back(make_file(path, "p\nq\n", 0640));
        acls.push_back(attribute(path, ACCESS_ACL));
        args.push_back(path);
    }

    expect_outcome(run_tool(ws.work, args), 0, "");

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        expect_translated(files[i], "p\r\nq\r\n");
        EXPECT_EQ(attribute(files[i].path, ACCESS_ACL), acls[i]);
        EXPECT_EQ(has_attribute(files[i].path, ACCESS_ACL), cases[i].entries != nullptr);
    }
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

// The system's list of attributes not to copy, read from a file of the
// test's own: which names each text leaves out, and which it lets through.
TEST(AttributeRules, PatternsWithSkipOrPermissionsLeaveAttributesOut) {
    struct rules_case {
        const char* what;
        std::optional<std::string> text;  // none: no file there
        std::vector<std::string> left_out;
        std::vector<std::string> copied;
    };
    const std::vector<rules_case> cases = {
        {"skip", "user.secret.* skip\n", {"user.secret.key", "user.secret."}, {"user.secretive", "user.other"}},
        {"permissions", "system.nfs4_acl permissions\n", {"system.nfs4_acl"}, {"system.nfs4_acl2"}},
        {"blanks around and between", " \t user.a \t\t skip \t\n", {"user.a"}, {"user.ab"}},
        {"a comment after the action", "user.b\tskip\t# why\n", {"user.b"}, {}},
        {"a comment line", "# user.c skip\n\n#\n", {}, {"user.c"}},
        {"a comment in the pattern", "user.d#e skip\n", {}, {"user.d", "user.d#e"}},
        {"an unknown action, or none", "user.e copy\nuser.f\nuser.g SKIP\n", {}, {"user.e", "user.f", "user.g"}},
        {"classes and single characters",
         "user.[xy] skip\nuser.?? skip\n",
         {"user.x", "user.y", "user.zz"},
         {"user.z", "user.zzz"}},
        {"CR LF line ends", "user.h skip\r\nuser.i permissions\r\n", {"user.h", "user.i"}, {}},
        {"no LF at the end", "user.j skip", {"user.j"}, {"user.k"}},
        {"an empty file leaves nothing out", "", {}, {"user.Beagle.x", "security.evm", ACCESS_ACL}},
        {"no file: the built-in list",
         std::nullopt,
         {ACCESS_ACL, "system.posix_acl_default", "system.nfs4_acl", "system.nfs4acl", "trusted.SGI_ACL_FILE",
          "trusted.SGI_ACL_DEFAULT", "trusted.SGI_CAP_FILE", "trusted.SGI_MAC_FILE", "trusted.SGI_DMI_x", "xfsroot.x",
          "user.Beagle.x", "security.evm", "afs.x"},
         {"user.origin", "security.selinux", "security.capability", "trusted.origin", "security.evm2",
          "trusted.SGI_OTHER"}},
    };
    for (const rules_case& c : cases) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        if (c.text) {
            write_file(dir / "xattr.conf", *c.text);
        }
        const attribute_rules rules = attribute_rules::read((dir / "xattr.conf").c_str());
        for (const std::string& name : c.left_out) {
            EXPECT_FALSE(rules.copies(name.c_str())) << name;
        }
        for (const std::string& name : c.copied) {
            EXPECT_TRUE(rules.copies(name.c_str())) << name;
        }
    }
}

// A list that cannot be read is no list that leaves nothing out.
TEST(AttributeRules, AListThatCannotBeReadGivesTheBuiltInOne) {
    scratch_dir dir;
    ASSERT_EQ(mkdir((dir / "xattr.conf").c_str(), 0755), 0);
    const attribute_rules rules = attribute_rules::read((dir / "xattr.conf").c_str());
    EXPECT_FALSE(rules.copies("user.Beagle.x"));
    EXPECT_FALSE(rules.copies(ACCESS_ACL));
    EXPECT_TRUE(rules.copies("user.origin"));
}

}  // namespace
