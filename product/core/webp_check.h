// Checks an encoded WebP file against the image it was made from: decoded again, every frame
// must hold exactly the 8-bit pixels the lossless encoder was given.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>

#include "image/core/image.h"

namespace pelloran::detail {

using DecodeFn = std::function<std::optional<img::Image>(std::span<const uint8_t>)>;

// Empty when the round trip is exact, otherwise what differs.
std::string checkWebPRoundTrip(const img::Image& source, std::span<const uint8_t> webp, const DecodeFn& decode);

// The RGBA bytes the encoder codes for pixel (x, y) of one frame: grey spread to red, green and
// blue, alpha 255 without an alpha channel, other ranges scaled to 0..255 and rounded.
void encoderInput8(const img::Image& frame, int x, int y, uint8_t out[4]);

}  // namespace pelloran::detail
