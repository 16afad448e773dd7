// Detection by content and the decoder/encoder entry points of the codec library.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/core/image.h"
#include "image/formats/decoder.h"
#include "image/formats/webp/vp8l_encoder.h"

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

// Lossless; `options.threads` (default 1) threads share the encode of each frame.
std::vector<uint8_t> encodeWebP(const Image& image, const WebPEncodeOptions& options = {});
std::vector<uint8_t> encodePng(const Image& image);
std::vector<uint8_t> encodeJpg(const Image& image, int quality = 90);

}  // namespace img
