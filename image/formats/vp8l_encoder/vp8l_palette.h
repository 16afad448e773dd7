// Colour-indexing transform of VP8L (RFC 9649 section 3.5.4): a sorted palette of at most 256
// ARGB colours and an index image with small indices bundled several to a byte.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_plane_view.h"

namespace img {

class VP8LBitWriter;

inline constexpr int kMaxPaletteSize = 256;

// Distinct colours of the planes in ascending numeric order, or nothing past 256 colours.
std::optional<std::vector<uint32_t>> buildPalette(PlaneView planes);

// 3 for up to 2 colours, 2 for up to 4, 1 for up to 16, else 0: 1 << bits indices share a byte.
int paletteBits(int paletteSize);

// Index image of (width + (1 << bits) - 1) >> bits bytes per row; the leftmost pixel of a
// group takes the lowest bits.
std::vector<uint8_t> bundlePaletteIndices(const std::vector<uint32_t>& palette, PlaneView planes);

// Writes the colour-indexing transform, the end of the transform list and the main image. The
// planes serve as its scratch space and are left holding the index image.
void writePaletteImage(VP8LBitWriter& writer, const std::vector<uint32_t>& palette, MutablePlaneView planes,
                       int threads = 1);

}  // namespace img
