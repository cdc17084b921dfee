// libFuzzer target: for any bytes, in any mode, with reads of any size, on
// any scan path, with the output block's end anywhere, the tool's chunk loop
// gives what the plain byte-at-a-time rules give: how the text ended, on
// which line, the refused byte and every byte written (see
// agrees_with_model for the pieces of a long line refused under -8).
//
// Input: the first byte picks the mode (and -s, -8, -a, -e, --bom,
// --no-bom), the second the read size (255: the tool's own block size), the
// third the scan path (its value modulo 3; a path this processor lacks gives
// the fastest) and, by the rest of its value, how many records of the
// output block are left before its end when the text starts (0: the whole
// block); the rest is the text, UTF-16 when it begins with FF FE or FE FF.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "support/translation_model.h"
#include "translate/record_padding.h"
#include "translate/scan/scan_path.h"
#include "translate/text_output.h"

namespace {

constexpr scan_path paths[] = {scan_path::avx2, scan_path::sse2, scan_path::portable};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) {
        return 0;
    }
    const test_support::mode_case& mode = test_support::every_mode[data[0] % std::size(test_support::every_mode)];
    const std::size_t read_size = data[1] == 255 ? READ_BLOCK_SIZE : std::size_t{data[1]} + 1;
    const scan_path path = paths[data[2] % 3];
    test_support::use_scan_path(scan_path_available(path) ? path : fastest_scan_path());
    const std::size_t records_left = data[2] / 3;
    const std::size_t output_prefix = records_left == 0 ? 0 : WRITE_BLOCK_SIZE - RECORD_SIZE * records_left;
    const std::string text(reinterpret_cast<const char*>(data + 3), size - 3);

    const run_options options = test_support::options_for_mode(mode.word, mode.option);
    const test_support::text_translation expected = test_support::model_translation(text, options);
    const test_support::text_translation got = test_support::tool_translation(text, options, read_size, output_prefix);
    if (!test_support::agrees_with_model(got, expected)) {
        std::fprintf(
            stderr,
            "%s %s, read %zu at a time, %s path, %zu records left in the output block:\n  model: %s\n  tool:  %s\n",
            mode.word, mode.option, read_size, scan_path_name(test_support::scan_path_in_use()), records_left,
            test_support::describe(expected).c_str(), test_support::describe(got).c_str());
        std::abort();
    }
    return 0;
}
