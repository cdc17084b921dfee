#include "jobs/filter.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

// A refusal cuts the filter's text short where it stands.
file_outcome refused(const line_reader& reader, chunk_end end, const reporter& say) {
    say.say(refusal_verdict(STANDARD_INPUT, end, reader).message);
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
