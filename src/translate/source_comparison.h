#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "translate/io_failure.h"
#include "translate/line_reader.h"

// A translation held against its own source, block by block as it is handed
// on, while the source is read: whether the two are the same bytes. What the
// reader still holds is compared in place. Of a file, whatever else is
// needed is read again by its offset, from the page cache; a stream cannot
// be read again, so the blocks the reader leaves are kept (as the reader's
// observer) as far as the translation has not yet reached them, and what the
// translation holds beyond what the reader has read waits for the rest of
// the stream. Neither grows with the text: while the two are the same, the
// translation keeps pace with the reading within a block, and a translation
// that falls behind by more (bytes dropped: NUL, noise) or runs ahead (bytes
// added) has bytes that are not the source's, since no dropped byte is ever
// written and no added one stands where the source has it; it differs.
class source_comparison final : public passed_block_observer {
public:
    // reader reads fd and must outlive this, as must fd. stream: fd cannot
    // be read by offset (a pipe); the reader's observer is then this.
    source_comparison(line_reader& reader, bool stream);
    ~source_comparison();
    source_comparison(const source_comparison&) = delete;
    source_comparison& operator=(const source_comparison&) = delete;

    // Holds the next count bytes of the translation against the source:
    // whether they, and all before them, are the source's. Once false,
    // always false, and nothing more is compared. A failure is on the
    // source.
    or_failure<bool> same(const unsigned char* bytes, std::size_t count);

    // Bytes of the translation held so far, and of them those known to be
    // the source's own beginning (fewer only while a stream's translation
    // waits for bytes not read yet, or once it differs).
    std::int64_t taken() const { return taken_; }
    const line_reader& reader() const { return reader_; }

    // After the whole translation: whether it is the source's bytes, every
    // one, no more and no fewer. size: the source's size when known (a file,
    // as its status says), else -1: a stream is then read to its end, past
    // what the reader read, to compare the rest and count it. A failure is
    // on the source.
    or_failure<bool> whole_same(std::int64_t size);

    void passing(const unsigned char* bytes, std::size_t count, std::int64_t at) override;

private:
    struct kept_bytes;
    held_bytes source_at(std::int64_t at) const;
    or_failure<bool> compare(const unsigned char*& bytes, std::size_t& count);
    bool hold_back(const unsigned char* bytes, std::size_t count);

    line_reader& reader_;
    const bool stream_;
    std::int64_t taken_ = 0;     // bytes of the translation handed in
    std::int64_t compared_ = 0;  // of them, those found the same as the source
    bool differs_ = false;
    std::unique_ptr<kept_bytes> kept_;  // a stream's: source not yet compared, translation not yet read
};
