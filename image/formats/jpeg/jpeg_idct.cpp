// Inverse DCT of one 8x8 block (ITU-T T.81 A.3.3): separable fixed point with 12-bit constants,
// rows first, then columns. This portable build defines the results; the SSE2 and AVX2 builds
// (jpeg_idct_sse2.cpp, jpeg_idct_avx2.cpp) repeat the same integer steps.
#include <algorithm>
#include <cstring>

#include "image/formats/jpeg/jpeg_idct_constants.h"
#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

using namespace idct;

// Legitimate dequantised coefficients stay far below 2^15; damaged ones are held there.
inline int32_t dequantise(int16_t c, uint16_t q) { return std::clamp<int32_t>(int32_t(c) * int32_t(q), -32768, 32767); }

inline uint8_t toSample(int32_t v) { return static_cast<uint8_t>(std::clamp(v + 128, 0, 255)); }

// One 8-point 1-D IDCT, scaled by 4096 / sqrt(2), split in even and odd halves.
inline void idct1d(const int32_t* x, int32_t* o) {
    const int32_t a0 = (x[0] + x[4]) * kInvSqrt2;
    const int32_t a1 = (x[0] - x[4]) * kInvSqrt2;
    const int32_t b0 = x[2] * kC2 + x[6] * kC6;
    const int32_t b1 = x[2] * kC6 - x[6] * kC2;
    const int32_t e0 = a0 + b0;
    const int32_t e3 = a0 - b0;
    const int32_t e1 = a1 + b1;
    const int32_t e2 = a1 - b1;
    const int32_t d0 = x[1] * kC1 + x[3] * kC3 + x[5] * kC5 + x[7] * kC7;
    const int32_t d1 = x[1] * kC3 - x[3] * kC7 - x[5] * kC1 - x[7] * kC5;
    const int32_t d2 = x[1] * kC5 - x[3] * kC1 + x[5] * kC7 + x[7] * kC3;
    const int32_t d3 = x[1] * kC7 - x[3] * kC5 + x[5] * kC3 - x[7] * kC1;
    o[0] = e0 + d0;
    o[7] = e0 - d0;
    o[1] = e1 + d1;
    o[6] = e1 - d1;
    o[2] = e2 + d2;
    o[5] = e2 - d2;
    o[3] = e3 + d3;
    o[4] = e3 - d3;
}

}  // namespace

void idctScalar(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride) {
    // Any AC term set? (The DC term is the first in either order.)
    bool ac = false;
    for (int i = 1; i < 64 && !ac; ++i) ac = coefficients[i] != 0;
    if (!ac) {
        // DC only: every sample of the block is the same.
        const uint8_t s = toSample(dcSample(dequantise(coefficients[0], quant[0])));
        for (int y = 0; y < 8; ++y) std::memset(out + y * outStride, s, 8);
        return;
    }

    // Rows: element u of row r is at u * 8 + r. Row results are stored row-major.
    int32_t tmp[64];
    for (int row = 0; row < 8; ++row) {
        int32_t x[8];
        bool rowAc = false;
        for (int u = 0; u < 8; ++u) {
            x[u] = dequantise(coefficients[u * 8 + row], quant[u * 8 + row]);
            rowAc = rowAc || (u > 0 && x[u] != 0);
        }
        int32_t* t = tmp + row * 8;
        if (!rowAc) {
            // The transform of a lone DC term, shortened.
            std::fill_n(t, 8, std::clamp(rowRound(x[0] * kInvSqrt2), -kRowLimit, kRowLimit));
            continue;
        }
        int32_t o[8];
        idct1d(x, o);
        for (int i = 0; i < 8; ++i) t[i] = std::clamp(rowRound(o[i]), -kRowLimit, kRowLimit);
    }

    // Columns.
    for (int col = 0; col < 8; ++col) {
        int32_t x[8];
        int32_t o[8];
        for (int r = 0; r < 8; ++r) x[r] = tmp[r * 8 + col];
        idct1d(x, o);
        for (int y = 0; y < 8; ++y) out[y * outStride + col] = toSample(columnRound(o[y]));
    }
}

}  // namespace img::jpeg
