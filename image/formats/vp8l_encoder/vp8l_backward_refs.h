// LZ77 for VP8L image streams (RFC 9649 section 3.6.2.2): per-position copy candidates from
// near-neighbour distances and bounded hash chains, a greedy cover, and the token list that
// the stream writer codes. Pixels are the four byte planes of one image stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_plane_view.h"
#include "image/util/memory.h"

namespace img {

inline constexpr int kMaxCopyLength = 4095;
inline constexpr int kMinCopyLength = 3;
inline constexpr int kWindowSize = (1 << 20) - 120;
inline constexpr int kMaxChainCandidates = 86;
inline constexpr int kGoodEnoughLength = 256;

using WordArray = std::vector<uint32_t, UninitializedAllocator<uint32_t>>;

// One candidate copy per position, and the near-neighbour distances of the stream.
struct VP8LMatches {
    WordArray match;                 // length in bits 0-11, distance in bits 12-31; 0 = none
    std::vector<int> nearDistances;  // ascending, each strictly between 0 and n, at most 5
    WordArray keys;                  // per position its four bytes as one word: equal pixels, equal keys
};

// Token starts: length <= 1 is a literal, >= 2 a copy with the distance beside it.
struct VP8LCover {
    explicit VP8LCover(int pixelCount)
        : n(pixelCount), lengths(static_cast<size_t>(pixelCount), 0), distances(static_cast<size_t>(pixelCount), 0) {}
    int n;
    std::vector<int32_t> lengths;
    std::vector<int32_t> distances;
};

// The token list of one image stream.
struct VP8LBackwardRefs {
    VP8LBackwardRefs() = default;
    // Every list at its size for this many tokens, of which `copies` are copies.
    VP8LBackwardRefs(size_t tokens, size_t copies) {
        sizeForWriting(isLiteral, tokens);
        sizeForWriting(literalPositions, tokens - copies);
        sizeForWriting(copyLengths, copies);
        sizeForWriting(copyDistances, copies);
        sizeForWriting(tokenPositions, tokens);
    }

    std::vector<uint8_t> isLiteral;         // per token
    std::vector<int32_t> literalPositions;  // per literal
    std::vector<int32_t> copyLengths;       // per copy
    std::vector<int32_t> copyDistances;     // per copy, in pixels
    std::vector<int32_t> tokenPositions;    // per token, its first pixel
};

// The same matches for every thread count; `threads` above 1 searches parts of the stream at once.
VP8LMatches computeMatches(PlaneView planes, int threads = 1);

// Takes every candidate of at least 3 pixels, else a literal.
void greedyCover(const VP8LMatches& matches, VP8LCover& cover);

VP8LBackwardRefs refsFromCover(const VP8LCover& cover);

// Distance in pixels -> plane code: 1..120 for the 2-D neighbourhood of RFC 9649, else d + 120.
int planeCode(int distance, int width);

}  // namespace img
