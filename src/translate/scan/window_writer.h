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
    EOLFIX_ALWAYS_INLINE void write(std::size_t at, std::size_t stop, const Window& window, std::uint64_t ends) {
        at_ = at;
        if constexpr (!Mode::changes_length) {
            window.template store<Mode>(out_);
        } else if (stop == at + WINDOW) {
            write_whole<MayBeAtBlockStart>(window, edited_line_ends<MayBeAtBlockStart>(window, ends));
            return;
        } else {
            // A window that the run leaves at stop.
            for (std::uint64_t edited = edited_line_ends<MayBeAtBlockStart>(window, ends); edited != 0;) {
                copy_through_next_edit(edited);
            }
            Window::template copy<Mode>(out_, block_ + copied_);
        }
        out_ += stop - copied_;
        copied_ = stop;
    }

private:
    // The line ends of the window that the mode lengthens or shortens.
    template <bool MayBeAtBlockStart>
    EOLFIX_ALWAYS_INLINE std::uint64_t edited_line_ends(const Window& window, std::uint64_t ends) {
        // A byte's CR before it may be the last byte of the window before.
        const std::uint64_t crs_before =
            Mode::cr_ends_line ? 0 : bytes_after_cr<MayBeAtBlockStart>(window, block_, at_);
        if (Mode::edit == end_edit::insert_cr) {
            return ends & ~crs_before;
        }
        std::uint64_t edited = ends & crs_before;
        if (Mode::edit == end_edit::drop_cr) {
            // A CR LF pair split by the start of the window: the CR went out
            // last, and the line end takes its place.
            out_ -= edited & 1;
            edited &= ~std::uint64_t{1};
        }
        return edited;
    }

    // Writes the whole window, editing the line ends in edited.
    template <bool MayBeAtBlockStart>
    EOLFIX_ALWAYS_INLINE void write_whole(const Window& window, std::uint64_t edited) {
        const std::size_t stop = at_ + WINDOW;
        if constexpr (Window::edits_in_registers && !(Mode::edit == end_edit::insert_cr && Mode::replaces_line_ends)) {
            // With lines of 0 to 100 bytes, nineteen windows in twenty have
            // at most two line ends to edit. A third in the same registers
            // costs every window more than the branch to it costs the few.
            // Putting CRs in reads up to two bytes before the window, which
            // are not there at the start of the block.
            const std::uint64_t second = edited & (edited - 1);
            const std::uint64_t third = second & (second - 1);
            const bool at_most_two =
                third == 0 && (!MayBeAtBlockStart || Mode::edit != end_edit::insert_cr || at_ >= 2);
            if (__builtin_expect(static_cast<long>(at_most_two), 1) != 0) {
                write_two_in_registers(window, edited, second);
                copied_ = stop;
                return;
            }
            if (Mode::edit != end_edit::insert_cr && (third & (third - 1)) == 0) {
                write_three_left_out(window, edited);
                copied_ = stop;
                return;
            }
        }
        // Each step copies up to the next line end to edit or, when there
        // is none, to the end of the window, and then changes nothing: three
        // steps do most windows whole without a branch on how many line ends
        // they hold, which is what a processor guesses worst.
        copy_through_next_edit(edited);
        copy_through_next_edit(edited);
        copy_through_next_edit(edited);
        while (copied_ != stop) {
            copy_through_next_edit(edited);
        }
    }

    // For at most two line ends to edit, first and second.
    EOLFIX_ALWAYS_INLINE void write_two_in_registers(const Window& window, std::uint64_t first, std::uint64_t second) {
        const unsigned char* const from = block_ + at_;
        const std::size_t count = Window::count(first);
        if (Mode::edit == end_edit::insert_cr) {
            // The CRs go in at the first line end and one after the second.
            window.template store_with_crs<Mode>(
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
        window.template store_leaving_out<Mode, 2>(
            out_, from, {Window::lowest_or_width(left_out), Window::lowest_or_width(second_left_out >> 1), 2 * WINDOW});
        out_ += WINDOW - count;
    }

    // As write_two_in_registers, for three bytes to leave out.
    void write_three_left_out(const Window& window, std::uint64_t edited) {
        const std::uint64_t left_out = Mode::edit == end_edit::drop_cr ? edited >> 1 : edited;
        const std::uint64_t second = left_out & (left_out - 1);
        const std::uint64_t third = second & (second - 1);
        window.template store_leaving_out<Mode, 3>(out_, block_ + at_,
                                                   {Window::lowest_or_width(left_out),
                                                    Window::lowest_or_width(second >> 1),
                                                    Window::lowest_or_width(third >> 2)});
        out_ += WINDOW - 3;
    }

    // Copies up to the lowest line end of edited, edits it, and takes it
    // out of edited; without one, copies to the end of the window.
    EOLFIX_ALWAYS_INLINE void copy_through_next_edit(std::uint64_t& edited) {
        const std::size_t edits = edited != 0 ? 1 : 0;
        const std::size_t end = at_ + Window::lowest_or_width(edited);
        Window::template copy<Mode>(out_, block_ + copied_);
        out_ += end - copied_;
        if (Mode::edit == end_edit::insert_cr) {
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
