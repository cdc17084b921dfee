#pragma once

// Files and expectations shared by the fault tests: files made with old
// times, checks that a file is untouched or wholly translated, the names of
// temporary files, and texts whose lines all differ.

#include <gtest/gtest.h>

#include <regex.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/tool_run.h"

namespace test_support {

// Nanoseconds in it, so that a time put back in whole seconds shows.
inline constexpr timespec OLD_MTIME{1000000000, 123456789};

// Long past, so that under relatime any read that touched the access time
// would move it: the tool reads without touching it where the system lets it.
inline constexpr timespec OLD_ATIME{999000000, 987654321};

inline std::int64_t nanoseconds(const timespec& t) { return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec; }

inline void make_dir(const std::string& path, mode_t mode = 0755) {
    if (mkdir(path.c_str(), 0700) != 0 || chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot make directory " + path);
    }
}

inline void make_executable(const std::string& path, const std::string& text) {
    write_file(path, text);
    if (chmod(path.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot chmod " + path);
    }
}

// A file as it was before the run.
struct file_state {
    std::string path;
    std::string bytes;
    struct stat status;
};

inline file_state make_file(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
    write_file(path, bytes);
    if (chmod(path.c_str(), mode) != 0) {
        throw std::runtime_error("cannot chmod " + path);
    }
    test_support::set_times(path, OLD_ATIME, OLD_MTIME);
    return {path, bytes, stat_of(path)};
}

// The very file, not a copy moved onto its name: the same inode and bytes,
// and no change to its attributes at all (a chmod or a setting of times,
// even to the values they had, moves the change time). A file the test made
// unreadable cannot be read back but by root; for anyone else its size and
// unmoved times stand for its bytes, since no write leaves the modification
// and change times as they were.
inline void expect_untouched(const file_state& before) {
    SCOPED_TRACE("untouched: " + before.path);
    const struct stat now = stat_of(before.path);  // before the read below
    EXPECT_EQ(now.st_ino, before.status.st_ino);
    EXPECT_EQ(now.st_size, static_cast<off_t>(before.bytes.size()));
    EXPECT_EQ(nanoseconds(now.st_mtim), nanoseconds(before.status.st_mtim));
    EXPECT_EQ(nanoseconds(now.st_atim), nanoseconds(before.status.st_atim));
    EXPECT_EQ(nanoseconds(now.st_ctim), nanoseconds(before.status.st_ctim));
    if (geteuid() == 0 || access(before.path.c_str(), R_OK) == 0) {
        EXPECT_EQ(read_file(before.path), before.bytes);
    }
}

// Replaced by its translation, with its times and permission bits kept
// (unless said otherwise: a fault on the way may cost either).
inline void expect_translated(const file_state& before, const std::string& translation, bool times_kept = true,
                              bool mode_kept = true) {
    SCOPED_TRACE("translated: " + before.path);
    const struct stat now = stat_of(before.path);
    EXPECT_TRUE(S_ISREG(now.st_mode));
    if (mode_kept) {
        EXPECT_EQ(now.st_mode & 07777, before.status.st_mode & 07777);
    }
    if (times_kept) {
        EXPECT_EQ(nanoseconds(now.st_mtim), nanoseconds(before.status.st_mtim));
        EXPECT_EQ(nanoseconds(now.st_atim), nanoseconds(before.status.st_atim));
    }
    EXPECT_EQ(read_file(before.path), translation);
}

// A temporary file's name, made from "XXXXXX": six letters and digits. (POSIX regex:
// std::regex trips GCC 12's -Wmaybe-uninitialized in the sanitized build.)
inline bool is_temp_name(const std::string& name) {
    static const regex_t pattern = [] {
        regex_t compiled;
        if (regcomp(&compiled, "^[A-Za-z0-9]{6}$", REG_EXTENDED | REG_NOSUB) != 0) {
            throw std::runtime_error("regcomp");
        }
        return compiled;
    }();
    return regexec(&pattern, name.c_str(), 0, nullptr, 0) == 0;
}

// The temporary name in err when err is exactly before, a temporary name
// and after; empty when it is anything else.
inline std::string temp_name_in(const std::string& err, const std::string& before, const std::string& after) {
    if (err.size() != before.size() + 6 + after.size() || err.compare(0, before.size(), before) != 0 ||
        err.compare(err.size() - after.size(), after.size(), after) != 0) {
        return std::string();
    }
    const std::string name = err.substr(before.size(), 6);
    return is_temp_name(name) ? name : std::string();
}

inline std::vector<std::string> sorted(std::vector<std::string> names) {
    std::sort(names.begin(), names.end());
    return names;
}

// count lines of width bytes and an LF. Each line differs from its
// neighbours, so that output cut, repeated or shifted does not pass.
inline std::string lf_lines(std::size_t count, std::size_t width) {
    std::string text;
    text.reserve(count * (width + 1));
    for (std::size_t i = 0; i < count; ++i) {
        std::string line(width, static_cast<char>('a' + i % 26));
        const std::string number = std::to_string(i);
        line.replace(0, std::min(number.size(), width), number, 0, width);
        text += line;
        text += '\n';
    }
    return text;
}

inline std::string with_crlf(const std::string& lf_text) {
    std::string text;
    for (const char c : lf_text) {
        if (c == '\n') {
            text += '\r';
        }
        text += c;
    }
    return text;
}

// What the tool makes of lf_text under mode ("addcr" or "recpad").
inline std::string translated(const std::string& mode, const std::string& lf_text) {
    const std::string text = with_crlf(lf_text);
    return mode == "recpad" ? record_padded(text) : text;
}

// The tool runs in work/, the files it is given lie in files/: whatever
// shows up in work/ is a temporary file.
struct workspace {
    scratch_dir root;
    std::string work = root / "work";
    std::string files = root / "files";

    workspace() {
        make_dir(work);
        make_dir(files);
    }
};

}  // namespace test_support
