// Lossy WebP: the VP8 key-frame bitstream of RFC 6386, converted to RGBA.
//
// The container decoder finds the "VP8 " chunk and hands its payload here. readVP8Header is cheap
// and allocation-free, for size checks before decoding; decodeVP8 does the whole frame.
#pragma once

#include <cstdint>
#include <span>

#include "image/core/decoder.h"
#include "image/core/image.h"

namespace img {

// Frame tag and key-frame header (RFC 6386 section 9.1): a key frame (bit 0 clear), version at
// most 3, shown (bit 4 set), start code 9d 01 2a. Width and height are the low 14 bits of the two
// 16-bit fields; the scale bits are ignored. False when the payload is not such a key frame.
bool readVP8Header(std::span<const uint8_t> payload, int& width, int& height);

// Decodes a "VP8 " chunk payload (one key frame) to a 4-channel 8-bit image of the frame size,
// alpha 255. The size passes checkPixels(width, height, maxPixels) before any allocation.
// Throws ImageException: the checkPixels messages, or "Invalid image data: ..." for a bad header
// or damaged data.
Image decodeVP8(std::span<const uint8_t> payload, int64_t maxPixels = Decoder::defaultMaxPixels);

}  // namespace img
