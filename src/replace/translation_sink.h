#pragma once

#include <cstddef>
#include <cstdint>

#include "replace/temporary_file.h"
#include "translate/line_reader.h"
#include "translate/text_output.h"

// Where a file's translation goes. While it is the same as the file's own
// bytes, nothing is written anywhere: it is only held against them. At the
// first block that differs the temporary file is made beside the file, the
// identical beginning is copied into it from the file, and from then on the
// translation is written to it. A file whose translation equals its bytes
// thus never gets a temporary file, and is left exactly as it is.
class translation_sink final : public block_sink {
public:
    // reader is the source's, for the bytes it holds; target names the file,
    // for the temporary file made beside it. The buffer is not cleared:
    // only bytes read into it are looked at.
    // cppcheck-suppress uninitMemberVar
    translation_sink(const line_reader& reader, const char* target, temporary_file& temp)
        : reader_(reader), target_(target), temp_(temp) {}

    bool take(const unsigned char* bytes, std::size_t count) override;

    // Once the whole translation was taken: whether it is the file's bytes
    // exactly, source_size of them. When it is not and no temporary file
    // was made yet (the text ended early, at a SUB), it is made now. False,
    // with errno set, when that fails.
    bool finish(std::int64_t source_size, bool& unchanged);

    // After a false from take or finish: whether it was reading the source
    // that failed (else it was making or writing the temporary file).
    bool source_failed() const { return source_failed_; }

private:
    bool same_as_source(const unsigned char* bytes, std::size_t count);
    bool diverge();
    bool copy_identical_beginning();

    const line_reader& reader_;
    const char* target_;
    temporary_file& temp_;
    std::int64_t taken_ = 0;  // bytes of translation taken so far
    bool diverged_ = false;
    bool source_failed_ = false;
    unsigned char compared_[64 * 1024];
};
