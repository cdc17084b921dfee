// Which scan paths there are, and the table of each. Built for the
// processor the whole program is built for: it decides whether the AVX2
// path's table may be used.

#include <cstddef>

#include "translate/scan/scan_path.h"
#include "translate/scan/scan_table.h"

namespace {

bool have_avx2() {
#if defined(__x86_64__) || defined(__i386__)
    // Every processor with AVX2 has these too; a virtual machine might
    // still hide one.
    return static_cast<bool>(__builtin_cpu_supports("avx2")) && static_cast<bool>(__builtin_cpu_supports("bmi")) &&
           static_cast<bool>(__builtin_cpu_supports("popcnt"));
#else
    return false;
#endif
}

}  // namespace

scan_path fastest_scan_path() {
    static const scan_path fastest = scan_path_available(scan_path::avx2)   ? scan_path::avx2
                                     : scan_path_available(scan_path::sse2) ? scan_path::sse2
                                                                            : scan_path::portable;
    return fastest;
}

bool scan_path_available(scan_path path) {
    switch (path) {
    case scan_path::portable:
        return true;
    case scan_path::sse2:
        return sse2_scan != nullptr;
    case scan_path::avx2:
        return avx2_scan != nullptr && have_avx2();
    }
    return false;
}

const char* scan_path_name(scan_path path) {
    switch (path) {
    case scan_path::portable:
        return "portable";
    case scan_path::sse2:
        return "sse2";
    case scan_path::avx2:
        return "avx2";
    }
    return "unknown";
}

const scan_table& scan_table_for(scan_path path) {
    // Where this build has no such path, the portable one does the same.
    switch (path) {
    case scan_path::avx2:
        return avx2_scan != nullptr ? *avx2_scan : *portable_scan;
    case scan_path::sse2:
        return sse2_scan != nullptr ? *sse2_scan : *portable_scan;
    case scan_path::portable:
        break;
    }
    return *portable_scan;
}

line_run_result translate_line_run(const line_run_request& request, const run_options& options, scan_path path) {
    return scan_table_for(path).translate_lines(request, options);
}
