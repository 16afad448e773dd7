// VP8L lossless encoder (RFC 9649): converts one frame to 8-bit planes, writes the five-byte
// header, chooses between the colour-indexing path and the decorrelating transforms, and
// hands the result to the image-stream writer.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "image/core/image.h"
#include "image/formats/vp8l_encoder/vp8l_plane_view.h"

namespace img {

// Planes of one frame: width x height bytes each, raster order.
struct VP8LPlanes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> red, green, blue, alpha;
    // The planes' distinct colours in ascending order (what buildPalette finds), when the
    // frame's own palette already tells them: every pixel indexed, at most 256 colours.
    std::optional<std::vector<uint32_t>> palette;

    PlaneView view() const { return {red.data(), green.data(), blue.data(), alpha.data(), width, height}; }
    MutablePlaneView mutableView() { return {red.data(), green.data(), blue.data(), alpha.data(), width, height}; }
};

struct WebPEncodeOptions {
    // Threads one encode may use; the bytes are the same for every count.
    int threads = 1;
};

class VP8LEncoder {
public:
    static constexpr int maxDimension = 16383;

    explicit VP8LEncoder(WebPEncodeOptions options = {}) : threads_(options.threads < 1 ? 1 : options.threads) {}

    // The whole VP8L chunk payload, header included. Throws ImageException for a size outside
    // 1..16383 on either side.
    std::vector<uint8_t> encodeVP8L(const Image& image);

    // Everything after the five header bytes. The planes are used as scratch and are not
    // valid pixels afterwards. `palette`, when given, is what buildPalette(planes) returns,
    // known beforehand.
    std::vector<uint8_t> encodeStream(MutablePlaneView planes, const std::vector<uint32_t>* palette = nullptr);

private:
    int threads_;
};

// The frame's pixels as 8-bit planes: grey copied into green and blue, absent alpha 255,
// integer 8-bit samples truncated, anything else scaled by 255 / maximum and rounded half away
// from zero.
VP8LPlanes toVP8LPlanes(const Image& frame);

}  // namespace img
