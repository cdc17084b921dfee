#include "support/scan_paths.h"

#include "support/translation_model.h"

void PrintTo(scan_path path, std::ostream* os) { *os << scan_path_name(path); }

namespace test_support {

void scan_path_test::SetUp() {
    if (!scan_path_available(GetParam())) {
        GTEST_SKIP() << "this build or processor has no " << scan_path_name(GetParam()) << " path";
    }
    use_scan_path(GetParam());
}

void scan_path_test::TearDown() { use_scan_path(fastest_scan_path()); }

std::string scan_path_test_name(const testing::TestParamInfo<scan_path>& info) { return scan_path_name(info.param); }

}  // namespace test_support
