#pragma once

// Two ways to translate a text held in memory, for tests that hold one
// against the other: the plain byte-at-a-time rules, and the tool's own
// chunk loop run over a real file descriptor.

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "translate/line_reader.h"
#include "translate/run_options.h"

namespace test_support {

struct text_translation {
    chunk_end end = chunk_end::end_of_input;
    std::int64_t line_number = 0;  // of the last line read
    unsigned refused_byte = 0;     // after binary_byte
    std::string output;            // what goes to the temporary file, padding included
    // The model's alone, and not compared by ==: under -8, the bytes of the
    // refused line before its refused byte.
    std::string refused_line;
    bool operator==(const text_translation& other) const {
        return end == other.end && line_number == other.line_number && refused_byte == other.refused_byte &&
               output == other.output;
    }
};

// The rules one byte at a time, written for clarity, not speed.
text_translation model_translation(const std::string& input, const run_options& options);

// Whether the tool's translation is the model's. Under -8 a line longer than
// the room left in the output block goes out in pieces, so before a line is
// refused a beginning of it may have gone out: beyond the model's output the
// tool may have written any beginning of the refused line, and nothing else.
bool agrees_with_model(const text_translation& tool, const text_translation& model);

// The scan path the readers of tool_translation take from now on (the
// fastest until a test asks for another); and the one they take now.
void use_scan_path(scan_path path);
scan_path scan_path_in_use();

// The tool's chunk loop over input, read read_size bytes at a time, padded
// as the tool pads when the text went through. Needs Linux (memory files).
// output_prefix bytes of filler wait in the output block before the text,
// so that the block's end falls inside it; they are whole records, so the
// padding is the same, and they are not part of the result.
text_translation tool_translation(const std::string& input, const run_options& options,
                                  std::size_t read_size = READ_BLOCK_SIZE, std::size_t output_prefix = 0);

// The options the command line sets for a mode word and the option words
// after it, in option_list, separated by spaces ("-s", "-a -8", or "" for none). mode_word must
// outlive them: the options point at it.
run_options options_for_mode(const char* mode_word, const char* option_list = "");

// The words of options, as they follow the mode word on a command line.
std::vector<std::string> option_words(const char* options);

// A mode word and the options after it, as options_for_mode takes them.
struct mode_case {
    const char* word;
    const char* option;  // "-s", "-8", "-a -s"..., or "" for none
};

// Every mode under every set of options that changes the rules (lfonly is
// nocrs under another word). The order is kept: the fuzzer picks a case by
// its place, so its seeds keep their meaning only if new cases go last.
inline constexpr mode_case every_mode[] = {{"nocrs", ""},
                                           {"addcr", ""},
                                           {"recpad", ""},
                                           {"fromcr", ""},
                                           {"crend", ""},
                                           {"nocrs", "-s"},
                                           {"addcr", "-s"},
                                           {"recpad", "-s"},
                                           {"fromcr", "-s"},
                                           {"crend", "-s"},
                                           {"nocrs", "-8"},
                                           {"addcr", "-8"},
                                           {"recpad", "-8"},
                                           {"fromcr", "-8"},
                                           {"crend", "-8"},
                                           {"nocrs", "-a"},
                                           {"addcr", "-a"},
                                           {"recpad", "-a"},
                                           {"fromcr", "-a"},
                                           {"crend", "-a"},
                                           {"nocrs", "-a -s"},
                                           {"addcr", "-a -s"},
                                           {"recpad", "-a -s"},
                                           {"fromcr", "-a -s"},
                                           {"crend", "-a -s"},
                                           {"nocrs", "-a -8"},
                                           {"addcr", "-a -8"},
                                           {"recpad", "-a -8"},
                                           {"fromcr", "-a -8"},
                                           {"crend", "-a -8"},
                                           {"nocrs", "-e"},
                                           {"addcr", "-e"},
                                           {"recpad", "-e"},
                                           {"fromcr", "-e"},
                                           {"crend", "-e"},
                                           {"nocrs", "-8 -e"},
                                           {"addcr", "-8 -e"},
                                           {"recpad", "-8 -e"},
                                           {"fromcr", "-8 -e"},
                                           {"crend", "-8 -e"},
                                           {"nocrs", "-a -8 -e"},
                                           {"addcr", "-a -s -e"},
                                           {"crend", "-a -e"},
                                           {"nocrs", "--bom"},
                                           {"addcr", "-8 --bom"},
                                           {"crend", "-s --bom -e"},
                                           {"recpad", "-a -8 --bom"},
                                           {"nocrs", "--no-bom"},
                                           {"addcr", "-8 --no-bom"},
                                           {"fromcr", "-s --no-bom"},
                                           {"crend", "-a -8 --no-bom -e"}};

// As a command line has it: "nocrs -a -8".
inline std::ostream& operator<<(std::ostream& os, const mode_case& mode) {
    return os << mode.word << (*mode.option != '\0' ? " " : "") << mode.option;
}

std::string describe(const text_translation& t);

}  // namespace test_support
