/*
 * Writes the given bytes to a temporary file and rewinds it, so a reader on fd() begins at the
 * first byte.
 */
#include "support/file_holding.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace test_support {

file_holding::file_holding(const std::string& bytes) : stream_(std::tmpfile()) {
    EXPECT_NE(stream_, nullptr);
    EXPECT_EQ(write(fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    EXPECT_EQ(lseek(fd(), 0, SEEK_SET), 0);
}

file_holding::~file_holding() { std::fclose(stream_); }

// pread takes its own offset, so the position that fd() shares stays untouched.
std::string file_holding::contents() const {
    std::string data;
    char block[4096];
    ssize_t got = 0;
    for (off_t at = 0; (got = pread(fd(), block, sizeof block, at)) > 0; at += got) {
        data.append(block, static_cast<std::size_t>(got));
    }
    return data;
}

}  // namespace test_support
