// The tool's chunk loop held against the plain byte-at-a-time rules on many
// generated texts: every mode, with and without -s, reads of every size so
// that block ends fall everywhere (inside CR LF pairs, before a SUB, at the
// line limit), and texts that cross the real read and write blocks.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "support/translation_model.h"
#include "translate/text_output.h"

namespace {

using test_support::describe;
using test_support::model_translation;
using test_support::options_for_mode;
using test_support::text_translation;
using test_support::tool_translation;

struct mode_case {
    const char* word;
    bool strip;
};

const std::vector<mode_case> every_mode{{"nocrs", false}, {"addcr", false}, {"recpad", false}, {"fromcr", false},
                                        {"crend", false}, {"nocrs", true},  {"addcr", true},   {"recpad", true},
                                        {"fromcr", true}, {"crend", true}};

// Bytes that each take a rule of their own, and plain text between them.
const std::string interesting("\n\r\x1A\0\x01\x05\x06\x07\t\x7F\x80\x85\x8A\x8D\x9A\xA0\xB7\xC1\xFF", 19);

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
            text.append(505 + run(random) % 8, 'y');
        } else if (kind < 97) {
            text.push_back(interesting[static_cast<std::size_t>(pick(random)) % interesting.size()]);
        } else {
            text.push_back(static_cast<char>(pick(random) * 2));
        }
    }
    return text;
}

void expect_same_as_model(const std::string& text, std::size_t read_size) {
    for (const mode_case& mode : every_mode) {
        const run_options options = options_for_mode(mode.word, mode.strip);
        const text_translation expected = model_translation(text, options);
        const text_translation got = tool_translation(text, options, read_size);
        if (!(got == expected)) {
            ADD_FAILURE() << mode.word << (mode.strip ? " -s" : "") << ", read " << read_size << " at a time, on "
                          << testing::PrintToString(text.substr(0, 200)) << " (" << text.size()
                          << " bytes)\n  model: " << describe(expected) << "\n  tool:  " << describe(got);
            return;
        }
    }
}

TEST(TranslatorModel, GeneratedTextsComeOutAsTheRulesSay) {
    const std::vector<std::size_t> read_sizes{1, 2, 3, 7, 15, 16, 17, 63, 64, 65, 511, 512, 513, 4096};
    std::mt19937 random(20261222);
    for (int i = 0; i < 400 && !HasFailure(); ++i) {
        const std::string text = random_text(random);
        expect_same_as_model(text, read_sizes[static_cast<std::size_t>(i) % read_sizes.size()]);
        expect_same_as_model(text, READ_BLOCK_SIZE);
    }
}

TEST(TranslatorModel, TextsAcrossTheReadAndWriteBlocks) {
    // Short CR LF lines up to the first block end, then the pair split by it.
    std::string split_pair;
    while (split_pair.size() < READ_BLOCK_SIZE - 40) {
        split_pair += "a line of text\r\n";
    }
    split_pair.append(READ_BLOCK_SIZE - 1 - split_pair.size(), 'z');
    split_pair += "\r\nafter the block\r\n";
    ASSERT_EQ(split_pair[READ_BLOCK_SIZE - 1], '\r');

    // Long lines, so that some end near every block end, read and written.
    std::string long_lines;
    for (std::size_t width = 400; long_lines.size() < 3 * READ_BLOCK_SIZE + WRITE_BLOCK_SIZE; width = width % 510 + 1) {
        long_lines.append(width, 'w');
        long_lines += width % 3 == 0 ? "\r\n" : "\n";
    }

    // A SUB, a NUL and a refused byte right at the first block end.
    std::vector<std::string> texts{split_pair, long_lines};
    for (const char special : {'\x1A', '\0', '\x85'}) {
        std::string text = split_pair;
        text[READ_BLOCK_SIZE - 1] = special;
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        for (const std::size_t read_size : {std::size_t{4093}, READ_BLOCK_SIZE}) {
            expect_same_as_model(text, read_size);
        }
    }
}

// The model itself, on the cases whose answer is known by heart, so that a
// fault in it cannot hide one in the tool.
TEST(TranslatorModel, ModelKnowsTheRules) {
    struct known {
        const char* mode;
        bool strip;
        std::string input;
        chunk_end end;
        std::int64_t line;
        std::string output;
    };
    const std::string x510(510, 'x');
    const std::vector<known> cases{
        {"nocrs", false, "p\r\nq\r\n", chunk_end::end_of_input, 3, "p\nq\n"},
        {"addcr", false, "p\nq", chunk_end::end_of_input, 2, "p\r\nq"},
        {"crend", false, "p\r\nq\n", chunk_end::end_of_input, 3, "p\rq\r"},
        {"fromcr", false, "p\r\nq", chunk_end::end_of_input, 3, "p\n\nq"},
        {"nocrs", false, "p\r\r\n", chunk_end::end_of_input, 2, "p\r\n"},
        {"recpad", false, "p\nq\nr\n", chunk_end::end_of_input, 4, "p\r\nq\r\nr\r\n" + std::string(119, '\x1A')},
        {"recpad", false, "", chunk_end::end_of_input, 1, std::string(128, '\x1A')},
        {"nocrs", false, "pq\x1Ar\n", chunk_end::end_marker, 1, "pq"},
        {"addcr", false, "p\nq\nr\x01\n", chunk_end::binary_byte, 3, "p\r\nq\r\n"},
        {"nocrs", false, x510 + "\n", chunk_end::end_of_input, 2, x510 + "\n"},
        {"nocrs", false, x510 + "x\n", chunk_end::too_long, 1, ""},
        {"nocrs", false, x510 + "\r\n", chunk_end::too_long, 1, ""},
        {"fromcr", false, x510 + "\r\n", chunk_end::end_of_input, 3, x510 + "\n\n"},
        {"nocrs", true, "p\xC1q\xA0\x8D\x8A", chunk_end::end_of_input, 2, "pAq \n"},
    };
    for (const known& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " on " + testing::PrintToString(c.input.substr(0, 20)));
        const text_translation t = model_translation(c.input, options_for_mode(c.mode, c.strip));
        EXPECT_EQ(t.end, c.end);
        EXPECT_EQ(t.line_number, c.line);
        EXPECT_EQ(t.output, c.output);
    }
}

}  // namespace
