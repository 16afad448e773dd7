// LZ77 for VP8L image streams (RFC 9649 section 3.6.2.2): per-position copy candidates from
// near-neighbour distances and bounded hash chains, a greedy cover, and the token list that
// the stream writer codes. Pixels are the four byte planes of one image stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <utility>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <span>
#include <vector>

namespace img {

inline constexpr int kMaxCopyLength = 4095;
inline constexpr int kMinCopyLength = 3;
inline constexpr int kWindowSize = (1 << 20) - 120;
inline constexpr int kMaxChainCandidates = 86;
inline constexpr int kGoodEnoughLength = 256;

// Leaves new elements uninitialised: for arrays that are written in full before they are read,
// which spares a pass over fresh memory.
template <typename T>
struct UninitializedAllocator : std::allocator<T> {
    UninitializedAllocator() = default;
    template <typename U>
    UninitializedAllocator(const UninitializedAllocator<U>&) noexcept {}
    template <typename U>
    void construct(U* p) noexcept {
        ::new (static_cast<void*>(p)) U;
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
};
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
    VP8LBackwardRefs(size_t tokens, size_t copies)
        : isLiteral(tokens),
          literalPositions(tokens - copies),
          copyLengths(copies),
          copyDistances(copies),
          tokenPositions(tokens) {}

    std::vector<uint8_t> isLiteral;         // per token
    std::vector<int32_t> literalPositions;  // per literal
    std::vector<int32_t> copyLengths;       // per copy
    std::vector<int32_t> copyDistances;     // per copy, in pixels
    std::vector<int32_t> tokenPositions;    // per token, its first pixel
};

namespace vp8l_detail {

// Asks for transparent huge pages under the whole 2 MiB blocks of an array not yet touched
// (Linux; elsewhere nothing). The encoder's per-pixel arrays are each written once from
// fresh memory: taking it in 4 KiB faults costs more than much of the work done on it, and
// the chain walks, which read keys all over the stream, miss the address cache less.
void preferHugePages(const void* data, size_t bytes);

// First position p in [from, stop) whose key differs from the key d positions earlier; stop
// when there is none. Keys at p - d must exist for every p tried.
inline int firstMismatch(const uint32_t* key, int from, int stop, int d) {
    int p = from;
#if defined(__SSE2__)
    for (; p + 4 <= stop; p += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + p - d));
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)));
        if (equal != 15) return p + __builtin_ctz(static_cast<unsigned>(~equal & 15));
    }
#endif
    while (p < stop && key[p] == key[p - d]) ++p;
    return p;
}

}  // namespace vp8l_detail

// The same matches for every thread count; `threads` above 1 searches parts of the stream at once.
VP8LMatches computeMatches(std::span<const uint8_t> red, std::span<const uint8_t> green, std::span<const uint8_t> blue,
                           std::span<const uint8_t> alpha, int n, int width, int threads = 1);

// Takes every candidate of at least 3 pixels, else a literal.
void greedyCover(const VP8LMatches& matches, VP8LCover& cover);

VP8LBackwardRefs refsFromCover(const VP8LCover& cover);

// Distance in pixels -> plane code: 1..120 for the 2-D neighbourhood of RFC 9649, else d + 120.
int planeCode(int distance, int width);

}  // namespace img
