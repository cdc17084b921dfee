/*
 * Compares a finished run, a file's times or a whole text with what a test expects, and builds
 * long or padded texts; mismatches are non-fatal failures, so the test goes on.
 */
#include "support/checks.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace test_support {

void expect_outcome(const tool_result& r, int status, const std::string& err) {
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.exit_status, status);
    EXPECT_EQ(r.err, err);
    EXPECT_EQ(r.out, "");
}

void expect_times(const std::string& path, const timespec& atime, const timespec& mtime) {
    const struct stat st = stat_of(path);
    EXPECT_EQ(st.st_atim.tv_sec, atime.tv_sec) << path << ": access time";
    EXPECT_EQ(st.st_atim.tv_nsec, atime.tv_nsec) << path << ": access time";
    EXPECT_EQ(st.st_mtim.tv_sec, mtime.tv_sec) << path << ": modification time";
    EXPECT_EQ(st.st_mtim.tv_nsec, mtime.tv_nsec) << path << ": modification time";
}

void expect_same_bytes(const std::string& actual, const std::string& expected) {
    if (actual == expected) {
        return;
    }
    // With both ends given, the search stops at the shorter text, so the offset is at most either
    // size and substr cannot throw: "ab" against "abc" gives 2, and shows "" against "c".
    const auto diff = std::mismatch(actual.begin(), actual.end(), expected.begin(), expected.end());
    const std::size_t at = static_cast<std::size_t>(diff.first - actual.begin());
    ADD_FAILURE() << "size " << actual.size() << ", expected " << expected.size() << "; first difference at byte " << at
                  << ": got \"" << actual.substr(at, 16) << "\", expected \"" << expected.substr(at, 16) << "\"";
}

std::string repeat(const std::string& part, std::size_t times) {
    std::string s;
    s.reserve(part.size() * times);
    for (std::size_t i = 0; i < times; ++i) {
        s += part;
    }
    return s;
}

std::string record_padded(const std::string& text) {
    constexpr std::size_t record = 128;
    // 130 bytes leave a remainder of 2 and get 126 more, making 256; an exact 128, or an empty
    // text, gets a whole record of 128.
    return text + std::string(record - text.size() % record, '\x1A');
}

}  // namespace test_support
