#include "jobs/messages.h"

#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <iterator>

namespace {

void append_octal(std::string& shown, const unsigned char* bytes, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char c = bytes[i];
        const char octal[] = {'\\', static_cast<char>('0' + (c >> 6)), static_cast<char>('0' + ((c >> 3) & 7)),
                              static_cast<char>('0' + (c & 7))};
        shown.append(octal, sizeof octal);
    }
}

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the well-formed UTF-8 sequence at the start of bytes, or 0
// when it is not one: a stray continuation byte, a lead byte that would
// make an overlong form (C0, C1, E0 80-9F, F0 80-8F), a surrogate (ED
// A0-BF), a code point beyond U+10FFFF (F4 90-BF, F5-FF), or a sequence
// cut short (the terminating NUL is no continuation byte, so the read
// never passes it).
std::size_t utf8_sequence_length(const unsigned char* bytes) {
    const unsigned char lead = bytes[0];
    std::size_t length = 0;
    unsigned char second_low = 0x80;
    unsigned char second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        second_low = lead == 0xE0 ? 0xA0 : 0x80;
        second_high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        second_low = lead == 0xF0 ? 0x90 : 0x80;
        second_high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (bytes[1] < second_low || bytes[1] > second_high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (!is_continuation(bytes[i])) {
            return 0;
        }
    }
    return length;
}

// The code point of a well-formed sequence of length bytes (1 for ASCII).
char32_t decoded(const unsigned char* bytes, std::size_t length) {
    static constexpr unsigned char LEAD_BITS[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
    char32_t code_point = bytes[0] & LEAD_BITS[length];
    for (std::size_t i = 1; i < length; ++i) {
        code_point = (code_point << 6) | (bytes[i] & 0x3F);
    }
    return code_point;
}

struct code_point_range {
    char32_t first;
    char32_t last;
};

// Characters a terminal shows as nothing, or as a break of the line:
// format characters (zero-width spaces and joiners, the byte-order mark,
// the soft hyphen, tags, the bidirectional marks, embeddings, overrides
// and isolates) and the line and paragraph separators. Two names that
// differ only by one of them would look the same, and the bidirectional
// ones can make the rest of a line read in another order than its bytes.
// The ranges are sorted, neighbours joined, for the binary search below;
// to take them from a later Unicode, run the script and paste what it
// prints.
// Unicode 14.0.0: Cf, Zl and Zp, made by tools/invisible_ranges.py.
constexpr code_point_range INVISIBLE[] = {
    {0x00AD, 0x00AD},    // SOFT HYPHEN
    {0x0600, 0x0605},    // ARABIC NUMBER SIGN to ARABIC NUMBER MARK ABOVE
    {0x061C, 0x061C},    // ARABIC LETTER MARK
    {0x06DD, 0x06DD},    // ARABIC END OF AYAH
    {0x070F, 0x070F},    // SYRIAC ABBREVIATION MARK
    {0x0890, 0x0891},    // ARABIC POUND MARK ABOVE to ARABIC PIASTRE MARK ABOVE
    {0x08E2, 0x08E2},    // ARABIC DISPUTED END OF AYAH
    {0x180E, 0x180E},    // MONGOLIAN VOWEL SEPARATOR
    {0x200B, 0x200F},    // ZERO WIDTH SPACE to RIGHT-TO-LEFT MARK
    {0x2028, 0x202E},    // LINE SEPARATOR to RIGHT-TO-LEFT OVERRIDE
    {0x2060, 0x2064},    // WORD JOINER to INVISIBLE PLUS
    {0x2066, 0x206F},    // LEFT-TO-RIGHT ISOLATE to NOMINAL DIGIT SHAPES
    {0xFEFF, 0xFEFF},    // ZERO WIDTH NO-BREAK SPACE
    {0xFFF9, 0xFFFB},    // INTERLINEAR ANNOTATION ANCHOR to INTERLINEAR ANNOTATION TERMINATOR
    {0x110BD, 0x110BD},  // KAITHI NUMBER SIGN
    {0x110CD, 0x110CD},  // KAITHI NUMBER SIGN ABOVE
    {0x13430, 0x13438},  // EGYPTIAN HIEROGLYPH VERTICAL JOINER to EGYPTIAN HIEROGLYPH END SEGMENT
    {0x1BCA0, 0x1BCA3},  // SHORTHAND FORMAT LETTER OVERLAP to SHORTHAND FORMAT UP STEP
    {0x1D173, 0x1D17A},  // MUSICAL SYMBOL BEGIN BEAM to MUSICAL SYMBOL END PHRASE
    {0xE0001, 0xE0001},  // LANGUAGE TAG
    {0xE0020, 0xE007F},  // TAG SPACE to CANCEL TAG
};

constexpr bool sorted_and_apart(const code_point_range* ranges, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        if (ranges[i].first > ranges[i].last || (i > 0 && ranges[i - 1].last + 1 >= ranges[i].first)) {
            return false;
        }
    }
    return true;
}
static_assert(sorted_and_apart(INVISIBLE, std::size(INVISIBLE)),
              "the binary search needs the ranges sorted, neighbours joined");

bool is_invisible(char32_t code_point) {
    // The first range that starts beyond code_point: the one before it, if
    // any, is the only one that can hold it.
    const code_point_range* const after =
        std::upper_bound(std::begin(INVISIBLE), std::end(INVISIBLE), code_point,
                         [](char32_t wanted, const code_point_range& range) { return wanted < range.first; });
    return after != std::begin(INVISIBLE) && code_point <= (after - 1)->last;
}

// Characters a terminal acts on rather than shows, the C0 and C1 controls
// and DEL, and those it shows as nothing.
bool is_control(char32_t code_point) {
    return code_point < 0x20 || (code_point >= 0x7F && code_point <= 0x9F) || is_invisible(code_point);
}

}  // namespace

std::string shown_name(const char* name) {
    std::string shown;
    const auto* at = reinterpret_cast<const unsigned char*>(name);
    while (*at != '\0') {
        // Printable ASCII, most of most names, goes as it is, a run at once.
        const unsigned char* plain = at;
        while (*plain >= 0x20 && *plain < 0x7F && *plain != '\\') {
            ++plain;
        }
        if (plain != at) {
            shown.append(reinterpret_cast<const char*>(at), static_cast<std::size_t>(plain - at));
            at = plain;
            continue;
        }
        const unsigned char c = *at;
        const std::size_t sequence = c < 0x80 ? 1 : utf8_sequence_length(at);
        // A byte that starts no whole character goes alone: what follows it
        // is looked at afresh, so that a whole character after a broken one
        // still shows as itself.
        const std::size_t length = sequence == 0 ? 1 : sequence;
        if (c == '\\') {
            shown += "\\\\";
        } else if (c == '\n') {
            shown += "\\n";
        } else if (c == '\t') {
            shown += "\\t";
        } else if (c == 0x1B) {
            shown += "\\e";
        } else if (sequence == 0 || is_control(decoded(at, sequence))) {
            append_octal(shown, at, length);
        } else {
            shown.append(reinterpret_cast<const char*>(at), length);
        }
        at += length;
    }
    return shown;
}

void reporter::report(const char* name, const std::string& rest) const {
    // One write for the line (standard error is unbuffered): messages of
    // runs side by side do not mix within a line.
    std::fprintf(stderr, "%s: %s%s\n", mode_word_, shown_name(name).c_str(), rest.c_str());
}

void reporter::relay(const std::string& text) {
    if (!text.empty()) {
        (void)std::fwrite(text.data(), 1, text.size(), stderr);
    }
}

void reporter::say(const notice& message) const {
    const char* const name = message.name.c_str();
    switch (message.what) {
    case notice::kind::nothing:
        break;
    case notice::kind::failure:
        failure(name, message.error);
        break;
    case notice::kind::not_regular:
        not_regular(name);
        break;
    case notice::kind::symbolic_link:
        symbolic_link(name);
        break;
    case notice::kind::untrusted_link:
        untrusted_link(name);
        break;
    case notice::kind::cannot_be_replaced:
        cannot_be_replaced(name, message.reason);
        break;
    case notice::kind::open_for_writing:
        open_for_writing(name);
        break;
    case notice::kind::binary:
        binary(name, message.line, message.byte);
        break;
    case notice::kind::too_long:
        too_long(name);
        break;
    case notice::kind::byte_order_mark:
        byte_order_mark(name);
        break;
    case notice::kind::not_utf8:
        not_utf8(name);
        break;
    case notice::kind::changed:
        changed(name);
        break;
    case notice::kind::not_replaced:
        not_replaced(name, message.temp_name.c_str(), message.reason);
        break;
    case notice::kind::temporary_lost:
        temporary_lost(name, message.temp_name.c_str());
        break;
    case notice::kind::replaced_during_move:
        replaced_during_move(name);
        break;
    case notice::kind::written_during_move:
        written_during_move(name);
        break;
    case notice::kind::input_failure:
        standard_input_failed(message.error);
        break;
    case notice::kind::output_failure:
        standard_output_failed(message.error);
        break;
    }
}

void reporter::failure(const char* name, int error_number) const {
    report(name, std::string(": ") + error_text(error_number));
}

void reporter::not_regular(const char* name) const {
    if (!quiet_) {
        report(name, " is not a regular file");
    }
}

void reporter::symbolic_link(const char* name) const {
    if (!quiet_) {
        report(name, " is a symbolic link; left as it is");
    }
}

void reporter::open_for_writing(const char* name) const {
    report(name, " is open for writing by another program; left as it is");
}

void reporter::binary(const char* name, std::int64_t line, unsigned byte) const {
    if (quiet_) {
        return;
    }
    char rest[64];
    std::snprintf(rest, sizeof rest, " is a binary file line=%" PRId64 " char =%2X", line, byte);
    report(name, rest);
}

void reporter::too_long(const char* name) const {
    if (!quiet_) {
        report(name, " has no linefeeds: try fromcr?");
    }
}

void reporter::byte_order_mark(const char* name) const {
    if (!quiet_) {
        report(name, " begins with a byte-order mark: try -8");
    }
}

void reporter::not_utf8(const char* name) const {
    if (!quiet_) {
        report(name, " is not UTF-8 text; left as it is");
    }
}

void reporter::changed(const char* name) const {
    report(name, " changed while it was being translated; left as it is");
}

void reporter::not_replaced(const char* name, const char* temp_name, const std::string& reason) const {
    // Across file systems the temporary file may be the only whole copy of
    // the text, so the user is told where it is.
    const std::string why = reason.empty() ? std::string() : " (" + reason + ")";
    report(name, ": could not be replaced" + why + "; its translation is kept in " + shown_name(temp_name));
}

void reporter::temporary_lost(const char* name, const char* temp_name) const {
    report(name, ": could not be replaced; " + shown_name(temp_name) + " is no longer its temporary file");
}

void reporter::untrusted_link(const char* name) const {
    report(name, ": a link in its path leads out of its owner's files; left as it is");
}

void reporter::cannot_be_replaced(const char* name, const std::string& why) const {
    if (!quiet_) {
        report(name, " cannot be replaced (" + why + "); left as it is");
    }
}

void reporter::replaced_during_move(const char* name) const {
    report(name, " was replaced by another program as it was moved; that program's version is lost");
}

void reporter::written_during_move(const char* name) const {
    report(name, " was opened for writing as it was replaced; that program's writes go to the old file");
}

void reporter::standard_output_failed(int error_number) const {
    std::fprintf(stderr, "%s: standard output: %s\n", mode_word_, error_text(error_number));
}

void reporter::standard_input_failed(int error_number) const {
    std::fprintf(stderr, "%s: standard input: %s\n", mode_word_, error_text(error_number));
}

void reporter::output_is_input() const {
    std::fprintf(stderr, "%s: standard output is the file standard input reads; left as it is\n", mode_word_);
}
