#pragma once

// Expectations and expected texts shared by the end-to-end tests.

#include <cstddef>
#include <string>

#include "support/tool_run.h"

namespace test_support {

// The tool ended by itself with status, said exactly err on standard error,
// and nothing on standard output (it never writes there).
void expect_outcome(const tool_result& r, int status, const std::string& err);

// path has these access and modification times, to the nanosecond. Call it
// before the test reads the file: the read may set the access time.
void expect_times(const std::string& path, const timespec& atime, const timespec& mtime);

// actual is expected; for texts too large to print, a failure says where
// the bytes first part.
void expect_same_bytes(const std::string& actual, const std::string& expected);

std::string repeat(const std::string& part, std::size_t times);

// text as a CP/M file holds it: SUB bytes up to the next multiple of 128, at
// least one.
std::string record_padded(const std::string& text);

}  // namespace test_support
