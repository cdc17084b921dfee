#pragma once

// Tests that run once for each scan path: in process, through the readers
// of tool_translation, or end to end, through eolfix_scan_paths.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "support/scan_path_from_environment.h"
#include "support/tool_run.h"
#include "translate/scan/scan_path.h"

// For gtest's messages; found beside the type.
void PrintTo(scan_path path, std::ostream* os);

namespace test_support {

constexpr scan_path every_scan_path[] = {scan_path::portable, scan_path::sse2, scan_path::avx2};

// The environment variable that lists, separated by commas, the scan paths
// that must be there ("portable,sse2,avx2"): a test on one of them fails,
// instead of skipping, where this build or processor lacks it. CI sets it
// for the paths its processor has.
constexpr const char* REQUIRED_SCAN_PATHS = "EOLFIX_REQUIRED_SCAN_PATHS";

// Whether REQUIRED_SCAN_PATHS lists path; error says which name in it is
// not a path's, if any.
bool scan_path_required(scan_path path, std::string& error);

// The test build's second binary, eolfix_scan_paths: the tool, taking the
// scan path that SCAN_PATH_VARIABLE names.
std::string scan_paths_binary();

// Makes run a run of eolfix_scan_paths on path.
void run_on_scan_path(tool_run& run, scan_path path);

// Makes the test's path the one tool_translation's readers take (see
// use_scan_path), or skips the test where this build or processor lacks
// it (fails it when the path is required), and puts the fastest back after
// it.
class scan_path_test : public testing::TestWithParam<scan_path> {
protected:
    void SetUp() override;
    void TearDown() override;
};

std::string scan_path_test_name(const testing::TestParamInfo<scan_path>& info);

}  // namespace test_support

// Instantiates the TEST_Ps of fixture, a scan_path_test, once for each path.
#define EOLFIX_ON_EVERY_SCAN_PATH(fixture)                                                         \
    INSTANTIATE_TEST_SUITE_P(ScanPaths, fixture, testing::ValuesIn(test_support::every_scan_path), \
                             test_support::scan_path_test_name)
