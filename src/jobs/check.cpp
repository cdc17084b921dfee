#include "jobs/check.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>

#include "jobs/run_summary.h"
#include "replace/descriptor.h"
#include "replace/file_outcome.h"
#include "replace/file_place.h"
#include "replace/source_file.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/source_comparison.h"
#include "translate/text_output.h"

namespace {

constexpr char STANDARD_INPUT[] = "-";

// The translation's sink: each block held against the source, and dropped.
class comparing_sink final : public block_sink {
public:
    explicit comparing_sink(source_comparison& comparison) : comparison_(comparison) {}
    std::optional<io_failure> take(const unsigned char* bytes, std::size_t count) override {
        const or_failure<bool> same = comparison_.same(bytes, count);
        return same.failed() ? std::optional<io_failure>(same.failure()) : std::nullopt;
    }

private:
    source_comparison& comparison_;
};

verdict ending(const char* name, file_outcome outcome, notice::kind what) {
    notice message;
    message.what = what;
    message.name = name;
    return {name, outcome, message, false, {}};
}

// The text of reader translated and held against its source: how it ended,
// or the failure that stopped it, or the refusal's verdict.
struct compared_text {
    std::optional<verdict> refused_or_failed;
    chunk_end ended = chunk_end::end_of_input;
};

compared_text translate_and_compare(const char* name, line_reader& reader, source_comparison& comparison,
                                    const run_options& options) {
    comparing_sink sink(comparison);
    text_output output(sink);
    const or_failure<chunk_end> ended = translate_text(reader, output, options);
    if (ended.failed()) {
        return {failure_verdict(name, ended.failure(), failure_stage::work)};
    }
    if (is_refusal(ended.value())) {
        return {refusal_verdict(name, ended.value(), reader)};
    }
    std::optional<io_failure> failure = options.pad_records ? pad_to_record(output) : std::nullopt;
    if (!failure) {
        failure = flush_output(output);
    }
    if (failure) {
        return {failure_verdict(name, *failure, failure_stage::work)};
    }
    return {std::nullopt, ended.value()};
}

verdict judged(const char* name, const or_failure<bool>& same) {
    if (same.failed()) {
        return failure_verdict(name, same.failure(), failure_stage::work);
    }
    return ending(name, same.value() ? file_outcome::unchanged : file_outcome::listed, notice::kind::nothing);
}

verdict check_file(const char* name, const run_options& options) {
    // Nothing is made beside the file: no handle on its directory is needed
    // but where a link stands on the way.
    file_place place;
    struct stat status {};
    descriptor source;
    file_attributes attributes;
    const or_failure<found> seen = look_to_read(name, place, status, source, attributes);
    if (seen.failed()) {
        return failure_verdict(name, seen.failure(), failure_stage::look);
    }
    if (std::optional<verdict> ended = ending_of_look(name, seen.value())) {
        return *ended;
    }
    // What no run could replace is not listed as what it would.
    if (const char* why = why_irreplaceable(name, place, attributes, status)) {
        verdict v = ending(name, file_outcome::refused, notice::kind::cannot_be_replaced);
        v.message.reason = why;
        return v;
    }
    // Both blocks are reused for every file: the stack keeps their pages.
    line_reader reader(source.get());
    reader.known_size = status.st_size;
    source_comparison comparison(reader, false);
    const compared_text text = translate_and_compare(name, reader, comparison, options);
    if (text.refused_or_failed) {
        return *text.refused_or_failed;
    }
    // Read to its end, the file must have held what its status said (the
    // files of /proc and /sys say other sizes than they hold), and still
    // have the size and times it had before the read: else another program
    // wrote to it meanwhile, and what was read may be neither its old text
    // nor its new one. A status that cannot be had leaves it not judged, as
    // one at the look would.
    const std::int64_t read = bytes_read(reader);
    const bool read_as_said = text.ended == chunk_end::end_marker ? read <= status.st_size : read == status.st_size;
    const or_failure<bool> unchanged = unchanged_since(source.get(), status);
    if (unchanged.failed()) {
        return failure_verdict(name, unchanged.failure(), failure_stage::look);
    }
    if (!read_as_said || !unchanged.value()) {
        return ending(name, file_outcome::not_judged, notice::kind::changed);
    }
    return judged(name, comparison.whole_same(status.st_size));
}

}  // namespace

bool file_checks::conclude(const verdict& v) {
    say_.say(v.message);
    tally_.note(v.outcome);
    list_in_turn(v.name, v.outcome, jobs_, say_, tally_);
    return !ends_the_run(v.outcome);
}

bool file_checks::take(const char* name) { return conclude(check_file(name, options_)); }

bool file_checks::cannot_open(const char* name, int error) {
    return conclude(failure_verdict(name, io_failure{io_failure::file::source, error}, failure_stage::look));
}

void file_checks::finish() {
    if (std::fflush(stdout) != 0 && !tally_.output_failed) {
        say_.standard_output_failed(failure_on(io_failure::file::standard_output).error);
        tally_.output_failed = true;
    }
}

void check_standard_input(const run_options& options, const job_options& jobs, const reporter& say, run_tally& tally) {
    line_reader reader(0);
    source_comparison comparison(reader, true);
    const compared_text text = translate_and_compare(STANDARD_INPUT, reader, comparison, options);
    file_checks checks(options, jobs, say, tally);
    std::optional<verdict> ended = text.refused_or_failed;
    if (ended && ended->outcome == file_outcome::refused) {
        // Read to its end all the same, as a check always read it: the
        // program writing into the pipe is not cut off (SIGPIPE) by a
        // refusal, and a read that fails further on is still told.
        const or_failure<bool> rest = comparison.whole_same(-1);
        if (rest.failed()) {
            ended = failure_verdict(STANDARD_INPUT, rest.failure(), failure_stage::work);
        }
    }
    (void)checks.conclude(standard_input_verdict(ended ? *ended : judged(STANDARD_INPUT, comparison.whole_same(-1))));
    checks.finish();
}
