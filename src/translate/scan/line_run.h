#pragma once

// The run of lines, written once for every scan path as a template of its
// window (window.h) and of the mode (mode.h): whole lines that hold only
// text, copied window after window straight from the reader's block into
// the output block (window_writer.h). Where the run stops, it goes back to
// the start of the line it was in; that line has no line end in it yet, so
// it went out byte for byte, and is read_chunk's.

#include <cstddef>
#include <cstdint>

#include "translate/line_reader.h"
#include "translate/scan/bits.h"
#include "translate/scan/window.h"
#include "translate/scan/window_writer.h"
#include "translate/text_output.h"

namespace eolfix::scan {

template <class Window, class Mode>
class line_run {
public:
    EOLFIX_ALWAYS_INLINE line_run(line_reader& reader, text_output& output)
        : reader_(reader),
          output_(output),
          block_(reader.block),
          at_(reader.next),
          writer_(reader.block, reader.next, output.block + output.length),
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
        // starts writing here all start before the block is full, and
        // nothing goes beyond the room behind it.
        unsigned char* const last_out = output_.block + (WRITE_BLOCK_SIZE - 2 * WINDOW - 1);
        // The copies look up to two bytes before the window, which at the
        // start of the block are not there: a window there is checked.
        if (at_ < 2 && windows > 0 && writer_.out() <= last_out) {
            --windows;
            const Window window(block_ + at_);
            windows = copy_lines_before_stop(window, line_ends(window)) ? windows : 0;
        }
        while (windows > 0 && writer_.out() <= last_out) {
            // The windows that fit before last_out however much each
            // writes: the room is asked again only after all of them.
            std::size_t fitting = static_cast<std::size_t>(last_out - writer_.out()) / (2 * WINDOW) + 1;
            fitting = fitting < windows ? fitting : windows;
            windows -= fitting;
            for (; fitting > 0; --fitting) {
                if (!copy_window()) {
                    windows = 0;
                    break;
                }
            }
        }
        const std::size_t line_start = line_start_now();
        reader_.next = line_start;
        reader_.line_number += lines_;
        output_.length = static_cast<std::size_t>(writer_.out() - output_.block) - (writer_.copied() - line_start);
    }

private:
    EOLFIX_ALWAYS_INLINE std::size_t line_start_now() const { return last_ends_at_ + past_highest_bit(last_ends_); }

    EOLFIX_ALWAYS_INLINE static std::uint64_t line_ends(const Window& window) {
        return Mode::cr_ends_line ? window.equal_either(LF, CR) : window.equal(LF);
    }

    // Under -a, the CRs that no LF follows, each a line end of its own: the
    // run takes them for special bytes. Each is marked on the byte after
    // it, never an LF, from a CR last in the window before (bit 0) to one
    // last but one here; one in the last byte is marked in the next window,
    // or, where the run looks at none, is in the line it goes back to. The
    // window may be at the start of the block.
    std::uint64_t lone_crs(const Window& window, std::uint64_t lfs) const {
        if constexpr (Mode::any_line_end) {
            return bytes_after_cr<true>(window, block_, at_) & ~lfs;
        } else {
            return 0;
        }
    }

    // Whether lone_crs would find any, asked so that it takes the fewest
    // instructions: whether a byte after a CR is not an LF. Not at the start
    // of the block.
    EOLFIX_ALWAYS_INLINE bool has_lone_cr(const Window& window, std::uint64_t lfs) const {
        if constexpr (Mode::any_line_end) {
            return (bytes_after_cr<false>(window, block_, at_) | lfs) != lfs;
        } else {
            return false;
        }
    }

    // Copies a window of lines that hold only text, not too long, and hands
    // any other to copy_lines_before_stop. False when the run stops.
    EOLFIX_ALWAYS_INLINE bool copy_window() {
        const Window window(block_ + at_);
        const std::uint64_t ends = line_ends(window);
        // Each of the two expected apart: asked as one, the two make the
        // loop take three branches for each window instead of one.
        if (__builtin_expect(static_cast<long>(window.template has_special_byte<Mode::eight_bit_text>()), 0) != 0 ||
            __builtin_expect(static_cast<long>(has_lone_cr(window, ends)), 0) != 0) {
            return copy_lines_before_stop(window, ends);
        }
        // A line end of this window lies at most at_ - last_ends_at_ +
        // WINDOW - 1 bytes from the start of its line, itself included: up
        // to this distance every line of the window fits in LINE_LIMIT.
        // Under -8 any line does, and the compare stays, never true (a run
        // looks at less than a block): without it the loop comes out slower
        // by a tenth on text fresh from a read, laid out otherwise.
        constexpr std::size_t lines_fit_within = Mode::eight_bit_text ? READ_BLOCK_SIZE : LINE_LIMIT + 1 - WINDOW;
        if (__builtin_expect(static_cast<long>(at_ - last_ends_at_ > lines_fit_within), 0) != 0) {
            return copy_lines_before_stop(window, ends);
        }
        write<false>(window, ends, at_ + WINDOW);
        at_ += WINDOW;
        return true;
    }

    // Copies the lines of the window before its first stop: a special byte,
    // or the byte after a lone CR; the line that holds it is read_chunk's.
    // Stops at a line too long too, and may be at the start of the block.
    // False when the run stops.
    bool copy_lines_before_stop(const Window& window, std::uint64_t ends) {
        const std::uint64_t lone = lone_crs(window, ends);
        const bool stops = window.template has_special_byte<Mode::eight_bit_text>() || lone != 0;
        std::size_t stop = at_ + WINDOW;
        if (stops) {
            const std::uint64_t stop_bytes = window.template special_bytes<Mode::eight_bit_text>() | lone;
            ends &= (std::uint64_t{1} << lowest_bit(stop_bytes)) - 1;
            if (ends == 0) {
                return false;
            }
            stop = at_ + past_highest_bit(ends);
        }
        // Only the first line end can be far from the last: the others are
        // in the same window. Without one, the line goes on past the window.
        const std::size_t first_end = ends != 0 ? at_ + lowest_bit(ends) : at_ + WINDOW;
        if (!Mode::eight_bit_text && first_end + 1 - line_start_now() > LINE_LIMIT) {
            return false;
        }
        write<true>(window, ends, stop);
        at_ += WINDOW;
        return !stops;
    }

    // Writes the window up to stop and counts in its line ends, those
    // before stop.
    template <bool MayBeAtBlockStart>
    EOLFIX_ALWAYS_INLINE void write(const Window& window, std::uint64_t ends, std::size_t stop) {
        writer_.template write<MayBeAtBlockStart>(at_, stop, window, ends);
        lines_ += static_cast<std::int64_t>(Window::count(ends));
        // Without a branch: a window holds no line end often enough, and
        // not regularly.
        const bool has_line_end = ends != 0;
        last_ends_at_ = has_line_end ? at_ : last_ends_at_;
        last_ends_ = has_line_end ? ends : last_ends_;
    }

    line_reader& reader_;
    text_output& output_;
    const unsigned char* const block_;
    std::size_t at_;  // the window being looked at
    window_writer<Window, Mode> writer_;
    // The line being copied starts after the last line end of the last
    // window that had one.
    std::size_t last_ends_at_;
    std::uint64_t last_ends_;
    std::int64_t lines_ = 0;
};

}  // namespace eolfix::scan
