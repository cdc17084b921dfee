#pragma once

// The window: WINDOW bytes at one place of the reader's block, held as a
// scan path holds them (eight words, four SSE2 vectors, two AVX2 vectors).
// A mask has a bit for each of its bytes, the first in bit 0. What a
// window provides is what check_window below asks of it, each requirement
// with what it means; each path's file holds its window to it.

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "translate/line_reader.h"
#include "translate/scan/bits.h"
#include "translate/scan/mode.h"

namespace eolfix::scan {

// Bytes looked at in one go: one bit of a 64-bit mask each.
constexpr std::size_t WINDOW = 64;

// Where, in the output of a window written in registers, the bytes start to
// come from one, two or three places further on in the source (further back
// for addcr); WINDOW or beyond for never.
struct edit_places {
    std::size_t one;
    std::size_t two;
    std::size_t three;
};

// What a window without instructions for masks takes for them: the bits
// counted by hand, the lowest found with a test for none, and the byte
// before the window held against c on its own.
template <class Window>
struct masks_by_hand {
    static std::uint64_t after(const Window& window, const unsigned char* at, unsigned char c) {
        return window.equal(c) << 1 | static_cast<std::uint64_t>(at[-1] == c);
    }
    static std::size_t count(std::uint64_t mask) { return count_bits_in_words(mask); }
    static std::size_t lowest_or_width(std::uint64_t mask) { return mask != 0 ? lowest_bit(mask) : WINDOW; }
};

// What a window's copy_text_units copied of a line's text: length bytes,
// and whether a byte that stops the text comes right after them.
struct text_copied {
    std::size_t length;
    bool stopped;
};

// The bytes of the window at byte at of block whose byte before is CR.
// Before the first byte of the block is nothing; a window that may be
// there asks with MayBeAtBlockStart.
template <bool MayBeAtBlockStart, class Window>
EOLFIX_ALWAYS_INLINE std::uint64_t bytes_after_cr(const Window& window, const unsigned char* block, std::size_t at) {
    return !MayBeAtBlockStart || at != 0 ? Window::after(window, block + at, CR) : window.equal(CR) << 1;
}

namespace window_interface {

// The detection idiom: the type of Operation<Window>, or not_provided
// where that is no valid expression.
struct not_provided {};
template <template <class> class Operation, class Window, class = void>
struct detected {
    using type = not_provided;
};
template <template <class> class Operation, class Window>
struct detected<Operation, Window, std::void_t<Operation<Window>>> {
    using type = Operation<Window>;
};
template <template <class> class Operation, class Window, class Result>
constexpr bool gives = std::is_same_v<typename detected<Operation, Window>::type, Result>;

// Any mode will do to ask for the templates of a mode.
using some_mode = line_mode<end_edit::drop_cr, false, false>;

template <class W>
using equal = decltype(std::declval<const W&>().equal(LF));
template <class W>
using equal_either = decltype(std::declval<const W&>().equal_either(LF, CR));
template <class W>
using after = decltype(W::after(std::declval<const W&>(), std::declval<const unsigned char*>(), CR));
template <bool EightBitText>
struct of_text {
    template <class W>
    using has_special_byte = decltype(std::declval<const W&>().template has_special_byte<EightBitText>());
    template <class W>
    using special_bytes = decltype(std::declval<const W&>().template special_bytes<EightBitText>());
    template <class W>
    using copy_text_units = decltype(W::template copy_text_units<EightBitText>(
        std::declval<const unsigned char*>(), std::size_t{}, std::declval<unsigned char*>(), false));
};
template <class W>
using store = decltype(std::declval<const W&>().template store<some_mode>(std::declval<unsigned char*>()));
template <class W>
using copy =
    decltype(W::template copy<some_mode>(std::declval<unsigned char*>(), std::declval<const unsigned char*>()));
template <class W>
using count = decltype(W::count(std::uint64_t{}));
template <class W>
using lowest_or_width = decltype(W::lowest_or_width(std::uint64_t{}));
template <class W>
using edits_in_registers = decltype(W::edits_in_registers);
template <int Levels>
struct leaving_out {
    template <class W>
    using store_leaving_out = decltype(std::declval<const W&>().template store_leaving_out<some_mode, Levels>(
        std::declval<unsigned char*>(), std::declval<const unsigned char*>(), std::declval<const edit_places&>()));
};
template <class W>
using store_with_crs = decltype(std::declval<const W&>().template store_with_crs<some_mode>(
    std::declval<unsigned char*>(), std::declval<const unsigned char*>(), std::declval<const edit_places&>()));
template <class W>
using text_unit = decltype(W::text_unit);
template <class W>
using all_dropped = decltype(W::all_dropped(std::declval<const unsigned char*>(), false));

}  // namespace window_interface

// Whether Window is a window: true, or it does not compile, saying what it
// lacks. Each path's table asks (see make_scan_table).
template <class Window>
constexpr bool check_window() {
    namespace is = window_interface;
    // explicit Window(const unsigned char* at): the WINDOW bytes at at, of
    // which the run may read up to a window beyond.
    static_assert(std::is_constructible_v<Window, const unsigned char*> &&
                      !std::is_convertible_v<const unsigned char*, Window>,
                  "a window is made, explicitly, from the place of its first byte");
    // The masks of the bytes that are c, and that are c or d.
    static_assert(is::gives<is::equal, Window, std::uint64_t>, "window.equal(c) gives a mask");
    static_assert(is::gives<is::equal_either, Window, std::uint64_t>, "window.equal_either(c, d) gives a mask");
    // The bytes of window (made at at) whose byte before is c, the one
    // before the window (at[-1], which may be read) included.
    static_assert(is::gives<is::after, Window, std::uint64_t>, "Window::after(window, at, c) gives a mask");
    // Whether any byte, and which, is special (see scan_table.h), without
    // -8 and with it.
    static_assert(is::gives<is::of_text<false>::has_special_byte, Window, bool> &&
                      is::gives<is::of_text<true>::has_special_byte, Window, bool>,
                  "window.has_special_byte<EightBitText>() answers whether any byte is special");
    static_assert(is::gives<is::of_text<false>::special_bytes, Window, std::uint64_t> &&
                      is::gives<is::of_text<true>::special_bytes, Window, std::uint64_t>,
                  "window.special_bytes<EightBitText>() gives a mask");
    // The WINDOW bytes written to `to`, the line ends the mode replaces
    // replaced; and the same for the bytes at from, made a window.
    static_assert(is::gives<is::store, Window, void>, "window.store<Mode>(to) writes the window");
    static_assert(is::gives<is::copy, Window, void>, "Window::copy<Mode>(to, from) writes the window at from");
    // The bits set in a mask, and its lowest (WINDOW when none is).
    static_assert(is::gives<is::count, Window, std::size_t>, "Window::count(mask) counts the bits");
    static_assert(is::gives<is::lowest_or_width, Window, std::size_t>,
                  "Window::lowest_or_width(mask) gives the lowest bit, or WINDOW");
    // Whether the window writes itself with a few line ends edited, in
    // registers; if so, with the two below (see window_writer.h).
    static_assert(is::gives<is::edits_in_registers, Window, const bool>,
                  "Window::edits_in_registers says whether the window edits in registers");
    if constexpr (Window::edits_in_registers) {
        // Written with bytes left out: from each bound of places on, the
        // output takes its bytes one more byte further on.
        static_assert(is::gives<is::leaving_out<2>::store_leaving_out, Window, void> &&
                          is::gives<is::leaving_out<3>::store_leaving_out, Window, void>,
                      "window.store_leaving_out<Mode, Levels>(to, at, places) writes the window");
        // Written with two CRs put in: from bounds one and two on, the
        // output takes its bytes one more byte back, and the bytes just
        // before them are the CRs.
        static_assert(is::gives<is::store_with_crs, Window, void>,
                      "window.store_with_crs<Mode>(to, at, places) writes the window");
    }
    // For the lines read_chunk reads, in the path's own units (see
    // line_text.h): the text copied from `from` to `to` in whole units,
    // within count bytes, up to the first byte that stops the text
    // (special, LF, or CR under cr_ends_line), or to the end of the last
    // whole unit when none does; and, in units of text_unit bytes, whether
    // every byte of the unit at at is dropped (NUL, or under -s all that is
    // below BEL once bit 7 is cleared).
    static_assert(is::gives<is::of_text<false>::copy_text_units, Window, text_copied> &&
                      is::gives<is::of_text<true>::copy_text_units, Window, text_copied>,
                  "Window::copy_text_units<EightBitText>(from, count, to, cr_ends_line) says what it copied");
    static_assert(is::gives<is::text_unit, Window, const std::size_t>, "Window::text_unit gives the unit's bytes");
    static_assert(is::gives<is::all_dropped, Window, bool>,
                  "Window::all_dropped(at, strip_parity) answers whether a unit is dropped whole");
    return true;
}

}  // namespace eolfix::scan
