#pragma once

#include "translate/io_failure.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/text_output.h"

// UTF-16 code units that the rules of the text treat as the bytes of the
// same value: LF and CR end lines as the mode says, U+0000 to U+0006 and
// U+001A refuse the text, as under -8; so does a surrogate that is not half
// of a pair, and an odd byte at the end. Every other unit is copied as it
// is, in the text's own byte order; lines have no length limit.
enum class unit_order { little_endian, big_endian };

// Translates reader's source, which begins with the byte-order mark of
// order, a code unit at a time into output, the mark first. Returns as
// translate_text does; after binary_byte, reader.refused_byte holds the code
// unit (or the odd byte) and reader.line_number its line. Under -e a last
// line without a line end gets the mode's.
or_failure<chunk_end> translate_utf16(line_reader& reader, text_output& output, const run_options& options,
                                      unit_order order);

// How many of the count code units at from, in order's byte order, come
// before the first that is a control character (below U+0020) or half of a
// surrogate pair.
std::size_t ordinary_units(const unsigned char* from, std::size_t count, unit_order order);
