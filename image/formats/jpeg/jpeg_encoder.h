// Baseline sequential JPEG writer (ITU-T T.81, Huffman, 8-bit) in the JFIF layout: three
// components at full resolution, the Annex K example tables scaled by quality, EXIF and ICC
// carried over, transparency flattened onto the background colour.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/core/image.h"

namespace img {

class OutputBuffer;

namespace jpegmsg {
inline constexpr const char* kTooLargeForJpeg = "Image too large for JPEG: ";
}  // namespace jpegmsg

class JpegEncoder {
public:
    explicit JpegEncoder(int quality = 90);

    // Clamps to 1..100 and rebuilds the quantisation tables when the value changes.
    void setQuality(int quality);
    int quality() const { return quality_; }
    // The quantisation tables in zig-zag order, as written to DQT.
    const std::array<uint8_t, 64>& luminanceTable() const { return yTable_; }
    const std::array<uint8_t, 64>& chrominanceTable() const { return uvTable_; }

    // The whole file for the first frame of `image`.
    std::vector<uint8_t> encode(const Image& image);

    struct HuffmanCode {
        std::array<uint16_t, 256> code{};
        std::array<uint8_t, 256> length{};
    };

private:
    void buildQuantTables();
    void writeHeaders(OutputBuffer& out, const Image& image);
    // Appends the entropy-coded data to `headers` and returns the whole.
    std::vector<uint8_t> writeImageData(std::vector<uint8_t> headers, const Image& image);

    int quality_ = 0;
    std::array<uint8_t, 64> yTable_{};
    std::array<uint8_t, 64> uvTable_{};
    // Reciprocals in single precision (held as doubles, which the quantiser multiplies in),
    // natural order.
    std::array<double, 64> yDivisors_{};
    std::array<double, 64> uvDivisors_{};
    HuffmanCode yDc_;
    HuffmanCode uvDc_;
    HuffmanCode yAc_;
    HuffmanCode uvAc_;
};

// The baseline JPEG file of `image` at `quality` (1..100); re-exported by formats.h.
std::vector<uint8_t> encodeJpg(const Image& image, int quality = 90);

}  // namespace img
