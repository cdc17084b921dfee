#pragma once

// The environment variable that makes the test build's second binary,
// eolfix_scan_paths, take a named scan path ("portable", "sse2", "avx2").
// The tool itself reads no such variable.
constexpr const char* SCAN_PATH_VARIABLE = "EOLFIX_SCAN_PATH";
