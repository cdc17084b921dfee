// The line translator and the chunk loop, in process: every mode on small
// byte strings, the line limit, parity stripping, and the outcome that
// refuses a file. Sources and outputs are real temporary files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "support/scan_paths.h"
#include "support/translation_model.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/scan/scan_table.h"

namespace {

using test_support::options_for_mode;

// A real file holding bytes, read from its start; closed with the object.
class file_holding {
public:
    explicit file_holding(const std::string& bytes = "") : stream_(std::tmpfile()) {
        EXPECT_NE(stream_, nullptr);
        EXPECT_EQ(write(fd(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        EXPECT_EQ(lseek(fd(), 0, SEEK_SET), 0);
    }
    ~file_holding() { std::fclose(stream_); }
    file_holding(const file_holding&) = delete;
    file_holding& operator=(const file_holding&) = delete;

    int fd() const { return fileno(stream_); }
    std::string contents() const {
        std::string data;
        char block[4096];
        ssize_t got = 0;
        for (off_t at = 0; (got = pread(fd(), block, sizeof block, at)) > 0; at += got) {
            data.append(block, static_cast<std::size_t>(got));
        }
        return data;
    }

private:
    std::FILE* stream_;
};

using translation = test_support::text_translation;

// The chunk loop alone, as translate_file runs it, read read_size bytes at a
// time; the padding that translate_file adds after it is left out here.
translation translate(const char* mode, bool strip, const std::string& input, std::size_t read_size = READ_BLOCK_SIZE) {
    run_options options = options_for_mode(mode, strip);
    options.pad_records = false;
    return test_support::tool_translation(input, options, read_size);
}

std::string operator*(const std::string& s, std::size_t n) {
    std::string r;
    for (std::size_t i = 0; i < n; ++i) {
        r += s;
    }
    return r;
}

const std::string x = "x";
const std::vector<const char*> all_modes{"nocrs", "addcr", "recpad", "fromcr", "crend"};

struct text_case {
    const char* mode;
    bool strip;
    std::string input;
    std::string output;
};

TEST(LineTranslator, RewritesLineEndsForEachMode) {
    const std::vector<text_case> cases{
        // Unix: only a CR right before the final LF goes.
        {"nocrs", false, "p\r\nq\r\n", "p\nq\n"},
        {"lfonly", false, "p\nq", "p\nq"},
        {"nocrs", false, "\n", "\n"},
        {"nocrs", false, "", ""},
        {"nocrs", false, "p\r\r\n", "p\r\n"},
        {"nocrs", false, "p\rq\r\n", "p\rq\n"},
        {"ADDCR", false, "p\r\n", "p\n"},
        // MS-DOS
        {"addcr", false, "p\nq\n", "p\r\nq\r\n"},
        {"addcr", false, "\n", "\r\n"},
        {"addcr", false, "p\r\n", "p\r\n"},
        {"addcr", false, "p\nq", "p\r\nq"},
        {"recpad", false, "p\nq\n", "p\r\nq\r\n"},
        // Macintosh out
        {"crend", false, "p\r\nq\n", "p\rq\r"},
        {"crend", false, "\n", "\r"},
        {"crend", false, "\r\n\r\n", "\r\r"},
        // Macintosh in
        {"fromcr", false, "p\rq\r", "p\nq\n"},
        {"fromcr", false, "p\r\nq", "p\n\nq"},
        // Text controls are text.
        {"nocrs", false, "a\tb\f\x1b[0m\x7f\n", "a\tb\f\x1b[0m\x7f\n"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " on " + testing::PrintToString(c.input));
        const translation t = translate(c.mode, c.strip, c.input);
        EXPECT_NE(t.end, chunk_end::binary_byte);
        EXPECT_NE(t.end, chunk_end::too_long);
        EXPECT_EQ(t.output, c.output);
    }
}

TEST(LineTranslator, DropsNulAndStopsAtSubInEveryMode) {
    for (const char* mode : all_modes) {
        SCOPED_TRACE(mode);
        const translation nul = translate(mode, false, std::string("pq\0r\n", 5));
        const std::string word = mode;
        const std::string end = word == "crend" ? "\r" : (word == "addcr" || word == "recpad") ? "\r\n" : "\n";
        EXPECT_EQ(nul.output, "pqr" + end);

        // Nothing after SUB is read: a binary byte behind it refuses nothing.
        const translation sub = translate(mode, false, "p\nq\x1Ar\n\xFF");
        EXPECT_EQ(sub.end, chunk_end::end_marker);
        EXPECT_EQ(sub.output, "p" + end + "q");
    }
}

struct refusal_case {
    const char* mode;
    std::string input;
    chunk_end end;
    std::int64_t line;
    unsigned byte;
};

TEST(LineTranslator, RefusesBinaryBytesAndOverlongLines) {
    const std::vector<refusal_case> cases{
        {"nocrs", "p\x05q\n", chunk_end::binary_byte, 1, 0x05},
        {"addcr", "p\x85q\n", chunk_end::binary_byte, 1, 0x85},
        {"addcr", "p\nq\nr\x01\n", chunk_end::binary_byte, 3, 0x01},
        {"crend", "p\n\xFF", chunk_end::binary_byte, 2, 0xFF},
        {"fromcr", "\x80", chunk_end::binary_byte, 1, 0x80},
        {"nocrs", x * 511 + "\n", chunk_end::too_long, 1, 0},
        {"nocrs", x * 511, chunk_end::too_long, 1, 0},
        {"addcr", "a\n" + x * 600, chunk_end::too_long, 2, 0},
        // The CR takes the last place of the line.
        {"nocrs", x * 510 + "\r\n", chunk_end::too_long, 1, 0},
        // A Macintosh text read as if it had LF ends.
        {"nocrs", (x * 40 + "\r") * 15, chunk_end::too_long, 1, 0},
        {"addcr", (x * 40 + "\r") * 15, chunk_end::too_long, 1, 0},
    };
    for (const refusal_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " on " + testing::PrintToString(c.input.substr(0, 40)));
        const translation t = translate(c.mode, false, c.input);
        EXPECT_EQ(t.end, c.end);
        EXPECT_EQ(t.line_number, c.line);
        if (c.end == chunk_end::binary_byte) {
            EXPECT_EQ(t.refused_byte, c.byte);
        }
    }
}

TEST(LineTranslator, LongestLinesThatFit) {
    const std::vector<text_case> cases{
        {"nocrs", false, x * 510 + "\n", x * 510 + "\n"},
        {"nocrs", false, x * 510, x * 510},
        {"nocrs", false, x * 509 + "\r\n", x * 509 + "\n"},
        // The added CR fills the buffer to its last byte.
        {"addcr", false, x * 510 + "\n", x * 510 + "\r\n"},
        {"fromcr", false, x * 510 + "\r\n", x * 510 + "\n\n"},
        {"fromcr", false, (x * 40 + "\r") * 15, (x * 40 + "\n") * 15},
        // Dropped bytes take no room.
        {"nocrs", false, std::string(300, '\0') + x * 510 + "\n", x * 510 + "\n"},
        {"nocrs", true, std::string(300, '\x81') + x * 510 + "\n", x * 510 + "\n"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " with " + std::to_string(c.input.size()) + " bytes");
        const translation t = translate(c.mode, c.strip, c.input);
        EXPECT_TRUE(t.end == chunk_end::newline || t.end == chunk_end::end_of_input);
        EXPECT_EQ(t.output, c.output);
    }
}

TEST(LineTranslator, StripParityKeepsTextThatCameWithTheHighBitSet) {
    const std::vector<text_case> cases{
        {"nocrs", true, "p\x05q\n", "pq\n"},
        {"nocrs", true, "p\x85q\n", "pq\n"},
        {"nocrs", true, "p\x80q\n", "pq\n"},
        {"nocrs", true, "p\xC1q\n", "pAq\n"},
        {"nocrs", true, "p\xB7q\n", "p7q\n"},
        {"nocrs", true, "p\xA0q\xB0\xA9\n", "p q0)\n"},
        {"nocrs", true, "a\x89\x62\n", "a\tb\n"},
        // Parity-marked line ends and end of text work as line ends.
        {"nocrs", true, "p\x8D\x8A", "p\n"},
        {"addcr", true, "p\x8Aq\x8A", "p\r\nq\r\n"},
        {"fromcr", true, "p\x8Dq", "p\nq"},
        {"nocrs", true, "p\x9Aq\n", "p"},
        {"addcr", true, "\xF0\xE9\xEE\xE7\x8A", "ping\r\n"},
    };
    for (const text_case& c : cases) {
        SCOPED_TRACE(std::string(c.mode) + " -s on " + testing::PrintToString(c.input));
        const translation t = translate(c.mode, c.strip, c.input);
        EXPECT_NE(t.end, chunk_end::binary_byte);
        EXPECT_EQ(t.output, c.output);
    }
}

TEST(LineTranslator, LineNumbersDoNotWrapAtSixteenBits) {
    const translation t = translate("addcr", false, std::string("l\n") * 40000 + "bad\x02\n");
    EXPECT_EQ(t.end, chunk_end::binary_byte);
    EXPECT_EQ(t.line_number, 40001);
}

TEST(LineTranslator, ReadsInBlocksOfAnySizeWithTheSameOutcome) {
    // Block ends fall inside CR LF pairs, right before a SUB, a NUL or a
    // refused byte, and at the line limit.
    const std::vector<text_case> cases{
        {"nocrs", false, "p\r\nq\r\nr\r\n", "p\nq\nr\n"},
        {"addcr", false, "p\nq\r\nr\n", "p\r\nq\r\nr\r\n"},
        {"crend", false, "p\r\nq\nr\r\n", "p\rq\rr\r"},
        {"fromcr", false, "p\r\nq\rr", "p\n\nq\nr"},
        {"nocrs", false, std::string("a\0b\0\0c\r\n", 9), "abc\n"},
        {"nocrs", true,
         "a\x8D\x8A"
         "b\xC1\r\n",
         "a\nbA\n"},
        {"nocrs", false, x * 509 + "\r\n" + x * 510 + "\n", x * 509 + "\n" + x * 510 + "\n"},
        {"addcr", false, "line one\nline two\x1A\xFF", "line one\r\nline two"},
    };
    for (const text_case& c : cases) {
        for (std::size_t read_size : {1, 2, 3, 5, 16, 17, 511, 512}) {
            SCOPED_TRACE(std::string(c.mode) + " on " + testing::PrintToString(c.input.substr(0, 20)) + ", read " +
                         std::to_string(read_size) + " at a time");
            const translation t = translate(c.mode, c.strip, c.input, read_size);
            EXPECT_NE(t.end, chunk_end::binary_byte);
            EXPECT_NE(t.end, chunk_end::too_long);
            EXPECT_EQ(t.output, c.output);
        }
    }
    for (std::size_t read_size : {1, 7, 510, 511}) {
        SCOPED_TRACE(read_size);
        EXPECT_EQ(translate("nocrs", false, x * 510 + "\r\n", read_size).end, chunk_end::too_long);
        const translation refused = translate("addcr", false, "p\r\nq\r\n\x81", read_size);
        EXPECT_EQ(refused.end, chunk_end::binary_byte);
        EXPECT_EQ(refused.line_number, 3);
        EXPECT_EQ(refused.refused_byte, 0x81U);
    }
}

TEST(LineTranslator, AFailedWriteStopsTheCopyAndIsReported) {
    // Lines enough for several output blocks; /dev/full takes none of them.
    const file_holding in(std::string("a line of text\n") * (3 * WRITE_BLOCK_SIZE / 15));
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    auto reader = std::make_unique<line_reader>(in.fd());
    descriptor_sink output_sink(full);
    auto output = std::make_unique<text_output>(output_sink);
    const text_outcome outcome = translate_text(*reader, *output, options_for_mode("addcr", false));
    EXPECT_EQ(outcome.write_error, ENOSPC);
    // It stopped at the first full block, not at the end of the source.
    EXPECT_LT(reader->line_number, static_cast<std::int64_t>(WRITE_BLOCK_SIZE / 15) + 2);
    EXPECT_FALSE(flush_output(*output));
    EXPECT_EQ(errno, ENOSPC);
    close(full);
}

// --- runs of whole lines, on each scan path ------------------------------------

class LineRun : public test_support::scan_path_test {};

EOLFIX_ON_EVERY_SCAN_PATH(LineRun);

// A run reads and writes only the blocks: it has nothing to hand on.
class no_sink final : public block_sink {
public:
    bool take(const unsigned char* /*bytes*/, std::size_t /*count*/) override {
        ADD_FAILURE() << "a run handed a block on";
        errno = EIO;
        return false;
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
    translate_line_run(*reader, *output, options);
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
        bool strip;
        std::string text;
        std::size_t start;
        // The windows that fit before the text's end (a copy may read a
        // window beyond its own) hold every line end before next.
        std::size_t next;
        std::int64_t lines;
    };
    const std::string ten = "abcdefgh\r\n";
    const std::vector<run_case> cases{
        {"lines of ten, windows up to 192", "nocrs", false, ten * 20, 0, 190, 19},
        {"text ends at 100: one window", "nocrs", false, ten * 10, 0, 60, 6},
        {"less than a window", "nocrs", false, "ab\r\n", 0, 0, 0},
        {"from the middle of the block", "addcr", false, "abcdef\n" + std::string("0123456\n") * 30, 7, 199, 24},
        {"a CR LF pair across two windows", "nocrs", false, x * 63 + "\r\n" + ten * 20, 0, 255, 20},
        {"CR ends the lines", "fromcr", false, std::string("abc\r") * 50, 0, 192, 48},
        {"a NUL: its line is read_chunk's", "addcr", false,
         std::string("aaaa\n") * 10 + std::string("bb\0b\n", 5) + std::string("cccc\n") * 30, 0, 50, 10},
        {"SUB", "crend", false, std::string("line\n") * 5 + "end\x1A" + std::string("more\n") * 30, 0, 25, 5},
        {"-s: a byte with bit 7 set", "nocrs", true,
         std::string("abcd\n") * 3 +
             "\xC1"
             "bc\n" +
             std::string("efgh\n") * 30,
         0, 15, 3},
        {"a line at the limit, then one beyond it", "nocrs", false,
         x * 510 + "\n" + x * 511 + "\n" + std::string("c\n") * 100, 0, 511, 1},
        {"a line at the limit after a CR", "addcr", false, x * 509 + "\r\n" + std::string("c\n") * 100, 0, 703, 97},
    };
    for (const run_case& c : cases) {
        SCOPED_TRACE(std::string(c.what) + ", " + c.mode + (c.strip ? " -s" : ""));
        const run_result r = run_over(c.text, options_for_mode(c.mode, c.strip), c.start, 0);
        EXPECT_EQ(r.next, c.next);
        EXPECT_EQ(r.lines, c.lines);
    }
}

TEST_P(LineRun, LeavesTheOutputBlockLessThanFull) {
    // The line after a run is read with no hand-on before it, as make_room
    // would do for a block that is not full.
    const std::string text = std::string("abcdefgh\n") * 120;
    for (const char* mode : all_modes) {
        for (std::size_t left = 1; left <= 400; left += 3) {
            SCOPED_TRACE(std::string(mode) + ", " + std::to_string(left) + " bytes left in the block");
            const run_result r = run_over(text, options_for_mode(mode, false), 0, WRITE_BLOCK_SIZE - left);
            EXPECT_LT(r.waiting, WRITE_BLOCK_SIZE);
            if (left == 400) {
                EXPECT_GT(r.lines, 0) << "a run that fits in the block took no line";
            }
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
        descriptor_sink output_sink(out.fd());
        auto output = std::make_unique<text_output>(output_sink);
        const std::string text(c.written, 't');
        std::memcpy(output->block, text.data(), text.size());
        output->length = text.size();
        ASSERT_TRUE(pad_to_record(*output));
        ASSERT_TRUE(flush_output(*output));
        EXPECT_EQ(out.contents(), text + std::string(c.padded - c.written, '\x1A'));
    }
}

TEST(RecordPadding, CountsFromWhatWasWrittenBefore) {
    const file_holding out;
    descriptor_sink output_sink(out.fd());
    auto output = std::make_unique<text_output>(output_sink);
    for (std::size_t i = 0; i < WRITE_BLOCK_SIZE + 100; ++i) {
        ASSERT_TRUE(make_room(*output));
        output->block[output->length++] = 't';
    }
    ASSERT_TRUE(pad_to_record(*output));
    ASSERT_TRUE(flush_output(*output));
    EXPECT_EQ(out.contents(), std::string(WRITE_BLOCK_SIZE + 100, 't') + std::string(28, '\x1A'));
}

TEST(RecordPadding, SaysWhenTheBlockBeforeItCannotBeWritten) {
    const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(full, 0);
    descriptor_sink output_sink(full);
    auto output = std::make_unique<text_output>(output_sink);
    output->length = WRITE_BLOCK_SIZE;
    std::memset(output->block, 't', WRITE_BLOCK_SIZE);
    EXPECT_FALSE(pad_to_record(*output));
    EXPECT_EQ(errno, ENOSPC);
    close(full);
}

}  // namespace
