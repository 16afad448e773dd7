#include "image/formats/jpeg/jpeg_idct.h"

#include <algorithm>

namespace img::jpeg {

namespace {

// cos(k*pi/16) * 4096, and 4096 / sqrt(2). Each pass computes the 1-D IDCT scaled by
// 4096 / sqrt(2), so the two passes together carry exactly 4096^2 / 2 and no sqrt(2) remains.
constexpr int32_t kC1 = 4017;
constexpr int32_t kC2 = 3784;
constexpr int32_t kC3 = 3406;
constexpr int32_t kC5 = 2276;
constexpr int32_t kC6 = 1567;
constexpr int32_t kC7 = 799;
constexpr int32_t kInvSqrt2 = 2896;

// Row results keep one bit and a half of fraction (sqrt(2) * the true value). The bound only
// bites on damaged data; it keeps the column pass inside 32 bits.
constexpr int kRowShift = 9;
constexpr int32_t kRowLimit = 65535;
// Columns: 4096 * 8 * sample, rounded to the sample.
constexpr int kColumnShift = 17;

// Legitimate dequantised coefficients stay far below 2^15; damaged ones are held there.
inline int32_t dequantise(int16_t c, uint16_t q) {
    return std::clamp<int32_t>(int32_t(c) * int32_t(q), -32768, 32767);
}

inline uint8_t toSample(int32_t v) { return static_cast<uint8_t>(std::clamp(v + 128, 0, 255)); }

// One 8-point 1-D IDCT, scaled by 4096 / sqrt(2), split in even and odd halves.
inline void idct1d(int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t x4, int32_t x5, int32_t x6, int32_t x7,
                   int32_t* o) {
    const int32_t a0 = (x0 + x4) * kInvSqrt2;
    const int32_t a1 = (x0 - x4) * kInvSqrt2;
    const int32_t b0 = x2 * kC2 + x6 * kC6;
    const int32_t b1 = x2 * kC6 - x6 * kC2;
    const int32_t e0 = a0 + b0;
    const int32_t e3 = a0 - b0;
    const int32_t e1 = a1 + b1;
    const int32_t e2 = a1 - b1;
    const int32_t d0 = x1 * kC1 + x3 * kC3 + x5 * kC5 + x7 * kC7;
    const int32_t d1 = x1 * kC3 - x3 * kC7 - x5 * kC1 - x7 * kC5;
    const int32_t d2 = x1 * kC5 - x3 * kC1 + x5 * kC7 + x7 * kC3;
    const int32_t d3 = x1 * kC7 - x3 * kC5 + x5 * kC3 - x7 * kC1;
    o[0] = e0 + d0;
    o[7] = e0 - d0;
    o[1] = e1 + d1;
    o[6] = e1 - d1;
    o[2] = e2 + d2;
    o[5] = e2 - d2;
    o[3] = e3 + d3;
    o[4] = e3 - d3;
}

// The same transform when x4..x7 are zero (the usual case for the high frequencies); the
// results are identical, with half the multiplications.
inline void idct1dLow(int32_t x0, int32_t x1, int32_t x2, int32_t x3, int32_t* o) {
    const int32_t a = x0 * kInvSqrt2;
    const int32_t b0 = x2 * kC2;
    const int32_t b1 = x2 * kC6;
    const int32_t e0 = a + b0;
    const int32_t e3 = a - b0;
    const int32_t e1 = a + b1;
    const int32_t e2 = a - b1;
    const int32_t d0 = x1 * kC1 + x3 * kC3;
    const int32_t d1 = x1 * kC3 - x3 * kC7;
    const int32_t d2 = x1 * kC5 - x3 * kC1;
    const int32_t d3 = x1 * kC7 - x3 * kC5;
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

void idctBlock(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride) {
    int acBits = 0;
    for (int i = 1; i < 64; ++i) acBits |= coefficients[i];
    if (acBits == 0) {
        // DC only: every sample of the block is the same.
        const int32_t r = (dequantise(coefficients[0], quant[0]) * kInvSqrt2 + (1 << (kRowShift - 1))) >> kRowShift;
        const uint8_t s = toSample((r * kInvSqrt2 + (1 << (kColumnShift - 1))) >> kColumnShift);
        for (int y = 0; y < 8; ++y) std::fill_n(out + y * outStride, 8, s);
        return;
    }

    int32_t tmp[64];
    bool highRows = false;  // any non-zero coefficient in rows 4..7
    for (int row = 0; row < 8; ++row) {
        const int16_t* c = coefficients + row * 8;
        const uint16_t* q = quant + row * 8;
        int32_t* t = tmp + row * 8;
        if ((c[1] | c[2] | c[3] | c[4] | c[5] | c[6] | c[7]) == 0) {
            const int32_t v = std::clamp((dequantise(c[0], q[0]) * kInvSqrt2 + (1 << (kRowShift - 1))) >> kRowShift,
                                         -kRowLimit, kRowLimit);
            std::fill_n(t, 8, v);
            if (row >= 4 && v != 0) highRows = true;
            continue;
        }
        if (row >= 4) highRows = true;
        int32_t o[8];
        if ((c[4] | c[5] | c[6] | c[7]) == 0) {
            idct1dLow(dequantise(c[0], q[0]), dequantise(c[1], q[1]), dequantise(c[2], q[2]), dequantise(c[3], q[3]), o);
        } else {
            idct1d(dequantise(c[0], q[0]), dequantise(c[1], q[1]), dequantise(c[2], q[2]), dequantise(c[3], q[3]),
                   dequantise(c[4], q[4]), dequantise(c[5], q[5]), dequantise(c[6], q[6]), dequantise(c[7], q[7]), o);
        }
        for (int i = 0; i < 8; ++i)
            t[i] = std::clamp((o[i] + (1 << (kRowShift - 1))) >> kRowShift, -kRowLimit, kRowLimit);
    }

    for (int col = 0; col < 8; ++col) {
        const int32_t* t = tmp + col;
        if ((t[8] | t[16] | t[24] | t[32] | t[40] | t[48] | t[56]) == 0) {
            const uint8_t s = toSample((t[0] * kInvSqrt2 + (1 << (kColumnShift - 1))) >> kColumnShift);
            for (int y = 0; y < 8; ++y) out[y * outStride + col] = s;
            continue;
        }
        int32_t o[8];
        if (highRows) {
            idct1d(t[0], t[8], t[16], t[24], t[32], t[40], t[48], t[56], o);
        } else {
            idct1dLow(t[0], t[8], t[16], t[24], o);
        }
        for (int y = 0; y < 8; ++y) out[y * outStride + col] = toSample((o[y] + (1 << (kColumnShift - 1))) >> kColumnShift);
    }
}

}  // namespace img::jpeg
