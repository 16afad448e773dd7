// Packs the variable-width fields of a VP8L bitstream into bytes in the order RFC 9649 reads
// them: least significant bit first, each byte filled from bit 0 upwards. One writer serves
// one image; it knows nothing about what the fields mean.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace img {

class VP8LBitWriter {
public:
    static constexpr size_t defaultCapacity = 4096;

    explicit VP8LBitWriter(size_t initialCapacity = defaultCapacity);

    // Appends the low n bits of value, least significant first. n <= 0 writes nothing; a
    // negative value writes its two's-complement bits (sign-extended past 64 bits).
    void writeBits(int64_t value, int n) {
        if (n <= 0) return;
        if (n > 32) {
            writeLong(value, n);
            return;
        }
        pending_ |= (static_cast<uint64_t>(value) & ((uint64_t{1} << n) - 1)) << pendingBits_;
        pendingBits_ += n;
        while (pendingBits_ >= 8) {
            if (used_ == buffer_.size()) grow();
            buffer_[used_++] = static_cast<uint8_t>(pending_);
            pending_ >>= 8;
            pendingBits_ -= 8;
        }
    }

    // Stores the partly filled byte (high bits 0); nothing when no bit is pending.
    void flush();

    // The complete bytes written so far; call flush() first or the pending bits are lost.
    std::vector<uint8_t> getBytes() const;

    size_t used() const { return used_; }
    size_t capacity() const { return buffer_.size(); }
    int pendingBits() const { return pendingBits_; }
    // Total bits written, pending ones included.
    uint64_t bitCount() const { return uint64_t{used_} * 8 + static_cast<uint64_t>(pendingBits_); }

private:
    void grow();
    void writeLong(int64_t value, int n);

    std::vector<uint8_t> buffer_;
    size_t used_ = 0;
    uint64_t pending_ = 0;  // fewer than 8 bits between calls
    int pendingBits_ = 0;
};

}  // namespace img
