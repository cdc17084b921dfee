/*
 * Fills out the last record with SUB, making room first because the fill itself checks no bounds.
 */
#include "translate/record_padding.h"

#include <cstring>

std::optional<io_failure> pad_to_record(text_output& output) {
    if (std::optional<io_failure> failure = make_room(output)) {
        return failure;
    }
    // Position 300 gives 84; position 256 gives 128, never 0.
    const std::size_t count = RECORD_SIZE - static_cast<std::size_t>(output_position(output) % RECORD_SIZE);
    std::memset(output.block + output.length, SUB, count);
    output.length += count;
    return std::nullopt;
}
