// The fixed-point constants and rounding steps shared by every build of the IDCT. Internal
// linkage throughout: the file is also compiled with AVX2 flags.
#pragma once

#include <cstdint>

namespace img::jpeg::idct {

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

static constexpr int32_t rowRound(int32_t v) { return (v + (1 << (kRowShift - 1))) >> kRowShift; }
static constexpr int32_t columnRound(int32_t v) { return (v + (1 << (kColumnShift - 1))) >> kColumnShift; }

// The level-shift-free sample of a block holding only its dequantised DC term (the row result
// is not bounded here: a DC that large saturates the sample either way).
static constexpr int32_t dcSample(int32_t dc) { return columnRound(rowRound(dc * kInvSqrt2) * kInvSqrt2); }

}  // namespace img::jpeg::idct
