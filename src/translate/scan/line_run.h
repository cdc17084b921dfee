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
#include "translate/scan/line_text.h"
#include "translate/scan/scan_table.h"
#include "translate/scan/window.h"
#include "translate/scan/window_writer.h"

namespace eolfix::scan {

template <class Window, class Mode>
class line_run {
public:
    EOLFIX_ALWAYS_INLINE explicit line_run(const line_run_request& request)
        : block_(request.block),
          end_(request.end),
          out_(request.out),
          out_room_(request.out_room),
          at_(request.start),
          writer_(request.block, request.start, request.out),
          // As if the window before had ended with a line end: the line
          // starts at request.start. (A size_t wraps, and wraps back.)
          last_ends_at_(at_ - WINDOW),
          last_ends_(std::uint64_t{1} << (WINDOW - 1)),
          cr_before_(at_ != 0 && block_[at_ - 1] == CR) {}

    EOLFIX_ALWAYS_INLINE line_run_result run() {
        // A copy reads up to a window beyond the window looked at, and stays
        // in the block: the bytes beyond end are there, only unused. Under
        // -a the byte after a window says whether a CR last in it is lone,
        // and must have been read.
        const std::size_t read = Mode::any_line_end && end_ > 0 ? end_ - 1 : end_;
        const std::size_t readable = read < READ_BLOCK_SIZE - WINDOW ? read : READ_BLOCK_SIZE - WINDOW;
        std::size_t windows = readable > at_ ? (readable - at_) / WINDOW : 0;
        // A window gives at most two bytes for each of its own, and a copy
        // writes up to a window beyond that: the lines of a window that
        // starts writing with more than that room left all start before the
        // room is used up, and nothing goes beyond the bytes behind it.
        // The copies look up to two bytes before the window, which at the
        // start of the block are not there: a window there is checked.
        if (at_ < 2 && windows > 0 && room() > 2 * WINDOW) {
            --windows;
            const Window window(block_ + at_);
            windows = copy_lines_before_stop(window, scan<true>(window)) ? windows : 0;
        }
        while (windows > 0 && room() > 2 * WINDOW) {
            // The windows that fit in the room however much each writes:
            // the room is asked again only after all of them.
            std::size_t fitting = (room() - 2 * WINDOW - 1) / (2 * WINDOW) + 1;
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
        return {line_start, lines_, static_cast<std::size_t>(writer_.out() - out_) - (writer_.copied() - line_start)};
    }

private:
    // The room the output has left; the writer may have gone beyond it,
    // into the bytes behind it, with a line not counted in.
    EOLFIX_ALWAYS_INLINE std::size_t room() const {
        const std::ptrdiff_t used = writer_.out() - out_;
        return used < static_cast<std::ptrdiff_t>(out_room_) ? out_room_ - static_cast<std::size_t>(used) : 0;
    }

    EOLFIX_ALWAYS_INLINE std::size_t line_start_now() const { return last_ends_at_ + past_highest_bit(last_ends_); }

    // What a window holds that the run asks for: its line ends, and under
    // -a its CRs.
    struct scanned_window {
        window_line_ends ends;
        std::uint64_t crs;
    };

    // The window at at_, which may be at the start of the block when
    // MayBeAtBlockStart. Under -a a CR is a pair's when the byte after it
    // is LF, and otherwise a line end of its own; the last byte of the
    // window is none here even when it is CR (see last_cr_kind). Each
    // window is scanned once, in turn.
    template <bool MayBeAtBlockStart>
    EOLFIX_ALWAYS_INLINE scanned_window scan(const Window& window) {
        if constexpr (Mode::any_line_end) {
            const std::uint64_t lfs = window.equal(LF);
            const std::uint64_t crs = window.equal(CR);
            const std::uint64_t lone = crs & ~(lfs >> 1) & ~(std::uint64_t{1} << (WINDOW - 1));
            const std::uint64_t pairs = lfs & (crs << 1 | cr_before_);
            cr_before_ = crs >> (WINDOW - 1);
            return {{lfs | lone, pairs, lone}, crs};
        } else {
            const std::uint64_t ends = Mode::cr_ends_line ? window.equal_either(LF, CR) : window.equal(LF);
            const std::uint64_t pairs =
                Mode::cr_ends_line ? 0 : ends & bytes_after_cr<MayBeAtBlockStart>(window, block_, at_);
            return {{ends, pairs, 0}, 0};
        }
    }

    // Under -a, what the byte after the window makes of a CR last in it: an
    // LF makes it a pair's, whose line end is in the next window; any other
    // byte but a special one makes it a line end of its own. A special byte
    // may be dropped and an LF come after it: the CR is undecided, and the
    // line that holds it is read_chunk's.
    enum class last_cr { of_pair, ends_line, undecided };
    last_cr last_cr_kind() const {
        const unsigned char after = block_[at_ + WINDOW];
        if (after == LF) {
            return last_cr::of_pair;
        }
        return is_special_byte(after, Mode::eight_bit_text) ? last_cr::undecided : last_cr::ends_line;
    }

    // ends with the window's last byte, a lone CR, among them. (Values, not
    // references, all through the run: a local whose address is taken gets
    // a cleanup under AddressSanitizer, and the path's object file would
    // then define the personality routine's reference.)
    static window_line_ends with_last_cr(window_line_ends ends) {
        constexpr std::uint64_t last = std::uint64_t{1} << (WINDOW - 1);
        return {ends.all | last, ends.pairs, ends.lone_crs | last};
    }

    // Copies a window of lines that hold only text, not too long, and hands
    // any other to copy_lines_before_stop. False when the run stops.
    EOLFIX_ALWAYS_INLINE bool copy_window() {
        const Window window(block_ + at_);
        scanned_window scanned = scan<false>(window);
        if (__builtin_expect(static_cast<long>(window.template has_special_byte<Mode::eight_bit_text>()), 0) != 0) {
            return copy_lines_before_stop(window, scanned);
        }
        // A CR last in the window, under -a: most often a pair's.
        if (Mode::any_line_end && __builtin_expect(static_cast<long>(scanned.crs >> (WINDOW - 1)), 0) != 0) {
            const last_cr kind = last_cr_kind();
            if (kind == last_cr::undecided) {
                return copy_lines_before_stop(window, scanned);
            }
            scanned.ends = kind == last_cr::ends_line ? with_last_cr(scanned.ends) : scanned.ends;
        }
        // A line end of this window lies at most at_ - last_ends_at_ +
        // WINDOW - 1 bytes from the start of its line, itself included: up
        // to this distance every line of the window fits in LINE_LIMIT.
        // Under -8 any line does, and the compare stays, never true (a run
        // looks at less than a block): without it the loop comes out slower
        // by a tenth on text fresh from a read, laid out otherwise.
        constexpr std::size_t lines_fit_within = Mode::eight_bit_text ? READ_BLOCK_SIZE : LINE_LIMIT + 1 - WINDOW;
        if (__builtin_expect(static_cast<long>(at_ - last_ends_at_ > lines_fit_within), 0) != 0) {
            return copy_lines_before_stop(window, scanned);
        }
        write<false>(window, scanned.ends, at_ + WINDOW);
        at_ += WINDOW;
        return true;
    }

    // Copies the lines of the window before its first stop: a special byte,
    // or under -a a CR that a special byte follows, for that byte may be
    // dropped and an LF come after it; the line that holds it is
    // read_chunk's. Stops at a line too long too, and may be at the start of
    // the block. False when the run stops.
    bool copy_lines_before_stop(const Window& window, scanned_window scanned) {
        window_line_ends ends = scanned.ends;
        std::uint64_t stop_bytes = window.template special_bytes<Mode::eight_bit_text>();
        if constexpr (Mode::any_line_end) {
            const last_cr kind = (scanned.crs >> (WINDOW - 1)) != 0 ? last_cr_kind() : last_cr::of_pair;
            ends = kind == last_cr::ends_line ? with_last_cr(ends) : ends;
            const bool last_undecided = kind == last_cr::undecided;
            stop_bytes |= (scanned.crs & stop_bytes >> 1) | static_cast<std::uint64_t>(last_undecided) << (WINDOW - 1);
        }
        const bool stops = stop_bytes != 0;
        std::size_t stop = at_ + WINDOW;
        if (stops) {
            const std::uint64_t before = (std::uint64_t{1} << lowest_bit(stop_bytes)) - 1;
            ends = {ends.all & before, ends.pairs & before, ends.lone_crs & before};
            if (ends.all == 0) {
                return false;
            }
            stop = at_ + past_highest_bit(ends.all);
        }
        // Only the first line end can be far from the last: the others are
        // in the same window. Without one, the line goes on past the window.
        const std::size_t first_end = ends.all != 0 ? at_ + lowest_bit(ends.all) : at_ + WINDOW;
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
    EOLFIX_ALWAYS_INLINE void write(const Window& window, window_line_ends ends, std::size_t stop) {
        writer_.template write<MayBeAtBlockStart>(at_, stop, window, ends);
        lines_ += static_cast<std::int64_t>(Window::count(ends.all));
        // Without a branch: a window holds no line end often enough, and
        // not regularly.
        const bool has_line_end = ends.all != 0;
        last_ends_at_ = has_line_end ? at_ : last_ends_at_;
        last_ends_ = has_line_end ? ends.all : last_ends_;
    }

    const unsigned char* const block_;
    const std::size_t end_;
    unsigned char* const out_;
    const std::size_t out_room_;
    std::size_t at_;  // the window being looked at
    window_writer<Window, Mode> writer_;
    // The line being copied starts after the last line end of the last
    // window that had one.
    std::size_t last_ends_at_;
    std::uint64_t last_ends_;
    std::int64_t lines_ = 0;
    // -a: whether the byte before the window is CR, taken from the window
    // before rather than read again.
    std::uint64_t cr_before_;
};

}  // namespace eolfix::scan
