// Prefix (Huffman) codes of the VP8L format (RFC 9649, section 3.7): length-limited code
// lengths from symbol counts, canonical codes stored bit-reversed for the LSB-first writer,
// the simple and normal serialisations, and the prefix coding of copy lengths and distances.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"

namespace img {

// Code lengths for `alphabetSize` symbols, none above maxBits. No used symbol gives symbol 0
// length 1; a single used symbol gets length 1.
std::vector<int> buildHuffmanCodeLengths(std::span<const uint32_t> histogram, int alphabetSize, int maxBits = 15);

// Canonical codes (DEFLATE assignment) with the low L bits reversed, so writeBits(code, L)
// emits the most significant code bit first. Length-0 symbols get 0.
std::vector<int> canonicalCodes(std::span<const int> codeLengths, int alphabetSize);

// Writes one code in the simple or the normal form. A code with a single used symbol gets that
// length set to 0 (the symbol then costs no bits), so assign codes after this call.
void writeHuffmanCode(VP8LBitWriter& writer, int alphabetSize, std::span<int> codeLengths);

// Prefix coding of a copy length (1..4096) or a plane code (>= 1): symbol, extra-bit count,
// and the extra value (the low prefixExtra(v) bits of v - 1).
inline int prefixCode(int value) {
    if (value <= 4) return value - 1;
    const uint32_t d = static_cast<uint32_t>(value - 1);
    const int h = 31 - __builtin_clz(d);
    return 2 * h + static_cast<int>((d >> (h - 1)) & 1);
}
inline int prefixExtra(int value) {
    if (value <= 4) return 0;
    const uint32_t d = static_cast<uint32_t>(value - 1);
    return 30 - __builtin_clz(d);
}
inline int prefixExtraValue(int value) {
    if (value <= 4) return 0;
    const uint32_t d = static_cast<uint32_t>(value - 1);
    return static_cast<int>(d & ((1u << (30 - __builtin_clz(d))) - 1));
}

}  // namespace img
