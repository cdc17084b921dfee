#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>

#include "replace/file_place.h"
#include "replace/read_lease.h"
#include "replace/temporary_file.h"
#include "translate/line_reader.h"
#include "translate/text_output.h"

// Where a file's translation goes. While it is the same as the file's own
// bytes, nothing is written anywhere: it is only held against them. At the
// first block that differs the temporary file is made beside the file, the
// identical beginning is copied into it from the file, and from then on the
// translation is written to it. A file whose translation equals its bytes
// thus never gets a temporary file, and is left exactly as it is.
//
// A file that another program opens for writing meanwhile (the lease is
// broken), or that turns out to hold more bytes than its status said (the
// files of /proc), stops the translation at the next block: it is left as
// it is, and no temporary file is made for it.
class translation_sink final : public block_sink {
public:
    // Why take or finish said no.
    enum class stop {
        none,
        source_unreadable,  // a read of the source failed; errno says why
        temporary_failed,   // the temporary file could not be made or written
        changed,            // the file is not what was looked at any more
    };

    // reader is the source's, for the bytes it holds; place and status are
    // the file's, for the temporary file made beside it and the size it
    // should have; lease tells whether another program opened it for
    // writing. With only_compare, no temporary file is made: after the
    // first difference the rest of the translation is taken and dropped, so
    // that the text is still read to its end (or to its refusal). The
    // buffer is not cleared: only bytes read into it are looked at.
    // cppcheck-suppress uninitMemberVar
    translation_sink(const line_reader& reader, const file_place& place, const struct stat& status,
                     const read_lease& lease, temporary_file& temp, bool only_compare)
        : reader_(reader), place_(place), status_(status), lease_(lease), temp_(temp), only_compare_(only_compare) {}

    bool take(const unsigned char* bytes, std::size_t count) override;

    // Once the whole translation was taken: whether it is the file's bytes
    // exactly. When it is not and no temporary file was made yet (the text
    // ended early, at a SUB), it is made now; its writing is then under
    // way. False, with errno set and stopped() saying why, when that fails.
    bool finish(bool& unchanged);

    stop stopped() const { return stopped_; }
    // With only_compare: whether the translation differs from the file.
    bool differs() const { return differs_; }

private:
    bool same_as_source(const unsigned char* bytes, std::size_t count);
    bool diverge();
    bool copy_identical_beginning();
    bool fail(stop why);

    const line_reader& reader_;
    const file_place& place_;
    const struct stat& status_;
    const read_lease& lease_;
    temporary_file& temp_;
    bool only_compare_;
    std::int64_t taken_ = 0;  // bytes of translation taken so far
    bool diverged_ = false;
    bool differs_ = false;
    stop stopped_ = stop::none;
    unsigned char compared_[64 * 1024];
};

// The bytes of the source read so far: where the reader's block ends.
inline std::int64_t bytes_read(const line_reader& reader) {
    return reader.block_offset + static_cast<std::int64_t>(reader.end);
}
