// Canonical prefix codes of the VP8L bitstream (RFC 9649 section 3.7.2), decoded through a
// two-level lookup table: a root table indexed by the next bits, and second-level tables for
// codes longer than the root.
#pragma once

#include <cstdint>
#include <vector>

#include "image/formats/vp8l/vp8l_bit_reader.h"

namespace img {

class VP8LHuffmanCode {
public:
    static constexpr int kMaxRootBits = 8;

    // Builds the code from one length per symbol (0 = unused). A single used symbol gives a
    // code of zero bits. False when the lengths do not form a complete prefix code.
    bool build(const uint8_t* lengths, int numSymbols);

    // Only valid after a refill left at least 15 bits in the reader.
    int readSymbol(VP8LBitReader& br) const {
        const uint32_t bits = br.peek();
        uint32_t e = table_[bits & rootMask_];
        if (e & kLinkFlag) {
            const uint32_t subBits = (e >> 16) & 0xff;
            e = table_[(e & 0xffff) + ((bits >> rootBits_) & ((1u << subBits) - 1))];
        }
        br.skip(static_cast<int>(e >> 16));
        return static_cast<int>(e & 0xffff);
    }

    // The one symbol of a zero-bit code, or -1.
    int singleSymbol() const { return single_; }

private:
    static constexpr uint32_t kLinkFlag = 0x80000000u;

    std::vector<uint32_t> table_;  // (length << 16) | symbol, or link: flag | (sub bits << 16) | offset
    uint32_t rootMask_ = 0;
    int rootBits_ = 0;
    int single_ = -1;
};

}  // namespace img
