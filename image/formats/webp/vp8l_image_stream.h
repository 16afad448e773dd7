// Writes one entropy-coded image of a VP8L bitstream (RFC 9649 section 3.6): LZ77 tokens,
// the colour-cache choice, for the main image the meta prefix codes, the prefix-code groups
// and the symbols. The main image and every sub-image except the predictor modes go through here.
#pragma once

#include <cstdint>
#include <span>

#include "image/formats/webp/vp8l_bit_writer.h"

namespace img {

// Planes hold pixelCount bytes each in raster order; the height is pixelCount / width.
// isMain enables meta prefix codes (and writes their presence bit); sub-images write no such bit.
// The planes are only read. Up to `threads` threads share the work; the bytes are the same for any.
void writeImageStream(VP8LBitWriter& writer, std::span<const uint8_t> red, std::span<const uint8_t> green,
                      std::span<const uint8_t> blue, std::span<const uint8_t> alpha, int width, int pixelCount,
                      bool isMain, int threads = 1);

}  // namespace img
