// Inverse WHT and DCT exactly as RFC 6386 sections 14.3 and 14.4 define them: the input, the
// intermediate and the output signals are 16-bit integers.
#include "image/formats/vp8/vp8_dsp.h"

namespace img::vp8 {

namespace {

constexpr int kCosPi8Sqrt2Minus1 = 20091;
constexpr int kSinPi8Sqrt2 = 35468;

// Saturates to 0..255; the reconstructed sum of prediction plus residual can leave that range.
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

// Columns are combined first with no rounding, then rows with +3 >> 3. If the only non-zero input
// is in[0] = 8, the column pass writes 8 to tmp[0], tmp[4], tmp[8] and tmp[12], and each row then
// yields (8 + 3) >> 3 = 1, so all 16 outputs are 1.
void inverseWht(const int16_t in[16], int16_t out[16]) {
    int16_t tmp[16];
    for (int i = 0; i < 4; ++i) {
        const int a1 = in[i] + in[12 + i];
        const int b1 = in[4 + i] + in[8 + i];
        const int c1 = in[4 + i] - in[8 + i];
        const int d1 = in[i] - in[12 + i];
        tmp[i] = static_cast<int16_t>(a1 + b1);
        tmp[4 + i] = static_cast<int16_t>(c1 + d1);
        tmp[8 + i] = static_cast<int16_t>(a1 - b1);
        tmp[12 + i] = static_cast<int16_t>(d1 - c1);
    }
    for (int i = 0; i < 4; ++i) {
        const int16_t* ip = tmp + 4 * i;
        const int a1 = ip[0] + ip[3];
        const int b1 = ip[1] + ip[2];
        const int c1 = ip[1] - ip[2];
        const int d1 = ip[0] - ip[3];
        out[4 * i + 0] = static_cast<int16_t>((a1 + b1 + 3) >> 3);
        out[4 * i + 1] = static_cast<int16_t>((c1 + d1 + 3) >> 3);
        out[4 * i + 2] = static_cast<int16_t>((a1 - b1 + 3) >> 3);
        out[4 * i + 3] = static_cast<int16_t>((d1 - c1 + 3) >> 3);
    }
}

// Adds the inverse-transformed residual to the 4x4 prediction already in dst and clamps each
// pixel; the caller's stride selects the rows.
void idctAdd(const int16_t in[16], uint8_t* dst, ptrdiff_t stride) {
    int16_t tmp[16];
    // Columns first, then rows with rounding (RFC 6386 section 14.4).
    for (int i = 0; i < 4; ++i) {
        const int i0 = in[i], i1 = in[4 + i], i2 = in[8 + i], i3 = in[12 + i];
        const int a1 = i0 + i2;
        const int b1 = i0 - i2;
        // c1 and d1 are the rotation by pi/8: c1 = i1*sin - i3*cos and d1 = i1*cos + i3*sin, with
        // each cosine product split as x + (x * 20091 >> 16).
        const int c1 = ((i1 * kSinPi8Sqrt2) >> 16) - (i3 + ((i3 * kCosPi8Sqrt2Minus1) >> 16));
        const int d1 = (i1 + ((i1 * kCosPi8Sqrt2Minus1) >> 16)) + ((i3 * kSinPi8Sqrt2) >> 16);
        tmp[i] = static_cast<int16_t>(a1 + d1);
        tmp[12 + i] = static_cast<int16_t>(a1 - d1);
        tmp[4 + i] = static_cast<int16_t>(b1 + c1);
        tmp[8 + i] = static_cast<int16_t>(b1 - c1);
    }
    for (int i = 0; i < 4; ++i) {
        const int16_t* ip = tmp + 4 * i;
        const int a1 = ip[0] + ip[2];
        const int b1 = ip[0] - ip[2];
        const int c1 = ((ip[1] * kSinPi8Sqrt2) >> 16) - (ip[3] + ((ip[3] * kCosPi8Sqrt2Minus1) >> 16));
        const int d1 = (ip[1] + ((ip[1] * kCosPi8Sqrt2Minus1) >> 16)) + ((ip[3] * kSinPi8Sqrt2) >> 16);
        uint8_t* row = dst + i * stride;
        // Only the second pass rounds (+4 >> 3), so both passes must stay in this order to match
        // the bitstream.
        row[0] = clamp255(row[0] + static_cast<int16_t>((a1 + d1 + 4) >> 3));
        row[3] = clamp255(row[3] + static_cast<int16_t>((a1 - d1 + 4) >> 3));
        row[1] = clamp255(row[1] + static_cast<int16_t>((b1 + c1 + 4) >> 3));
        row[2] = clamp255(row[2] + static_cast<int16_t>((b1 - c1 + 4) >> 3));
    }
}

// Gives the same pixels as idctAdd on a block whose only non-zero coefficient is in[0]: both
// passes then reduce to (dc + 4) >> 3 at every position. For example, dc = 20 adds 3 to all 16
// pixels.
void idctDcAdd(int16_t dc, uint8_t* dst, ptrdiff_t stride) {
    const int v = static_cast<int16_t>((dc + 4) >> 3);
    for (int i = 0; i < 4; ++i) {
        uint8_t* row = dst + i * stride;
        row[0] = clamp255(row[0] + v);
        row[1] = clamp255(row[1] + v);
        row[2] = clamp255(row[2] + v);
        row[3] = clamp255(row[3] + v);
    }
}

}  // namespace img::vp8
