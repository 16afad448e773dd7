// Colour conversion and chroma upsampling, portable build. The decoder turns YCbCr into RGB with
// 8 fractional bits (R = Y + 359 (Cr - 128) / 256, G = Y - (88 (Cb - 128) + 183 (Cr - 128)) / 256,
// B = Y + 454 (Cb - 128) / 256, each quotient rounded down and the sum clamped); the encoder turns
// RGB into YCbCr with 16 fractional bits from a table of products (T.81 / JFIF equations).
#include <array>

#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

inline uint8_t clampSample(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

// The encoder's products by channel value: Y terms of R, G, B (with the rounding bias), then the
// Cb terms of R and G, 32768 B + bias (Cb's B and Cr's R), and the Cr terms of G and B.
struct RgbTable {
    std::array<int32_t, 2048> t{};
    RgbTable() {
        for (int i = 0; i < 256; ++i) {
            t[static_cast<size_t>(i)] = 19595 * i;
            t[static_cast<size_t>(i + 256)] = 38470 * i;
            t[static_cast<size_t>(i + 512)] = 7471 * i + 32768;
            t[static_cast<size_t>(i + 768)] = -11059 * i;
            t[static_cast<size_t>(i + 1024)] = -21709 * i;
            t[static_cast<size_t>(i + 1280)] = 32768 * i + 8421375;
            t[static_cast<size_t>(i + 1536)] = -27439 * i;
            t[static_cast<size_t>(i + 1792)] = -5329 * i;
        }
    }
};

const int32_t* rgbTable() {
    static const RgbTable table;
    return table.t.data();
}

}  // namespace

void ycbcrToRgbScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width) {
    for (int x = 0; x < width; ++x, rgb += 3) {
        const int l = y[x];
        const int b = cb[x] - 128;
        const int r = cr[x] - 128;
        rgb[0] = clampSample(l + ((359 * r) >> 8));
        rgb[1] = clampSample(l + ((-88 * b - 183 * r) >> 8));
        rgb[2] = clampSample(l + ((454 * b) >> 8));
    }
}

void upsample2xScalar(const uint8_t* src, uint8_t* dst, int width) {
    for (int x = 0; x < width; ++x) dst[x] = src[x >> 1];
}

void rgbToYcbcrScalar(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width) {
    const int32_t* t = rgbTable();
    for (int x = 0; x < width; ++x, rgb += 3) {
        const int r = rgb[0];
        const int g = rgb[1];
        const int b = rgb[2];
        y[x] = static_cast<int16_t>(((t[r] + t[g + 256] + t[b + 512]) >> 16) - 128);
        cb[x] = static_cast<int16_t>(((t[r + 768] + t[g + 1024] + t[b + 1280]) >> 16) - 128);
        cr[x] = static_cast<int16_t>(((t[r + 1280] + t[g + 1536] + t[b + 1792]) >> 16) - 128);
    }
}

}  // namespace img::jpeg
