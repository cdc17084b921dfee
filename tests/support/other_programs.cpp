#include "support/other_programs.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "support/preload.h"

namespace test_support {

slow_mv install_slow_mv(const std::string& root) {
    slow_mv mv{root + "/bin", root + "/mv-started"};
    make_dir(mv.bin);
    if (symlink(slow_mv_path().c_str(), (mv.bin + "/mv").c_str()) != 0) {
        throw std::runtime_error("cannot link the slow mv into " + mv.bin + ": " + std::strerror(errno));
    }
    return mv;
}

void use_slow_mv(tool_run& run, const slow_mv& mv) {
    run.path_prefix = mv.bin;
    run.environment.push_back("EOLFIX_MV_STARTED=" + mv.started_marker);
}

void wait_for_mv_start(const slow_mv& mv) {
    while (access(mv.started_marker.c_str(), F_OK) != 0) {
        usleep(500);
    }
}

tool_result run_raced(const workspace& ws, const std::string& action, const std::string& path,
                      const std::string& later) {
    tool_run run;
    run.cwd = ws.work;
    run.args = {"addcr", path, later};
    run.timeout_seconds = 10;
    add_race(run, action, path);
    return run_tool(run);
}

std::string read_once_grown(const std::string& path, std::size_t before) {
    std::string now = read_file(path);
    for (int i = 0; i < 500 && now.size() <= before; ++i) {
        usleep(10000);
        now = read_file(path);
    }
    return now;
}

std::chrono::milliseconds append_a_line(const std::string& path) {
    const auto start = std::chrono::steady_clock::now();
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    if (fd < 0) {
        return std::chrono::milliseconds(-1);
    }
    static const char line[] = "a line written meanwhile\n";
    EXPECT_EQ(write(fd, line, sizeof line - 1), static_cast<ssize_t>(sizeof line - 1));
    close(fd);
    return waited;
}

}  // namespace test_support
