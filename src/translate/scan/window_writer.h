#pragma once

// Writes the windows of a run of lines out, each with its line ends as the
// mode wants them. Bytes written past the end of the line being copied are
// overwritten by what follows, or lie beyond output.length: only what the
// run counts in is handed on.

#include <cstddef>
#include <cstdint>

#include "translate/line_reader.h"
#include "translate/scan/bits.h"
#include "translate/scan/mode.h"
#include "translate/scan/window.h"

namespace eolfix::scan {

// The line ends of a window, a mask each.
struct window_line_ends {
    // Every line end: LF, and CR under fromcr; under -a the lone CRs too.
    std::uint64_t all;
    // The LFs of them that end CR LF pairs, the CR perhaps the last byte of
    // the window before (none under fromcr, where each CR ends its line).
    std::uint64_t pairs;
    // -a: the CRs of all, which no LF follows.
    std::uint64_t lone_crs;
};

template <class Window, class Mode>
class window_writer {
public:
    // Starts at byte start of the block, writing at out.
    EOLFIX_ALWAYS_INLINE window_writer(const unsigned char* block, std::size_t start, unsigned char* out)
        : block_(block), copied_(start), out_(out) {}

    // The bytes of the block before copied are written, up to out.
    EOLFIX_ALWAYS_INLINE std::size_t copied() const { return copied_; }
    EOLFIX_ALWAYS_INLINE unsigned char* out() const { return out_; }

    // Writes the window made at byte at of the block up to stop; ends are
    // its line ends before stop.
    template <bool MayBeAtBlockStart>
    EOLFIX_ALWAYS_INLINE void write(std::size_t at, std::size_t stop, const Window& window, window_line_ends ends) {
        at_ = at;
        if constexpr (!Mode::changes_length) {
            window.template store<Mode>(out_);
        } else if (stop == at + WINDOW) {
            write_whole<MayBeAtBlockStart>(window, edited_line_ends(ends), ends.lone_crs);
            return;
        } else {
            // A window that the run leaves at stop.
            for (std::uint64_t edited = edited_line_ends(ends); edited != 0;) {
                copy_through_next_edit(edited);
            }
            Window::template copy<Mode>(out_, block_ + copied_);
        }
        out_ += stop - copied_;
        copied_ = stop;
    }

private:
    // The line ends of the window that the mode lengthens or shortens:
    // for addcr those that are no pair's, a lone CR among them, for the
    // others the pairs.
    EOLFIX_ALWAYS_INLINE std::uint64_t edited_line_ends(window_line_ends ends) {
        if (Mode::edit == end_edit::insert_cr) {
            return ends.all & ~ends.pairs;
        }
        std::uint64_t edited = ends.pairs;
        if (Mode::edit == end_edit::drop_cr) {
            // A CR LF pair split by the start of the window: the CR went out
            // last, and the line end takes its place.
            if constexpr (Mode::any_line_end) {
                // A branch, kept one by the empty asm: where every window
                // writes as much as it reads (text of lone CRs) the stores'
                // places are then known before the window is looked at.
                // Made to hang on the window's bytes, they hold back the
                // loads of the windows after them wherever the output lies
                // just ahead of the source in the low bits of the address
                // (the loop at half speed, as on the filter's stack).
                if (__builtin_expect(static_cast<long>(edited & 1), 0) != 0) {
                    --out_;
                    __asm__ volatile("");
                }
            } else {
                out_ -= edited & 1;
            }
            edited &= ~std::uint64_t{1};
        }
        return edited;
    }

    // Writes the whole window, editing the line ends in edited, of which
    // lone_crs are lone CRs (-a).
    template <bool MayBeAtBlockStart>
    EOLFIX_ALWAYS_INLINE void write_whole(const Window& window, std::uint64_t edited, std::uint64_t lone_crs) {
        if constexpr (Mode::any_line_end) {
            // Text of lone CRs has none to edit, and a window of a long line
            // none either: one store, where the steps below would copy the
            // window three times, or edit it in registers.
            if (edited == 0) {
                window.template store<Mode>(out_);
                out_ += WINDOW;
                copied_ = at_ + WINDOW;
                return;
            }
            // Without a lone CR the copies need not turn CRs into LFs (in
            // registers that costs less than the branch).
            if constexpr (Mode::edit == end_edit::drop_cr && !Window::edits_in_registers) {
                if (lone_crs == 0) {
                    write_edits<MayBeAtBlockStart, typename Mode::without_lone_crs>(window, edited, lone_crs);
                    return;
                }
            }
        }
        write_edits<MayBeAtBlockStart, Mode>(window, edited, lone_crs);
    }

    // write_whole, its copies made as Copy makes them.
    template <bool MayBeAtBlockStart, class Copy>
    EOLFIX_ALWAYS_INLINE void write_edits(const Window& window, std::uint64_t edited, std::uint64_t lone_crs) {
        const std::size_t stop = at_ + WINDOW;
        if constexpr (Window::edits_in_registers && !(Mode::edit == end_edit::insert_cr && Mode::replaces_line_ends)) {
            // With lines of 0 to 100 bytes, nineteen windows in twenty have
            // at most two line ends to edit. A third in the same registers
            // costs every window more than the branch to it costs the few.
            // Putting CRs in reads up to two bytes before the window, which
            // are not there at the start of the block; and it puts them before
            // LFs only, not before a lone CR that becomes CR LF.
            const std::uint64_t second = edited & (edited - 1);
            const std::uint64_t third = second & (second - 1);
            const bool at_most_two = third == 0 &&
                                     (!MayBeAtBlockStart || Mode::edit != end_edit::insert_cr || at_ >= 2) &&
                                     (Mode::edit != end_edit::insert_cr || lone_crs == 0);
            if (__builtin_expect(static_cast<long>(at_most_two), 1) != 0) {
                write_two_in_registers<Copy>(window, edited, second);
                copied_ = stop;
                return;
            }
            if (Mode::edit != end_edit::insert_cr && (third & (third - 1)) == 0) {
                write_three_left_out<Copy>(window, edited);
                copied_ = stop;
                return;
            }
        }
        // Each step copies up to the next line end to edit or, when there
        // is none, to the end of the window, and then changes nothing: three
        // steps do most windows whole without a branch on how many line ends
        // they hold, which is what a processor guesses worst.
        copy_through_next_edit<Copy>(edited);
        copy_through_next_edit<Copy>(edited);
        copy_through_next_edit<Copy>(edited);
        while (copied_ != stop) {
            copy_through_next_edit<Copy>(edited);
        }
    }

    // For at most two line ends to edit, first and second.
    template <class Copy>
    EOLFIX_ALWAYS_INLINE void write_two_in_registers(const Window& window, std::uint64_t first, std::uint64_t second) {
        const unsigned char* const from = block_ + at_;
        const std::size_t count = Window::count(first);
        if (Mode::edit == end_edit::insert_cr) {
            // The CRs go in at the first line end and one after the second.
            window.template store_with_crs<Copy>(
                out_, from, {Window::lowest_or_width(first) + 1, Window::lowest_or_width(second) + 2, 2 * WINDOW});
            // The one or two bytes beyond the window's 64: its last byte or
            // two, or the second CR and the last byte.
            const bool second_at_end = (second >> (WINDOW - 1)) != 0;
            out_[WINDOW] = count == 1 ? from[WINDOW - 1] : second_at_end ? CR : from[WINDOW - 2];
            out_[WINDOW + 1] = from[WINDOW - 1];
            out_ += WINDOW + count;
            return;
        }
        // The bytes left out: for the Unix row the CRs before the line ends,
        // for crend the line ends. From the first on, the output is one byte
        // behind the source, from the second on (less the first) two.
        const std::uint64_t left_out = Mode::edit == end_edit::drop_cr ? first >> 1 : first;
        const std::uint64_t second_left_out = Mode::edit == end_edit::drop_cr ? second >> 1 : second;
        window.template store_leaving_out<Copy, 2>(
            out_, from, {Window::lowest_or_width(left_out), Window::lowest_or_width(second_left_out >> 1), 2 * WINDOW});
        out_ += WINDOW - count;
    }

    // As write_two_in_registers, for three bytes to leave out.
    template <class Copy>
    void write_three_left_out(const Window& window, std::uint64_t edited) {
        const std::uint64_t left_out = Mode::edit == end_edit::drop_cr ? edited >> 1 : edited;
        const std::uint64_t second = left_out & (left_out - 1);
        const std::uint64_t third = second & (second - 1);
        window.template store_leaving_out<Copy, 3>(out_, block_ + at_,
                                                   {Window::lowest_or_width(left_out),
                                                    Window::lowest_or_width(second >> 1),
                                                    Window::lowest_or_width(third >> 2)});
        out_ += WINDOW - 3;
    }

    // Copies up to the lowest line end of edited, edits it, and takes it
    // out of edited; without one, copies to the end of the window.
    template <class Copy = Mode>
    EOLFIX_ALWAYS_INLINE void copy_through_next_edit(std::uint64_t& edited) {
        const std::size_t edits = edited != 0 ? 1 : 0;
        const std::size_t end = at_ + Window::lowest_or_width(edited);
        Window::template copy<Copy>(out_, block_ + copied_);
        out_ += end - copied_;
        if (Mode::edit == end_edit::insert_cr && Mode::any_line_end) {
            // The byte at the line end, an LF or a lone CR, is written as CR
            // LF.
            out_[0] = CR;
            out_[1] = LF;
            out_ += 2 * edits;
            copied_ = end + edits;
        } else if (Mode::edit == end_edit::insert_cr) {
            *out_ = CR;
            out_ += edits;
            copied_ = end;
        } else if (Mode::edit == end_edit::drop_cr) {
            out_ -= edits;
            copied_ = end;
        } else {
            copied_ = end + edits;
        }
        edited &= edited - 1;
    }

    const unsigned char* const block_;
    std::size_t at_ = 0;  // the window being written
    std::size_t copied_;
    unsigned char* out_;
};

}  // namespace eolfix::scan
