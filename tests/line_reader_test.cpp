// The reader and the chunk loop, in process: the byte rules on every scan
// path, read in blocks of any size; a failing write; runs of whole lines on
// each path; record padding. Sources and outputs are real files.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <memory>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/byte_rules.h"
#include "support/checks.h"
#include "support/file_holding.h"
#include "support/scan_paths.h"
#include "support/translation_model.h"
#include "translate/chunk_loop.h"
#include "translate/line_end_counts.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/scan/scan_table.h"

namespace {

using test_support::file_holding;
using test_support::options_for_mode;

std::string operator*(const std::string& s, std::size_t n) { return test_support::repeat(s, n); }

const std::string x = "x";
const std::vector<const char*> all_modes{"nocrs", "addcr", "recpad", "fromcr", "crend"};

// --- the byte rules, on each scan path --------------------------------------------

class ByteRules : public test_support::scan_path_test {};

EOLFIX_ON_EVERY_SCAN_PATH(ByteRules);

TEST_P(ByteRules, HoldForTheReaderInBlocksOfAnySize) {
    // Block ends fall inside CR LF pairs, right before a SUB, a NUL or a
    // refused byte, in a run of NULs, and at the line limit.
    const std::size_t read_sizes[] = {1, 2, 3, 5, 7, 16, 17, LINE_LIMIT - 1, LINE_LIMIT, CHUNK_LIMIT, READ_BLOCK_SIZE};
    for (const test_support::byte_rule_case& c : test_support::byte_rule_cases()) {
        const run_options options = test_support::options_of(c);
        for (const std::size_t read_size : read_sizes) {
            const test_support::text_translation t = test_support::tool_translation(c.input, options, read_size);
            EXPECT_TRUE(t == c.expected) << test_support::describe(c) << ", read " << read_size << " at a time"
                                         << "\n  expected: " << test_support::describe(c.expected)
                                         << "\n  reader:   " << test_support::describe(t);
        }
    }
}

TEST(LineReader, AFailedWriteStopsTheCopyAndIsReported) {
    // Lines enough for several output blocks; /dev/full takes none of them.
    const file_holding in(std::string("a line of text\n") * (3 * WRITE_BLOCK_SIZE / 15));
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto reader = std::make_unique<line_reader>(in.fd());
    descriptor_sink output_sink(full, io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    const or_failure<chunk_end> ended = translate_text(*reader, *output, options_for_mode("addcr"));
    ASSERT_TRUE(ended.failed());
    EXPECT_EQ(ended.failure().on, io_failure::file::output);
    EXPECT_EQ(ended.failure().error, ENOSPC);
    // It stopped at the first full block, not at the end of the source.
    EXPECT_LT(reader->line_number, static_cast<std::int64_t>(WRITE_BLOCK_SIZE / 15) + 2);
    const std::optional<io_failure> flushed = flush_output(*output);
    ASSERT_TRUE(flushed.has_value());
    EXPECT_EQ(flushed->on, io_failure::file::output);
    EXPECT_EQ(flushed->error, ENOSPC);
    close(full);
}

TEST(LineReader, AFailedReadStopsTheCopyAndIsReported) {
    // A directory opens for reading, and every read of it fails.
    const int directory = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(directory, 0);
    auto reader = std::make_unique<line_reader>(directory);
    const file_holding out;
    descriptor_sink output_sink(out.fd(), io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    const or_failure<chunk_end> ended = translate_text(*reader, *output, options_for_mode("addcr"));
    ASSERT_TRUE(ended.failed());
    EXPECT_EQ(ended.failure().on, io_failure::file::source);
    EXPECT_EQ(ended.failure().error, EISDIR);
    close(directory);
}

// --- runs of whole lines, on each scan path ------------------------------------

class LineRun : public test_support::scan_path_test {};

EOLFIX_ON_EVERY_SCAN_PATH(LineRun);

// A run reads and writes only the blocks: it has nothing to hand on.
class no_sink final : public block_sink {
public:
    std::optional<io_failure> take(const unsigned char* /*bytes*/, std::size_t /*count*/) override {
        ADD_FAILURE() << "a run handed a block on";
        return io_failure{io_failure::file::output, EIO};
    }
};

struct run_result {
    std::size_t next;
    std::int64_t lines;
    std::string given;  // what the run added to the output block
    std::size_t waiting;
};

// One run over text, all of it in the reader's block, from start on, with
// waiting bytes already in the output block. Checks on the way that what the
// run gave is, by the rules, the translation of what it read, and that it
// left the reader's own fields as they were.
run_result run_over(const std::string& text, const run_options& options, std::size_t start, std::size_t waiting) {
    auto reader = std::make_unique<line_reader>(-1);
    reader->scan = test_support::scan_path_in_use();
    std::memcpy(reader->block, text.data(), text.size());
    reader->next = start;
    reader->end = text.size();
    reader->block_offset = 4096;
    no_sink sink;
    auto output = std::make_unique<text_output>(sink);
    std::memset(output->block, 'w', waiting);
    output->length = waiting;
    translate_run_of_lines(*reader, *output, options);
    EXPECT_EQ(reader->end, text.size());
    EXPECT_EQ(reader->block_offset, 4096);
    EXPECT_EQ(output->written, 0);
    EXPECT_GE(reader->next, start);
    EXPECT_GE(output->length, waiting);
    run_result r{reader->next, reader->line_number,
                 std::string(reinterpret_cast<const char*>(output->block) + waiting, output->length - waiting),
                 output->length};
    run_options unpadded = options;
    unpadded.pad_records = false;
    const test_support::text_translation read =
        test_support::model_translation(text.substr(start, r.next - start), unpadded);
    EXPECT_EQ(r.given, read.output);
    EXPECT_EQ(r.lines, read.line_number - 1) << "lines given, against lines read";
    return r;
}

TEST_P(LineRun, StopsAtTheFirstLineThatIsNotOrdinaryOrNotWholeInTheBlock) {
    struct run_case {
        const char* what;
        const char* mode;
        const char* option;
        std::string text;
        std::size_t start;
        // The windows that fit before the text's end (a copy may read a
        // window beyond its own) hold every line end before next.
        std::size_t next;
        std::int64_t lines;
    };
    const std::string ten = "abcdefgh\r\n";
    const std::vector<run_case> cases{
        {"lines of ten, windows up to 192", "nocrs", "", ten * 20, 0, 190, 19},
        {"text ends at 100: one window", "nocrs", "", ten * 10, 0, 60, 6},
        {"less than a window", "nocrs", "", "ab\r\n", 0, 0, 0},
        {"from the middle of the block", "addcr", "", "abcdef\n" + std::string("0123456\n") * 30, 7, 199, 24},
        {"a CR LF pair across two windows", "nocrs", "", x * 63 + "\r\n" + ten * 20, 0, 255, 20},
        {"CR ends the lines", "fromcr", "", std::string("abc\r") * 50, 0, 192, 48},
        {"a NUL: its line is read_chunk's", "addcr", "",
         std::string("aaaa\n") * 10 + std::string("bb\0b\n", 5) + std::string("cccc\n") * 30, 0, 50, 10},
        {"SUB", "crend", "", std::string("line\n") * 5 + "end\x1A" + std::string("more\n") * 30, 0, 25, 5},
        {"-s: a byte with bit 7 set", "nocrs", "-s",
         std::string("abcd\n") * 3 +
             "\xC1"
             "bc\n" +
             std::string("efgh\n") * 30,
         0, 15, 3},
        {"a line at the limit, then one beyond it", "nocrs", "",
         x * (LINE_LIMIT - 1) + "\n" + x * LINE_LIMIT + "\n" + std::string("c\n") * 100, 0, LINE_LIMIT, 1},
        {"a line at the limit after a CR", "addcr", "", x * (LINE_LIMIT - 2) + "\r\n" + std::string("c\n") * 100, 0,
         703, 97},
        {"-8: UTF-8 is ordinary text", "nocrs", "-8", std::string("caf\xc3\xa9\n") * 40, 0, 192, 32},
        {"-8: bytes from 0x80 up are ordinary text", "crend", "-8", std::string("\x80\xbf\xff\r\n") * 40, 0, 190, 38},
        {"-8: a NUL: its line is read_chunk's", "addcr", "-8",
         std::string("aa\xc3\xa9\n") * 10 + std::string("bb\0b\n", 5) + std::string("cccc\n") * 30, 0, 50, 10},
        {"-8: SUB: its line is read_chunk's", "fromcr", "-8",
         std::string("line\r") * 5 + "end\x1A" + std::string("more\r") * 30, 0, 25, 5},
        {"-8: 0x01: its line is read_chunk's", "nocrs", "-8",
         std::string("line\n") * 5 + "a\x01\n" + std::string("more\n") * 30, 0, 25, 5},
        {"-8: a line beyond the limit is ordinary", "nocrs", "-8",
         x * (LINE_LIMIT - 1) + "\n" + x * LINE_LIMIT + "\n" + std::string("c\n") * 100, 0, 1215, 98},
        // Under -a the byte after a window must be read: it tells whether a
        // CR last in the window is a pair's.
        {"-a: lone CRs end the lines", "nocrs", "-a", std::string("abc\r") * 50, 0, 192, 48},
        {"-a: lone CRs become CR LF", "addcr", "-a", std::string("abc\r") * 50, 0, 192, 48},
        {"-a: lone CRs stay", "crend", "-a", std::string("abc\r") * 50, 0, 192, 48},
        {"-a: a lone CR last: the byte after it is not read", "fromcr", "-a", std::string("abc\r") * 32, 0, 64, 16},
        {"-a: CR CR LF and lone CRs, a pair across two windows", "addcr", "-a",
         x * 62 + "\r\r\n" + std::string("ab\r\r\ncd\n") * 20, 0, 190, 49},
        {"-a: a lone CR last in a window", "nocrs", "-a", x * 63 + "\r" + std::string("abcdefgh\r\n") * 20, 0, 254, 20},
        {"-a: CR NUL LF: its line is read_chunk's", "nocrs", "-a",
         std::string("aaaa\r") * 10 + std::string("bb\r\0\n", 5) + std::string("cccc\r") * 30, 0, 50, 10},
        {"-a: a CR last in a window, then a NUL", "crend", "-a",
         "ab\r\n" + x * 59 + std::string("\r\0\n", 3) + std::string("cccc\r") * 30, 0, 4, 1},
        {"-a -s: a CR before a pair's LF with parity", "addcr", "-a -s",
         std::string("abcd\r") * 4 + "\r\x8A" + std::string("efgh\n") * 30, 0, 20, 4},
        {"-a -8: a CR before a byte from 0x80 up is lone", "nocrs", "-a -8", std::string("abc\r\xc3\xa9\r\n") * 30, 0,
         192, 48},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.mode + " " + c.option);
        const run_result r = run_over(c.text, options_for_mode(c.mode, c.option), c.start, 0);
        EXPECT_EQ(r.next, c.next);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST_P(LineRun, StartsAgainAfterALineThatReadChunkEndedAtACr) {
    // Under -a read_chunk ends a CR LF line at its CR. The LF is taken with
    // it when it is in the block, and a lone CR is known for one when the
    // byte after it is one that no rule drops, so that the lines after it
    // are a run's again; when that byte is not read yet, or may be dropped,
    // the CR waits for the next chunk, which takes what follows it. Either
    // way, a run then goes on.
    struct cr_case {
        const char* what;
        std::string text;        // the NUL makes the first line read_chunk's
        std::size_t first_read;  // the first block: the first line, or up to its CR
        bool cr_waits;
    };
    const std::string pairs = std::string("abcdefgh\r\n") * 40;
    const std::string lone = std::string("abcdefgh\r") * 40;
    const cr_case cases[] = {
        {"the LF in the block", std::string("a\0b\r\n", 5) + pairs, READ_BLOCK_SIZE, false},
        {"the LF not read yet", std::string("a\0b\r\n", 5) + pairs, 4, true},
        {"a lone CR, text after it", std::string("a\0b\r", 4) + lone, READ_BLOCK_SIZE, false},
        {"a lone CR, nothing read after it", std::string("a\0b\r", 4) + lone, 4, true},
        {"a lone CR, a NUL after it", std::string("a\0b\r\0", 5) + lone, READ_BLOCK_SIZE, true},
    };
    for (const cr_case& c : cases) {
        for (const char* mode : all_modes) {
            SCOPED_TRACE(std::string(c.what) + ", " + mode + " -a");
            const run_options options = options_for_mode(mode, "-a");
            const file_holding in(c.text);
            auto reader = std::make_unique<line_reader>(in.fd());
            reader->scan = test_support::scan_path_in_use();
            reader->read_size = c.first_read;
            no_sink sink;
            auto output = std::make_unique<text_output>(sink);
            ASSERT_FALSE(translate_chunk(*reader, *output, options).has_value());
            EXPECT_EQ(reader->line_ended_at_cr, c.cr_waits);
            reader->read_size = READ_BLOCK_SIZE;
            if (c.cr_waits) {
                ASSERT_FALSE(translate_chunk(*reader, *output, options).has_value());
                EXPECT_FALSE(reader->line_ended_at_cr);
            }
            const std::int64_t lines_before = reader->line_number;
            translate_run_of_lines(*reader, *output, options);
            EXPECT_GT(reader->line_number - lines_before, 30);
        }
    }
}

TEST_P(LineRun, LeavesTheOutputBlockLessThanFull) {
    // The line after a run is read with no hand-on before it, as make_room
    // would do for a block that is not full. Under -8, a line longer than
    // the room left is read_chunk's, to go out in pieces.
    const std::string text = std::string("abcdefgh\n") * 120;
    const std::string long_line = std::string("abcdefgh\n") * 30 + x * 3000 + "\r\n" + std::string("abcdefgh\n") * 30;
    for (const char* mode : all_modes) {
        for (std::size_t left = 1; left <= 400; left += 3) {
            SCOPED_TRACE(std::string(mode) + ", " + std::to_string(left) + " bytes left in the block");
            const run_result r = run_over(text, options_for_mode(mode), 0, WRITE_BLOCK_SIZE - left);
            EXPECT_LT(r.waiting, WRITE_BLOCK_SIZE);
            if (left == 400) {
                EXPECT_GT(r.lines, 0) << "a run that fits in the block took no line";
            }
            const run_result eight_bit = run_over(long_line, options_for_mode(mode, "-8"), 0, WRITE_BLOCK_SIZE - left);
            EXPECT_LT(eight_bit.waiting, WRITE_BLOCK_SIZE);
            EXPECT_LE(eight_bit.next, 270U) << "a run took a line that does not fit in the block";
        }
    }
}

TEST(RecordPadding, FillsToTheNextWholeRecord) {
    struct padding_case {
        std::size_t written;
        std::size_t padded;
    };
    const padding_case cases[] = {{0, 128},
                                  {1, 128},
                                  {127, 128},
                                  {128, 256},
                                  {129, 256},
                                  {300, 384},
                                  // a full block waits: it goes out first
                                  {WRITE_BLOCK_SIZE, WRITE_BLOCK_SIZE + 128},
                                  {WRITE_BLOCK_SIZE + 5, WRITE_BLOCK_SIZE + 128}};
    for (const padding_case c : cases) {
        SCOPED_TRACE(c.written);
        const file_holding out;
        descriptor_sink output_sink(out.fd(), io_failure::file::output);
        auto output = std::make_unique<text_output>(output_sink);
        const std::string text(c.written, 't');
        std::memcpy(output->block, text.data(), text.size());
        output->length = text.size();
        ASSERT_FALSE(pad_to_record(*output).has_value());
        ASSERT_FALSE(flush_output(*output).has_value());
        EXPECT_EQ(out.contents(), text + std::string(c.padded - c.written, '\x1A'));
    }
}

TEST(RecordPadding, CountsFromWhatWasWrittenBefore) {
    const file_holding out;
    descriptor_sink output_sink(out.fd(), io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    for (std::size_t i = 0; i < WRITE_BLOCK_SIZE + 100; ++i) {
        ASSERT_FALSE(make_room(*output).has_value());
        output->block[output->length++] = 't';
    }
    ASSERT_FALSE(pad_to_record(*output).has_value());
    ASSERT_FALSE(flush_output(*output).has_value());
    EXPECT_EQ(out.contents(), std::string(WRITE_BLOCK_SIZE + 100, 't') + std::string(28, '\x1A'));
}

TEST(RecordPadding, SaysWhenTheBlockBeforeItCannotBeWritten) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    descriptor_sink output_sink(full, io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    output->length = WRITE_BLOCK_SIZE;
    std::memset(output->block, 't', WRITE_BLOCK_SIZE);
    const std::optional<io_failure> failure = pad_to_record(*output);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->on, io_failure::file::output);
    EXPECT_EQ(failure->error, ENOSPC);
    close(full);
}

}  // namespace

// --- what --info counts, fed in blocks of any size --------------------------------

namespace info_counts {

struct summary {
    line_end_counts counts;
    bool operator==(const summary& o) const {
        const line_end_counts& a = counts;
        const line_end_counts& b = o.counts;
        return a.crlf == b.crlf && a.lf == b.lf && a.cr == b.cr && a.begins_with == b.begins_with &&
               a.utf16_text == b.utf16_text && a.seven_bit_text == b.seven_bit_text &&
               a.eight_bit_text == b.eight_bit_text && a.holds_eight_bit == b.holds_eight_bit &&
               a.line_too_long == b.line_too_long && a.has_text == b.has_text &&
               a.ends_with_line_end == b.ends_with_line_end;
    }
};

std::ostream& operator<<(std::ostream& os, const summary& s) {
    const line_end_counts& c = s.counts;
    return os << c.crlf << " " << c.lf << " " << c.cr << " mark " << static_cast<int>(c.begins_with) << " utf16 "
              << c.utf16_text << " 7-bit " << c.seven_bit_text << " 8-bit " << c.eight_bit_text << " high "
              << c.holds_eight_bit << " long " << c.line_too_long << " text " << c.has_text << " eol "
              << c.ends_with_line_end;
}

// The first block holds the first three bytes, as --info reads it; the rest
// goes in pieces of piece bytes (0: all at once), counted on path. In
// pieces of one byte no vector loop runs: the reference.
summary counted(const std::string& text, std::size_t piece, scan_path path = scan_path::portable) {
    summary s;
    s.counts.path = path;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = std::min<std::size_t>(text.size(), piece == 0 ? text.size() : 3);
    if (at > 0) {
        count_line_ends(s.counts, bytes, at);
    }
    while (at < text.size()) {
        const std::size_t n = std::min(text.size() - at, piece);
        count_line_ends(s.counts, bytes + at, n);
        at += n;
    }
    finish_counting(s.counts);
    return s;
}

}  // namespace info_counts

class LineEndCounts : public test_support::scan_path_test {};

TEST_P(LineEndCounts, EverySplitOfTheBlocksCountsAlike) {
    // Pairs, SUB, NUL, high bytes and line ends in every place of the
    // sixteen bytes counted at a time; UTF-16 units and surrogate pairs
    // split between blocks; lines at the limit.
    std::mt19937 random(1234);
    const std::string pieces[] = {"\r\n", "\r", "\n", std::string(1, '\0'), "\x1A", "\xC3\xA9", "\x01", "abcdefg"};
    std::vector<std::string> texts = {x * (LINE_LIMIT - 1) + "\r" + x * (LINE_LIMIT - 1),
                                      x * LINE_LIMIT,
                                      "ab\n" + x * LINE_LIMIT,
                                      "ab\r\n" + x * (LINE_LIMIT - 1) + "\n",
                                      x * 300 + std::string(30, '\0') + x * 300,
                                      "\xEF\xBB\xBF" + x * 40 + "\r\n",
                                      std::string("\xFF\xFE"
                                                  "a\0\r\0\n\0\x3D\xD8\x00\xDE\r\0",
                                                  14),
                                      std::string("\xFE\xFF\0a\xD8\x3D\xDE\x00\0\r\0\n\0b", 14),
                                      std::string("\xFF\xFE"
                                                  "a\0\x00\xD8z",
                                                  7)};
    for (int i = 0; i < 60; ++i) {
        std::string text = i % 5 == 0 ? std::string("\xFF\xFE") : std::string();
        for (int n = 0; n < 60; ++n) {
            text += pieces[random() % std::size(pieces)];
        }
        texts.push_back(text);
    }
    for (const std::string& text : texts) {
        const info_counts::summary reference = info_counts::counted(text, 1);
        EXPECT_EQ(info_counts::counted(text, 0, GetParam()), reference) << testing::PrintToString(text.substr(0, 60));
        for (std::size_t piece = 2; piece <= 70; ++piece) {
            EXPECT_EQ(info_counts::counted(text, piece, GetParam()), reference)
                << testing::PrintToString(text.substr(0, 60)) << " in pieces of " << piece;
        }
    }
}

// Each kind of byte in every place of the first steps of the widest loop (32
// bytes) and across their edges, and lines that reach the limit there: each
// path counts them as byte by byte, whole or in blocks that end at a step's
// edge or beside it.
TEST_P(LineEndCounts, EveryKindOfByteAtTheEdgesOfTheSteps) {
    const std::string kinds[] = {"\r\n", "\r",   "\n",    std::string(1, '\0'), "\x1A", "\x80", "\xFF",
                                 "\x01", "\x06", "\r\r\n"};
    std::vector<std::string> texts;
    for (const std::string& kind : kinds) {
        for (std::size_t at = 0; at < 100; ++at) {
            texts.push_back(x * at + kind + x * (100 - at));
            texts.push_back("\n" + x * at + kind + "\n" + x * (LINE_LIMIT - 1));
        }
    }
    for (std::size_t before = 0; before < 70; ++before) {
        texts.push_back(x * before + "\n" + x * (LINE_LIMIT - 1) + "\n" + x * 40);
        texts.push_back(x * before + "\n" + x * LINE_LIMIT + "\n" + x * 40);
        texts.push_back(x * before + "\n" + x * (LINE_LIMIT - 1));
        texts.push_back(x * before + "\r" + x * (LINE_LIMIT - 1) + "\r\n");
        texts.push_back(x * before + "\x1A" + x * 600 + "\xC3" + x * 40);
        texts.push_back(x * before + std::string(1, '\0') + x * (LINE_LIMIT - 1) + "\n");
    }
    for (const std::string& text : texts) {
        const info_counts::summary reference = info_counts::counted(text, 1);
        for (const std::size_t piece : {0, 31, 32, 33, 63, 64, 65, 100}) {
            EXPECT_EQ(info_counts::counted(text, piece, GetParam()), reference)
                << testing::PrintToString(text.substr(0, 80)) << " in pieces of " << piece;
        }
    }
}

// What the counts are, not only that the paths agree: pairs across a step's
// edge and a block's, and lines just at the limit.
TEST_P(LineEndCounts, CountsOfKnownTexts) {
    struct row {
        std::string text;
        std::uint64_t crlf, lf, cr;
        bool seven_bit, too_long, ends_with_line_end;
    };
    const row rows[] = {
        {"a\r\nb\r", 1, 0, 1, true, false, true},
        {x * 31 + "\r\n" + x * 40, 1, 0, 0, true, false, false},
        {x * 63 + "\r\n" + x * 40 + "\n", 1, 1, 0, true, false, true},
        {x * 31 + "\r\r\n" + x * 40 + "\r", 1, 0, 2, true, false, true},
        {x * (LINE_LIMIT - 1) + "\n" + x * 64, 0, 1, 0, true, false, false},
        {x * 64 + "\n" + x * LINE_LIMIT, 0, 1, 0, true, true, false},
        {x * 40 + "\x80" + x * 40 + "\n", 0, 1, 0, false, false, true},
        {x * 40 + "\x1A\x80" + x * 40 + "\r", 0, 0, 1, true, false, false},
    };
    for (const row& r : rows) {
        for (const std::size_t piece : {0, 32, 33}) {
            const line_end_counts c = info_counts::counted(r.text, piece, GetParam()).counts;
            EXPECT_EQ(c.crlf, r.crlf) << testing::PrintToString(r.text) << " in pieces of " << piece;
            EXPECT_EQ(c.lf, r.lf) << testing::PrintToString(r.text) << " in pieces of " << piece;
            EXPECT_EQ(c.cr, r.cr) << testing::PrintToString(r.text) << " in pieces of " << piece;
            EXPECT_EQ(c.seven_bit_text, r.seven_bit) << testing::PrintToString(r.text) << " in pieces of " << piece;
            EXPECT_EQ(c.line_too_long, r.too_long) << testing::PrintToString(r.text) << " in pieces of " << piece;
            EXPECT_EQ(c.ends_with_line_end, r.ends_with_line_end)
                << testing::PrintToString(r.text) << " in pieces of " << piece;
        }
    }
}

EOLFIX_ON_EVERY_SCAN_PATH(LineEndCounts);
