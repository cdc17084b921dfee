/*
 * Builds one table of texts, each with a mode, its options and the result expected of the
 * translation: how it ended, on which line, which byte was refused and what was written.
 * make_cases lists the plain and the -s cases itself, then hands the vector to four functions that
 * append those for -8, for -a, for UTF-16 and for -e with the byte-order mark options. Small
 * makers such as through and binary fill in the results, and two helpers spread one text over the
 * five modes, deriving recpad's result from addcr's. byte_rule_cases() builds the table at its
 * first call and returns the same one afterwards.
 */
#include "support/byte_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

#include "support/checks.h"
#include "translate/text_output.h"

namespace test_support {

namespace {

using namespace std::string_literals;

std::string x(std::size_t n) { return std::string(n, 'x'); }

// The count is needed because a string made from a bare literal stops at its first NUL: "pq\0r\n"
// would become "pq", and with a count of 5 keeps its five bytes.
std::string bytes(const char* text, std::size_t count) { return std::string(text, count); }

// The text went through to its end, whose line is line.
text_translation through(std::int64_t line, std::string output) {
    // The line is one more than the line ends counted in the input: 3 for "p\r\nq\r\n", 2 for
    // "p\nq" and 1 for an empty text. A line end that -e adds is not counted, so "a\nb" stays at 2
    // with it.
    return {chunk_end::end_of_input, line, 0, std::move(output), ""};
}

// A SUB on line ended the text.
text_translation up_to_sub(std::int64_t line, std::string output) {
    return {chunk_end::end_marker, line, 0, std::move(output), ""};
}

text_translation binary(std::int64_t line, unsigned byte, std::string written = "") {
    return {chunk_end::binary_byte, line, byte, std::move(written), ""};
}

// As with a refused byte, the lines before the long one are written. No single byte is to blame
// here, so the byte is 0.
text_translation too_long(std::int64_t line, std::string written = "") {
    return {chunk_end::too_long, line, 0, std::move(written), ""};
}

// What one text under -8 gives in each form of line end; recpad gives what
// addcr gives, padded when the text went through.
struct in_each_mode {
    // The cases below fill these by position, so the order of the fields is part of their meaning.
    // A swap of fromcr and crend would still compile and would give wrong expectations.
    text_translation nocrs;
    text_translation addcr;
    text_translation fromcr;
    text_translation crend;
};

// Turns one input into five cases. The table keeps what as a pointer, so it has to be a literal or
// another string that lives as long as the table.
void add_under_eight_bit(std::vector<byte_rule_case>& cases, const char* what, const std::string& input,
                         const in_each_mode& expected) {
    text_translation padded = expected.addcr;
    // A refused text gets no padding: recpad then leaves just what addcr leaves, the complete
    // lines. SUB is among the refused bytes under -8, so end_marker needs no branch here, unlike
    // in add_under_any_line_end.
    if (padded.end == chunk_end::end_of_input) {
        padded.output = record_padded(padded.output);
    }
    cases.push_back({what, "nocrs", "-8", input, expected.nocrs});
    cases.push_back({what, "addcr", "-8", input, expected.addcr});
    cases.push_back({what, "recpad", "-8", input, padded});
    cases.push_back({what, "fromcr", "-8", input, expected.fromcr});
    cases.push_back({what, "crend", "-8", input, expected.crend});
}

// What each form of line end wrote of a text before it was refused.
struct written_in_each_mode {
    // In the order of in_each_mode. Left at {} they are all empty, which fits a refusal on the
    // first line.
    std::string nocrs;
    std::string addcr;
    std::string fromcr;
    std::string crend;
};

// A refusal on line, the same in every mode but for fromcr's line, which
// counts one more for each CR LF pair before it.
in_each_mode refused_in_each_mode(std::int64_t line, unsigned byte, const written_in_each_mode& written = {},
                                  std::int64_t fromcr_line = 0) {
    return {binary(line, byte, written.nocrs), binary(line, byte, written.addcr),
            binary(fromcr_line != 0 ? fromcr_line : line, byte, written.fromcr), binary(line, byte, written.crend)};
}

void add_eight_bit_cases(std::vector<byte_rule_case>& cases) {
    const std::string cafe = "caf\xc3\xa9";    // UTF-8
    const std::string naive = "na\xc3\xafve";  // UTF-8
    // Lines of 10,000 bytes: ASCII, and letters of two bytes and one.
    const std::string wide = x(10000);
    // 3333 times three bytes and one more make 10,000. The unit is three bytes long, so its
    // two-byte letter starts at odd and at even offsets, and a block of even size can end inside a
    // letter.
    const std::string wide_utf8 = repeat("\xc3\xa9t", 3333) + "e";
    // A line as long as the room of the first line in the output block,
    // less the CR LF pair, so that the CR is the last byte the room holds
    // before the CR that addcr may add.
    const std::string whole_room = x(WRITE_BLOCK_SIZE + CHUNK_LIMIT - 2);

    add_under_eight_bit(cases, "UTF-8 is text", cafe + "\r\n" + naive + "\n",
                        {through(3, cafe + "\n" + naive + "\n"), through(3, cafe + "\r\n" + naive + "\r\n"),
                         through(4, cafe + "\n\n" + naive + "\n"), through(3, cafe + "\r" + naive + "\r")});
    // These bytes are not valid UTF-8, and -8 alone takes them all the same. It is --bom that asks
    // for UTF-8: with it the same Gr\xFC\xDF is expected to end as not_utf8.
    add_under_eight_bit(
        cases, "Latin-1 is text", "Gr\xfc\xdf Gott\r\nna\xefve\xa0\xff\n",
        {through(3, "Gr\xfc\xdf Gott\nna\xefve\xa0\xff\n"), through(3, "Gr\xfc\xdf Gott\r\nna\xefve\xa0\xff\r\n"),
         through(4, "Gr\xfc\xdf Gott\n\nna\xefve\xa0\xff\n"), through(3, "Gr\xfc\xdf Gott\rna\xefve\xa0\xff\r")});
    // BEL, 0x07, is the lowest byte that is text; 0x06, one below it, has a refusal of its own
    // further down.
    add_under_eight_bit(cases, "BEL, DEL and every byte from 0x80 up are text", "\x07\x7f\x80\x9a\xbf\xff\n",
                        {through(2, "\x07\x7f\x80\x9a\xbf\xff\n"), through(2, "\x07\x7f\x80\x9a\xbf\xff\r\n"),
                         through(2, "\x07\x7f\x80\x9a\xbf\xff\n"), through(2, "\x07\x7f\x80\x9a\xbf\xff\r")});
    add_under_eight_bit(cases, "UTF-8 after more than a window of text", x(100) + cafe + "\r\n",
                        {through(2, x(100) + cafe + "\n"), through(2, x(100) + cafe + "\r\n"),
                         through(3, x(100) + cafe + "\n\n"), through(2, x(100) + cafe + "\r")});
    add_under_eight_bit(cases, "UTF-16, big-endian, without a byte-order mark", bytes("\0h\0i\0\r\0\n", 8),
                        refused_in_each_mode(1, 0x00));
    add_under_eight_bit(cases, "UTF-16, little-endian, without a byte-order mark", bytes("h\0i\0\r\0\n\0", 8),
                        refused_in_each_mode(1, 0x00));
    // The first two bytes are also the UTF-16LE mark. The two after them are zero, so the refused
    // value is 0 whether they are taken as bytes or as one unit, and no line is complete by then.
    add_under_eight_bit(cases, "UTF-32 with a byte-order mark", bytes("\xff\xfe\0\0h\0\0\0\n\0\0\0", 12),
                        refused_in_each_mode(1, 0x00));
    // The first line is complete when the refusal comes on the next, so it has been written with
    // the line end of the mode, twice for the CR LF under fromcr.
    const written_in_each_mode cafe_written{cafe + "\n", cafe + "\r\n", cafe + "\n\n", cafe + "\r"};
    add_under_eight_bit(cases, "NUL refuses the text", cafe + "\r\n" + bytes("p\0q\n", 4),
                        refused_in_each_mode(2, 0x00, cafe_written, 3));
    // With -8 a SUB is refused as a NUL is. Without it the same byte would end the text quietly,
    // and the p before it would be kept.
    add_under_eight_bit(cases, "SUB refuses the text", cafe + "\r\np\x1aq\n",
                        refused_in_each_mode(2, 0x1A, cafe_written, 3));
    add_under_eight_bit(cases, "the SUB padding of a CP/M text refuses it", cafe + "\r\n\x1a\x1a\x1a",
                        refused_in_each_mode(2, 0x1A, cafe_written, 3));
    // 0x01 and 0x06 are the two ends of the refused range between NUL and BEL.
    add_under_eight_bit(cases, "0x01 refuses the text", "p\x01q\n", refused_in_each_mode(1, 0x01));
    add_under_eight_bit(cases, "0x06 refuses the text", "\xc3\xa9\x06\n", refused_in_each_mode(1, 0x06));
    // 99 bytes are 33 whole units of three, so the NUL follows a complete letter and is the one
    // thing wrong with the text.
    add_under_eight_bit(cases, "NUL after more than a window of UTF-8", wide_utf8.substr(0, 99) + bytes("\0\n", 2),
                        refused_in_each_mode(1, 0x00));
    // Without -8 a line of 600 bytes is already too long, so these lines show that the limit is
    // gone and that a line end far from the start of its line is still translated.
    add_under_eight_bit(cases, "lines of 10,000 bytes", wide + "\r\n" + wide_utf8 + "\n",
                        {through(3, wide + "\n" + wide_utf8 + "\n"), through(3, wide + "\r\n" + wide_utf8 + "\r\n"),
                         through(4, wide + "\n\n" + wide_utf8 + "\n"), through(3, wide + "\r" + wide_utf8 + "\r")});
    // With no line end there is nothing to translate, and none is added without -e: the output is
    // the input. For recpad, 10,000 bytes are 78 records of 128 and 16 bytes over, so 112 SUBs
    // follow.
    add_under_eight_bit(cases, "a line of 10,000 bytes with no line end", wide_utf8,
                        {through(1, wide_utf8), through(1, wide_utf8), through(1, wide_utf8), through(1, wide_utf8)});
    add_under_eight_bit(cases, "a line of 10,000 bytes, then SUB", wide + "\n\x1a",
                        {binary(2, 0x1A, wide + "\n"), binary(2, 0x1A, wide + "\r\n"), binary(2, 0x1A, wide + "\n"),
                         binary(2, 0x1A, wide + "\r")});
    // The 10,000 letters before the NUL are text, yet none of them may be written, since the
    // refusal comes on their own line. What stays is the short line before.
    add_under_eight_bit(cases, "a NUL at the end of a line of 10,000 bytes", "p\n" + wide + bytes("\0\n", 2),
                        refused_in_each_mode(2, 0x00, {"p\n", "p\r\n", "p\n", "p\r"}));
    add_under_eight_bit(cases, "a CR LF pair across the end of the output block", whole_room + "\r\nq\r\n",
                        {through(3, whole_room + "\nq\n"), through(3, whole_room + "\r\nq\r\n"),
                         through(5, whole_room + "\n\nq\n\n"), through(3, whole_room + "\rq\r")});
    add_under_eight_bit(
        cases, "CR CR LF across the end of the output block", x(whole_room.size() - 1) + "\r\r\nq\n",
        {through(3, x(whole_room.size() - 1) + "\r\nq\n"), through(3, x(whole_room.size() - 1) + "\r\r\nq\r\n"),
         through(5, x(whole_room.size() - 1) + "\n\n\nq\n"), through(3, x(whole_room.size() - 1) + "\r\rq\r")});
    // What the CR means depends on the byte after it. The q shows it to be text, so nocrs, addcr
    // and crend keep it and count one line end, while fromcr counts two.
    add_under_eight_bit(cases, "a lone CR at the end of the output block", whole_room + "\rq\n",
                        {through(2, whole_room + "\rq\n"), through(2, whole_room + "\rq\r\n"),
                         through(3, whole_room + "\nq\n"), through(2, whole_room + "\rq\r")});
    // A letter takes the place of the CR, so the LF comes without one and addcr has to put its own
    // CR in at that very spot.
    add_under_eight_bit(cases, "an LF just beyond the end of the output block", whole_room + "x\nq\n",
                        {through(3, whole_room + "x\nq\n"), through(3, whole_room + "x\r\nq\r\n"),
                         through(3, whole_room + "x\nq\n"), through(3, whole_room + "x\rq\r")});
    // 15 times 41 bytes, 615 in all, without an LF: to nocrs that is a single line, kept as it is.
    // Without -8 the same text is too long.
    cases.push_back({"no line limit: a Macintosh text is one long line", "nocrs", "-8", repeat(x(40) + "\r", 15),
                     through(1, repeat(x(40) + "\r", 15))});
    // Without -8 this line is refused as too long. Here it passes, and gets its CR as a shorter
    // line would.
    cases.push_back({"no line limit: one byte more than without -8", "addcr", "-8", x(LINE_LIMIT) + "\n",
                     through(2, x(LINE_LIMIT) + "\r\n")});
}

// What one text under -a gives in each line end: every mode counts the same
// lines. nocrs and fromcr give lf, addcr crlf and recpad the same padded
// when the text went through, crend cr.
struct in_each_line_end {
    // The cases fill these by position, in the order LF, CR LF, CR.
    text_translation lf;
    text_translation crlf;
    text_translation cr;
};

void add_under_any_line_end(std::vector<byte_rule_case>& cases, const char* what, const std::string& input,
                            const in_each_line_end& expected) {
    text_translation padded = expected.crlf;
    // Without -8 a SUB is a proper end of the text, so recpad pads there as well. In the case of a
    // CR and then a SUB the text is "p\r\n", three bytes, and 125 SUBs fill the record.
    if (padded.end == chunk_end::end_of_input || padded.end == chunk_end::end_marker) {
        padded.output = record_padded(padded.output);
    }
    cases.push_back({what, "nocrs", "-a", input, expected.lf});
    cases.push_back({what, "fromcr", "-a", input, expected.lf});
    cases.push_back({what, "addcr", "-a", input, expected.crlf});
    cases.push_back({what, "recpad", "-a", input, padded});
    cases.push_back({what, "crend", "-a", input, expected.cr});
}

void add_any_line_end_cases(std::vector<byte_rule_case>& cases) {
    // Three line ends of three kinds make four lines. The s after the last one has no line end and
    // gets none.
    add_under_any_line_end(cases, "CR LF, LF and a lone CR", "p\r\nq\nr\rs",
                           {through(4, "p\nq\nr\ns"), through(4, "p\r\nq\r\nr\r\ns"), through(4, "p\rq\rr\rs")});
    add_under_any_line_end(cases, "CR CR LF is two line ends", "p\r\r\nq\r",
                           {through(4, "p\n\nq\n"), through(4, "p\r\n\r\nq\r\n"), through(4, "p\r\rq\r")});
    // An LF and then a CR are no pair, so they are two line ends with an empty line between them.
    // The final CR counts although no byte follows to settle what it is.
    add_under_any_line_end(cases, "a lone CR last", "p\n\r",
                           {through(3, "p\n\n"), through(3, "p\r\n\r\n"), through(3, "p\r\r")});
    // The NUL is dropped before the pair is looked for, so CR and LF meet and count once. The NULs
    // after the last CR add neither text nor a line.
    add_under_any_line_end(cases, "CR NUL LF is one line end", bytes("p\r\0\nq\r\0\0", 8),
                           {through(3, "p\nq\n"), through(3, "p\r\nq\r\n"), through(3, "p\rq\r")});
    add_under_any_line_end(cases, "CR, then SUB", "p\r\x1Aq\n",
                           {up_to_sub(2, "p\n"), up_to_sub(2, "p\r\n"), up_to_sub(2, "p\r")});
    // Under -a the CR takes no place in the line. Without -a the same text is too long, because
    // the CR is held as a byte of the line until the LF comes.
    add_under_any_line_end(cases, "the longest line before CR LF", x(LINE_LIMIT - 1) + "\r\n",
                           {through(2, x(LINE_LIMIT - 1) + "\n"), through(2, x(LINE_LIMIT - 1) + "\r\n"),
                            through(2, x(LINE_LIMIT - 1) + "\r")});
    // The limit counts the line end as one byte, so LINE_LIMIT letters are one too many in every
    // mode, and no line before them was written.
    add_under_any_line_end(cases, "one byte more before a CR", x(LINE_LIMIT) + "\r\n",
                           {too_long(1), too_long(1), too_long(1)});
    add_under_any_line_end(
        cases, "a CR LF pair is one line", "p\r\nq\rr\n\x01",
        {binary(4, 0x01, "p\nq\nr\n"), binary(4, 0x01, "p\r\nq\r\nr\r\n"), binary(4, 0x01, "p\rq\rr\r")});
    const std::string mac40 = repeat(x(40) + "\r", 15);
    add_under_any_line_end(
        cases, "a Macintosh text", mac40,
        {through(16, repeat(x(40) + "\n", 15)), through(16, repeat(x(40) + "\r\n", 15)), through(16, mac40)});

    // With -s the pair is made of the 7-bit values, noise between them
    // dropped.
    cases.push_back({"CR LF with parity is one line end", "nocrs", "-a -s", "p\x8D\x8Aq\x8D", through(3, "p\nq\n")});
    cases.push_back({"noise inside a pair, CR with parity, then CR LF", "addcr", "-s -a", "p\x8D\x80\x8Aq\x8D\r\n",
                     through(4, "p\r\nq\r\n\r\n")});
    // Once the high bits are cleared, 0x8D is a lone CR and 0x8A a lone LF, and crend writes a CR
    // for both.
    cases.push_back({"a CR and an LF with parity", "crend", "-a -s", "p\x8Dq\x8A", through(3, "p\rq\r")});

    // With -8: the line end of a line longer than the room of the output
    // block (see add_eight_bit_cases); a CR always ends its chunk.
    const std::string whole_room = x(WRITE_BLOCK_SIZE + CHUNK_LIMIT - 2);
    cases.push_back({"a CR LF pair at the end of the room", "nocrs", "-a -8", whole_room + "\r\nq\r\n",
                     through(3, whole_room + "\nq\n")});
    // One letter more than in the case before moves the pair on by a byte. The q has no line end,
    // so the output is the input and the count is 2.
    cases.push_back({"a CR LF pair just beyond the room", "addcr", "-a -8", x(whole_room.size() + 1) + "\r\nq",
                     through(2, x(whole_room.size() + 1) + "\r\nq")});
    // The first CR is a line end of its own and the CR LF another. crend without -a would write
    // the same bytes, keeping the first CR as text, so it is the line number, 3 and not 2, that
    // shows how they were read.
    cases.push_back({"CR CR LF at the end of the room", "crend", "-8 -a", whole_room + "\r\r\nq",
                     through(3, whole_room + "\r\rq")});
    // With -a the pair gives fromcr one LF. Without it the same text would have two there and end
    // a line later.
    cases.push_back({"UTF-8 with CR LF and a lone CR", "fromcr", "-a -8", "caf\xc3\xa9\r\nna\xc3\xafve\r",
                     through(3, "caf\xc3\xa9\nna\xc3\xafve\n")});
    cases.push_back({"NUL inside a pair refuses", "nocrs", "-a -8", bytes("p\r\0\n", 4), binary(2, 0x00, "p\n")});
}

// Cases whose name is made, not written: the table keeps pointers to them.
const char* kept_name(std::string name) {
    // A deque leaves its elements where they are when one is added at the end. A vector would move
    // its strings as it grows, and the pointers handed out before would dangle. It is static so
    // that the names outlive the call.
    static std::deque<std::string> names;
    return names.emplace_back(std::move(name)).c_str();
}

// UTF-16 code units as bytes, in one byte order.
std::string in_order(const std::u16string& units, bool big_endian) {
    std::string out;
    for (const char16_t u : units) {
        // U+0A00 splits into 0x0A and 0x00: big-endian they come in that order, little-endian the
        // other way round. Such a letter holds a byte equal to LF without being a line end.
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        out += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return out;
}

// One text after a UTF-16 mark, and what a mode makes of it; put in the
// table in both byte orders. The output is what follows the mark; recpad's
// padding is added here.
struct utf16_case {
    const char* what;
    const char* mode;
    const char* option;
    // What follows the mark; the loop below puts the mark before it in both byte orders.
    std::u16string input;
    chunk_end end;
    std::int64_t line;
    // The whole refused unit, such as 0xDE00 for a lone low surrogate, or the single byte left
    // over when the length is odd.
    unsigned refused;
    std::u16string output;  // for a refusal, the lines before it (the mark goes with them)
    std::string tail = "";  // raw bytes after the units: an odd byte
};

void add_utf16_cases(std::vector<byte_rule_case>& cases) {
    const chunk_end ends = chunk_end::end_of_input;
    const chunk_end refused = chunk_end::binary_byte;
    // More units than sixteen bits can count, and two bytes to a unit.
    const std::u16string long_line(70000, u'\u00e9');
    // These units take WRITE_BLOCK_SIZE less 4 bytes and the mark before them 2, so one more unit
    // fills the block exactly. A CR placed next is parted from its LF by the end of the block, and
    // a high surrogate from its low one.
    const std::u16string whole_block(WRITE_BLOCK_SIZE / 2 - 2, u'w');
    const utf16_case table[] = {
        {"CR LF lines", "nocrs", "-8", u"p\r\nq\r\n", ends, 3, 0, u"p\nq\n"},
        {"CR LF lines", "addcr", "-8", u"p\r\nq\r\n", ends, 3, 0, u"p\r\nq\r\n"},
        {"LF lines", "addcr", "-8", u"p\nq\n", ends, 3, 0, u"p\r\nq\r\n"},
        {"LF lines", "recpad", "-8", u"p\nq\n", ends, 3, 0, u"p\r\nq\r\n"},
        {"CR LF lines", "fromcr", "-8", u"p\r\nq\r", ends, 4, 0, u"p\n\nq\n"},
        {"CR LF lines", "crend", "-8", u"p\r\nq\n", ends, 3, 0, u"p\rq\r"},
        {"a lone CR is text", "nocrs", "-8", u"p\rq\r\r\n", ends, 2, 0, u"p\rq\r\n"},
        {"a lone CR last is text", "addcr", "-8", u"p\nq\r", ends, 2, 0, u"p\r\nq\r"},
        {"every line end", "nocrs", "-a -8", u"p\r\nq\rr\n\r", ends, 5, 0, u"p\nq\nr\n\n"},
        {"every line end", "addcr", "-a -8", u"p\r\nq\rr\n", ends, 4, 0, u"p\r\nq\r\nr\r\n"},
        {"every line end", "crend", "-8 -a", u"p\r\nq\rr\n", ends, 4, 0, u"p\rq\rr\r"},
        {"every line end", "fromcr", "-a -8", u"p\r\r\n", ends, 3, 0, u"p\n\n"},
        {"LF and CR in the high byte are letters", "nocrs", "-8", u"\u0a00\u0d00\u0d0a\r\n", ends, 2, 0,
         u"\u0a00\u0d00\u0d0a\n"},
        {"letters of every plane", "addcr", "-8", u"caf\u00e9 \u4e2d \xD83D\xDE00\n", ends, 2, 0,
         u"caf\u00e9 \u4e2d \xD83D\xDE00\r\n"},
        {"BEL, TAB, ESC and DEL are text", "nocrs", "-8", u"\a\t\x1b\x7f\n", ends, 2, 0, u"\a\t\x1b\x7f\n"},
        {"the mark alone", "nocrs", "-8", u"", ends, 1, 0, u""},
        {"the mark alone", "recpad", "-8 -e", u"", ends, 1, 0, u""},
        {"a line of 70,000 units", "addcr", "-8", long_line + u"\n" + long_line, ends, 2, 0,
         long_line + u"\r\n" + long_line},
        {"a CR LF pair across the end of the output block", "nocrs", "-8", whole_block + u"\r\nq", ends, 2, 0,
         whole_block + u"\nq"},
        {"a CR LF pair across the end of the output block", "crend", "-a -8", whole_block + u"\r\nq\r", ends, 3, 0,
         whole_block + u"\rq\r"},
        {"a surrogate pair across the end of a read", "addcr", "-8", whole_block + u"\xD83D\xDE00\n", ends, 2, 0,
         whole_block + u"\xD83D\xDE00\r\n"},
        {"a lone surrogate after the end of a read", "nocrs", "-8", whole_block + u"\n\xDE00", refused, 2, 0xDE00,
         whole_block + u"\n"},
        {"-e: the last line ended", "nocrs", "-8 -e", u"p\r\nq", ends, 2, 0, u"p\nq\n"},
        {"-e: the last line ended", "addcr", "-8 -e", u"p\nq", ends, 2, 0, u"p\r\nq\r\n"},
        {"-e: the last line ended", "crend", "-8 -e", u"p\nq", ends, 2, 0, u"p\rq\r"},
        {"-e: the last line ended", "recpad", "-8 -e", u"p\nq", ends, 2, 0, u"p\r\nq\r\n"},
        {"-e: a last CR and the LF are one end", "nocrs", "-8 -e", u"p\r", ends, 1, 0, u"p\n"},
        {"-e: a last CR and the LF are one end", "crend", "-8 -e", u"p\r", ends, 1, 0, u"p\r"},
        {"-e: a last CR ends the line", "fromcr", "-8 -e", u"p\r", ends, 2, 0, u"p\n"},
        {"-e: a last CR ends the line", "addcr", "-8 -a -e", u"p\r", ends, 2, 0, u"p\r\n"},
        {"-e: an ended line stays", "addcr", "-8 -e", u"p\r\n", ends, 2, 0, u"p\r\n"},
        {"-e: after a surrogate pair", "nocrs", "-8 -e", u"\xD83D\xDE00", ends, 1, 0, u"\xD83D\xDE00\n"},
        {"--bom and --no-bom keep its mark", "nocrs", "-8 --no-bom", u"p\r\n", ends, 2, 0, u"p\n"},
        {"--bom and --no-bom keep its mark", "addcr", "-8 --bom", u"p\n", ends, 2, 0, u"p\r\n"},
        {"U+0000 refuses", "nocrs", "-8", u"p\n\0q\n"s, refused, 2, 0x00, u"p\n"},
        {"U+0006 refuses", "addcr", "-8", u"p\x06", refused, 1, 0x06, u""},
        {"U+001A refuses", "recpad", "-8", u"p\r\nq\x1a", refused, 2, 0x1A, u"p\r\n"},
        {"a lone high surrogate refuses", "nocrs", "-8", u"p\n\xD83Dq\n", refused, 2, 0xD83D, u"p\n"},
        {"a high surrogate last refuses", "crend", "-8", u"p\n\xD83D", refused, 2, 0xD83D, u"p\r"},
        {"a lone low surrogate refuses", "fromcr", "-8", u"p\r\xDE00\xD83D", refused, 2, 0xDE00, u"p\n"},
        {"two high surrogates refuse", "nocrs", "-8 -a", u"\xD83D\xD83D\xDE00", refused, 1, 0xD83D, u""},
        {"an odd byte at the end refuses", "nocrs", "-8", u"p\r\n", refused, 2, 'q', u"p\n", "q"},
        {"an odd byte alone refuses", "addcr", "-8 -e", u"", refused, 1, 0xFF, u"", "\xFF"},
    };
    for (const utf16_case& c : table) {
        for (const bool big_endian : {false, true}) {
            const std::string mark = big_endian ? "\xFE\xFF" : "\xFF\xFE";
            // The expected output takes the byte order of the input, so each row gives two cases
            // that differ in bytes but agree in line and refused unit.
            text_translation expected{c.end, c.line, c.refused, in_order(c.output, big_endian), ""};
            if (c.end == chunk_end::end_of_input) {
                // A text that went through keeps its mark even when nothing follows it.
                expected.output.insert(0, mark);
                if (std::string(c.mode) == "recpad") {
                    // Padding is counted in bytes with the mark included, but added in units of
                    // two. "p\r\nq\r\n" is 12 bytes and the mark 2, so 57 SUB units reach 128; the
                    // mark alone takes 63. The loop adds before it tests, so there is at least one
                    // SUB. The size stays even, so it does reach a multiple of 128.
                    do {
                        expected.output += in_order(u"\x1a", big_endian);
                    } while (expected.output.size() % 128 != 0);
                }
            } else if (!expected.output.empty()) {
                expected.output.insert(0, mark);
            }
            // The name is made for this byte order and so has to be kept; mode and option are
            // literals. The odd byte goes on last, since it is no unit and has no order.
            cases.push_back({kept_name(std::string(c.what) + (big_endian ? ", UTF-16BE" : ", UTF-16LE")), c.mode,
                             c.option, mark + in_order(c.input, big_endian) + c.tail, expected});
        }
    }
    // Without -8 a mark is refused, -s or not: its bytes are no 7-bit text.
    const text_translation mark_refused{chunk_end::byte_order_mark, 0, 0, "", ""};
    // --no-bom does not help here: it takes off a UTF-8 mark, but a UTF-16 one is refused with it
    // as without it. U+FEFF written in either byte order gives the two bytes of the mark. The
    // refusal comes before a line is counted, so the line is 0.
    for (const char* option : {"", "-s", "-a", "-s --no-bom", "--bom"}) {
        cases.push_back({"a UTF-16LE mark without -8", "nocrs", option, in_order(u"\ufeffp\r\n", false), mark_refused});
        cases.push_back({"a UTF-16BE mark without -8", "addcr", option, in_order(u"\ufeffp\n", true), mark_refused});
    }
}

// -e, --bom and --no-bom on bytes.
void add_last_line_and_mark_cases(std::vector<byte_rule_case>& cases) {
    const std::string mark = "\xEF\xBB\xBF";
    const text_translation mark_refused{chunk_end::byte_order_mark, 0, 0, "", ""};
    // Nothing is written, even when the bad byte comes after a complete line longer than an output
    // block. This differs from a binary byte, which leaves the lines before it.
    const text_translation not_utf8{chunk_end::not_utf8, 0, 0, "", ""};
    const std::vector<byte_rule_case> table{
        {"-e: the last line gets the line end", "nocrs", "-e", "a\nb", through(2, "a\nb\n")},
        {"-e: the last line gets the line end", "addcr", "-e", "a\nb", through(2, "a\r\nb\r\n")},
        {"-e: the last line gets the line end", "recpad", "-e", "a\nb", through(2, record_padded("a\r\nb\r\n"))},
        {"-e: the last line gets the line end", "crend", "-e", "a\nb", through(2, "a\rb\r")},
        {"-e: the last line gets the line end", "fromcr", "-e", "a\rb", through(2, "a\nb\n")},
        {"-e: the last line gets the line end", "crend", "-a -e", "a\r\nb", through(2, "a\rb\r")},
        {"-e: the last line gets the line end", "addcr", "-a -e", "a\rb", through(2, "a\r\nb\r\n")},
        {"-e: the last line gets the line end", "recpad", "-a -e", "a\rb", through(2, record_padded("a\r\nb\r\n"))},
        {"-e: the last line gets the line end", "fromcr", "-a -e", "a\r\nb", through(2, "a\nb\n")},
        {"-e: the last line gets the line end", "nocrs", "-a -e", "a\rb", through(2, "a\nb\n")},
        {"-e: a last CR and the LF are one end", "nocrs", "-e", "a\r", through(1, "a\n")},
        {"-e: a last CR and the LF are one end", "addcr", "-e", "a\r", through(1, "a\r\n")},
        {"-e: a last CR and the LF are one end", "crend", "-e", "a\r", through(1, "a\r")},
        {"-e: a last CR ends the line", "fromcr", "-e", "a\r", through(2, "a\n")},
        {"-e: a last CR ends the line", "nocrs", "-a -e", "a\r", through(2, "a\n")},
        {"-e: a line ended stays", "addcr", "-e", "a\r\n", through(2, "a\r\n")},
        {"-e: an empty text stays empty", "addcr", "-e", "", through(1, "")},
        {"-e: an empty text stays empty", "recpad", "-e", "", through(1, std::string(128, '\x1A'))},
        {"-e: NULs are no text", "nocrs", "-e", bytes("\0\0", 2), through(1, "")},
        {"-e: NULs are no text", "addcr", "-e", bytes("a\0", 2), through(1, "a\r\n")},
        {"-e: before the SUB", "nocrs", "-e",
         "a\nb\x1A"
         "c",
         up_to_sub(2, "a\nb\n")},
        {"-e: a SUB after a line end", "addcr", "-e",
         "a\n\x1A"
         "c",
         up_to_sub(2, "a\r\n")},
        {"-e: before the SUB, padded", "recpad", "-e", "a\x1A", up_to_sub(1, record_padded("a\r\n"))},
        {"-e: noise is no text", "nocrs", "-s -e", "a\x8D\x80", through(1, "a\n")},
        {"-e: the longest last line still fits", "addcr", "-e", x(LINE_LIMIT - 1),
         through(1, x(LINE_LIMIT - 1) + "\r\n")},
        {"-e: the longest last line still fits", "nocrs", "-a -e", x(LINE_LIMIT - 1),
         through(1, x(LINE_LIMIT - 1) + "\n")},
        {"-e: one byte more is too long", "nocrs", "-e", x(LINE_LIMIT), too_long(1)},
        {"-e: a last line longer than the room", "addcr", "-8 -e", x(WRITE_BLOCK_SIZE + CHUNK_LIMIT - 1),
         through(1, x(WRITE_BLOCK_SIZE + CHUNK_LIMIT - 1) + "\r\n")},
        {"-e: a last CR at the end of the room", "nocrs", "-8 -e", x(WRITE_BLOCK_SIZE + CHUNK_LIMIT - 2) + "\r",
         through(1, x(WRITE_BLOCK_SIZE + CHUNK_LIMIT - 2) + "\n")},
        {"-e: a last line as long as the block", "crend", "-8 -e", x(WRITE_BLOCK_SIZE),
         through(1, x(WRITE_BLOCK_SIZE) + "\r")},

        {"a UTF-8 mark without -8", "nocrs", "", mark + "a\r\n", mark_refused},
        {"a UTF-8 mark without -8", "addcr", "-s", mark + "a\r\n", mark_refused},
        {"a UTF-8 mark without -8", "fromcr", "-a", mark, mark_refused},
        {"a UTF-8 mark with -8 stays", "addcr", "-8", mark + "a\n", through(2, mark + "a\r\n")},
        {"two thirds of a mark are bytes", "nocrs", "", "\xEF\xBB", binary(1, 0xEF)},
        {"--no-bom removes the mark", "nocrs", "--no-bom", mark + "a\r\n", through(2, "a\n")},
        {"--no-bom removes the mark", "addcr", "-8 --no-bom", mark + "caf\xC3\xA9\n", through(2, "caf\xC3\xA9\r\n")},
        {"--no-bom, then parity stripped", "nocrs", "-s --no-bom", mark + "\xC1\x8D\x8A", through(2, "A\n")},
        {"--no-bom removes only the first", "nocrs", "-8 --no-bom", mark + mark, through(1, mark)},
        {"--no-bom: the mark alone", "recpad", "--no-bom", mark, through(1, std::string(128, '\x1A'))},
        {"--no-bom without a mark", "nocrs", "--no-bom", "a\r\n", through(2, "a\n")},
        {"--no-bom: the rest is refused as ever", "nocrs", "--no-bom", mark + "caf\xC3\xA9\n", binary(1, 0xC3)},
        {"--bom puts a mark on ASCII", "nocrs", "--bom", "a\r\n", through(2, mark + "a\n")},
        {"--bom puts a mark on UTF-8", "addcr", "-8 --bom", "caf\xC3\xA9\n", through(2, mark + "caf\xC3\xA9\r\n")},
        {"--bom keeps a mark", "nocrs", "--bom", mark + "a\r\n", through(2, mark + "a\n")},
        {"--bom keeps a mark", "nocrs", "-8 --bom", mark + "\xF0\x9F\x98\x80\r\n",
         through(2, mark + "\xF0\x9F\x98\x80\n")},
        {"--bom keeps a mark alone", "nocrs", "--bom", mark, through(1, mark)},
        {"--bom: an empty text stays empty", "nocrs", "--bom", "", through(1, "")},
        {"--bom: a text of NULs stays empty", "recpad", "--bom", bytes("\0", 1), through(1, std::string(128, '\x1A'))},
        {"--bom: -e ends the line after the mark", "addcr", "--bom -e", "a", through(1, mark + "a\r\n")},
        {"--bom: Latin-1 is not UTF-8", "nocrs", "-8 --bom", "Gr\xFC\xDF\n", not_utf8},
        {"--bom: a letter cut short", "nocrs", "-8 --bom", "caf\xC3", not_utf8},
        {"--bom: a surrogate", "nocrs", "-8 --bom", "\xED\xA0\x80\n", not_utf8},
        {"--bom: an overlong form", "nocrs", "-8 --bom", "\xC0\xAF\n", not_utf8},
        {"--bom: beyond U+10FFFF", "nocrs", "-8 --bom", "\xF4\x90\x80\x80\n", not_utf8},
        {"--bom: Latin-1 after a mark", "nocrs", "-8 --bom", mark + "\xE9\n", not_utf8},
        {"--bom: Latin-1 after more than a block", "nocrs", "-8 --bom", x(WRITE_BLOCK_SIZE + 3) + "\n\xE9", not_utf8},
        {"--bom: the longest UTF-8 letters", "nocrs", "-8 --bom", "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xDF\xBF\n",
         through(2, mark + "\xF4\x8F\xBF\xBF\xEF\xBF\xBD\xDF\xBF\n")},
        {"--bom: Latin-1 without -8 is binary", "nocrs", "--bom", "Gr\xFC\xDF\n", binary(1, 0xFC)},
        {"--bom under -s: the 7-bit text", "nocrs", "-s --bom", "\xC1\x8D\x8A", through(2, mark + "A\n")},
    };
    // The names in these rows are literals, so they can be copied as they are, without kept_name.
    cases.insert(cases.end(), table.begin(), table.end());
}

// Lists the cases without -8, -a, -e or mark options first, by mode and then by rule. They share
// one order of work: NULs go before line ends and length are judged, so 300 letters, 50 NULs and
// the rest of a longest line still fit, and a SUB stops the reading before a bad byte after it can
// refuse the text.
std::vector<byte_rule_case> make_cases() {
    // A Macintosh text of 600 bytes, a CR after every 39 (or 40) letters.
    const std::string mac39 = repeat(std::string(39, 'm') + "\r", 15);
    const std::string mac40 = repeat(x(40) + "\r", 15);
    // Under -s the high bit is cleared first, and what is then below BEL is dropped. 0xC1 becomes
    // A, 0x87 becomes BEL and stays, 0x86 becomes 0x06 and goes, and 0x9A becomes SUB and ends the
    // text. In the other order 0x85 would pass the test and come out as 0x05. The limit is applied
    // to what remains, so 300 bytes of 0x81 before a longest line do not make it too long.
    std::vector<byte_rule_case> cases{
        // The Unix row: only a CR right before the last LF goes.
        {"CR LF in", "nocrs", "", "p\r\nq\r\n", through(3, "p\nq\n")},
        {"LF in, no last line end", "nocrs", "", "p\nq", through(2, "p\nq")},
        {"lfonly is the Unix row", "lfonly", "", "p\nq", through(2, "p\nq")},
        {"a mode word in capitals is any other word", "ADDCR", "", "p\r\n", through(2, "p\n")},
        {"a lone LF", "nocrs", "", "\n", through(2, "\n")},
        {"nothing", "nocrs", "", "", through(1, "")},
        {"only the last CR of CR CR LF goes", "nocrs", "", "p\r\r\n", through(2, "p\r\n")},
        {"a lone CR is text", "nocrs", "", "p\rq\n", through(2, "p\rq\n")},
        {"a lone CR before CR LF stays", "nocrs", "", "p\rq\r\n", through(2, "p\rq\n")},
        {"control bytes other than NUL and SUB are text", "nocrs", "", "\x07p\tq\x0b\x0c\x1b\x1f\x7f\r\n",
         through(2, "\x07p\tq\x0b\x0c\x1b\x1f\x7f\n")},
        {"TAB, form feed, ESC and DEL are text", "nocrs", "", "a\tb\f\x1b[0m\x7f\n", through(2, "a\tb\f\x1b[0m\x7f\n")},
        {"three CR LF lines", "nocrs", "", "p\r\nq\r\nr\r\n", through(4, "p\nq\nr\n")},

        // MS-DOS
        {"LF in", "addcr", "", "p\nq\n", through(3, "p\r\nq\r\n")},
        {"a lone LF", "addcr", "", "\n", through(2, "\r\n")},
        {"CR LF in stays", "addcr", "", "p\r\nq\r\n", through(3, "p\r\nq\r\n")},
        {"one CR LF line stays", "addcr", "", "p\r\n", through(2, "p\r\n")},
        {"no last line end gets none", "addcr", "", "p\nq", through(2, "p\r\nq")},
        {"a lone CR inside a line stays", "addcr", "", "p\rq\n", through(2, "p\rq\r\n")},
        {"LF and CR LF mixed", "addcr", "", "p\nq\r\nr\n", through(4, "p\r\nq\r\nr\r\n")},

        // CP/M: as addcr, padded to a whole record.
        {"LF in, padded", "recpad", "", "p\nq", through(2, record_padded("p\r\nq"))},
        {"LF lines, padded", "recpad", "", "p\nq\n", through(3, record_padded("p\r\nq\r\n"))},
        {"three LF lines, padded", "recpad", "", "p\nq\nr\n", through(4, "p\r\nq\r\nr\r\n" + std::string(119, '\x1A'))},
        {"CR LF in, padded", "recpad", "", "p\r\nq\r\n", through(3, record_padded("p\r\nq\r\n"))},
        {"nothing: one record of padding", "recpad", "", "", through(1, std::string(128, '\x1A'))},

        // Macintosh out
        {"CR LF and LF in", "crend", "", "p\r\nq\n", through(3, "p\rq\r")},
        {"a lone LF", "crend", "", "\n", through(2, "\r")},
        {"CR LF lines", "crend", "", "\r\n\r\n", through(3, "\r\r")},
        {"a lone CR in stays", "crend", "", "p\rq", through(1, "p\rq")},
        {"CR LF, LF, CR LF", "crend", "", "p\r\nq\nr\r\n", through(4, "p\rq\rr\r")},

        // Macintosh in: every CR is a line end.
        {"lone CR in", "fromcr", "", "p\rq\r", through(3, "p\nq\n")},
        {"CR LF in is two line ends", "fromcr", "", "p\r\nq", through(3, "p\n\nq")},
        {"CR LF, then a CR", "fromcr", "", "p\r\nq\rr", through(4, "p\n\nq\nr")},
        {"LF in stays", "fromcr", "", "p\nq\n", through(3, "p\nq\n")},
        {"a Macintosh text of 600 bytes", "fromcr", "", mac39, through(16, repeat(std::string(39, 'm') + "\n", 15))},
        {"a Macintosh text, lines of 40", "fromcr", "", mac40, through(16, repeat(x(40) + "\n", 15))},

        // NUL is dropped.
        {"NUL dropped", "nocrs", "", bytes("pq\0r\r\n\0", 7), through(2, "pqr\n")},
        {"NUL dropped before LF", "nocrs", "", bytes("pq\0r\n", 5), through(2, "pqr\n")},
        {"NUL dropped", "addcr", "", bytes("pq\0r\n", 5), through(2, "pqr\r\n")},
        {"NUL dropped", "recpad", "", bytes("pq\0r\n", 5), through(2, record_padded("pqr\r\n"))},
        {"NUL dropped", "crend", "", bytes("pq\0r\n", 5), through(2, "pqr\r")},
        {"NUL dropped before CR", "fromcr", "", bytes("pq\0r\r", 5), through(2, "pqr\n")},
        {"NUL dropped before LF", "fromcr", "", bytes("pq\0r\n", 5), through(2, "pqr\n")},
        {"NULs one and two at a time", "nocrs", "", bytes("a\0b\0\0c\r\n", 9), through(2, "abc\n")},
        {"a text of NULs only becomes empty", "addcr", "", std::string(300, '\0'), through(1, "")},
        {"NUL after more than a window of text", "nocrs", "", x(70) + std::string(1, '\0') + "y\n",
         through(2, x(70) + "y\n")},
        {"more than a window of NULs within a line", "addcr", "", "a" + std::string(100, '\0') + "b\n",
         through(2, "ab\r\n")},

        // SUB ends the text: it and all after it are left out.
        {"SUB ends the text", "nocrs", "", "pq\x1Ar\n", up_to_sub(1, "pq")},
        {"SUB ends the text", "addcr", "", "p\nq\x1Ar\n", up_to_sub(2, "p\r\nq")},
        {"SUB ends the text", "crend", "", "pq\x1Ar\n", up_to_sub(1, "pq")},
        {"SUB ends the text", "fromcr", "", "pq\x1Ar\r", up_to_sub(1, "pq")},
        {"SUB ends the text", "recpad", "", "pq\x1Ar\n", up_to_sub(1, record_padded("pq"))},
        {"a byte after SUB refuses nothing", "nocrs", "", "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\nq")},
        {"a byte after SUB refuses nothing", "addcr", "", "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\r\nq")},
        {"a byte after SUB refuses nothing", "recpad", "", "p\nq\x1Ar\n\xFF", up_to_sub(2, record_padded("p\r\nq"))},
        {"a byte after SUB refuses nothing", "fromcr", "", "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\nq")},
        {"a byte after SUB refuses nothing", "crend", "", "p\nq\x1Ar\n\xFF", up_to_sub(2, "p\rq")},
        {"SUB after more than a window of text", "nocrs", "", x(70) + "\x1A", up_to_sub(1, x(70))},
        {"nothing after SUB is looked at", "addcr", "", "p\n\x1A\xFF\x01" + x(600), up_to_sub(2, "p\r\n")},
        {"SUB, then a refused byte", "addcr", "", "line one\nline two\x1A\xFF", up_to_sub(2, "line one\r\nline two")},

        // Bytes no text holds refuse the text.
        {"0x05", "nocrs", "", "p\x05q\n", binary(1, 0x05)},
        {"0x85 without -s", "addcr", "", "p\x85q\n", binary(1, 0x85)},
        {"0x01 on line 3", "addcr", "", "p\nq\nr\x01\n", binary(3, 0x01, "p\r\nq\r\n")},
        {"0xFF on line 2", "crend", "", "p\n\xFF", binary(2, 0xFF, "p\r")},
        {"0x80 alone", "fromcr", "", "\x80", binary(1, 0x80)},
        {"0x81 after two CR LF lines", "addcr", "", "p\r\nq\r\n\x81", binary(3, 0x81, "p\r\nq\r\n")},
        {"UTF-8 in the first word of a line", "addcr", "", "abcdef\xC3\xA9\n", binary(1, 0xC3)},
        {"0xE9 after more than a window of text", "nocrs", "", x(100) + "\xE9\n", binary(1, 0xE9)},
        {"DEL is text, 0x80 is not, after text", "nocrs", "", x(70) + "\x7F\x80\n", binary(1, 0x80)},
        {"BEL is text, 0x06 is not, after text", "crend", "", x(20) + "\x07\x06\n", binary(1, 0x06)},
        {"line numbers past sixteen bits", "addcr", "", repeat("l\n", 40000) + "bad\x02\n",
         binary(40001, 0x02, repeat("l\r\n", 40000))},

        // The line limit: LINE_LIMIT bytes with the line end, and so one
        // less before it.
        {"the longest line, twice", "nocrs", "", x(LINE_LIMIT - 1) + "\n" + x(LINE_LIMIT - 1) + "\n",
         through(3, x(LINE_LIMIT - 1) + "\n" + x(LINE_LIMIT - 1) + "\n")},
        {"the longest line", "nocrs", "", x(LINE_LIMIT - 1) + "\n", through(2, x(LINE_LIMIT - 1) + "\n")},
        {"the longest line with no line end", "nocrs", "", x(LINE_LIMIT - 1), through(1, x(LINE_LIMIT - 1))},
        {"the longest line with no line end", "addcr", "", x(LINE_LIMIT - 1), through(1, x(LINE_LIMIT - 1))},
        {"the added CR fills the room to its last byte", "addcr", "", x(LINE_LIMIT - 1) + "\n",
         through(2, x(LINE_LIMIT - 1) + "\r\n")},
        {"the longest line", "crend", "", x(LINE_LIMIT - 1) + "\n", through(2, x(LINE_LIMIT - 1) + "\r")},
        {"the longest line ended by CR", "fromcr", "", x(LINE_LIMIT - 1) + "\r", through(2, x(LINE_LIMIT - 1) + "\n")},
        {"the longest line ended by CR LF", "fromcr", "", x(LINE_LIMIT - 1) + "\r\n",
         through(3, x(LINE_LIMIT - 1) + "\n\n")},
        {"a CR and the longest line but one", "nocrs", "", x(LINE_LIMIT - 2) + "\r\n",
         through(2, x(LINE_LIMIT - 2) + "\n")},
        {"the longest line but one after a CR, then the longest", "nocrs", "",
         x(LINE_LIMIT - 2) + "\r\n" + x(LINE_LIMIT - 1) + "\n",
         through(3, x(LINE_LIMIT - 2) + "\n" + x(LINE_LIMIT - 1) + "\n")},
        {"NUL takes no room in the line", "nocrs", "", x(300) + std::string(50, '\0') + x(LINE_LIMIT - 1 - 300) + "\n",
         through(2, x(LINE_LIMIT - 1) + "\n")},
        {"NULs before the longest line", "nocrs", "", std::string(300, '\0') + x(LINE_LIMIT - 1) + "\n",
         through(2, x(LINE_LIMIT - 1) + "\n")},
        {"one byte more", "nocrs", "", x(LINE_LIMIT) + "\n", too_long(1)},
        {"one byte more, no line end", "nocrs", "", x(LINE_LIMIT), too_long(1)},
        {"the CR takes the last place of the line", "nocrs", "", x(LINE_LIMIT - 1) + "\r\n", too_long(1)},
        {"a long line after a short one", "addcr", "", "a\n" + x(600), too_long(2, "a\r\n")},
        {"a Macintosh text read with LF ends", "nocrs", "", mac40, too_long(1)},
        {"a Macintosh text read with LF ends", "addcr", "", mac40, too_long(1)},

        // -s: bit 7 cleared, then what is below BEL is dropped.
        {"parity cleared", "addcr", "-s", "p\xC1q\xB7\n", through(2, "pAq7\r\n")},
        {"a letter with parity", "nocrs", "-s", "p\xC1q\n", through(2, "pAq\n")},
        {"a digit with parity", "nocrs", "-s", "p\xB7q\n", through(2, "p7q\n")},
        {"a space with parity is a space", "nocrs", "-s", "p\xA0q\n", through(2, "p q\n")},
        {"a space, a digit, punctuation", "nocrs", "-s", "p\xA0q\xB0\xA9\n", through(2, "p q0)\n")},
        {"a TAB with parity", "nocrs", "-s", "a\x89\x62\n", through(2, "a\tb\n")},
        {"a letter with parity after text", "nocrs", "-s", x(40) + "\xC1\n", through(2, x(40) + "A\n")},
        {"LF with parity after more than a window of text", "nocrs", "-s", x(70) + "\x8A", through(2, x(70) + "\n")},
        {"more than a window of noise within a line", "fromcr", "-s", "a" + std::string(100, '\x80') + "b\x8D",
         through(2, "ab\n")},
        {"a word with parity", "addcr", "-s", "\xF0\xE9\xEE\xE7\x8A", through(2, "ping\r\n")},
        {"text, a space, CR LF, all with parity", "nocrs", "-s", "p\xC1q\xA0\x8D\x8A", through(2, "pAq \n")},
        {"0x05 dropped", "nocrs", "-s", "p\x05q\n", through(2, "pq\n")},
        {"0x85 dropped", "nocrs", "-s", "p\x85q\n", through(2, "pq\n")},
        {"0x80 dropped", "nocrs", "-s", "p\x80q\n", through(2, "pq\n")},
        {"0x86 dropped, 0x87 is BEL", "nocrs", "-s", "p\x86\x87q\x06\x07\n", through(2, "p\x07q\x07\n")},
        {"noise below BEL dropped", "addcr", "-s", "p\x05q\x85\x80r\n", through(2, "pqr\r\n")},
        {"CR LF with parity ends the line", "nocrs", "-s", "p\x8D\x8A", through(2, "p\n")},
        {"CR LF with parity, twice", "nocrs", "-s", "p\x8D\x8Aq\x8A", through(3, "p\nq\n")},
        {"CR LF with parity, then CR LF", "nocrs", "-s",
         "a\x8D\x8A"
         "b\xC1\r\n",
         through(3, "a\nbA\n")},
        {"LF with parity", "addcr", "-s", "p\x8Aq\x8A", through(3, "p\r\nq\r\n")},
        {"CR with parity under fromcr", "fromcr", "-s", "p\x8Dq", through(2, "p\nq")},
        {"CR with parity under fromcr, twice", "fromcr", "-s", "p\x8Dq\x8D", through(3, "p\nq\n")},
        {"SUB with parity ends the text", "nocrs", "-s", "p\x9Aq\n", up_to_sub(1, "p")},
        {"SUB with parity ends the text", "addcr", "-s", "p\n\x9Aq\n", up_to_sub(2, "p\r\n")},
        {"dropped noise takes no room in the line", "nocrs", "-s",
         x(300) + "\x85\x01\x80" + x(LINE_LIMIT - 1 - 300) + "\n", through(2, x(LINE_LIMIT - 1) + "\n")},
        {"dropped noise before the longest line", "nocrs", "-s", std::string(300, '\x81') + x(LINE_LIMIT - 1) + "\n",
         through(2, x(LINE_LIMIT - 1) + "\n")},
    };
    // These functions append and do not look at what is there, so their order decides the place of
    // a case in the table and nothing more.
    add_eight_bit_cases(cases);
    add_any_line_end_cases(cases);
    add_utf16_cases(cases);
    add_last_line_and_mark_cases(cases);
    return cases;
}

}  // namespace

const std::vector<byte_rule_case>& byte_rule_cases() {
    // Built once, so references and name pointers taken from the table stay good between calls.
    // The store in kept_name is set up while this table is being made, and so is destroyed after
    // it.
    static const std::vector<byte_rule_case> cases = make_cases();
    return cases;
}

// The mode and the options are the words of a command line, turned into run_options at each call
// and not held in the table.
run_options options_of(const byte_rule_case& c) { return options_for_mode(c.mode, c.option); }

std::string describe(const byte_rule_case& c) {
    // An input may run to tens of thousands of bytes, so 40 are shown, with control bytes escaped
    // by PrintToString, and the full size after them. The space before the options is left out
    // when there are none: "nocrs, a lone LF: ".
    return std::string(c.mode) + (*c.option != '\0' ? " " : "") + c.option + ", " + c.what + ": " +
           testing::PrintToString(c.input.substr(0, 40)) + " (" + std::to_string(c.input.size()) + " bytes)";
}

}  // namespace test_support
