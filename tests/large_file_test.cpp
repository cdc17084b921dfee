// Sizes past 32-bit counts, and memory that does not grow with the file.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>

#include "support/sanitizers.h"
#include "support/tool_run.h"
#include "translate/record_padding.h"

namespace {

using test_support::read_file;
using test_support::run_tool;
using test_support::SANITIZED;
using test_support::scratch_dir;
using test_support::tool_run;
using test_support::write_file;

constexpr off_t GiB = off_t{1} << 30;

// Over 4 GiB of NUL (a sparse file, so it costs no disk) ahead of the text:
// every byte must be read, none may be counted into the line, and the
// position must not wrap.
TEST(LargeFile, ReadsPastFourGibibytes) {
    scratch_dir dir;
    const std::string path = dir / "big";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, 4 * GiB + 4096), 0);
    ASSERT_EQ(lseek(fd, 0, SEEK_END), 4 * GiB + 4096);
    ASSERT_EQ(write(fd, "a\r\nb\r\n", 6), 6);
    close(fd);

    tool_run run;
    run.cwd = dir.path();
    run.args = {"nocrs", "big"};
    run.timeout_seconds = 600;
    const test_support::tool_result r = run_tool(run);
    EXPECT_EQ(r.exit_status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(read_file(path), "a\nb\n");
    if (!SANITIZED) {
        EXPECT_LT(r.max_rss_kib, 8 * 1024) << "memory grew with the file";
    }
}

TEST(LargeFile, PadsPastFourGibibytes) {
    std::FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    // As if 4 GiB + 5 bytes had been written already: the count is 64-bit.
    ASSERT_EQ(lseek(fileno(file), 4 * GiB + 5, SEEK_SET), 4 * GiB + 5);
    descriptor_sink sink(fileno(file), io_failure::file::output);
    auto out = std::make_unique<text_output>(sink);
    out->written = 4 * GiB + 5;
    EXPECT_FALSE(pad_to_record(*out).has_value());
    ASSERT_FALSE(flush_output(*out).has_value());
    EXPECT_EQ(lseek(fileno(file), 0, SEEK_END), 4 * GiB + 128);
    std::fclose(file);
}

}  // namespace
