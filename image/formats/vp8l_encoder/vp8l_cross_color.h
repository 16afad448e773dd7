// Cross-colour transform of VP8L (RFC 9649 section 3.5.2): per 16x16 tile, multipliers that predict
// red from green and blue from green and red, fitted by least squares on the residual planes.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_plane_view.h"

namespace img {

class VP8LBitWriter;

// Each multiplier is the two's-complement byte of a value in -128..127.
struct VP8LColorMultipliers {
    uint8_t greenToRed = 0;
    uint8_t greenToBlue = 0;
    uint8_t redToBlue = 0;
    bool operator==(const VP8LColorMultipliers&) const = default;
};

// One record per tile, tile row by tile row; nothing when the transform would not pay for its
// multipliers (24 bits per tile). Tiles are fitted independently, on up to `threads` threads.
// Reads red, green and blue.
std::optional<std::vector<VP8LColorMultipliers>> selectCrossColor(PlaneView planes, int threads = 1);

// Forward colour transform, in place on red and blue, tile rows on up to `threads` threads.
void applyCrossColor(MutablePlaneView planes, const std::vector<VP8LColorMultipliers>& multipliers, int threads = 1);

void writeCrossColorSubImage(VP8LBitWriter& writer, int tilesX, int tilesY,
                             const std::vector<VP8LColorMultipliers>& multipliers);

namespace vp8l_detail {
// ColorTransformDelta of RFC 9649: (signed t x signed c) >> 5, rounding toward minus infinity.
inline int colorDelta(uint8_t t, uint8_t c) {
    return (static_cast<int>(static_cast<int8_t>(t)) * static_cast<int>(static_cast<int8_t>(c))) >> 5;
}
// Best multiplier predicting y from x over `count` pairs, as an unsigned byte.
uint8_t fitMultiplier(const uint8_t* x, const uint8_t* y, int count);
// Shannon cost in bits of 256 counters.
double entropy(const uint32_t* histogram);
// Rounds half away from zero.
double roundHalfAway(double q);
}  // namespace vp8l_detail

}  // namespace img
