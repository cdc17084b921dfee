#pragma once

// A real file for the in-process tests of the reader and the output: an
// unnamed temporary file that holds given bytes.

#include <cstdio>
#include <string>

namespace test_support {

// A real file holding bytes, read from its start; closed with the object.
class file_holding {
public:
    explicit file_holding(const std::string& bytes = "");
    ~file_holding();
    file_holding(const file_holding&) = delete;
    file_holding& operator=(const file_holding&) = delete;

    int fd() const { return fileno(stream_); }
    std::string contents() const;

private:
    std::FILE* stream_;
};

}  // namespace test_support
