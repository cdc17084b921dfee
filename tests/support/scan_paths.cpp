/*
 * Ties a test to one scan path. SetUp checks the list of required paths to choose between failing
 * and skipping, then switches the readers in this process; run_on_scan_path passes the path to a
 * separate program through its environment.
 */
#include "support/scan_paths.h"

#include <cstdlib>
#include <cstring>

#include "support/translation_model.h"

void PrintTo(scan_path path, std::ostream* os) { *os << scan_path_name(path); }

namespace test_support {

bool scan_path_required(scan_path path, std::string& error) {
    const char* const list = std::getenv(REQUIRED_SCAN_PATHS);
    if (list == nullptr) {
        return false;
    }
    bool required = false;
    for (const char* name = list; *name != '\0';) {
        const std::size_t length = std::strcspn(name, ",");
        const std::string item(name, length);
        // Steps over the item and its comma but not over the closing null, which ends the loop.
        // Empty items count for nothing, as in "portable,,avx2".
        name += length + (name[length] == ',' ? 1 : 0);
        if (item.empty()) {
            continue;
        }
        bool known = false;
        for (const scan_path each : every_scan_path) {
            if (item == scan_path_name(each)) {
                known = true;
                required = required || each == path;
            }
        }
        // The loop goes on after an unknown name, so the last one found is the one reported.
        if (!known) {
            error = std::string(REQUIRED_SCAN_PATHS) + " names no scan path \"" + item + "\"";
        }
    }
    return required;
}

std::string scan_paths_binary() { return EOLFIX_SCAN_PATHS_BINARY; }

void run_on_scan_path(tool_run& run, scan_path path) {
    run.binary = scan_paths_binary();
    run.environment.push_back(std::string(SCAN_PATH_VARIABLE) + "=" + scan_path_name(path));
}

void scan_path_test::SetUp() {
    const scan_path path = GetParam();
    std::string error;
    const bool required = scan_path_required(path, error);
    // A misspelt name fails the test on every path, so that it cannot quietly turn a required path
    // into a skip.
    ASSERT_TRUE(error.empty()) << error;
    if (!scan_path_available(path)) {
        if (required) {
            FAIL() << "this build or processor has no " << scan_path_name(path) << " path, which "
                   << REQUIRED_SCAN_PATHS << " requires";
        }
        GTEST_SKIP() << "this build or processor has no " << scan_path_name(path) << " path";
    }
    use_scan_path(path);
}

void scan_path_test::TearDown() { use_scan_path(fastest_scan_path()); }

std::string scan_path_test_name(const testing::TestParamInfo<scan_path>& info) { return scan_path_name(info.param); }

}  // namespace test_support
