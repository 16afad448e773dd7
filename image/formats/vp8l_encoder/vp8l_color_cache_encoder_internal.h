// Internals of the colour-cache choice, exposed for tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"

namespace img::vp8l_detail {

// Shannon cost in bits of a count table: -sum c * log2(c / S).
double entropyBits(std::span<const uint32_t> counts);

// Cache slot of every literal with `bits` bits (-1: miss), as the decoder's cache would hold it.
void walkColorCache(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int bits, std::vector<int32_t>& out);

// The same for two cache sizes in one walk.
void walkColorCaches(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int bitsA, int bitsB,
                     std::vector<int32_t>& outA, std::vector<int32_t>& outB);

// Entropy estimate of the symbols under the given cache indices.
double estimateCacheCost(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int width, int bits,
                         std::span<const int32_t> cacheIndex);

}  // namespace img::vp8l_detail
