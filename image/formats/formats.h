// Detection by content and the decoder/encoder entry points of the codec library: the one header
// its users include.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/core/decoder.h"
#include "image/core/image.h"
// The encoders' entry points: encodeWebP, encodePng, encodeJpg.
#include "image/formats/jpeg/jpeg_encoder.h"
#include "image/formats/png/png_encoder.h"
#include "image/formats/webp/webp_encoder.h"

namespace img {

// The first decoder, in the fixed detection order, whose test accepts the data. Never throws.
std::unique_ptr<Decoder> findDecoderForData(std::span<const uint8_t> bytes);
// Decodes every frame with the detected decoder; absent when nothing recognises the data.
std::optional<Image> decodeImage(std::span<const uint8_t> bytes);
// The declared size and frame count from the detected decoder's header alone, without decoding
// pixels; absent when nothing recognises the data, the header is unusable, or the decoder
// learns the size only while decoding. Never throws ImageException.
std::optional<DeclaredSize> probeImage(std::span<const uint8_t> bytes);
// Name of the detected format ("jpeg", "png", ...), or empty.
const char* detectFormatName(std::span<const uint8_t> bytes);

}  // namespace img
