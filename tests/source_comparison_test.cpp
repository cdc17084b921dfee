// The comparison of a translation with its source, in process: for a file
// and for a stream (a pipe) alike, with the reader's block ending at every
// place of the text, it says the two are the same exactly when the whole
// translation is the source's bytes.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "support/checks.h"
#include "support/fault_files.h"
#include "support/translation_model.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/source_comparison.h"
#include "translate/text_output.h"

namespace {

using test_support::options_for_mode;
using test_support::record_padded;

// Keeps every byte handed on.
class kept_sink final : public block_sink {
public:
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        kept.append(reinterpret_cast<const char*>(bytes), count);
        return std::nullopt;
    }
    std::string kept;
};

// Holds each block against the source.
class compared_sink final : public block_sink {
public:
    explicit compared_sink(source_comparison& comparison) : comparison_(comparison) {}
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        const or_failure<bool> same = comparison_.same(bytes, count);
        return same.failed() ? std::optional<io_failure>(same.failure()) : std::nullopt;
    }

private:
    source_comparison& comparison_;
};

// The translation, padded where the mode pads, into sink; false at a
// refusal (nothing to compare then).
bool translate_into(line_reader& reader, block_sink& sink, const run_options& options) {
    text_output output(sink);
    const or_failure<chunk_end> ended = translate_text(reader, output, options);
    EXPECT_FALSE(ended.failed());
    if (ended.failed() || ended.value() == chunk_end::binary_byte || ended.value() == chunk_end::too_long) {
        return false;
    }
    EXPECT_FALSE(options.pad_records && pad_to_record(output));
    EXPECT_FALSE(flush_output(output));
    return true;
}

// A file, or the reading end of a pipe, holding text (small enough for the
// pipe to hold it whole before it is read).
int source_of(const std::string& text, bool stream) {
    int fds[2] = {-1, -1};
    if (stream) {
        EXPECT_EQ(pipe(fds), 0);
    } else {
        std::FILE* file = std::tmpfile();
        fds[0] = dup(fileno(file));
        std::fclose(file);
        fds[1] = dup(fds[0]);
    }
    EXPECT_EQ(write(fds[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fds[1]);
    EXPECT_EQ(lseek(fds[0], 0, SEEK_SET), stream ? -1 : 0);
    return fds[0];
}

struct comparison_case {
    const char* mode;
    const char* options;
    std::string text;
};

TEST(SourceComparison, SaysTheSameExactlyWhenTheTranslationIsTheSourceForEveryBlockEnd) {
    const std::string lines = test_support::lf_lines(40, 20);
    const std::string crlf = test_support::with_crlf(lines);
    const std::size_t padding = record_padded(crlf).size() - crlf.size();
    const std::vector<comparison_case> cases = {
        {"nocrs", "", lines},
        {"nocrs", "", crlf},
        {"addcr", "", crlf},
        {"addcr", "", crlf + "x"},
        {"addcr", "", crlf + "x\n"},
        {"addcr", "", crlf + std::string(1, '\0') + "x\r\n"},
        {"addcr", "-a", crlf + "x\r"},
        {"addcr", "-a", crlf + "x\ry\r\n"},
        {"recpad", "", record_padded(crlf)},
        {"recpad", "", record_padded(crlf) + "\x1a"},
        {"recpad", "", record_padded(crlf) + "x"},
        {"recpad", "", record_padded(crlf).substr(0, crlf.size() + 5)},
        {"recpad", "", crlf + "\x1a" + crlf},
        {"recpad", "", crlf + "\x1a" + std::string(padding - 1, 'x')},
        {"nocrs", "", lines + "\x1a"},
        {"crend", "", "p\rq\r"},
        {"crend", "", "p\r\nq\r"},
        {"nocrs", "-8", lines + std::string(700, 'y') + "\n"},
        {"nocrs", "-8", lines + std::string(700, 'y') + "\r\n"},
    };
    for (const comparison_case& c : cases) {
        const run_options options = options_for_mode(c.mode, c.options);
        std::string translation;
        {
            const int fd = source_of(c.text, false);
            line_reader reader(fd);
            kept_sink kept;
            const bool text = translate_into(reader, kept, options);
            close(fd);
            ASSERT_TRUE(text);
            translation = kept.kept;
        }
        const bool expected = translation == c.text;
        for (const bool stream : {false, true}) {
            for (std::size_t read_size = 1; read_size <= c.text.size() + 1; ++read_size) {
                SCOPED_TRACE(std::string(c.mode) + " " + c.options + " on " + std::to_string(c.text.size()) +
                             " bytes, " + (stream ? "a pipe" : "a file") + " read " + std::to_string(read_size) +
                             " at a time");
                const int fd = source_of(c.text, stream);
                line_reader reader(fd);
                reader.read_size = read_size;
                source_comparison comparison(reader, stream);
                compared_sink compared(comparison);
                ASSERT_TRUE(translate_into(reader, compared, options));
                const or_failure<bool> same =
                    comparison.whole_same(stream ? -1 : static_cast<std::int64_t>(c.text.size()));
                close(fd);
                ASSERT_FALSE(same.failed());
                EXPECT_EQ(same.value(), expected);
            }
        }
    }
}

}  // namespace
