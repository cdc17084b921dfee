// The line translator's throughput, in bytes of source per second, on text
// with lines of 0 to 100 bytes, on the scan path the tool takes here: ASCII
// text, as it is, under -a and under -8, and UTF-8 text (multi-byte letters
// on most lines) under -8, which without it is refused at its first such
// letter. Under -a fromcr's row is nocrs -a on the same Macintosh text.
// The UTF-16 rows take the same UTF-8 text in UTF-16, little-endian and
// big-endian, after its byte-order mark, under -8.
// Two measures:
//  - in_block: the text already in the reader's block, as after a read, so
//    what is timed is the chunk loop alone; the output goes to a sink that
//    drops it, for a write(2) to /dev/null is the kernel's time, not the
//    loop's;
//  - from_memory_file: the text in a memory file, read through the reader's
//    own read calls, as from a file in the page cache; the output goes to
//    /dev/null.
// With --all_paths, in_block also on the other scan paths this machine has.
// With --references the same run also times, on the same block, memcpy into
// the output block and memchr over it for every LF, and in_block with its
// output written to /dev/null, for a sense of scale.

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/run_options.h"
#include "translate/scan/scan_path.h"
#include "translate/text_output.h"

namespace {

constexpr std::size_t TEXT_SIZE = std::size_t{64} * 1024 * 1024;

enum class letters { ascii, utf8, utf16le, utf16be };

// Printable text of about size bytes, with lines of 0 to 100 bytes, each
// ended by line_end. In UTF-8, three lines in four have a letter of two or
// three bytes in every eight or so (accented Latin, the euro sign, CJK).
std::string make_text(const char* line_end, letters kind, std::size_t size = TEXT_SIZE);

// The UTF-8 text of about size bytes in UTF-16, its mark first.
std::string make_utf16_text(const char* line_end, bool big_endian, std::size_t size) {
    const std::string utf8 = make_text(line_end, letters::utf8, size / 2);
    std::string text = big_endian ? "\xFE\xFF" : "\xFF\xFE";
    text.reserve(size + 256);
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const std::size_t more = c < 0x80 ? 0 : c < 0xE0 ? 1 : 2;
        unsigned unit = more == 0 ? c : more == 1 ? c & 0x1FU : c & 0x0FU;
        for (std::size_t k = 1; k <= more; ++k) {
            unit = unit << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3FU);
        }
        i += more + 1;
        const char high = static_cast<char>(unit >> 8);
        const char low = static_cast<char>(unit & 0xFF);
        text += big_endian ? std::string{high, low} : std::string{low, high};
    }
    return text;
}

std::string make_text(const char* line_end, letters kind, std::size_t size) {
    if (kind == letters::utf16le || kind == letters::utf16be) {
        return make_utf16_text(line_end, kind == letters::utf16be, size);
    }
    static const char* const wide_letters[] = {"\xc3\xa9", "\xc3\xbc", "\xc3\x9f", "\xe2\x82\xac", "\xe6\x97\xa5"};
    std::mt19937 random(42);
    std::uniform_int_distribution<int> length(0, 100);
    std::uniform_int_distribution<int> letter(0x20, 0x7E);
    std::uniform_int_distribution<int> pick(0, 39);
    std::string text;
    text.reserve(size + 128);
    while (text.size() < size) {
        const bool wide_line = kind == letters::utf8 && pick(random) % 4 != 0;
        for (int n = length(random); n > 0;) {
            const int which = pick(random);
            if (wide_line && which < 5) {
                const std::string wide = wide_letters[which];
                text += wide;
                n -= static_cast<int>(wide.size());
            } else {
                text.push_back(static_cast<char>(letter(random)));
                --n;
            }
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

// Takes every block and keeps nothing.
class dropping_sink final : public block_sink {
public:
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        benchmark::DoNotOptimize(bytes);
        benchmark::DoNotOptimize(count);
        return std::nullopt;
    }
};

bool copied_through(line_reader& reader, text_output& output, const run_options& options) {
    output.length = 0;
    const or_failure<chunk_end> ended = translate_text(reader, output, options);
    return !ended.failed() && ended.value() == chunk_end::end_of_input && !flush_output(output);
}

struct row {
    std::string name;
    const char* line_end;
    letters kind;
    run_options options;
};

// The block full of text, as a read leaves it. Reading /dev/null ends the
// source once the block is used up.
struct text_in_block {
    text_in_block(const char* line_end, letters kind, int source)
        : text(make_text(line_end, kind, READ_BLOCK_SIZE).substr(0, READ_BLOCK_SIZE)),
          reader(std::make_unique<line_reader>(source)) {
        std::memcpy(reader->block, text.data(), text.size());
    }
    void rewind() const {
        reader->next = 0;
        reader->end = text.size();
    }
    std::string text;
    std::unique_ptr<line_reader> reader;
};

void in_block(benchmark::State& state, const row& r, scan_path path, bool to_null_device) {
    const sinks sink;
    const text_in_block in(r.line_end, r.kind, sink.null_device);
    in.reader->scan = path;
    dropping_sink dropped;
    descriptor_sink null_device(sink.null_device, io_failure::file::output);
    auto output = std::make_unique<text_output>(to_null_device ? static_cast<block_sink&>(null_device)
                                                               : static_cast<block_sink&>(dropped));
    for (auto _ : state) {
        in.rewind();
        if (!copied_through(*in.reader, *output, r.options)) {
            state.SkipWithError("the text did not go through");
            break;
        }
        benchmark::DoNotOptimize(output->written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.text.size()));
}

void from_memory_file(benchmark::State& state, const row& r) {
    const std::string text = make_text(r.line_end, r.kind);
    const int source = memory_file_holding(text);
    const sinks sink;
    if (source < 0) {
        state.SkipWithError("no memory file");
        return;
    }
    auto reader = std::make_unique<line_reader>(source);
    descriptor_sink output_sink(sink.null_device, io_failure::file::output);
    auto output = std::make_unique<text_output>(output_sink);
    for (auto _ : state) {
        lseek(source, 0, SEEK_SET);
        reader->next = reader->end = 0;
        if (!copied_through(*reader, *output, r.options)) {
            state.SkipWithError("the text did not go through");
            break;
        }
        benchmark::DoNotOptimize(output->written);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
    close(source);
}

// References on the same block: a plain copy into the output block, and a
// scan for every LF.
void memcpy_block(benchmark::State& state) {
    const text_in_block in("\r\n", letters::ascii, -1);
    dropping_sink dropped;
    auto output = std::make_unique<text_output>(dropped);
    for (auto _ : state) {
        std::memcpy(output->block, in.reader->block, in.text.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.text.size()));
}

void memchr_block(benchmark::State& state) {
    const text_in_block in("\n", letters::ascii, -1);
    for (auto _ : state) {
        std::size_t lines = 0;
        const unsigned char* at = in.reader->block;
        const unsigned char* const end = at + in.text.size();
        while ((at = static_cast<const unsigned char*>(std::memchr(at, LF, static_cast<std::size_t>(end - at)))) !=
               nullptr) {
            ++at;
            ++lines;
        }
        benchmark::DoNotOptimize(lines);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(in.text.size()));
}

std::vector<row> rows() {
    run_options unix_row;
    run_options msdos_row;
    msdos_row.add_cr = true;
    run_options macintosh_in;
    macintosh_in.cr_is_newline = true;
    struct mode {
        const char* word;
        const char* text;  // the line ends of the text it is given
        const char* line_end;
        run_options options;
    };
    const mode modes[] = {
        {"nocrs", "crlf", "\r\n", unix_row}, {"addcr", "lf", "\n", msdos_row}, {"fromcr", "cr", "\r", macintosh_in}};
    std::vector<row> all;
    for (const mode& m : modes) {
        run_options eight_bit = m.options;
        eight_bit.keep_eight_bit = true;
        const std::string word = m.word;
        const std::string text = std::string("_on_") + m.text;
        run_options any_line_end = m.options;
        any_line_end.any_line_end = true;
        all.push_back({word + text + "_text", m.line_end, letters::ascii, m.options});
        all.push_back({word + "_-a" + text + "_text", m.line_end, letters::ascii, any_line_end});
        all.push_back({word + "_-8" + text + "_text", m.line_end, letters::ascii, eight_bit});
        all.push_back({word + "_-8" + text + "_utf8_text", m.line_end, letters::utf8, eight_bit});
        all.push_back({word + "_-8" + text + "_utf16le_text", m.line_end, letters::utf16le, eight_bit});
        all.push_back({word + "_-8" + text + "_utf16be_text", m.line_end, letters::utf16be, eight_bit});
    }
    return all;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<char*> args;
    bool references = false;
    bool all_paths = false;
    for (int i = 0; i < argc; ++i) {
        if (std::strcmp(argv[i], "--references") == 0) {
            references = true;
        } else if (std::strcmp(argv[i], "--all_paths") == 0) {
            all_paths = true;
        } else {
            args.push_back(argv[i]);
        }
    }
    static const std::vector<row> all_rows = rows();
    for (const scan_path path : {scan_path::avx2, scan_path::sse2, scan_path::portable}) {
        if ((!all_paths && path != fastest_scan_path()) || !scan_path_available(path)) {
            continue;
        }
        for (const row& r : all_rows) {
            benchmark::RegisterBenchmark((std::string("in_block/") + r.name + "/" + scan_path_name(path)).c_str(),
                                         [&r, path](benchmark::State& state) { in_block(state, r, path, false); });
        }
    }
    for (const row& r : all_rows) {
        benchmark::RegisterBenchmark((std::string("from_memory_file/") + r.name).c_str(), [&r](
                                                                                              benchmark::State& state) {
            from_memory_file(state, r);
        })->Unit(benchmark::kMillisecond);
    }
    if (references) {
        for (const row& r : all_rows) {
            benchmark::RegisterBenchmark(
                (std::string("reference/in_block_to_dev_null/") + r.name + "/" + scan_path_name(fastest_scan_path()))
                    .c_str(),
                [&r](benchmark::State& state) { in_block(state, r, fastest_scan_path(), true); });
        }
        benchmark::RegisterBenchmark("reference/memcpy_block", memcpy_block);
        benchmark::RegisterBenchmark("reference/memchr_every_lf", memchr_block);
    }
    int count = static_cast<int>(args.size());
    args.push_back(nullptr);
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
