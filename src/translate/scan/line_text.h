#pragma once

// The text of one line for read_chunk, on a path's window: copy_text and
// count_dropped of scan_table.h, in the path's units (see check_window),
// then a byte at a time where its units no longer fit.

#include <cstddef>

#include "translate/line_reader.h"
#include "translate/scan/window.h"

namespace eolfix::scan {

// Whether c is special: below BEL, with bit 7 set (unless that is text),
// or SUB.
static inline bool is_special_byte(unsigned char c, bool eight_bit_text) {
    return c < 0x07 || (c >= 0x80 && !eight_bit_text) || c == SUB;
}

// Whether c stops copy_text: special, or a line end.
static inline bool stops_text(unsigned char c, bool cr_ends_line, bool eight_bit_text) {
    return is_special_byte(c, eight_bit_text) || c == LF || (cr_ends_line && c == CR);
}

static inline bool is_dropped(unsigned char c, bool strip_parity) {
    return strip_parity ? (c & 0x7F) < 0x07 : c == 0x00;
}

template <class Window>
std::size_t copy_text(const unsigned char* from, std::size_t count, unsigned char* to, bool cr_ends_line,
                      bool eight_bit_text) {
    const text_copied units = eight_bit_text ? Window::template copy_text_units<true>(from, count, to, cr_ends_line)
                                             : Window::template copy_text_units<false>(from, count, to, cr_ends_line);
    if (units.stopped) {
        return units.length;
    }
    std::size_t i = units.length;
    for (; i < count && !stops_text(from[i], cr_ends_line, eight_bit_text); ++i) {
        to[i] = from[i];
    }
    return i;
}

template <class Window>
std::size_t count_dropped(const unsigned char* from, std::size_t count, bool strip_parity) {
    std::size_t i = 0;
    while (i + Window::text_unit <= count && Window::all_dropped(from + i, strip_parity)) {
        i += Window::text_unit;
    }
    while (i < count && is_dropped(from[i], strip_parity)) {
        ++i;
    }
    return i;
}

}  // namespace eolfix::scan
