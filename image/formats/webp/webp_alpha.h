// The ALPH chunk of the extended WebP format (RFC 9649 section 2.7.1.1): raw or VP8L-compressed
// alpha, with the horizontal, vertical and gradient filters undone.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace img {

enum class AlphaFilter { none = 0, horizontal = 1, vertical = 2, gradient = 3 };

// The alpha plane of a width x height frame (width * height bytes, rows from the top), or absent
// when the chunk is unusable: compression method above 1, pre-processing above 1, reserved bits
// set, too few raw bytes, or a compressed stream that the VP8L rules reject.
std::optional<std::vector<uint8_t>> decodeAlphaPlane(std::span<const uint8_t> alph, int width, int height);

// Undoes a prediction filter in place.
void unfilterAlpha(AlphaFilter filter, uint8_t* plane, int width, int height);

}  // namespace img
