// The lossless VP8L bitstream (RFC 9649): transforms, colour cache, meta prefix codes and
// backward references, decoded to 8-bit RGBA.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/core/decoder.h"
#include "image/core/image.h"

namespace img {

namespace vp8lmsg {
inline constexpr const char* kInvalidTransform = "Invalid Transform";
inline constexpr const char* kInvalidColorCache = "Invalid Color Cache";
inline constexpr const char* kInvalidHuffmanCodes = "Invalid Huffman Codes";
inline constexpr const char* kFailedToDecode = "Failed to decode image data.";
inline constexpr const char* kNotEnoughData = "Not enough data in input.";
}  // namespace vp8lmsg

struct VP8LHeader {
    int width = 0;
    int height = 0;
    bool alphaHint = false;
};

// The 5-byte header: signature 0x2f, 14-bit width - 1, 14-bit height - 1, alpha hint, 3-bit
// version 0. Absent when the signature or version is wrong or the payload is too short.
std::optional<VP8LHeader> readVP8LHeader(std::span<const uint8_t> payload);

// A whole VP8L payload (header included) to a 4-channel 8-bit image. The header size passes
// checkPixels first. Absent when the header is bad or the main image cannot be decoded (a copy
// or colour-cache reference outside the image); malformed transforms, caches and prefix codes
// throw ImageException.
std::optional<Image> decodeVP8L(std::span<const uint8_t> payload, int64_t maxPixels = Decoder::defaultMaxPixels);

// An image stream without header, as ALPH compression method 1 stores it: the green channel of
// each pixel, width x height bytes. Absent under the same conditions as decodeVP8L.
std::optional<std::vector<uint8_t>> decodeVP8LGreenPlane(std::span<const uint8_t> stream, int width, int height);

}  // namespace img
