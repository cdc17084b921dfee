#include "translate/source_comparison.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "translate/text_output.h"

namespace {

// Of a stream, the source kept ahead of the translation: while they are the
// same, the translation lags the reading by no more than the output block
// (its lines wait there until it is full); a read block of room beyond.
constexpr std::size_t KEEP_LIMIT = WRITE_BLOCK_SIZE + CHUNK_LIMIT + READ_BLOCK_SIZE;
// The translation kept ahead of the reading: while they are the same, the
// LF of a CR LF pair whose CR ended a block (-a), and the padding of recpad
// past a SUB at the end of what was read.
constexpr std::size_t AHEAD_LIMIT = CHUNK_LIMIT;

// Bytes from the front of a buffer that is only appended to.
struct byte_queue {
    std::vector<unsigned char> bytes;
    std::size_t head = 0;

    std::size_t size() const { return bytes.size() - head; }
    const unsigned char* data() const { return bytes.data() + head; }
    void drop(std::size_t n) {
        head += n;
        if (head == bytes.size()) {
            clear();
        }
    }
    void append(const unsigned char* from, std::size_t n) {
        if (head > 0) {
            bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(head));
            head = 0;
        }
        bytes.insert(bytes.end(), from, from + n);
    }
    void clear() {
        bytes.clear();
        head = 0;
    }
};

}  // namespace

// At most one of the two holds bytes: either the source has been read
// further than the translation reached, or the translation further than
// the source was read. Both start at compared_.
struct source_comparison::kept_bytes {
    byte_queue source;
    byte_queue translation;
};

source_comparison::source_comparison(line_reader& reader, bool stream)
    : reader_(reader), stream_(stream), kept_(stream ? std::make_unique<kept_bytes>() : nullptr) {
    if (stream_) {
        reader_.observer = this;
    }
}

source_comparison::~source_comparison() {
    if (stream_) {
        reader_.observer = nullptr;
    }
}

held_bytes source_comparison::source_at(std::int64_t at) const {
    if (kept_ && kept_->source.size() > 0) {
        return {kept_->source.data(), kept_->source.size()};
    }
    return held_at(reader_, at);
}

// Compares bytes with the source from compared_ on, as far as the source can
// be had without taking a stream's bytes from its reader; bytes and count
// are left at what could not be compared yet. False once they differ.
or_failure<bool> source_comparison::compare(const unsigned char*& bytes, std::size_t& count) {
    unsigned char again[64 * 1024];
    while (count > 0) {
        const held_bytes held = source_at(compared_);
        const unsigned char* source = held.bytes;
        std::size_t n = std::min(count, held.count);
        const bool from_kept = kept_ && kept_->source.size() > 0;
        if (n == 0) {
            if (stream_) {
                return true;
            }
            ssize_t got = 0;
            do {
                got = pread(reader_.source, again, std::min(count, sizeof again), compared_);
            } while (got < 0 && errno == EINTR);
            if (got < 0) {
                return failure_on(io_failure::file::source);
            }
            if (got == 0) {
                differs_ = true;  // the source ends before the translation
                return false;
            }
            n = static_cast<std::size_t>(got);
            source = again;
        }
        if (std::memcmp(bytes, source, n) != 0) {
            differs_ = true;
            return false;
        }
        if (from_kept) {
            kept_->source.drop(n);
        }
        bytes += n;
        count -= n;
        compared_ += static_cast<std::int64_t>(n);
    }
    return true;
}

// A stream's translation that goes beyond what was read waits for the
// source. False when it would wait for more than the same text ever does.
bool source_comparison::hold_back(const unsigned char* bytes, std::size_t count) {
    if (compared_ < bytes_read(reader_) || kept_->translation.size() + count > AHEAD_LIMIT) {
        // The source there is gone (the translation lagged beyond what is
        // kept), or the translation runs ahead by more than the same text
        // would: either way bytes were dropped or added.
        differs_ = true;
        kept_->translation.clear();
        return false;
    }
    kept_->translation.append(bytes, count);
    return true;
}

or_failure<bool> source_comparison::same(const unsigned char* bytes, std::size_t count) {
    taken_ += static_cast<std::int64_t>(count);
    if (differs_) {
        return false;
    }
    if (kept_ && kept_->translation.size() > 0) {
        // What waits goes first; what did not wait needs no copy.
        const unsigned char* waiting = kept_->translation.data();
        std::size_t left = kept_->translation.size();
        const or_failure<bool> same_so_far = compare(waiting, left);
        if (same_so_far.failed() || !same_so_far.value()) {
            return same_so_far;
        }
        kept_->translation.drop(kept_->translation.size() - left);
        if (left > 0) {
            return hold_back(bytes, count);
        }
    }
    const or_failure<bool> same_so_far = compare(bytes, count);
    if (same_so_far.failed() || !same_so_far.value() || count == 0) {
        return same_so_far;
    }
    return hold_back(bytes, count);
}

void source_comparison::passing(const unsigned char* bytes, std::size_t count, std::int64_t at) {
    if (differs_) {
        return;
    }
    // The block is still the reader's: what waits is compared with it first.
    if (kept_->translation.size() > 0) {
        const or_failure<bool> same_so_far = same(nullptr, 0);
        if (same_so_far.failed() || !same_so_far.value() || kept_->translation.size() > 0) {
            // Nothing of a stream is read here, so nothing fails; what
            // still waits lies beyond this block, which leaves nothing to keep.
            return;
        }
    }
    const std::int64_t kept_to = compared_ + static_cast<std::int64_t>(kept_->source.size());
    const std::int64_t from = std::max(at, kept_to);
    const std::int64_t to = at + static_cast<std::int64_t>(count);
    if (from >= to) {
        return;
    }
    const auto n = static_cast<std::size_t>(to - from);
    if (kept_->source.size() + n > KEEP_LIMIT) {
        // The translation lags the reading by more than the same text ever
        // does: bytes were dropped.
        differs_ = true;
        kept_->source.clear();
        return;
    }
    kept_->source.append(bytes + (from - at), n);
}

or_failure<bool> source_comparison::whole_same(std::int64_t size) {
    if (differs_) {
        return false;
    }
    if (!stream_) {
        return compared_ == taken_ && taken_ == size;
    }
    // What waits, against what the reader still holds.
    const or_failure<bool> settled = same(nullptr, 0);
    if (settled.failed() || !settled.value()) {
        return settled;
    }
    bool same_so_far = kept_->source.size() == 0 && held_at(reader_, compared_).count == 0;
    // The rest of the stream, past what the reader read: what still waits
    // is compared with its first bytes, and any byte beyond is one the
    // translation has not. It is read to its end all the same, so that
    // whoever writes it is not cut off.
    unsigned char block[64 * 1024];
    for (;;) {
        const ssize_t got = read(reader_.source, block, sizeof block);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got < 0) {
            return failure_on(io_failure::file::source);
        }
        if (got == 0) {
            break;
        }
        auto n = static_cast<std::size_t>(got);
        const std::size_t waiting = same_so_far ? std::min(n, kept_->translation.size()) : 0;
        if (waiting > 0) {
            same_so_far = std::memcmp(kept_->translation.data(), block, waiting) == 0;
            kept_->translation.drop(waiting);
            compared_ += static_cast<std::int64_t>(waiting);
            n -= waiting;
        }
        same_so_far = same_so_far && n == 0;
    }
    return same_so_far && kept_->translation.size() == 0 && compared_ == taken_;
}
