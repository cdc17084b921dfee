#pragma once

// The mode as a type: what a run of lines needs of run_options, fixed when
// it is compiled, so that each mode's loop holds only its own steps.

#include "translate/line_reader.h"

namespace eolfix::scan {

// How the mode writes a line end, in the terms of rewrite_line_end.
enum class end_edit {
    insert_cr,   // addcr: a CR goes in before a line end that has none
    drop_cr,     // the Unix row: the CR right before a line end goes
    to_lone_cr,  // crend: a line end after a CR goes, any other becomes CR
};

template <end_edit Edit, bool CrEndsLine, bool EightBitText, bool AnyLineEnd = false>
struct line_mode {
    static constexpr end_edit edit = Edit;
    // fromcr without -a: every CR is a line end of its own.
    static constexpr bool cr_ends_line = CrEndsLine;
    // -8: bytes with bit 7 set are text, and lines have no length limit.
    static constexpr bool eight_bit_text = EightBitText;
    // -a: a lone CR ends a line too. CR LF pairs and lone LFs end lines as
    // they do without it.
    static constexpr bool any_line_end = AnyLineEnd;
    // What every line end that stays is written as.
    static constexpr unsigned char line_end = Edit == end_edit::to_lone_cr ? CR : LF;
    // Whether the bytes that end lines change as they are copied, and the
    // one that does: fromcr's CR, crend's LF, and under -a the Unix row's
    // CR (a lone one is a line end, a pair's is left out anyway).
    static constexpr bool replaces_line_ends =
        CrEndsLine || line_end != LF || (AnyLineEnd && Edit == end_edit::drop_cr);
    static constexpr unsigned char replaced_line_end = line_end == LF ? CR : LF;
    // The mode as it copies text that holds no lone CR: under -a the Unix
    // row's copies then leave every CR as it is, its pair's LF left out.
    using without_lone_crs = line_mode<Edit, CrEndsLine, EightBitText, false>;
    // When CR ends lines no CR is ever stored before a line end, so only an
    // inserted CR changes the length of a line.
    static constexpr bool changes_length = Edit == end_edit::insert_cr || !CrEndsLine;
};

}  // namespace eolfix::scan
