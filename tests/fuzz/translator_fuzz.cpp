// libFuzzer target: for any bytes, in any mode, with reads of any size, the
// tool's chunk loop gives what the plain byte-at-a-time rules give: how the
// text ended, on which line, the refused byte and every byte written.
//
// Input: the first byte picks the mode (and -s), the second the read size
// (255: the tool's own block size), the rest is the text.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/translation_model.h"

namespace {

struct mode_case {
    const char* word;
    bool strip;
};

constexpr mode_case modes[] = {{"nocrs", false}, {"addcr", false}, {"recpad", false}, {"fromcr", false},
                               {"crend", false}, {"nocrs", true},  {"addcr", true},   {"recpad", true},
                               {"fromcr", true}, {"crend", true}};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    const mode_case& mode = modes[data[0] % (sizeof modes / sizeof modes[0])];
    const std::size_t read_size = data[1] == 255 ? READ_BLOCK_SIZE : std::size_t{data[1]} + 1;
    const std::string text(reinterpret_cast<const char*>(data + 2), size - 2);

    const run_options options = test_support::options_for_mode(mode.word, mode.strip);
    const test_support::text_translation expected = test_support::model_translation(text, options);
    const test_support::text_translation got = test_support::tool_translation(text, options, read_size);
    if (!(got == expected)) {
        std::fprintf(stderr, "%s%s, read %zu at a time:\n  model: %s\n  tool:  %s\n", mode.word,
                     mode.strip ? " -s" : "", read_size, test_support::describe(expected).c_str(),
                     test_support::describe(got).c_str());
        std::abort();
    }
    return 0;
}
