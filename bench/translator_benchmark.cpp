// The line translator's throughput, in bytes of source per second, on text
// with lines of 0 to 100 bytes. Two measures:
//  - in_block: the text already in the reader's block, as after a read, so
//    what is timed is the chunk loop alone;
//  - from_memory_file: the text in a memory file, read through the reader's
//    own read calls, as from a file in the page cache.
// The translation goes to /dev/null.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "translate/line_translator.h"
#include "translate/run_options.h"
#include "translate/text_output.h"
#include "translate/text_translation.h"

namespace {

constexpr std::size_t TEXT_SIZE = std::size_t{64} * 1024 * 1024;

// Printable text of about size bytes, with lines of 0 to 100 bytes, each
// ended by line_end.
std::string make_text(const char* line_end, std::size_t size = TEXT_SIZE) {
    std::mt19937 random(42);
    std::uniform_int_distribution<int> length(0, 100);
    std::uniform_int_distribution<int> letter(0x20, 0x7E);
    std::string text;
    text.reserve(size + 128);
    while (text.size() < size) {
        for (int n = length(random); n > 0; --n) {
            text.push_back(static_cast<char>(letter(random)));
        }
        text += line_end;
    }
    return text;
}

int memory_file_holding(const std::string& text) {
    const int fd = memfd_create("text", MFD_CLOEXEC);
    if (fd >= 0 && write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
        close(fd);
        return -1;
    }
    return fd;
}

struct sinks {
    int null_device = open("/dev/null", O_RDWR | O_CLOEXEC);
    ~sinks() { close(null_device); }
};

bool copied_through(line_reader& reader, text_output& output, const run_options& options) {
    output.length = 0;
    const text_outcome outcome = translate_text(reader, output, options);
    return outcome.end == chunk_end::end_of_input && outcome.write_error == 0 && flush_output(output);
}

void in_block(benchmark::State& state, const char* line_end, run_options options) {
    const std::string text = make_text(line_end, READ_BLOCK_SIZE).substr(0, READ_BLOCK_SIZE);
    const sinks sink;
    // Reading /dev/null ends the source once the block is used up.
    auto reader = std::make_unique<line_reader>(sink.null_device);
    descriptor_sink output_sink(sink.null_device);
    auto output = std::make_unique<text_output>(output_sink);
    std::memcpy(reader->block, text.data(), text.size());
    for (auto _ : state) {
        reader->next = 0;
        reader->end = text.size();
        if (!copied_through(*reader, *output, options)) {
            state.SkipWithError("the text did not go through");
            break;
        }
        benchmark::DoNotOptimize(output->written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void from_memory_file(benchmark::State& state, const char* line_end, run_options options) {
    const std::string text = make_text(line_end);
    const int source = memory_file_holding(text);
    const sinks sink;
    if (source < 0) {
        state.SkipWithError("no memory file");
        return;
    }
    auto reader = std::make_unique<line_reader>(source);
    descriptor_sink output_sink(sink.null_device);
    auto output = std::make_unique<text_output>(output_sink);
    for (auto _ : state) {
        lseek(source, 0, SEEK_SET);
        reader->next = reader->end = 0;
        if (!copied_through(*reader, *output, options)) {
            state.SkipWithError("the text did not go through");
            break;
        }
        benchmark::DoNotOptimize(output->written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    close(source);
}

run_options unix_row() {
    run_options options;
    options.mode_word = "nocrs";
    return options;
}

run_options msdos_row() {
    run_options options;
    options.mode_word = "addcr";
    options.add_cr = true;
    return options;
}

run_options macintosh_in() {
    run_options options;
    options.mode_word = "fromcr";
    options.cr_is_newline = true;
    return options;
}

}  // namespace

BENCHMARK_CAPTURE(in_block, nocrs_on_crlf_text, "\r\n", unix_row());
BENCHMARK_CAPTURE(in_block, addcr_on_lf_text, "\n", msdos_row());
BENCHMARK_CAPTURE(in_block, fromcr_on_cr_text, "\r", macintosh_in());
BENCHMARK_CAPTURE(from_memory_file, nocrs_on_crlf_text, "\r\n", unix_row())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_memory_file, addcr_on_lf_text, "\n", msdos_row())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(from_memory_file, fromcr_on_cr_text, "\r", macintosh_in())->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
