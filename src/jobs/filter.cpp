#include "jobs/filter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "jobs/run_summary.h"
#include "replace/source_file.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/source_comparison.h"
#include "translate/text_output.h"

namespace {

constexpr char STANDARD_INPUT[] = "-";

// Says what a failure makes of the filter, and returns it.
file_outcome failed(const io_failure& failure, const reporter& say) {
    const verdict v = standard_input_verdict(failure_verdict(STANDARD_INPUT, failure, failure_stage::work));
    say.say(v.message);
    return v.outcome;
}

bool is_refusal(chunk_end end) { return end == chunk_end::binary_byte || end == chunk_end::too_long; }

// The text of reader, translated, padded where the mode pads, handed to
// output's sink: how the text ended, or the failure that stopped it. After
// a refusal the lines before it go out too, as from any filter.
or_failure<chunk_end> copy_text(line_reader& reader, text_output& output, const run_options& options) {
    const or_failure<chunk_end> ended = translate_text(reader, output, options);
    if (ended.failed()) {
        return ended;
    }
    std::optional<io_failure> failure =
        options.pad_records && !is_refusal(ended.value()) ? pad_to_record(output) : std::nullopt;
    if (!failure) {
        failure = flush_output(output);
    }
    return failure ? or_failure<chunk_end>(*failure) : ended;
}

file_outcome refused(const line_reader& reader, chunk_end end, const reporter& say) {
    notice message;
    message.what = end == chunk_end::binary_byte ? notice::kind::binary : notice::kind::too_long;
    message.name = STANDARD_INPUT;
    message.line = reader.line_number;
    message.byte = reader.refused_byte;
    say.say(message);
    return file_outcome::stopped_part_way;
}

// The translation written out, and held against the text it came from.
class teeing_sink final : public block_sink {
public:
    explicit teeing_sink(source_comparison& comparison)
        : out_(1, io_failure::file::standard_output), comparison_(comparison) {}

    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        if (std::optional<io_failure> failure = out_.take(bytes, count)) {
            return failure;
        }
        const or_failure<bool> same = comparison_.same(bytes, count);
        return same.failed() ? std::optional<io_failure>(same.failure()) : std::nullopt;
    }

private:
    descriptor_sink out_;
    source_comparison& comparison_;
};

// -v says whether the text changed: the translation is held against the
// input as both stream by, so memory does not grow with the text.
file_outcome filter_told(const run_options& options, const reporter& say) {
    line_reader reader(0);
    source_comparison comparison(reader, true);
    teeing_sink out(comparison);
    text_output output(out);
    const or_failure<chunk_end> ended = copy_text(reader, output, options);
    if (ended.failed()) {
        return failed(ended.failure(), say);
    }
    if (is_refusal(ended.value())) {
        return refused(reader, ended.value(), say);
    }
    const or_failure<bool> same = comparison.whole_same(-1);
    if (same.failed()) {
        return failed(same.failure(), say);
    }
    return same.value() ? file_outcome::unchanged : file_outcome::translated;
}

}  // namespace

or_failure<descriptor> spool_standard_input() {
    descriptor spooled(memfd_create("eolfix standard input", MFD_CLOEXEC));
    if (!spooled.open()) {
        return failure_on(io_failure::file::source);
    }
    unsigned char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(0, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure_on(io_failure::file::source);
        }
        if (got == 0) {
            if (lseek(spooled.get(), 0, SEEK_SET) != 0) {
                return failure_on(io_failure::file::source);
            }
            return spooled;
        }
        if (std::optional<io_failure> failure =
                write_all(spooled.get(), block, static_cast<std::size_t>(got), io_failure::file::source)) {
            return *failure;
        }
    }
}

file_outcome filter_standard_input(const run_options& options, const job_options& jobs, const reporter& say) {
    // Appended to (<f >>f), the file would grow by what is read from it,
    // and be read on, without end.
    struct stat input {};
    struct stat output_file {};
    if (fstat(0, &input) == 0 && fstat(1, &output_file) == 0 && S_ISREG(input.st_mode) &&
        same_file(input, output_file)) {
        say.output_is_input();
        return file_outcome::output_failed;
    }
    if (jobs.verbose) {
        return filter_told(options, say);
    }
    line_reader reader(0);
    descriptor_sink out(1, io_failure::file::standard_output);
    text_output output(out);
    const or_failure<chunk_end> ended = copy_text(reader, output, options);
    if (ended.failed()) {
        return failed(ended.failure(), say);
    }
    return is_refusal(ended.value()) ? refused(reader, ended.value(), say) : file_outcome::translated;
}
