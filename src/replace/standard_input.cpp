/*
 * Translates standard input to standard output, or, when only checking, tells whether the
 * translation would differ from the input. The filter runs straight from descriptor 0 to
 * descriptor 1. A check must read the input twice, which a pipe does not allow, so it first copies
 * everything into a memory file, then translates that while a sink compares the result with the
 * same bytes. Both ways share copy_text and, on a refusal, say_refusal.
 */
#include "replace/standard_input.h"

#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "replace/source_file.h"
#include "translate/chunk_loop.h"
#include "translate/line_reader.h"
#include "translate/record_padding.h"
#include "translate/text_output.h"

namespace {

constexpr char STANDARD_INPUT[] = "-";

// Holds the translation against the bytes of fd, from its start, and keeps
// only whether the two differ.
class comparing_sink final : public block_sink {
public:
    explicit comparing_sink(int fd) : fd_(fd) {}

    // Returns true even once a difference is known, so that the translation runs to its end and a
    // refusal further on is still found. False means a failed read, with errno telling why.
    bool take(const unsigned char* bytes, std::size_t count) override {
        while (!differs_ && count > 0) {
            const std::size_t wanted = count < sizeof held_ ? count : sizeof held_;
            // pread leaves the descriptor's offset alone, so comparing does not disturb a reader
            // of the same descriptor.
            const ssize_t got = pread(fd_, held_, wanted, taken_);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0) {
                return false;
            }
            const auto n = static_cast<std::size_t>(got);
            // Nothing read means the translation is longer than the input. A short read compares
            // just the n bytes it got, and the loop goes on with the rest.
            differs_ = n == 0 || std::memcmp(bytes, held_, n) != 0;
            bytes += n;
            count -= n;
            taken_ += got;
        }
        taken_ += static_cast<off_t>(count);
        return true;
    }

    // The size catches a translation that is only a beginning of the input: 8 matching bytes of 10
    // show no mismatch, but taken_ is 8, not 10.
    bool differs_from(off_t size) const { return differs_ || taken_ != size; }

private:
    int fd_;
    off_t taken_ = 0;
    bool differs_ = false;
    unsigned char held_[64 * 1024];
};

class descriptor_closer {
public:
    explicit descriptor_closer(int fd) : fd_(fd) {}
    ~descriptor_closer() {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    descriptor_closer(const descriptor_closer&) = delete;
    descriptor_closer& operator=(const descriptor_closer&) = delete;

private:
    int fd_;
};

// What a failure to read standard input says, and how the run ends.
file_outcome read_failure(int error, const reporter& say) {
    say.failure(STANDARD_INPUT, error);
    return is_shortage(error) ? file_outcome::shortage : file_outcome::read_failed;
}

// Call only when is_refusal(end) holds: whatever is not a binary byte is reported as too long.
void say_refusal(const line_reader& reader, chunk_end end, const reporter& say) {
    if (end == chunk_end::binary_byte) {
        say.binary(STANDARD_INPUT, reader.line_number, reader.refused_byte);
    } else {
        say.too_long(STANDARD_INPUT);
    }
}

bool is_refusal(chunk_end end) { return end == chunk_end::binary_byte || end == chunk_end::too_long; }

// The text of reader, translated, padded where the mode pads, handed to
// output's sink: the failure that stopped it, if one did.
std::optional<io_failure> copy_text(line_reader& reader, text_output& output, const run_options& options,
                                    chunk_end& end) {
    const text_outcome outcome = translate_text(reader, output, options);
    // Set before the failure is looked at, so the caller has it either way.
    end = outcome.end;
    if (outcome.failure) {
        return outcome.failure;
    }
    // Padding has to precede the flush, and refused text gets none. If padding fails, nothing more
    // is flushed.
    std::optional<io_failure> failure = options.pad_records && !is_refusal(end) ? pad_to_record(output) : std::nullopt;
    // After a refusal too: the lines before it go out, as from any filter.
    return failure ? failure : flush_output(output);
}

file_outcome check_standard_input(const run_options& options, const reporter& say) {
    const int spooled = spool_standard_input();
    if (spooled < 0) {
        return read_failure(errno, say);
    }
    const descriptor_closer closer(spooled);
    struct stat status {};
    if (fstat(spooled, &status) != 0) {
        return read_failure(last_error(), say);
    }
    line_reader reader(spooled);
    comparing_sink compared(spooled);
    text_output output(compared);
    chunk_end end = chunk_end::end_of_input;
    // The sink reads the spooled input again: either failure is a read's.
    if (const std::optional<io_failure> failure = copy_text(reader, output, options, end)) {
        return read_failure(failure->error, say);
    }
    // Asked before the comparison, since a refused text may already have differed in its earlier
    // lines.
    if (is_refusal(end)) {
        say_refusal(reader, end, say);
        return file_outcome::refused;
    }
    if (!compared.differs_from(status.st_size)) {
        return file_outcome::unchanged;
    }
    if (!list_as_differing(STANDARD_INPUT)) {
        say.standard_output_failed(last_error());
        return file_outcome::output_failed;
    }
    return file_outcome::differs;
}

}  // namespace

int spool_standard_input() {
    const int fd = memfd_create("eolfix standard input", MFD_CLOEXEC);
    if (fd < 0) {
        return -1;
    }
    unsigned char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(0, block, sizeof block);
        // The writes left the offset at the end, so it is rewound for the caller. If that fails,
        // got is still 0 and the error branch below takes over.
        if (got == 0 && lseek(fd, 0, SEEK_SET) == 0) {
            return fd;
        }
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0 || !write_all(fd, block, static_cast<std::size_t>(got))) {
            // Kept across close, which may overwrite errno, because the caller reads the reason
            // from there.
            const int error = last_error();
            close(fd);
            errno = error;
            return -1;
        }
    }
}

file_outcome filter_standard_input(const run_options& options, const reporter& say) {
    if (options.check_only) {
        return check_standard_input(options, say);
    }
    line_reader reader(0);
    descriptor_sink out(1);
    text_output output(out);
    chunk_end end = chunk_end::end_of_input;
    if (const std::optional<io_failure> failure = copy_text(reader, output, options, end)) {
        if (failure->where == io_failure::side::output) {
            say.standard_output_failed(failure->error);
            return file_outcome::output_failed;
        }
        return read_failure(failure->error, say);
    }
    if (is_refusal(end)) {
        say_refusal(reader, end, say);
        // Unlike in a check, the text before the refusal has already gone to standard output.
        return file_outcome::stopped_part_way;
    }
    return file_outcome::translated;
}
