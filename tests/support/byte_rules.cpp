#include "support/byte_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "support/checks.h"

namespace test_support {

namespace {

// The most bytes a line may hold before its line end.
constexpr std::size_t LONGEST = LINE_LIMIT - 1;

std::string x(std::size_t n) { return std::string(n, 'x'); }

std::string bytes(const char* text, std::size_t count) { return std::string(text, count); }

// The text went through to its end, whose line is line.
text_translation through(std::int64_t line, std::string output) {
    return {chunk_end::end_of_input, line, 0, std::move(output)};
}

// A SUB on line ended the text.
text_translation up_to_sub(std::int64_t line, std::string output) {
    return {chunk_end::end_marker, line, 0, std::move(output)};
}

text_translation binary(std::int64_t line, unsigned byte, std::string written = "") {
    return {chunk_end::binary_byte, line, byte, std::move(written)};
}

text_translation too_long(std::int64_t line, std::string written = "") {
    return {chunk_end::too_long, line, 0, std::move(written)};
}

std::vector<byte_rule_case> make_cases() {
    // A Macintosh text of 600 bytes, a CR after every 39 (or 40) letters.
    const std::string mac39 = repeat(std::string(39, 'm') + "\r", 15);
    const std::string mac40 = repeat(x(40) + "\r", 15);
    return {
        // The Unix row: only a CR right before the last LF goes.
        {"CR LF in", "nocrs", false, "p\r\nq\r\n", through(3, "p\nq\n")},
        {"LF in, no last line end", "nocrs", false, "p\nq", through(2, "p\nq")},
        {"lfonly is the Unix row", "lfonly", false, "p\nq", through(2, "p\nq")},
        {"a mode word in capitals is any other word", "ADDCR", false, "p\r\n", through(2, "p\n")},
        {"a lone LF", "nocrs", false, "\n", through(2, "\n")},
        {"nothing", "nocrs", false, "", through(1, "")},
        {"only the last CR of CR CR LF goes", "nocrs", false, "p\r\r\n", through(2, "p\r\n")},
        {"a lone CR is text", "nocrs", false, "p\rq\n", through(2, "p\rq\n")},
        {"a lone CR before CR LF stays", "nocrs", false, "p\rq\r\n", through(2, "p\rq\n")},
        {"control bytes other than NUL and SUB are text", "nocrs", false, "\x07p\tq\x0b\x0c\x1b\x1f\x7f\r\n",
         through(2, "\x07p\tq\x0b\x0c\x1b\x1f\x7f\n")},
        {"TAB, form feed, ESC and DEL are text", "nocrs", false, "a\tb\f\x1b[0m\x7f\n",
         through(2, "a\tb\f\x1b[0m\x7f\n")},
        {"three CR LF lines", "nocrs", false, "p\r\nq\r\nr\r\n", through(4, "p\nq\nr\n")},

        // MS-DOS
        {"LF in", "addcr", false, "p\nq\n", through(3, "p\r\nq\r\n")},
        {"a lone LF", "addcr", false, "\n", through(2, "\r\n")},
        {"CR LF in stays", "addcr", false, "p\r\nq\r\n", through(3, "p\r\nq\r\n")},
        {"one CR LF line stays", "addcr", false, "p\r\n", through(2, "p\r\n")},
        {"no last line end gets none", "addcr", false, "p\nq", through(2, "p\r\nq")},
        {"a lone CR inside a line stays", "addcr", false, "p\rq\n", through(2, "p\rq\r\n")},
        {"LF and CR LF mixed", "addcr", false, "p\nq\r\nr\n", through(4, "p\r\nq\r\nr\r\n")},

        // CP/M: as addcr, padded to a whole record.
        {"LF in, padded", "recpad", false, "p\nq", through(2, record_padded("p\r\nq"))},
        {"LF lines, padded", "recpad", false, "p\nq\n", through(3, record_padded("p\r\nq\r\n"))},
        {"three LF lines, padded", "recpad", false, "p\nq\nr\n",
         through(4, "p\r\nq\r\nr\r\n" + std::string(119, '\x1A'))},
        {"CR LF in, padded", "recpad", false, "p\r\nq\r\n", through(3, record_padded("p\r\nq\r\n"))},
        {"nothing: one record of padding", "recpad", false, "", through(1, std::string(128, '\x1A'))},

        // Macintosh out
        {"CR LF and LF in", "crend", false, "p\r\nq\n", through(3, "p\rq\r")},
        {"a lone LF", "crend", false, "\n", through(2, "\r")},
        {"CR LF lines", "crend", false, "\r\n\r\n", through(3, "\r\r")},
        {"a lone CR in stays", "crend", false, "p\rq", through(1, "p\rq")},
        {"CR LF, LF, CR LF", "crend", false, "p\r\nq\nr\r\n", through(4, "p\rq\rr\r")},

        // Macintosh in: every CR is a line end.
        {"lone CR in", "fromcr", false, "p\rq\r", through(3, "p\nq\n")},
        {"CR LF in is two line ends", "fromcr", false, "p\r\nq", through(3, "p\n\nq")},
        {"CR LF, then a CR", "fromcr", false, "p\r\nq\rr", through(4, "p\n\nq\nr")},
        {"LF in stays", "fromcr", false, "p\nq\n", through(3, "p\nq\n")},
        {"a Macintosh text of 600 bytes", "fromcr", false, mac39, through(16, repeat(std::string(39, 'm') + "\n", 15))},
        {"a Macintosh text, lines of 40", "fromcr", false, mac40, through(16, repeat(x(40) + "\n", 15))},

        // NUL is dropped.
        {"NUL dropped", "nocrs", false, bytes("pq\0r\r\n\0", 7), through(2, "pqr\n")},
        {"NUL dropped before LF", "nocrs", false, bytes("pq\0r\n", 5), through(2, "pqr\n")},
        {"NUL dropped", "addcr", false, bytes("pq\0r\n", 5), through(2, "pqr\r\n")},
        {"NUL dropped", "recpad", false, bytes("pq\0r\n", 5), through(2, record_padded("pqr\r\n"))},
        {"NUL dropped", "crend", false, bytes("pq\0r\n", 5), through(2, "pqr\r")},
        {"NUL dropped before CR", "fromcr", false, bytes("pq\0r\r", 5), through(2, "pqr\n")},
        {"NUL dropped before LF", "fromcr", false, bytes("pq\0r\n", 5), through(2, "pqr\n")},
        {"NULs one and two at a time", "nocrs", false, bytes("a\0b\0\0c\r\n", 9), through(2, "abc\n")},
        {"a text of NULs only becomes empty", "addcr", false, std::string(300, '\0'), through(1, "")},
        {"NUL after more than a window of text", "nocrs", false, x(70) + std::string(1, '\0') + "y\n",
         through(2, x(70) + "y\n")},
        {"more than a window of NULs within a line", "addcr", false, "a" + std::string(100, '\0') + "b\n",
         through(2, "ab\r\n")},

        // SUB ends the text: it and all after it are left out.
        {"SUB ends the text", "nocrs", false, "pq\x1Ar\n", up_to_sub(1, "pq")},
        {"SUB ends the text", "addcr", false, "p\nq\x1Ar\n", up_to_sub(2, "p\r\nq")},
        {"SUB ends the text", "crend", false, "pq\x1Ar\n", up_to_sub(1, "pq")},
        {"SUB ends the text", "fromcr", false, "pq\x1Ar\r", up_to_sub(1, "pq")},
        {"SUB ends the text", "recpad", false, "pq\x1Ar\n", up_to_sub(1, record_padded("pq"))},
        {"a byte after SUB refuses nothing", "nocrs", false, "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\nq")},
        {"a byte after SUB refuses nothing", "addcr", false, "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\r\nq")},
        {"a byte after SUB refuses nothing", "recpad", false, "p\nq\x1Ar\n\xFF", up_to_sub(2, record_padded("p\r\nq"))},
        {"a byte after SUB refuses nothing", "fromcr", false, "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\nq")},
        {"a byte after SUB refuses nothing", "crend", false, "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\rq")},
        {"SUB after more than a window of text", "nocrs", false, x(70) + "\x1A", up_to_sub(1, x(70))},
        {"nothing after SUB is looked at", "addcr", false, "p\n\x1A\xFF\x01" + x(600), up_to_sub(2, "p\r\n")},
        {"SUB, then a refused byte", "addcr", false, "line one\nline two\x1A\xFF",
         up_to_sub(2, "line one\r\nline two")},

        // Bytes no text holds refuse the text.
        {"0x05", "nocrs", false, "p\x05q\n", binary(1, 0x05)},
        {"0x85 without -s", "addcr", false, "p\x85q\n", binary(1, 0x85)},
        {"0x01 on line 3", "addcr", false, "p\nq\nr\x01\n", binary(3, 0x01, "p\r\nq\r\n")},
        {"0xFF on line 2", "crend", false, "p\n\xFF", binary(2, 0xFF, "p\r")},
        {"0x80 alone", "fromcr", false, "\x80", binary(1, 0x80)},
        {"0x81 after two CR LF lines", "addcr", false, "p\r\nq\r\n\x81", binary(3, 0x81, "p\r\nq\r\n")},
        {"UTF-8 in the first word of a line", "addcr", false, "abcdef\xC3\xA9\n", binary(1, 0xC3)},
        {"0xE9 after more than a window of text", "nocrs", false, x(100) + "\xE9\n", binary(1, 0xE9)},
        {"DEL is text, 0x80 is not, after text", "nocrs", false, x(70) + "\x7F\x80\n", binary(1, 0x80)},
        {"BEL is text, 0x06 is not, after text", "crend", false, x(20) + "\x07\x06\n", binary(1, 0x06)},
        {"line numbers past sixteen bits", "addcr", false, repeat("l\n", 40000) + "bad\x02\n",
         binary(40001, 0x02, repeat("l\r\n", 40000))},

        // The line limit: LONGEST bytes before the line end.
        {"the longest line, twice", "nocrs", false, x(LONGEST) + "\n" + x(LONGEST) + "\n",
         through(3, x(LONGEST) + "\n" + x(LONGEST) + "\n")},
        {"the longest line", "nocrs", false, x(LONGEST) + "\n", through(2, x(LONGEST) + "\n")},
        {"the longest line with no line end", "nocrs", false, x(LONGEST), through(1, x(LONGEST))},
        {"the longest line with no line end", "addcr", false, x(LONGEST), through(1, x(LONGEST))},
        {"the added CR fills the room to its last byte", "addcr", false, x(LONGEST) + "\n",
         through(2, x(LONGEST) + "\r\n")},
        {"the longest line", "crend", false, x(LONGEST) + "\n", through(2, x(LONGEST) + "\r")},
        {"the longest line ended by CR", "fromcr", false, x(LONGEST) + "\r", through(2, x(LONGEST) + "\n")},
        {"the longest line ended by CR LF", "fromcr", false, x(LONGEST) + "\r\n", through(3, x(LONGEST) + "\n\n")},
        {"a CR and the longest line but one", "nocrs", false, x(LONGEST - 1) + "\r\n",
         through(2, x(LONGEST - 1) + "\n")},
        {"the longest line but one after a CR, then the longest", "nocrs", false,
         x(LONGEST - 1) + "\r\n" + x(LONGEST) + "\n", through(3, x(LONGEST - 1) + "\n" + x(LONGEST) + "\n")},
        {"NUL takes no room in the line", "nocrs", false, x(300) + std::string(50, '\0') + x(LONGEST - 300) + "\n",
         through(2, x(LONGEST) + "\n")},
        {"NULs before the longest line", "nocrs", false, std::string(300, '\0') + x(LONGEST) + "\n",
         through(2, x(LONGEST) + "\n")},
        {"one byte more", "nocrs", false, x(LONGEST + 1) + "\n", too_long(1)},
        {"one byte more, no line end", "nocrs", false, x(LONGEST + 1), too_long(1)},
        {"the CR takes the last place of the line", "nocrs", false, x(LONGEST) + "\r\n", too_long(1)},
        {"a long line after a short one", "addcr", false, "a\n" + x(600), too_long(2, "a\r\n")},
        {"a Macintosh text read with LF ends", "nocrs", false, mac40, too_long(1)},
        {"a Macintosh text read with LF ends", "addcr", false, mac40, too_long(1)},

        // -s: bit 7 cleared, then what is below BEL is dropped.
        {"parity cleared", "addcr", true, "p\xC1q\xB7\n", through(2, "pAq7\r\n")},
        {"a letter with parity", "nocrs", true, "p\xC1q\n", through(2, "pAq\n")},
        {"a digit with parity", "nocrs", true, "p\xB7q\n", through(2, "p7q\n")},
        {"a space with parity is a space", "nocrs", true, "p\xA0q\n", through(2, "p q\n")},
        {"a space, a digit, punctuation", "nocrs", true, "p\xA0q\xB0\xA9\n", through(2, "p q0)\n")},
        {"a TAB with parity", "nocrs", true, "a\x89\x62\n", through(2, "a\tb\n")},
        {"a letter with parity after text", "nocrs", true, x(40) + "\xC1\n", through(2, x(40) + "A\n")},
        {"LF with parity after more than a window of text", "nocrs", true, x(70) + "\x8A", through(2, x(70) + "\n")},
        {"more than a window of noise within a line", "fromcr", true, "a" + std::string(100, '\x80') + "b\x8D",
         through(2, "ab\n")},
        {"a word with parity", "addcr", true, "\xF0\xE9\xEE\xE7\x8A", through(2, "ping\r\n")},
        {"text, a space, CR LF, all with parity", "nocrs", true, "p\xC1q\xA0\x8D\x8A", through(2, "pAq \n")},
        {"0x05 dropped", "nocrs", true, "p\x05q\n", through(2, "pq\n")},
        {"0x85 dropped", "nocrs", true, "p\x85q\n", through(2, "pq\n")},
        {"0x80 dropped", "nocrs", true, "p\x80q\n", through(2, "pq\n")},
        {"0x86 dropped, 0x87 is BEL", "nocrs", true, "p\x86\x87q\x06\x07\n", through(2, "p\x07q\x07\n")},
        {"noise below BEL dropped", "addcr", true, "p\x05q\x85\x80r\n", through(2, "pqr\r\n")},
        {"CR LF with parity ends the line", "nocrs", true, "p\x8D\x8A", through(2, "p\n")},
        {"CR LF with parity, twice", "nocrs", true, "p\x8D\x8Aq\x8A", through(3, "p\nq\n")},
        {"CR LF with parity, then CR LF", "nocrs", true,
         "a\x8D\x8A"
         "b\xC1\r\n",
         through(3, "a\nbA\n")},
        {"LF with parity", "addcr", true, "p\x8Aq\x8A", through(3, "p\r\nq\r\n")},
        {"CR with parity under fromcr", "fromcr", true, "p\x8Dq", through(2, "p\nq")},
        {"CR with parity under fromcr, twice", "fromcr", true, "p\x8Dq\x8D", through(3, "p\nq\n")},
        {"SUB with parity ends the text", "nocrs", true, "p\x9Aq\n", up_to_sub(1, "p")},
        {"SUB with parity ends the text", "addcr", true, "p\n\x9Aq\n", up_to_sub(2, "p\r\n")},
        {"dropped noise takes no room in the line", "nocrs", true, x(300) + "\x85\x01\x80" + x(LONGEST - 300) + "\n",
         through(2, x(LONGEST) + "\n")},
        {"dropped noise before the longest line", "nocrs", true, std::string(300, '\x81') + x(LONGEST) + "\n",
         through(2, x(LONGEST) + "\n")},
    };
}

}  // namespace

const std::vector<byte_rule_case>& byte_rule_cases() {
    static const std::vector<byte_rule_case> cases = make_cases();
    return cases;
}

run_options options_of(const byte_rule_case& c) { return options_for_mode(c.mode, c.strip); }

std::string describe(const byte_rule_case& c) {
    return std::string(c.mode) + (c.strip ? " -s" : "") + ", " + c.what + ": " +
           testing::PrintToString(c.input.substr(0, 40)) + " (" + std::to_string(c.input.size()) + " bytes)";
}

}  // namespace test_support
