// Colour-cache size choice for one image stream (RFC 9649 section 3.6.2.3): simulates the
// decoder's cache for each candidate size and compares entropy estimates of the symbols.
#pragma once

#include <cstdint>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"

namespace img {

// Returns 0, 8 or 10 bits and fills `out` (one entry per literal) with the slot each literal
// hits, or -1. `threads` above 1 tries the sizes at once; the choice is the same.
int selectColorCacheBits(PlaneView planes, const VP8LBackwardRefs& refs, std::vector<int32_t>& out, int threads = 1);

}  // namespace img
