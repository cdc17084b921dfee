#pragma once

// The run of lines, written once for every scan path, and what the paths
// share of the per-line scan. Each path's file (portable.cpp, sse2.cpp,
// avx2.cpp) defines its window in its own anonymous namespace and takes
// translate_lines<its window> into its table. Everything here is a template
// of the window, or static: so each path's copy is compiled in its own file,
// with that file's instruction set, and no copy can stand in for another's
// when the program is linked. (avx2.cpp is built for AVX2; a function of it
// that the linker took for the other paths would stop them on a processor
// without it.)
//
// A window is the WINDOW bytes at one place of the reader's block, held as
// the path holds them; a mask has a bit for each of its bytes, the first in
// bit 0. A window provides:
//
//   explicit Window(const unsigned char* at)
//       the WINDOW bytes at at;
//   std::uint64_t equal(unsigned char c) const
//   std::uint64_t equal_either(unsigned char c, unsigned char d) const
//       the bytes that are c (or d);
//   static std::uint64_t after(const Window& window, const unsigned char* at, unsigned char c)
//       the bytes of window (made at at) whose byte before is c, the one
//       before the window (at[-1], which may be read) included;
//   template <bool EightBitText> bool has_special_byte() const
//   template <bool EightBitText> std::uint64_t special_bytes() const
//       whether any byte, and which, is special (see scan_table.h), with
//       or without -8;
//   template <class Form> void store(unsigned char* to) const
//       the WINDOW bytes to to, the line ends that Form replaces replaced;
//   template <class Form> static void copy(unsigned char* to, const unsigned char* from)
//       the same for the WINDOW bytes at from;
//   static std::size_t count(std::uint64_t mask)
//   static std::size_t lowest_or_width(std::uint64_t mask)
//       the bits set, and the lowest (WINDOW when none is); after, count
//       and lowest_or_width come from masks_by_hand, below, for a window
//       that derives from it;
//   static constexpr bool edits_in_registers
//       whether the window writes itself with a few line ends edited, in
//       registers, with these two (see write_edited for what they do):
//   template <class Form, int Levels> void store_leaving_out(unsigned char* to, const unsigned char* at,
//                                                            const edit_places& places) const
//   template <class Form> void store_with_crs(unsigned char* to, const unsigned char* at,
//                                             const edit_places& places) const

#include <cstddef>
#include <cstdint>

#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/text_output.h"

// For the steps of a window, which the compiler would otherwise not always
// put inside the loop (see run_lines).
#define EOLFIX_ALWAYS_INLINE __attribute__((always_inline)) inline

// Bytes looked at in one go: one bit of a 64-bit mask each.
constexpr std::size_t WINDOW = 64;

static inline std::size_t lowest_bit(std::uint64_t mask) { return static_cast<unsigned>(__builtin_ctzll(mask)); }

static inline std::size_t past_highest_bit(std::uint64_t mask) {
    return (63U ^ static_cast<unsigned>(__builtin_clzll(mask))) + 1;
}

// Without the popcnt instruction (x86-64 before it, the SSE2 path)
// __builtin_popcountll is a call into the runtime.
static inline std::size_t count_bits_in_words(std::uint64_t mask) {
    mask -= (mask >> 1) & 0x5555555555555555ULL;
    mask = (mask & 0x3333333333333333ULL) + ((mask >> 2) & 0x3333333333333333ULL);
    mask = (mask + (mask >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return static_cast<std::size_t>((mask * 0x0101010101010101ULL) >> 56);
}

// --- the per-line scan ------------------------------------------------------------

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

// copy_text and count_dropped, a byte at a time from byte i of from on: where
// a path's own units no longer fit.
static inline std::size_t copy_text_bytes(const unsigned char* from, std::size_t count, unsigned char* to,
                                          bool cr_ends_line, bool eight_bit_text, std::size_t i) {
    for (; i < count && !stops_text(from[i], cr_ends_line, eight_bit_text); ++i) {
        to[i] = from[i];
    }
    return i;
}

static inline std::size_t count_dropped_bytes(const unsigned char* from, std::size_t count, bool strip_parity,
                                              std::size_t i) {
    while (i < count && is_dropped(from[i], strip_parity)) {
        ++i;
    }
    return i;
}

// count_dropped in the path's units of Width bytes while all_dropped(at)
// says each is dropped whole, then a byte at a time.
template <std::size_t Width, class AllDropped>
std::size_t count_dropped_in_units(const unsigned char* from, std::size_t count, bool strip_parity,
                                   AllDropped all_dropped) {
    std::size_t i = 0;
    while (i + Width <= count && all_dropped(from + i)) {
        i += Width;
    }
    return count_dropped_bytes(from, count, strip_parity, i);
}

// --- the run of lines ------------------------------------------------------------

// How the mode writes a line end, in the terms of rewrite_line_end.
enum class end_edit {
    insert_cr,      // addcr: a CR goes in before a line end that has none
    drop_cr,        // the Unix row: the CR right before a line end goes
    drop_line_end,  // crend: a line end after a CR goes, any other becomes CR
};

template <end_edit Edit, bool CrEndsLine, bool EightBitText, bool AnyLineEnd = false>
struct line_form {
    static constexpr end_edit edit = Edit;
    static constexpr bool cr_ends_line = CrEndsLine;
    // -8: bytes with bit 7 set are text, and lines have no length limit.
    static constexpr bool eight_bit_text = EightBitText;
    // -a: a lone CR ends a line too. CR LF pairs and lone LFs end lines as
    // they do without it; a line ended by a lone CR is read_chunk's.
    static constexpr bool any_line_end = AnyLineEnd;
    // What every line end that stays is written as.
    static constexpr unsigned char line_end = Edit == end_edit::drop_line_end ? CR : LF;
    // Whether the bytes that end lines change as they are copied, and the
    // one that does: fromcr's CR, crend's LF.
    static constexpr bool replaces = CrEndsLine || line_end != LF;
    static constexpr unsigned char other_line_end = line_end == LF ? CR : LF;
    // When CR ends lines no CR is ever stored before a line end, so only an
    // inserted CR changes the length of a line.
    static constexpr bool edits_length = Edit == end_edit::insert_cr || !CrEndsLine;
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

// Where, in the output of a window written in registers, the bytes start to
// come from one, two or three places further on in the source (further back
// for addcr); WINDOW or beyond for never.
struct edit_places {
    std::size_t one;
    std::size_t two;
    std::size_t three;
};

// Copies window after window, each written out whole with its line ends as
// the mode wants them. Bytes written past the end of the line being copied
// are overwritten by what follows, or lie beyond output.length: only what is
// counted in is handed on. Where the run stops, it goes back to the start of
// the line it was in; that line has no line end in it yet, so it went out
// byte for byte.
template <class Window, class Form>
class line_run {
public:
    EOLFIX_ALWAYS_INLINE line_run(line_reader& reader, text_output& output)
        : reader_(reader),
          output_(output),
          from_(reader.block),
          at_(reader.next),
          copied_(at_),
          out_(output.block + output.length),
          // As if the window before had ended with a line end: the line
          // starts at reader.next. (A size_t wraps, and wraps back.)
          last_ends_at_(at_ - WINDOW),
          last_ends_(std::uint64_t{1} << (WINDOW - 1)) {}

    EOLFIX_ALWAYS_INLINE void run() {
        // A copy reads up to a window beyond the window looked at, and stays
        // in the block: the bytes beyond reader.end are there, only unused.
        const std::size_t readable = reader_.end < READ_BLOCK_SIZE - WINDOW ? reader_.end : READ_BLOCK_SIZE - WINDOW;
        std::size_t windows = readable > at_ ? (readable - at_) / WINDOW : 0;
        // A window gives at most two bytes for each of its own, and a copy
        // writes up to a window beyond that: the lines of a window that
        // starts here all start before the block is full, and nothing goes
        // beyond the room behind it.
        unsigned char* const last_out = output_.block + (WRITE_BLOCK_SIZE - 2 * WINDOW - 1);
        // The copies look up to two bytes before the window, which at the
        // start of the block are not there: a window there takes care.
        if (at_ < 2 && windows > 0 && out_ <= last_out) {
            --windows;
            const Window window(from_ + at_);
            windows = copy_window_with_care(window, line_ends(window)) ? windows : 0;
        }
        while (windows > 0 && out_ <= last_out) {
            std::size_t sure = static_cast<std::size_t>(last_out - out_) / (2 * WINDOW) + 1;
            sure = sure < windows ? sure : windows;
            windows -= sure;
            for (; sure > 0; --sure) {
                if (!copy_window()) {
                    windows = 0;
                    break;
                }
            }
        }
        const std::size_t line_start = line_start_now();
        reader_.next = line_start;
        reader_.line_number += lines_;
        output_.length = static_cast<std::size_t>(out_ - output_.block) - (copied_ - line_start);
    }

private:
    // The most bytes a line may hold before its line end.
    static constexpr std::size_t longest_text = LINE_LIMIT - 1;

    EOLFIX_ALWAYS_INLINE std::size_t line_start_now() const { return last_ends_at_ + past_highest_bit(last_ends_); }

    EOLFIX_ALWAYS_INLINE static std::uint64_t line_ends(const Window& window) {
        return Form::cr_ends_line ? window.equal_either(LF, CR) : window.equal(LF);
    }

    // The bytes of the window whose byte before is CR. Before the first
    // window of a run is the line end of the line before it, and at the
    // start of the block nothing.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE std::uint64_t after_cr(const Window& window) const {
        return !Careful || at_ != 0 ? Window::after(window, from_ + at_, CR) : window.equal(CR) << 1;
    }

    // Under -a, the CRs that no LF follows, each a line end of its own: the
    // run takes them for special bytes. Each is marked on the byte after
    // it, never an LF, from a CR last in the window before (bit 0) to one
    // last but one here; one in the last byte is marked in the next window,
    // or, where the run looks at none, is in the line it goes back to.
    // Asked with care: the window may be at the start of the block.
    std::uint64_t lone_crs(const Window& window, std::uint64_t lfs) const {
        if constexpr (Form::any_line_end) {
            return after_cr<true>(window) & ~lfs;
        } else {
            return 0;
        }
    }

    // Whether lone_crs would find any, asked so that it takes the fewest
    // instructions: whether a byte after a CR is not an LF. Not at the start
    // of the block.
    EOLFIX_ALWAYS_INLINE bool has_lone_cr(const Window& window, std::uint64_t lfs) const {
        if constexpr (Form::any_line_end) {
            return (after_cr<false>(window) | lfs) != lfs;
        } else {
            return false;
        }
    }

    // False when the run stops at the start of its line.
    EOLFIX_ALWAYS_INLINE bool copy_window() {
        const Window window(from_ + at_);
        const std::uint64_t ends = line_ends(window);
        // Each of the two expected apart: asked as one, the two make the
        // loop take three branches for each window instead of one.
        if (__builtin_expect(static_cast<long>(window.template has_special_byte<Form::eight_bit_text>()), 0) != 0 ||
            __builtin_expect(static_cast<long>(has_lone_cr(window, ends)), 0) != 0) {
            return copy_window_with_care(window, ends);
        }
        // Until this far from the last line end, no line of the window can
        // be too long. Under -8 none is, and the compare stays, never true
        // (a run looks at less than a block): without it the loop comes out
        // slower by a tenth on text fresh from a read, laid out otherwise.
        constexpr std::size_t far = Form::eight_bit_text ? READ_BLOCK_SIZE : longest_text + 2 - WINDOW;
        if (__builtin_expect(static_cast<long>(at_ - last_ends_at_ > far), 0) != 0) {
            return copy_window_with_care(window, ends);
        }
        copy<false>(window, ends, at_ + WINDOW);
        at_ += WINDOW;
        return true;
    }

    bool copy_window_with_care(const Window& window, std::uint64_t ends) {
        const std::uint64_t lone = lone_crs(window, ends);
        const bool special = window.template has_special_byte<Form::eight_bit_text>() || lone != 0;
        std::size_t stop = at_ + WINDOW;
        if (special) {
            // The lines before the first special byte (or the byte after a
            // lone CR) are ordinary; the one that holds it is read_chunk's.
            const std::uint64_t stops = window.template special_bytes<Form::eight_bit_text>() | lone;
            ends &= (std::uint64_t{1} << lowest_bit(stops)) - 1;
            if (ends == 0) {
                return false;
            }
            stop = at_ + past_highest_bit(ends);
        }
        // Only the first line end can be far from the last: the others are
        // in the same window. Without one, the line goes on past the window.
        const std::size_t first_end = ends != 0 ? at_ + lowest_bit(ends) : at_ + WINDOW;
        if (!Form::eight_bit_text && first_end - line_start_now() > longest_text) {
            return false;
        }
        copy<true>(window, ends, stop);
        at_ += WINDOW;
        return !special;
    }

    // Copies the window up to stop; ends are its line ends before stop. The
    // window may be at the start of the block only with care.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE void copy(const Window& window, std::uint64_t ends, std::size_t stop) {
        if constexpr (!Form::edits_length) {
            window.template store<Form>(out_);
            out_ += stop - copied_;
            copied_ = stop;
        } else if (stop == at_ + WINDOW) {
            copy_edited<Careful>(window, edited_line_ends<Careful>(window, ends));
        } else {
            copy_edited_up_to(edited_line_ends<Careful>(window, ends), from_ + stop);
        }
        lines_ += static_cast<std::int64_t>(Window::count(ends));
        // Without a branch: a window holds no line end often enough, and
        // not regularly.
        const bool some = ends != 0;
        last_ends_at_ = some ? at_ : last_ends_at_;
        last_ends_ = some ? ends : last_ends_;
    }

    // The line ends of the window that the mode lengthens or shortens.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE std::uint64_t edited_line_ends(const Window& window, std::uint64_t ends) {
        // A byte's CR before it may be the last byte of the window before.
        const std::uint64_t crs_before = Form::cr_ends_line ? 0 : after_cr<Careful>(window);
        if (Form::edit == end_edit::insert_cr) {
            return ends & ~crs_before;
        }
        std::uint64_t edited = ends & crs_before;
        if (Form::edit == end_edit::drop_cr) {
            // A CR LF pair split by the start of the window: the CR went out
            // last, and the line end takes its place.
            out_ -= edited & 1;
            edited &= ~std::uint64_t{1};
        }
        return edited;
    }

    // Copies the whole window, editing the line ends in edited.
    template <bool Careful>
    EOLFIX_ALWAYS_INLINE void copy_edited(const Window& window, std::uint64_t edited) {
        const std::size_t stop = at_ + WINDOW;
        if constexpr (Window::edits_in_registers && !(Form::edit == end_edit::insert_cr && Form::replaces)) {
            // With lines of 0 to 100 bytes, nineteen windows in twenty have
            // at most two line ends to edit. A third in the same registers
            // costs every window more than the branch to it costs the few.
            const std::uint64_t second = edited & (edited - 1);
            const std::uint64_t third = second & (second - 1);
            const bool few = third == 0 && (!Careful || Form::edit != end_edit::insert_cr || at_ >= 2);
            if (__builtin_expect(static_cast<long>(few), 1) != 0) {
                write_edited(window, edited, second);
                copied_ = stop;
                return;
            }
            if (Form::edit != end_edit::insert_cr && (third & (third - 1)) == 0) {
                write_three_left_out(window, edited);
                copied_ = stop;
                return;
            }
        }
        // Each step copies up to the next line end to edit or, when there
        // is none, to the end of the window, and then changes nothing: three
        // steps do most windows whole without a branch on how many line ends
        // they hold, which is what a processor guesses worst.
        edit(edited);
        edit(edited);
        edit(edited);
        while (copied_ != stop) {
            edit(edited);
        }
    }

    // For at most two line ends to edit, first and second.
    EOLFIX_ALWAYS_INLINE void write_edited(const Window& window, std::uint64_t first, std::uint64_t second) {
        const unsigned char* const at = from_ + at_;
        const std::size_t count = Window::count(first);
        if (Form::edit == end_edit::insert_cr) {
            // The CRs go in at the first line end and one after the second.
            window.template store_with_crs<Form>(
                out_, at, {Window::lowest_or_width(first) + 1, Window::lowest_or_width(second) + 2, 2 * WINDOW});
            // The one or two bytes beyond the window's 64: its last byte or
            // two, or the second CR and the last byte.
            const bool second_at_end = (second >> (WINDOW - 1)) != 0;
            out_[WINDOW] = count == 1 ? at[WINDOW - 1] : second_at_end ? CR : at[WINDOW - 2];
            out_[WINDOW + 1] = at[WINDOW - 1];
            out_ += WINDOW + count;
            return;
        }
        // The bytes left out: for the Unix row the CRs before the line ends,
        // for crend the line ends. From the first on, the output is one byte
        // behind the source, from the second on (less the first) two.
        const std::uint64_t left_out = Form::edit == end_edit::drop_cr ? first >> 1 : first;
        const std::uint64_t second_left_out = Form::edit == end_edit::drop_cr ? second >> 1 : second;
        window.template store_leaving_out<Form, 2>(
            out_, at, {Window::lowest_or_width(left_out), Window::lowest_or_width(second_left_out >> 1), 2 * WINDOW});
        out_ += WINDOW - count;
    }

    // As write_edited, for three bytes to leave out.
    void write_three_left_out(const Window& window, std::uint64_t edited) {
        const std::uint64_t left_out = Form::edit == end_edit::drop_cr ? edited >> 1 : edited;
        const std::uint64_t second = left_out & (left_out - 1);
        const std::uint64_t third = second & (second - 1);
        window.template store_leaving_out<Form, 3>(out_, from_ + at_,
                                                   {Window::lowest_or_width(left_out),
                                                    Window::lowest_or_width(second >> 1),
                                                    Window::lowest_or_width(third >> 2)});
        out_ += WINDOW - 3;
    }

    // Copies up to the lowest line end of edited, edits it, and takes it out
    // of edited; without one, copies to the end of the window.
    EOLFIX_ALWAYS_INLINE void edit(std::uint64_t& edited) {
        const std::size_t one = edited != 0 ? 1 : 0;
        const std::size_t end = at_ + Window::lowest_or_width(edited);
        Window::template copy<Form>(out_, from_ + copied_);
        out_ += end - copied_;
        if (Form::edit == end_edit::insert_cr) {
            *out_ = CR;
            out_ += one;
            copied_ = end;
        } else if (Form::edit == end_edit::drop_cr) {
            out_ -= one;
            copied_ = end;
        } else {
            copied_ = end + one;
        }
        edited &= edited - 1;
    }

    // As copy_edited, for a window that the run leaves at stop.
    void copy_edited_up_to(std::uint64_t edited, const unsigned char* stop) {
        while (edited != 0) {
            edit(edited);
        }
        Window::template copy<Form>(out_, from_ + copied_);
        out_ += stop - (from_ + copied_);
        copied_ = static_cast<std::size_t>(stop - from_);
    }

    line_reader& reader_;
    text_output& output_;
    const unsigned char* const from_;
    std::size_t at_;      // the window being looked at
    std::size_t copied_;  // the bytes before it are copied, up to out_
    unsigned char* out_;
    // The line being copied starts after the last line end of the last
    // window that had one.
    std::size_t last_ends_at_;
    std::uint64_t last_ends_;
    std::int64_t lines_ = 0;
};

// One run of lines in Form: one function with all of the run inside it.
// Left to itself the compiler keeps parts of the loop out of line, and the
// runs are slower by a tenth to a fifth.
template <class Window, class Form>
__attribute__((flatten)) void run_lines(line_reader& reader, text_output& output) {
    line_run<Window, Form>(reader, output).run();
}

// The run of Window's path in the form of options, with the line end's
// edit and the kind of text already chosen.
template <class Window, end_edit Edit, bool EightBitText>
auto run_for_text(const run_options& options) {
    // Under -a fromcr's CRs are no line ends of their own: a CR LF pair is
    // one, as in the other modes.
    if (options.any_line_end) {
        return run_lines<Window, line_form<Edit, false, EightBitText, true>>;
    }
    return options.cr_is_newline ? run_lines<Window, line_form<Edit, true, EightBitText>>
                                 : run_lines<Window, line_form<Edit, false, EightBitText>>;
}

template <class Window, end_edit Edit>
auto run_for(const run_options& options) {
    return options.keep_eight_bit ? run_for_text<Window, Edit, true>(options)
                                  : run_for_text<Window, Edit, false>(options);
}

// translate_line_run on the path of Window, for the form of options.
template <class Window>
void translate_lines(line_reader& reader, text_output& output, const run_options& options) {
    const auto run = options.add_cr        ? run_for<Window, end_edit::insert_cr>(options)
                     : options.end_with_cr ? run_for<Window, end_edit::drop_line_end>(options)
                                           : run_for<Window, end_edit::drop_cr>(options);
    run(reader, output);
}
