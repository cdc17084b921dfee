#include "jobs/filter.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>

#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"

namespace {

constexpr char STANDARD_INPUT[] = "-";

// Says what a failure makes of the filter, and returns it.
file_outcome failed(const io_failure& failure, const reporter& say) {
    const verdict v = failure_verdict(STANDARD_INPUT, failure, failure_stage::work);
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

file_outcome filter_standard_input(const run_options& options, const reporter& say) {
    line_reader reader(0);
    descriptor_sink out(1, io_failure::file::standard_output);
    text_output output(out);
    const or_failure<chunk_end> ended = copy_text(reader, output, options);
    if (ended.failed()) {
        return failed(ended.failure(), say);
    }
    return is_refusal(ended.value()) ? refused(reader, ended.value(), say) : file_outcome::translated;
}
