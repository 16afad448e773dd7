/*
 * Decodes the alpha plane of an ALPH chunk. decodeAlphaPlane checks the one-byte header and takes
 * the payload either as raw bytes or through the VP8L green-plane decoder. unfilterAlpha then
 * undoes the prediction filter in place, row by row.
 */
#include "image/formats/webp/webp_alpha.h"

#include <cstring>

#include "image/formats/vp8l/vp8l_decoder.h"

namespace img {

std::optional<std::vector<uint8_t>> decodeAlphaPlane(std::span<const uint8_t> alph, int width, int height) {
    if (alph.empty() || width < 1 || height < 1) return std::nullopt;
    const int header = alph[0];
    // Header bits 0-1 hold the method, 2-3 the filter, 4-5 the pre-processing and 6-7 are
    // reserved. Example: 0x19 is method 1, vertical filter and pre-processing 1, and is accepted.
    const int method = header & 3;
    const int filter = (header >> 2) & 3;
    const int preprocessing = (header >> 4) & 3;
    // Pre-processing 1 (level reduction) needs nothing from the decoder; no dequantisation
    // smoothing is applied.
    if (method > 1 || preprocessing > 1 || (header >> 6) != 0) return std::nullopt;

    const auto payload = alph.subspan(1);
    const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height);
    std::vector<uint8_t> plane;
    if (method == 0) {
        // Raw bytes past width * height are ignored.
        if (payload.size() < size) return std::nullopt;
        plane.assign(payload.begin(), payload.begin() + static_cast<std::ptrdiff_t>(size));
    } else {
        auto decoded = decodeVP8LGreenPlane(payload, width, height);
        if (!decoded) return std::nullopt;
        plane = std::move(*decoded);
    }
    unfilterAlpha(static_cast<AlphaFilter>(filter), plane.data(), width, height);
    return plane;
}

// plane must hold width * height bytes. Pixels are rebuilt left to right and top to bottom, so
// every predictor reads values that are already unfiltered. Sums wrap modulo 256; for example, 250
// + 10 gives 4.
void unfilterAlpha(AlphaFilter filter, uint8_t* plane, int width, int height) {
    if (filter == AlphaFilter::none) return;
    const size_t w = static_cast<size_t>(width);
    // Top row: the pixel at (0, 0) is predicted from 0, the others from their left neighbour,
    // whatever the filter.
    for (size_t x = 1; x < w; ++x) plane[x] = static_cast<uint8_t>(plane[x] + plane[x - 1]);
    for (int y = 1; y < height; ++y) {
        uint8_t* row = plane + static_cast<size_t>(y) * w;
        const uint8_t* top = row - w;
        // Left column: predicted from the pixel above.
        row[0] = static_cast<uint8_t>(row[0] + top[0]);
        switch (filter) {
            case AlphaFilter::horizontal:
                for (size_t x = 1; x < w; ++x) row[x] = static_cast<uint8_t>(row[x] + row[x - 1]);
                break;
            case AlphaFilter::vertical:
                for (size_t x = 1; x < w; ++x) row[x] = static_cast<uint8_t>(row[x] + top[x]);
                break;
            case AlphaFilter::gradient:
                for (size_t x = 1; x < w; ++x) {
                    // Gradient prediction is left + top - top-left, clamped to 0..255: left 200,
                    // top 100 and top-left 20 predict 255.
                    int g = row[x - 1] + top[x] - top[x - 1];
                    g = g < 0 ? 0 : (g > 255 ? 255 : g);
                    row[x] = static_cast<uint8_t>(row[x] + g);
                }
                break;
            case AlphaFilter::none: break;
        }
    }
}

}  // namespace img
