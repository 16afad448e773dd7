// LSB-first bit reader for the VP8L bitstream (RFC 9649 section 3). Bits past the end of the
// payload read as zero, so a truncated stream decodes to whatever those zeros mean instead of
// failing half-way through a symbol.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

#include "image/core/decoder.h"

namespace img {

inline constexpr const char* kVP8LNotEnoughData = "Not enough data in input.";

class VP8LBitReader {
public:
    explicit VP8LBitReader(std::span<const uint8_t> data) : data_(data.data()), size_(data.size()) { refill(); }

    // Keeps at least 56 bits in the buffer.
    void refill() {
        if (pos_ + 8 <= size_) {
            uint64_t v;
            std::memcpy(&v, data_ + pos_, 8);
            if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
            buf_ |= v << nbits_;
            pos_ += static_cast<size_t>((63 - nbits_) >> 3);
            nbits_ |= 56;
        } else {
            while (nbits_ <= 56) {
                const uint64_t b = pos_ < size_ ? data_[pos_] : 0;
                buf_ |= b << nbits_;
                ++pos_;
                nbits_ += 8;
            }
        }
    }

    // The next bits without consuming them; valid for up to the buffered count.
    uint32_t peek() const { return static_cast<uint32_t>(buf_); }
    void skip(int n) {
        buf_ >>= n;
        nbits_ -= n;
    }

    // At most 24 bits at once, as the format never needs more.
    uint32_t readBits(int n) {
        if (n > 24) throw ImageException(kVP8LNotEnoughData);
        if (nbits_ < n) refill();
        const uint32_t v = static_cast<uint32_t>(buf_) & ((1u << n) - 1);
        skip(n);
        return v;
    }

    // True once every real byte has been consumed and zeros are being read.
    bool exhausted() const { return pos_ > size_ && static_cast<size_t>(nbits_) < (pos_ - size_) * 8; }

    int bufferedBits() const { return nbits_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    uint64_t buf_ = 0;
    int nbits_ = 0;
};

}  // namespace img
