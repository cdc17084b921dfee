#pragma once

// Texts generated from a seed for the chunk loop to be held against the
// model: bytes of every rule, ordinary lines, line ends of every kind, and
// UTF-16; and the check of one text against the model in every mode.

#include <cstddef>
#include <random>
#include <string>

namespace test_support {

// Plain text, CR LF pairs, lines at the limit and bytes that each take a
// rule of their own, at random.
std::string random_text(std::mt19937& random);

// Mostly ordinary lines, the runs' own case: text of every printable byte
// and TAB, lines of 0 to max_length bytes, each ended as the source's
// system ends them (or, now and then, otherwise), and once in a while a
// special byte, so that a run stops in every place of a window. Such a
// byte may end the text or refuse it; a text that must go on to its end
// (not stopping) has only NULs, and LF in its usual line end. With utf8,
// for -8, one letter in eight is a letter of two or three bytes in UTF-8,
// and a text that must go on has no NUL either: under -8 it refuses.
std::string ordinary_lines(std::mt19937& random, std::size_t size, std::size_t max_length = 120, bool stopping = true,
                           bool utf8 = false);

// What lies between the halves of a CR LF pair, now and then: nothing, a
// NUL (dropped, but refused under -8), or parity noise and a pair with
// parity (dropped and stripped under -s, text under -8, refused otherwise).
enum class torn_by { nothing, nul, parity };

// Lines of 0 to max_length letters, each ended by any of the line ends -a
// takes, alone and side by side (CR CR LF, CR LF LF), and a pair now and
// then torn by what torn says: lone CRs in every place of a window, mostly
// a few to a window.
std::string mixed_line_ends(std::mt19937& random, std::size_t size, std::size_t max_length, torn_by torn);

// A UTF-16 text with its mark, in either byte order: runs of letters, line
// ends of every kind, units that refuse it (rarely), surrogates paired and
// not, units whose high byte is an LF or a CR, now and then an odd byte last.
std::string random_utf16(std::mt19937& random, std::size_t units);

// text translated in every mode by the chunk loop, read read_size bytes at
// a time with output_prefix bytes already waiting in the output block,
// against the model; the first disagreement fails the test.
void expect_same_as_model(const std::string& text, std::size_t read_size, std::size_t output_prefix = 0);

}  // namespace test_support
