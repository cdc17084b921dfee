// The line translator and the chunk loop, in process: every mode on small
// byte strings, the line limit, parity stripping, and the outcome that
// refuses a file. Streams are real temporary files.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/command_line.h"
#include "translate/file_replacement.h"
#include "translate/line_translator.h"
#include "translate/record_padding.h"

namespace {

// Options as the command line sets them for a mode word. The word must
// outlive the options, since mode_word points at it.
run_options options_for(const char* mode, bool strip) {
    // argv elements are char*, which a string literal cannot become, so the program name, the
    // option and the file name live in local arrays.
    char program[] = "eolfix";
    char strip_option[] = "-s";
    char file[] = "file";
    std::vector<char*> argv{program, const_cast<char*>(mode)};
    if (strip) {
        argv.push_back(strip_option);
    }
    argv.push_back(file);
    run_options options;
    // EXPECT, since an ASSERT returns with no value and would not compile here. A word that does
    // not parse is therefore reported, and the test goes on.
    EXPECT_NE(parse_command_line(static_cast<int>(argv.size()), argv.data(), options), 0);
    return options;
}

// The caller owns the stream and closes it, which also deletes the file. The size is passed on its
// own, so NUL bytes in the input reach the file.
std::FILE* stream_holding(const std::string& bytes) {
    std::FILE* f = std::tmpfile();
    EXPECT_NE(f, nullptr);
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), f), bytes.size());
    // Between writing and reading, a stream opened for update needs a reposition; this one also
    // puts the reader at the first byte.
    std::rewind(f);
    return f;
}

std::string contents(std::FILE* f) {
    std::fflush(f);
    std::rewind(f);
    std::string data;
    // An int, so that a byte 0xFF in the output is told apart from EOF.
    int c = 0;
    while ((c = std::getc(f)) != EOF) {
        data.push_back(static_cast<char>(c));
    }
    return data;
}

// What one translation left behind, copied out so that it outlives the reader and both streams.
// The tests look at refused only when end is binary_byte.
struct translation {
    chunk_end end;
    std::int64_t line;
    unsigned refused;
    std::string output;
};

translation translate(const char* mode, bool strip, const std::string& input) {
    const run_options options = options_for(mode, strip);
    std::FILE* in = stream_holding(input);
    std::FILE* out = std::tmpfile();
    line_reader reader(in);
    const text_outcome outcome = translate_text(reader, out, options);
    EXPECT_EQ(outcome.write_error, 0);
    // The output has to be read back before out is closed, because closing a tmpfile() deletes it.
    translation t{outcome.end, reader.line_number, reader.refused_byte, contents(out)};
    std::fclose(in);
    std::fclose(out);
    return t;
}

// Binds tighter than +, so x * 510 + "\n" is 510 letters and then one LF. A count of 0 gives an
// empty string.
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
    // At most one CR goes with each LF: "p\r\r\n" keeps its first CR under nocrs. The ADDCR row
    // gives the nocrs result, so the case of the word matters. Under fromcr an LF is plain text,
    // which is why "p\r\nq" comes out with two.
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
        // Only the refusals are ruled out, since the inputs stop both with and without a final
        // line end.
        EXPECT_NE(t.end, chunk_end::binary_byte);
        EXPECT_NE(t.end, chunk_end::too_long);
        EXPECT_EQ(t.output, c.output);
    }
}

TEST(LineTranslator, DropsNulAndStopsAtSubInEveryMode) {
    for (const char* mode : all_modes) {
        SCOPED_TRACE(mode);
        // The length is given because the string would otherwise stop at the NUL inside it.
        const translation nul = translate(mode, false, std::string("pq\0r\n", 5));
        const std::string word = mode;
        // What stands after "pqr" in the output. Under fromcr the "\n" is not a converted end but
        // the input's own LF, passed through as text.
        const std::string end = word == "crend" ? "\r" : (word == "addcr" || word == "recpad") ? "\r\n" : "\n";
        EXPECT_EQ(nul.output, "pqr" + end);

        // Nothing after SUB is read: a binary byte behind it refuses nothing.
        const translation sub = translate(mode, false, "p\nq\x1Ar\n\xFF");
        EXPECT_EQ(sub.end, chunk_end::end_marker);
        // The line that SUB cuts short keeps its text, and no line end is added to it.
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
    // A line may hold 511 bytes with its LF: 510 letters and LF fit, 511 letters do not, even with
    // no LF after them. 510 letters with CR LF make 512 and are refused. The last two inputs are
    // 15 * 41 = 615 bytes without an LF, so they count as one line.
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
        // Only the first 40 bytes go into the trace, to keep the overlong inputs out of a failure
        // message.
        SCOPED_TRACE(std::string(c.mode) + " on " + testing::PrintToString(c.input.substr(0, 40)));
        const translation t = translate(c.mode, false, c.input);
        EXPECT_EQ(t.end, c.end);
        EXPECT_EQ(t.line, c.line);
        if (c.end == chunk_end::binary_byte) {
            EXPECT_EQ(t.refused, c.byte);
        }
    }
}

TEST(LineTranslator, LongestLinesThatFit) {
    // The input limit counts 511 bytes, the output may reach 512: under addcr, 510 letters and LF
    // grow by the added CR. Under fromcr the 615 bytes refused elsewhere are 15 lines of 41. The
    // last two inputs are 811 bytes long, of which 300 never enter the line.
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
    // Bit 7 is cleared before any other rule applies: 0xC1 becomes 'A', 0x8A ends a line as LF,
    // 0x9A stops the text as SUB, and 0x85 becomes 0x05, which is dropped instead of refused. A
    // hex escape takes in every hex digit after it, so the letter b is written \x62 behind \x89.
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
    EXPECT_EQ(t.line, 40001);
}

TEST(LineTranslator, ReportsTheErrorOfAFailedWrite) {
    std::FILE* in = stream_holding("p\nq\n");
    std::FILE* out = std::fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    // Without a buffer the write fails while the first line is being copied, not later at a flush,
    // so the error reaches the outcome and the line number is still 1.
    std::setvbuf(out, nullptr, _IONBF, 0);
    line_reader reader(in);
    const text_outcome outcome = translate_text(reader, out, options_for("addcr", false));
    EXPECT_EQ(outcome.write_error, ENOSPC);
    EXPECT_EQ(reader.line_number, 1);
    std::fclose(in);
    std::fclose(out);
}

TEST(RecordPadding, FillsToTheNextWholeRecord) {
    struct padding_case {
        std::size_t written;
        std::size_t padded;
    };
    // A length that is already a multiple of 128 still gets a whole record more, and so does an
    // empty file. 300 bytes lie in the third record, so 84 SUB bytes bring them to 384.
    for (const padding_case c : {padding_case{0, 128}, {1, 128}, {127, 128}, {128, 256}, {129, 256}, {300, 384}}) {
        SCOPED_TRACE(c.written);
        std::FILE* out = std::tmpfile();
        const std::string text(c.written, 't');
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), out), text.size());
        EXPECT_TRUE(pad_to_record(out));
        const std::string all = contents(out);
        EXPECT_EQ(all, text + std::string(c.padded - c.written, '\x1A'));
        std::fclose(out);
    }
}

TEST(RecordPadding, SaysWhenThePaddingCannotBeWritten) {
    std::FILE* out = std::fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    // Unbuffered, so that the padding itself meets the full device and pad_to_record can return
    // false.
    std::setvbuf(out, nullptr, _IONBF, 0);
    EXPECT_FALSE(pad_to_record(out));
    std::fclose(out);
}

// report_failure writes to standard error; catch it in a file.
std::string failure_text(const char* name, int error_number) {
    // Text still buffered from before must go to the real standard error, not into the capture.
    std::fflush(stderr);
    std::FILE* capture = std::tmpfile();
    // Descriptor 2 is swapped, not the stream, and the copy kept here is the only way back to the
    // old target.
    const int saved = dup(2);
    dup2(fileno(capture), 2);
    run_options options;
    options.mode_word = "addcr";
    report_failure(options, name, error_number);
    // The message has to be out before descriptor 2 is restored, or it would miss the capture
    // file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    std::string text = contents(capture);
    std::fclose(capture);
    return text;
}

TEST(ReportFailure, UsesTheSystemTextOrAFixedOneForUnknownNumbers) {
    // The line is the mode word, the name and the error text. 99999 and -1 are no system error
    // numbers, so both get the fixed text.
    EXPECT_EQ(failure_text("notes.txt", ENOENT), "addcr: notes.txt: No such file or directory\n");
    EXPECT_EQ(failure_text("AbC123", EFBIG), "addcr: AbC123: File too large\n");
    EXPECT_EQ(failure_text("f", 99999), "addcr: f: Wobblenik: a New Error!\n");
    EXPECT_EQ(failure_text("f", -1), "addcr: f: Wobblenik: a New Error!\n");
}

}  // namespace
