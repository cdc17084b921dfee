#pragma once

#include <cstddef>
#include <optional>

#include "translate/text_output.h"

constexpr std::size_t RECORD_SIZE = 128;

// Appends SUB bytes (UTF-16: SUB code units) up to the next multiple of RECORD_SIZE strictly beyond
// what has been written to output: always at least one. Returns the sink's
// failure when a full block before them cannot be handed on; a failure to
// write the padding itself shows when the output is flushed.
std::optional<io_failure> pad_to_record(text_output& output);
