// Writes one entropy-coded image of a VP8L bitstream (RFC 9649 section 3.6): LZ77 tokens,
// the colour-cache choice, for the main image the meta prefix codes, the prefix-code groups
// and the symbols. The main image and every sub-image except the predictor modes go through here.
#pragma once

#include <cstdint>

#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_plane_view.h"

namespace img {

// isMain enables meta prefix codes (and writes their presence bit); sub-images write no such bit.
// Up to `threads` threads share the work; the bytes are the same for any.
void writeImageStream(VP8LBitWriter& writer, PlaneView planes, bool isMain, int threads = 1);

}  // namespace img
