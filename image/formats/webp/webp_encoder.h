// Lossless WebP files: every frame coded as VP8L, wrapped in the simple layout when the image
// is one frame without metadata, else in the extended layout (VP8X, ICCP, ANIM/ANMF, EXIF).
#pragma once

#include <cstdint>
#include <vector>

#include "image/core/image.h"
#include "image/formats/vp8l_encoder/vp8l_encoder.h"
#include "image/formats/webp/webp_container.h"

namespace img {

class WebPEncoder {
public:
    static constexpr int maxFrameDuration = 16777215;  // 24-bit ANMF field, milliseconds
    static constexpr int maxLoopCount = 65535;

    explicit WebPEncoder(WebPEncodeOptions options = {}) : options_(options) {}

    std::vector<uint8_t> encode(const Image& image);

private:
    std::vector<WebPChunk> encodeFrame(const Image& frame);

    WebPEncodeOptions options_;
};

// The lossless WebP file of `image` (WebPEncoder); re-exported by formats.h. `options.threads`
// (default 1) threads share the encode of each frame; the bytes are the same for any count.
std::vector<uint8_t> encodeWebP(const Image& image, const WebPEncodeOptions& options = {});

}  // namespace img
