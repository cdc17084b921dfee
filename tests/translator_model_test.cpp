// The tool's chunk loop held against the plain byte-at-a-time rules on many
// generated texts: every mode, with and without -s, reads of every size so
// that block ends fall everywhere (inside CR LF pairs, before a SUB, at the
// line limit), texts that cross the real read and write blocks, the end of
// the output block in every place of a line; and each of them on every scan
// path of the runs of ordinary lines. Then the chunk loop against the plain
// loop of read_chunk and rewrite_line_end, for what the model does not say:
// where the reader stands and what was handed on when a write fails.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "support/byte_rules.h"
#include "support/checks.h"
#include "support/generated_texts.h"
#include "support/scan_paths.h"
#include "support/translation_model.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/scan/scan_table.h"
#include "translate/text_output.h"

namespace {

using test_support::describe;
using test_support::expect_same_as_model;
using test_support::mixed_line_ends;
using test_support::model_translation;
using test_support::options_for_mode;
using test_support::ordinary_lines;
using test_support::random_text;
using test_support::random_utf16;
using test_support::text_translation;
using test_support::tool_translation;
using test_support::torn_by;

using test_support::every_mode;
using test_support::mode_case;

// Each test runs on one scan path.
class TranslatorModel : public test_support::scan_path_test {};

EOLFIX_ON_EVERY_SCAN_PATH(TranslatorModel);

TEST_P(TranslatorModel, GeneratedTextsComeOutAsTheRulesSay) {
    const std::vector<std::size_t> read_sizes{
        1, 2, 3, 7, 15, 16, 17, 63, 64, 65, LINE_LIMIT, CHUNK_LIMIT, CHUNK_LIMIT + 1, 4096};
    std::mt19937 random(20261222);
    for (int i = 0; i < 400 && !HasFailure(); ++i) {
        const std::string text = random_text(random);
        expect_same_as_model(text, read_sizes[static_cast<std::size_t>(i) % read_sizes.size()]);
        expect_same_as_model(text, READ_BLOCK_SIZE);
    }
}

TEST_P(TranslatorModel, Utf16TextsComeOutAsTheRulesSay) {
    // Units and surrogate pairs split between reads of odd sizes; the
    // output block's end inside a unit's place.
    const std::size_t read_sizes[] = {1, 2, 3, 5, 7, 64, 4093, READ_BLOCK_SIZE};
    std::mt19937 random(1616);
    for (int i = 0; i < 120 && !HasFailure(); ++i) {
        const std::size_t units = i % 10 == 0 ? 3 * READ_BLOCK_SIZE / 2 : static_cast<std::size_t>(i) * 7;
        const std::size_t read_size = read_sizes[static_cast<std::size_t>(i) % std::size(read_sizes)];
        expect_same_as_model(random_utf16(random, units), read_size,
                             i % 4 == 0 ? WRITE_BLOCK_SIZE - RECORD_SIZE * static_cast<std::size_t>(1 + i % 7) : 0);
    }
}

TEST_P(TranslatorModel, MixedLineEndsReadInBlocksOfEverySize) {
    // Block ends fall between the halves of every kind of pair, windows of
    // runs hold lone CRs in every place, the output block ends anywhere.
    std::mt19937 random(2718);
    for (std::size_t read_size = 1; read_size <= 200 && !HasFailure(); ++read_size) {
        const auto torn = static_cast<torn_by>(read_size % 3);
        const std::string text = mixed_line_ends(random, 1500, read_size % 4 == 0 ? 200 : 40, torn);
        expect_same_as_model(text, read_size, read_size % 5 == 0 ? WRITE_BLOCK_SIZE - RECORD_SIZE * 4 : 0);
    }
    for (const std::size_t read_size : {std::size_t{4093}, READ_BLOCK_SIZE}) {
        expect_same_as_model(mixed_line_ends(random, 3 * READ_BLOCK_SIZE, 100, torn_by::nothing), read_size);
    }
}

TEST_P(TranslatorModel, TextsAcrossTheReadAndWriteBlocks) {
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
    for (std::size_t width = 400; long_lines.size() < 3 * READ_BLOCK_SIZE + WRITE_BLOCK_SIZE;
         width = width % (LINE_LIMIT - 1) + 1) {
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
    // Ordinary lines over several blocks, short and long.
    std::mt19937 random(7);
    texts.push_back(ordinary_lines(random, 3 * READ_BLOCK_SIZE));
    texts.push_back(ordinary_lines(random, 2 * READ_BLOCK_SIZE, LINE_LIMIT - 1));
    for (const std::string& text : texts) {
        for (const std::size_t read_size : {std::size_t{4093}, READ_BLOCK_SIZE}) {
            expect_same_as_model(text, read_size);
        }
    }
}

TEST_P(TranslatorModel, RunsOfOrdinaryLinesReadInBlocksOfEverySize) {
    std::vector<std::size_t> read_sizes;
    for (std::size_t size = 1; size <= 320; ++size) {
        read_sizes.push_back(size);
    }
    for (std::size_t size = 331; size < READ_BLOCK_SIZE; size = size * 5 / 3) {
        read_sizes.push_back(size);
    }
    read_sizes.push_back(READ_BLOCK_SIZE - 1);
    read_sizes.push_back(READ_BLOCK_SIZE);
    std::mt19937 random(1963);
    for (std::size_t i = 0; i < read_sizes.size() && !HasFailure(); ++i) {
        // Short lines give many line ends to a window, long ones none.
        expect_same_as_model(ordinary_lines(random, 2000, i % 3 == 0 ? 12 : 120), read_sizes[i]);
    }
}

TEST_P(TranslatorModel, CrsAtTheEndOfABlock) {
    // A CR is the last byte of the first read, behind a line that starts at
    // every place of a window; the next read starts with the LF of its pair,
    // with text (under -a the CR is lone), or with CR LF (CR CR LF).
    static const char* const after_cr[] = {"\nnext line\r\n", "next line\r", "\r\nnext line\r"};
    for (std::size_t read_size = 64; read_size <= 320 && !HasFailure(); ++read_size) {
        for (const std::size_t before : {std::size_t{0}, std::size_t{1}, std::size_t{30}, std::size_t{61}}) {
            for (const char* after : after_cr) {
                std::string text(before, 'b');
                text += "\n";
                text.append(read_size - 1 - text.size(), 'x');
                text += std::string("\r") + after + std::string(100, 'y') + "\r\n" + test_support::repeat("abc\r", 40);
                ASSERT_EQ(text[read_size - 1], '\r');
                expect_same_as_model(text, read_size);
            }
        }
    }
}

TEST_P(TranslatorModel, LinesAtTheLimitInEveryPlaceOfAWindow) {
    // From one byte short of the longest line to two beyond it (509 to 512
    // bytes) before the line end, starting at every place of a window; with
    // dropped bytes that take no room, once.
    static const char* const line_ends[] = {"\n", "\r\n", "\r", ""};
    for (std::size_t offset = 0; offset < 64 && !HasFailure(); ++offset) {
        for (std::size_t width = LINE_LIMIT - 2; width <= LINE_LIMIT + 1; ++width) {
            for (const char* end : line_ends) {
                std::string text(offset, 'a');
                text += "\n" + std::string(width, 'x') + end + "after\n" + std::string(200, 'z') + "\n";
                expect_same_as_model(text, READ_BLOCK_SIZE);
                if (offset % 16 == 0) {
                    text.insert(offset + 100, std::string(3, '\0'));
                    expect_same_as_model(text, READ_BLOCK_SIZE);
                    expect_same_as_model(text, 64 + offset);
                }
            }
        }
    }
}

// A high surrogate that falls where the output block fills goes out only
// with its low half: one that turns out lone refuses the text, and no piece
// of the line written before the refusal may hold it. Lines of letters
// about as long as the room left in the block put the surrogate at each
// place around its end.
TEST_P(TranslatorModel, AHighSurrogateAtTheOutputBlocksEndWaitsForItsPair) {
    const std::string mark("\xFF\xFE", 2);
    const std::string high("\x16\xDA", 2);
    const std::string low("\x00\xDC", 2);
    for (const std::size_t records : {1, 2, 5}) {
        const std::size_t room = RECORD_SIZE * records;
        for (std::size_t units = room / 2 - 8; units <= room / 2 + 8 && !HasFailure(); ++units) {
            std::string line;
            for (std::size_t i = 0; i < units; ++i) {
                line += "xx";
            }
            for (const std::string& after : {high, low, std::string("y\0", 2)}) {
                expect_same_as_model(mark + line + high + after + std::string("z\0\n\0", 4), READ_BLOCK_SIZE,
                                     WRITE_BLOCK_SIZE - room);
            }
        }
    }
}

TEST_P(TranslatorModel, TheOutputBlockEndsInEveryPlaceOfALine) {
    // With whole records of the output already waiting, the block fills
    // within the text: its end falls at every place of the lines around it.
    std::mt19937 random(31);
    for (std::size_t records = 1; records <= 40 && !HasFailure(); ++records) {
        const std::string text = ordinary_lines(random, 6000, records % 4 == 0 ? LINE_LIMIT - 1 : 100);
        expect_same_as_model(text, READ_BLOCK_SIZE, WRITE_BLOCK_SIZE - RECORD_SIZE * records);
        expect_same_as_model(text, 200 + records, WRITE_BLOCK_SIZE - RECORD_SIZE * records);
    }
}

TEST_P(TranslatorModel, LongLinesUnderEightBitGoOutInPieces) {
    // With records left before the end of the output block, a line that
    // starts there has RECORD_SIZE * records + CHUNK_LIMIT bytes of room:
    // lines around that width put each kind of line end at and around the
    // end of the room, so that a CR LF pair, and CR CR LF, falls across it.
    // The lines after them find the room wherever the first left it.
    static const char* const line_ends[] = {"\r\n", "\r\r\n", "\r", "\n", ""};
    for (const std::size_t records : {1, 2, 5, 17, 40}) {
        const std::size_t room = RECORD_SIZE * records + CHUNK_LIMIT;
        for (std::size_t width = room - 4; width <= room + 1 && !HasFailure(); ++width) {
            for (const char* end : line_ends) {
                const std::string text = std::string(width, 'x') + end + "caf\xc3\xa9\r\n" +
                                         std::string(3 * room + width % 7, 'y') + end + "last";
                expect_same_as_model(text, READ_BLOCK_SIZE, WRITE_BLOCK_SIZE - RECORD_SIZE * records);
                expect_same_as_model(text, 100 + width % 64, WRITE_BLOCK_SIZE - RECORD_SIZE * records);
            }
        }
    }
}

TEST_P(TranslatorModel, LongUtf8LinesAcrossTheReadAndWriteBlocks) {
    // Lines up to several blocks long, most of them UTF-8, with the output
    // block's end anywhere: under -8 they go through in pieces.
    std::mt19937 random(88);
    for (std::size_t i = 0; i < 8 && !HasFailure(); ++i) {
        const std::string text = ordinary_lines(random, 3 * READ_BLOCK_SIZE, i % 2 == 0 ? 40000 : 400000, true, true);
        expect_same_as_model(text, i % 3 == 0 ? READ_BLOCK_SIZE : 4093 + i, i * 16 * RECORD_SIZE);
    }
}

// The model itself, on the cases whose answer is known by heart, so that a
// fault in it cannot hide one in the tool.
TEST(TranslationModel, KnowsTheRules) {
    for (const test_support::byte_rule_case& c : test_support::byte_rule_cases()) {
        const text_translation t = model_translation(c.input, test_support::options_of(c));
        EXPECT_TRUE(t == c.expected) << test_support::describe(c) << "\n  expected: " << describe(c.expected)
                                     << "\n  model:    " << describe(t);
    }
}

// The list CI gives so that a path its processor has fails rather than
// skips: read as it is written, and a name that is no path's said to be
// wrong rather than taken for none.
TEST(RequiredScanPaths, AreTheOnesTheEnvironmentLists) {
    struct listing {
        const char* value;  // nullptr: not set
        bool portable;
        bool sse2;
        bool avx2;
        bool wrong;
    };
    const listing cases[] = {
        {nullptr, false, false, false, false},
        {"", false, false, false, false},
        {"portable,sse2,avx2", true, true, true, false},
        {"avx2", false, false, true, false},
        {"sse2,,portable,", true, true, false, false},
        {"portable,avx", true, false, false, true},
        {"SSE2", false, false, false, true},
    };
    const char* const before = std::getenv(test_support::REQUIRED_SCAN_PATHS);
    const std::string saved = before != nullptr ? before : "";
    for (const listing& c : cases) {
        SCOPED_TRACE(c.value != nullptr ? c.value : "not set");
        if (c.value != nullptr) {
            ASSERT_EQ(setenv(test_support::REQUIRED_SCAN_PATHS, c.value, 1), 0);
        } else {
            ASSERT_EQ(unsetenv(test_support::REQUIRED_SCAN_PATHS), 0);
        }
        std::string error;
        EXPECT_EQ(test_support::scan_path_required(scan_path::portable, error), c.portable);
        EXPECT_EQ(test_support::scan_path_required(scan_path::sse2, error), c.sse2);
        EXPECT_EQ(test_support::scan_path_required(scan_path::avx2, error), c.avx2);
        EXPECT_EQ(!error.empty(), c.wrong) << error;
    }
    if (before != nullptr) {
        setenv(test_support::REQUIRED_SCAN_PATHS, saved.c_str(), 1);
    } else {
        unsetenv(test_support::REQUIRED_SCAN_PATHS);
    }
}

// --- against the plain loop, with sinks that fail -------------------------------

// Keeps what it is given, and fails (ENOSPC) from the take numbered
// failing_take on, counted from 1; 0 never fails.
class memory_sink final : public block_sink {
public:
    explicit memory_sink(int failing_take) : failing_take_(failing_take) {}
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        if (++takes_ == failing_take_) {
            return io_failure{io_failure::file::output, ENOSPC};
        }
        kept.append(reinterpret_cast<const char*>(bytes), count);
        return std::nullopt;
    }
    std::string kept;

private:
    int failing_take_;
    int takes_ = 0;
};

// Where a copy left the reader, the output and the sink.
struct copy_state {
    std::optional<chunk_end> end;  // none when a failure stopped the copy
    std::optional<io_failure> failure;
    std::int64_t line_number;
    unsigned refused_byte;
    std::size_t next;
    std::size_t reader_end;
    std::int64_t block_offset;
    std::int64_t written;
    std::size_t waiting;
    std::string kept;
    std::string waiting_bytes;
    bool operator==(const copy_state& o) const {
        const auto same_failure = [](const std::optional<io_failure>& a, const std::optional<io_failure>& b) {
            return a.has_value() == b.has_value() && (!a || (a->on == b->on && a->error == b->error));
        };
        return end == o.end && same_failure(failure, o.failure) && line_number == o.line_number &&
               refused_byte == o.refused_byte && next == o.next && reader_end == o.reader_end &&
               block_offset == o.block_offset && written == o.written && waiting == o.waiting && kept == o.kept &&
               waiting_bytes == o.waiting_bytes;
    }
};

std::string failure_text(const std::optional<io_failure>& failure) {
    if (!failure) {
        return "none";
    }
    return std::string(failure->on == io_failure::file::source ? "read" : "write") + " error " +
           std::to_string(failure->error);
}

std::ostream& operator<<(std::ostream& os, const copy_state& s) {
    return os << "end " << (s.end ? static_cast<int>(*s.end) : -1) << ", failure " << failure_text(s.failure)
              << ", line " << s.line_number << ", byte " << s.refused_byte << ", next " << s.next << " of "
              << s.reader_end << " at " << s.block_offset << ", written " << s.written << ", waiting " << s.waiting;
}

// The loop as it was before runs of lines: one chunk at a time.
or_failure<chunk_end> line_by_line(line_reader& reader, text_output& output, const run_options& options) {
    for (;;) {
        if (std::optional<io_failure> failure = make_room(output)) {
            return *failure;
        }
        if (std::optional<or_failure<chunk_end>> ended = translate_chunk(reader, output, options)) {
            return *ended;
        }
    }
}

template <class Copy>
copy_state copy_with(Copy copy, const std::string& text, const run_options& options, std::size_t read_size,
                     int failing_take) {
    FILE* const source = std::tmpfile();
    EXPECT_NE(source, nullptr);
    EXPECT_EQ(std::fwrite(text.data(), 1, text.size(), source), text.size());
    EXPECT_EQ(std::fflush(source), 0);
    std::rewind(source);
    auto reader = std::make_unique<line_reader>(fileno(source));
    reader->read_size = read_size;
    reader->scan = test_support::scan_path_in_use();
    memory_sink sink(failing_take);
    auto output = std::make_unique<text_output>(sink);
    const or_failure<chunk_end> ended = copy(*reader, *output, options);
    std::fclose(source);
    const std::optional<chunk_end> end = ended.failed() ? std::nullopt : std::optional<chunk_end>(ended.value());
    return {end,
            ended.failed() ? std::optional<io_failure>(ended.failure()) : std::nullopt,
            reader->line_number,
            end == chunk_end::binary_byte ? reader->refused_byte : 0U,
            reader->next,
            reader->end,
            reader->block_offset,
            output->written,
            output->length,
            sink.kept,
            std::string(reinterpret_cast<const char*>(output->block), output->length)};
}

TEST_P(TranslatorModel, LeavesReaderAndOutputAsTheLineByLineLoop) {
    std::mt19937 random(4711);
    for (int i = 0; i < 16 && !HasFailure(); ++i) {
        // Two to four output blocks; the sink fails at each of them in turn.
        // The last few texts are UTF-8 with long lines, for -8.
        const bool long_utf8 = i >= 12;
        const std::string text = ordinary_lines(random, WRITE_BLOCK_SIZE * static_cast<std::size_t>(2 + i % 3),
                                                long_utf8 ? 100000 : 120, false, long_utf8);
        const std::size_t read_size = i % 2 == 0 ? READ_BLOCK_SIZE : 1000 + static_cast<std::size_t>(i);
        for (const mode_case& mode : every_mode) {
            const run_options options = options_for_mode(mode.word, mode.option);
            // The old loop knows nothing of a text's beginning and end.
            if (options.end_last_line || options.ensure_bom) {
                continue;
            }
            for (int failing_take = 0; failing_take <= 3; ++failing_take) {
                const copy_state expected = copy_with(line_by_line, text, options, read_size, failing_take);
                const copy_state got = copy_with(translate_text, text, options, read_size, failing_take);
                ASSERT_EQ(got, expected) << mode << ", read " << read_size << " at a time, failing at take "
                                         << failing_take;
            }
        }
    }
}

}  // namespace
