// The scan path of eolfix_scan_paths, the tool built again for the tests
// with this file linked in place of the tool's default_path.cpp: the path
// SCAN_PATH_VARIABLE names, or the fastest where it is not set. A name
// that is no path's, or a path this build or processor lacks, ends the
// program before anything is looked at, with status 125: a test that asked
// for a path must never pass on another.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "support/scan_path_from_environment.h"
#include "translate/scan/scan_path.h"

namespace {

[[noreturn]] void refuse(const char* why, const char* name) {
    std::fprintf(stderr, "eolfix_scan_paths: %s=%s: %s\n", SCAN_PATH_VARIABLE, name, why);
    std::_Exit(125);
}

scan_path path_from_environment() {
    const char* const name = std::getenv(SCAN_PATH_VARIABLE);
    if (name == nullptr) {
        return fastest_scan_path();
    }
    // Read before main, perhaps before the processor's features are: ask
    // for them first.
    __builtin_cpu_init();
    for (const scan_path path : {scan_path::portable, scan_path::sse2, scan_path::avx2}) {
        if (std::strcmp(name, scan_path_name(path)) == 0) {
            if (!scan_path_available(path)) {
                refuse("this build or processor has no such path", name);
            }
            return path;
        }
    }
    refuse("no such scan path (portable, sse2, avx2)", name);
}

// At the start, so that a wrong name stops the run before the first file.
const scan_path chosen = path_from_environment();

}  // namespace

scan_path default_scan_path() { return chosen; }
