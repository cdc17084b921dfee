#include "translate/record_padding.h"

std::optional<io_failure> pad_to_record(text_output& output) {
    if (std::optional<io_failure> failure = make_room(output)) {
        return failure;
    }
    const std::size_t count = RECORD_SIZE - static_cast<std::size_t>(output_position(output) % RECORD_SIZE);
    // A UTF-16 text is a whole number of units long, and so its padding.
    for (std::size_t i = 0; i < count; ++i) {
        output.block[output.length + i] = output.padding[i % output.padding_size];
    }
    output.length += count;
    return std::nullopt;
}
