/*
 * Makes random texts and compares the tool's translation of a text with that of a model. The
 * makers draw from the caller's generator, so an added or moved draw changes everything generated
 * after it, even with the same seed. They mix plain runs with rarer line ends and special values.
 * expect_same_as_model then puts one text through both sides, mode by mode.
 */
#include "support/generated_texts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>

#include "support/translation_model.h"
#include "translate/line_reader.h"

namespace test_support {

namespace {

// Bytes that each take a rule of their own, and plain text between them.
const std::string interesting("\n\r\x1A\0\x01\x05\x06\x07\t\x7F\x80\x85\x8A\x8D\x9A\xA0\xB7\xC1\xFF", 19);

}  // namespace

// run gives both the number of pieces and their lengths, so an empty text is possible. Near the
// limit, run(random) % 8 makes lengths from LINE_LIMIT - 6 to LINE_LIMIT + 1.
std::string random_text(std::mt19937& random) {
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<std::size_t> run(0, 40);
    std::string text;
    const std::size_t pieces = run(random);
    for (std::size_t i = 0; i < pieces; ++i) {
        const int kind = pick(random);
        if (kind < 45) {
            text.append(run(random), 'x');
        } else if (kind < 60) {
            text += "\r\n";
        } else if (kind < 70) {
            // Lines at the limit, with CR, LF or nothing behind them.
            text.append(LINE_LIMIT - 6 + run(random) % 8, 'y');
        } else if (kind < 97) {
            text.push_back(interesting[static_cast<std::size_t>(pick(random)) % interesting.size()]);
        } else {
            // Doubling 0 to 99 gives the even bytes 0 to 198, so some lie above 0x7F.
            text.push_back(static_cast<char>(pick(random) * 2));
        }
    }
    return text;
}

std::string ordinary_lines(std::mt19937& random, std::size_t size, std::size_t max_length, bool stopping, bool utf8) {
    static const char* const line_ends[] = {"\n", "\r\n", "\r\r\n", "\r", ""};
    static const char* const wide_letters[] = {"\xc3\xa9", "\xc3\x9f", "\xe2\x82\xac", "\xe6\x97\xa5"};
    std::uniform_int_distribution<int> pick(0, 999);
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::uniform_int_distribution<int> letter(0x20, 0x7E);
    // A lone CR, the fourth entry, can be the usual end only when stopping is set.
    const char* const usual = line_ends[static_cast<std::size_t>(pick(random)) % (stopping ? 4 : 3)];
    std::string text;
    while (text.size() < size) {
        for (std::size_t n = length(random); n > 0; --n) {
            const int which = pick(random);
            if (utf8 && which >= 875) {
                text += wide_letters[static_cast<std::size_t>(which) % 4];
            } else {
                text.push_back(which < 30 ? '\t' : static_cast<char>(letter(random)));
            }
        }
        const int odd = pick(random);
        if (odd < 15 && (stopping || !utf8)) {
            // odd is below 15 here, so it reaches the first 15 entries. When stopping, 7 adds the
            // byte 07, and the line then ends in line_ends[2], CR CR LF.
            text.push_back(stopping ? interesting[static_cast<std::size_t>(odd) % interesting.size()] : '\0');
        }
        // About 6 lines in 100 draw their end from the table; the empty one joins the line to the
        // next.
        text += odd < 60 ? line_ends[static_cast<std::size_t>(odd) % 5] : usual;
    }
    return text;
}

std::string mixed_line_ends(std::mt19937& random, std::size_t size, std::size_t max_length, torn_by torn) {
    static const char* const line_ends[] = {"\n", "\r\n", "\r\n", "\r\n", "\r", "\r\r\n", "\r\n\n"};
    // torn is the index, so its enumerators must keep this order. The explicit 3 keeps the NUL
    // inside the pair.
    static const std::string torn_pairs[] = {"\r\n", std::string("\r\0\n", 3), "\r\x80\n\x8D\x8A"};
    std::uniform_int_distribution<int> pick(0, 99);
    std::uniform_int_distribution<std::size_t> length(0, max_length);
    std::string text;
    while (text.size() < size) {
        text.append(length(random), static_cast<char>('a' + pick(random) % 26));
        const int which = pick(random);
        text += which < 3 ? torn_pairs[static_cast<int>(torn)] : line_ends[static_cast<std::size_t>(which) % 7];
    }
    return text;
}

// units counts turns of the loop; CR LF and the surrogate pair add two units in one turn.
std::string random_utf16(std::mt19937& random, std::size_t units) {
    static const std::uint16_t special[] = {0x000A, 0x000D, 0x000D, 0x0000, 0x0006, 0x001A, 0xD83D, 0xDE00,
                                            0x0A00, 0x0D00, 0x0D0A, 0x00E9, 0x4E2D, 0x2028, 0xFEFF, 0x0009};
    std::uniform_int_distribution<int> pick(0, 999);
    const bool big_endian = pick(random) % 2 == 0;
    std::string text = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    const auto put = [&](std::uint16_t u) {
        const char high = static_cast<char>(u >> 8);
        const char low = static_cast<char>(u & 0xFF);
        text += big_endian ? std::string{high, low} : std::string{low, high};
    };
    for (std::size_t i = 0; i < units; ++i) {
        const int kind = pick(random);
        if (kind < 700) {
            put(static_cast<std::uint16_t>('a' + kind % 26));
        } else if (kind < 800) {
            put(0x000D);
            put(0x000A);
        } else if (kind < 820) {
            put(0xD83D);
            put(0xDE00);
        } else if (kind < 995) {
            // 0x0A00 and 0x0D00 are LF and CR with their bytes swapped, and 0x0D0A holds both
            // bytes, so code that looked at bytes instead of units would see line ends here.
            const std::uint16_t u = special[static_cast<std::size_t>(kind) % std::size(special)];
            // Units that refuse the text only now and then, so that most go on.
            put(u < 0x07 || u == 0x1A || (u >= 0xD800 && u <= 0xDFFF) ? (pick(random) < 50 ? u : 0x20) : u);
        } else {
            put(0x000D);
        }
    }
    // About 3 texts in 100 get a single byte more, which leaves the last unit incomplete.
    if (pick(random) < 30) {
        text.push_back('z');
    }
    return text;
}

// read_size and output_prefix go to the tool alone, so the expected result does not depend on
// them.
void expect_same_as_model(const std::string& text, std::size_t read_size, std::size_t output_prefix) {
    for (const mode_case& mode : every_mode) {
        const run_options options = options_for_mode(mode.word, mode.option);
        const text_translation expected = model_translation(text, options);
        const text_translation got = tool_translation(text, options, read_size, output_prefix);
        if (!agrees_with_model(got, expected)) {
            ADD_FAILURE() << mode << ", read " << read_size << " at a time, " << output_prefix << " bytes waiting, on "
                          << testing::PrintToString(text.substr(0, 200)) << " (" << text.size()
                          << " bytes)\n  model: " << describe(expected) << "\n  tool:  " << describe(got);
            // One failing mode is enough for a text; ADD_FAILURE does not leave the function
            // itself.
            return;
        }
    }
}

}  // namespace test_support
