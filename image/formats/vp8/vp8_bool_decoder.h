// Boolean entropy decoder of RFC 6386 section 7.
//
// Arithmetically identical to the RFC's byte-at-a-time decoder, but the value is kept in a 64-bit
// window that is refilled seven bytes at a time. Past the end of its partition the decoder reads
// zero bytes, as the RFC's reference decoder does; it counts them so that the caller can tell a
// stream that needed data it does not have.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace img::vp8 {

class BoolDecoder {
public:
    BoolDecoder() = default;
    BoolDecoder(const uint8_t* data, size_t size) { init(data, size); }

    void init(const uint8_t* data, size_t size) {
        pos_ = data;
        end_ = data + size;
        value_ = 0;
        bits_ = -8;
        range_ = 255;
        zeroBytes_ = 0;
    }

    // One bool whose probability of being 0 is prob / 256.
    inline int readBool(int prob) {
        if (bits_ < 0) refill();
        const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(prob)) >> 8);
        const uint64_t bigSplit = static_cast<uint64_t>(split) << bits_;
        int bit;
        if (value_ >= bigSplit) {
            value_ -= bigSplit;
            range_ -= split;
            bit = 1;
        } else {
            range_ = split;
            bit = 0;
        }
        const int shift = std::countl_zero(range_) - 24;  // brings range back to 128..255
        range_ <<= shift;
        bits_ -= shift;
        return bit;
    }

    // L(n): n bits at probability 1/2, most significant first.
    inline uint32_t readLiteral(int n) {
        uint32_t v = 0;
        while (n-- > 0) v = (v << 1) | static_cast<uint32_t>(readBool(128));
        return v;
    }

    // An n-bit magnitude followed by a sign flag (1 = negative), as the frame header codes deltas.
    inline int readSignedMagnitude(int n) {
        const int v = static_cast<int>(readLiteral(n));
        return readBool(128) ? -v : v;
    }

    // F? magnitude+sign : 0
    inline int readOptionalSigned(int n) { return readBool(128) ? readSignedMagnitude(n) : 0; }

    // Zero bytes the decoder had to invent past the end of its data.
    size_t zeroBytes() const { return zeroBytes_; }

private:
    void refill() {
        if (end_ - pos_ >= 8) {
            uint64_t w;
            std::memcpy(&w, pos_, 8);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            value_ = (value_ << 56) | (w >> 8);
            pos_ += 7;
            bits_ += 56;
            return;
        }
        while (bits_ < 0) {
            uint8_t byte = 0;
            if (pos_ < end_) {
                byte = *pos_++;
            } else {
                ++zeroBytes_;
            }
            value_ = (value_ << 8) | byte;
            bits_ += 8;
        }
    }

    uint64_t value_ = 0;  // the next bits_ + 8 bits of the coded value, relative to the interval start
    int bits_ = -8;       // bits below the eight that are compared with split
    uint32_t range_ = 255;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    size_t zeroBytes_ = 0;
};

}  // namespace img::vp8
