// What the lossless decoder and encoder share of the VP8L bitstream: the alphabet sizes, the order
// of the code-length code, the short-distance map and the colour-cache hash.
#pragma once

#include <cstdint>

namespace img::vp8l_detail {

inline constexpr int kNumLiteralCodes = 256;
inline constexpr int kNumLengthCodes = 24;
inline constexpr int kNumDistanceCodes = 40;
inline constexpr int kCodeLengthCodes = 19;
// Green symbols below this are literals and length prefixes; from it on, colour-cache indices.
inline constexpr int kCacheSymbolBase = kNumLiteralCodes + kNumLengthCodes;

// Order in which the 19 code-length-code lengths are stored (RFC 9649 section 3.7.2.1.2).
inline constexpr int kCodeLengthOrder[kCodeLengthCodes] = {17, 18, 0, 1,  2,  3,  4,  5,  16, 6,
                                                           7,  8,  9, 10, 11, 12, 13, 14, 15};

// (xi, yi) of the distance codes 1..120 (RFC 9649 section 3.6.2.2.2 "Distance Mapping").
inline constexpr int8_t kDistanceMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2}, {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4}, {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5}, {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2}, {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1}, {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3}, {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4}, {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5}, {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7}, {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6}, {8, 7},
};

// The colour cache keeps a colour at the top `bits` bits of this product (RFC 9649 section 3.6.2.3).
inline constexpr uint32_t kCacheHashMultiplier = 0x1e35a7bdu;

inline constexpr uint32_t colorCacheIndex(uint32_t argb, int bits) {
    return (kCacheHashMultiplier * argb) >> (32 - bits);
}

}  // namespace img::vp8l_detail
