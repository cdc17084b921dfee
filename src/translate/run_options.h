#pragma once

// The rules the text is translated by, as the command line asked for them.
// The front end fills one of these before the first file is touched;
// everything after it only reads it.
struct run_options {
    bool add_cr = false;          // line ends become CR LF
    bool pad_records = false;     // pad the output to a whole 128-byte record
    bool end_with_cr = false;     // line ends become a lone CR
    bool cr_is_newline = false;   // a CR in the source ends a line
    bool strip_parity = false;    // -s: clear bit 7 of every byte
    bool keep_eight_bit = false;  // -8: bytes 0x80 to 0xFF are text; lines have no length limit
    bool any_line_end = false;    // -a: CR LF, a lone LF and a lone CR each end a line
    bool end_last_line = false;   // -e: a last line without a line end gets the mode's
    bool ensure_bom = false;      // --bom: UTF-8 text begins with a byte-order mark
    bool remove_bom = false;      // --no-bom: a UTF-8 byte-order mark at the start goes
};
