#pragma once

// Every message the tool writes about a file: one line on standard error,
// starting with the mode word as typed and the file's name. A name is
// shown as it is, UTF-8 letters included, but for what could break a
// message into lines, send the terminal a sequence of its own, reorder
// what it shows, or show two names alike: a backslash is shown as
// \\; newline, tab and ESC as \n, \t and \e; every other control character
// (below 0x20, DEL, the C1 controls as raw bytes or as UTF-8), every
// character of Unicode's format, line separator and paragraph separator
// categories (Cf, Zl, Zp: zero-width spaces and joiners, the bidirectional
// marks, embeddings, overrides and isolates, the byte-order mark, the soft
// hyphen, tags), and every byte that is not part of well-formed UTF-8, as a
// backslash and three octal digits per byte. So no two names are shown
// alike.

#include <cstdint>
#include <string>

#include "replace/file_outcome.h"
#include "translate/io_failure.h"

// name as messages and the --check listing show it.
std::string shown_name(const char* name);

// The messages of one run, each starting with the run's mode word.
class reporter {
public:
    // mode_word: the first argument, as typed, so that a user sees which
    // run spoke; it must outlive the reporter.
    // quiet: nothing is said of files left alone for what they are (binary,
    // a line too long, a link, not a regular file); trouble is still told.
    explicit reporter(const char* mode_word, bool quiet = false) : mode_word_(mode_word), quiet_(quiet) {}

    const char* mode_word() const { return mode_word_; }

    // The words of message, if it has any.
    void say(const notice& message) const;
    // What another program (mv) wrote, as it wrote it, in its file's turn.
    static void relay(const std::string& text);

    // "mode: name: text", text being error_text(error_number).
    void failure(const char* name, int error_number) const;
    void not_regular(const char* name) const;
    void symbolic_link(const char* name) const;
    void open_for_writing(const char* name) const;
    void binary(const char* name, std::int64_t line, unsigned byte) const;
    void too_long(const char* name) const;
    void byte_order_mark(const char* name) const;
    void not_utf8(const char* name) const;
    void changed(const char* name) const;
    // reason: why mv did not move it, when mv did not say so itself; else
    // empty.
    void not_replaced(const char* name, const char* temp_name, const std::string& reason) const;
    void temporary_lost(const char* name, const char* temp_name) const;
    void untrusted_link(const char* name) const;
    // why: what stands in the way of any rename onto it (immutable...).
    void cannot_be_replaced(const char* name, const std::string& why) const;
    void written_during_move(const char* name) const;
    // Another program put its own version under the name, or removed it,
    // as mv moved the translation onto it.
    void replaced_during_move(const char* name) const;
    // "mode: standard output: text": the listing or the filter's output
    // could not be written.
    void standard_output_failed(int error_number) const;
    // "mode: standard input: text": the filter's input could not be read.
    void standard_input_failed(int error_number) const;
    // The filter's output is the very file its input is: what it wrote
    // would be read again, without end.
    void output_is_input() const;

private:
    void report(const char* name, const std::string& rest) const;

    const char* mode_word_;
    bool quiet_;
};
