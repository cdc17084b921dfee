#pragma once

// Texts of several MiB for the end-to-end tests of whole files: lines of
// every kind of line end, laid out at random or across the tool's blocks,
// with the translation each must come out as.

#include <cstddef>
#include <string>

namespace test_support {

// A text, with each line end as given for the source and for the result.
struct large_text {
    std::string input;
    std::string expected;
};

// A mode, a line end it is given, and what it makes of that end.
struct line_ends {
    const char* mode;
    const char* in;
    const char* out;
};

// Lines of 0 to 400 letters, blanks and tabs, from a fixed seed, to a
// few MiB; the last has no line end.
large_text varied_lines(const line_ends& ends, std::size_t total);

// Lines laid out so that a line end starts on the last byte of every block
// of 128 bytes, and so of every read block of the input or write block of
// the output: a first line of 127 bytes and its end, then lines of 128
// bytes with their ends.
large_text lines_across_blocks(const line_ends& ends, bool align_output, std::size_t total);

// Translates a file that holds t's input under mode, in a directory of its
// own: the file must then hold t's expected bytes, and nothing be left
// beside it.
void expect_large_translation(const std::string& mode, const large_text& t);

// "MODE: IN OUT", each end shown as CR and LF.
std::string describe(const line_ends& e);

}  // namespace test_support
