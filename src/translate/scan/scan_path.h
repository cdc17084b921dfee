#pragma once

// How runs of lines, and the text of the lines between line ends, are
// scanned for line ends and for the special bytes (those that need a rule:
// see scan_table.h). All three give the same bytes; they differ in speed and
// in what the processor must have.
enum class scan_path {
    portable,  // 64-bit words, any processor
    sse2,      // 16 bytes at a time, any x86-64
    avx2,      // 32 bytes at a time
};

// The fastest path this build and this processor have.
scan_path fastest_scan_path();

// The path a reader takes unless a test or a benchmark asks for another:
// the fastest. It has a file of its own, default_path.cpp, so that the test
// build's second binary, eolfix_scan_paths, can be linked with another in
// its place, which takes the path its environment names (see
// tests/support/scan_path_from_environment.cpp); the tool itself reads no
// environment for it.
scan_path default_scan_path();

// Whether this build and this processor have path.
bool scan_path_available(scan_path path);

// "portable", "sse2", "avx2": for the names of tests and benchmarks.
const char* scan_path_name(scan_path path);
