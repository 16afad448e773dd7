// YUV 4:2:0 to RGBA: bilinear 9-3-3-1 chroma upsampling on packed u | v << 16 pairs, then a
// fixed-point BT.601 conversion.
#include "image/formats/webp/vp8_dsp.h"

namespace img::vp8 {

namespace {

constexpr uint32_t kRound2 = 0x00020002;
constexpr uint32_t kRound8 = 0x00080008;

// BT.601 with 14-bit coefficients (19077 = 1.164 << 14, ...). Each product is first brought down to
// six fractional bits, truncating, and the offsets are in the same units; this is the rounding of
// the reference decoder, which a single 14-bit sum misses by one in about 0.3% of the samples.
inline int mulHi(int v, int coeff) { return (v * coeff) >> 8; }

inline uint8_t clip6(int v) {
    if ((v & ~((256 << 6) - 1)) == 0) return static_cast<uint8_t>(v >> 6);
    return v < 0 ? 0 : 255;
}

inline void storePixel(uint8_t* out, int y, uint32_t uv) {
    const int u = static_cast<int>(uv & 0xff);
    const int v = static_cast<int>(uv >> 16);
    const int yy = mulHi(y, 19077);
    out[0] = clip6(yy + mulHi(v, 26149) - 14234);
    out[1] = clip6(yy - mulHi(u, 6419) - mulHi(v, 13320) + 8708);
    out[2] = clip6(yy + mulHi(u, 33050) - 17685);
    out[3] = 255;
}

inline uint32_t pack(const uint8_t* u, const uint8_t* v, int x) {
    return static_cast<uint32_t>(u[x]) | (static_cast<uint32_t>(v[x]) << 16);
}

}  // namespace

void convertRow(const uint8_t* y, const uint8_t* uTop, const uint8_t* vTop, const uint8_t* uCur,
                const uint8_t* vCur, bool nearTop, int width, uint8_t* rgba) {
    uint32_t tl = pack(uTop, vTop, 0);
    uint32_t l = pack(uCur, vCur, 0);
    storePixel(rgba, y[0], nearTop ? (3 * tl + l + kRound2) >> 2 : (3 * l + tl + kRound2) >> 2);
    const int pairs = (width - 1) >> 1;
    if (nearTop) {
        for (int x = 1; x <= pairs; ++x) {
            const uint32_t t = pack(uTop, vTop, x);
            const uint32_t c = pack(uCur, vCur, x);
            const uint32_t avg = tl + t + l + c + kRound8;
            const uint32_t d12 = (avg + 2 * (t + l)) >> 3;
            const uint32_t d03 = (avg + 2 * (tl + c)) >> 3;
            storePixel(rgba + 4 * (2 * x - 1), y[2 * x - 1], (d12 + tl) >> 1);
            storePixel(rgba + 4 * (2 * x), y[2 * x], (d03 + t) >> 1);
            tl = t;
            l = c;
        }
    } else {
        for (int x = 1; x <= pairs; ++x) {
            const uint32_t t = pack(uTop, vTop, x);
            const uint32_t c = pack(uCur, vCur, x);
            const uint32_t avg = tl + t + l + c + kRound8;
            const uint32_t d12 = (avg + 2 * (t + l)) >> 3;
            const uint32_t d03 = (avg + 2 * (tl + c)) >> 3;
            storePixel(rgba + 4 * (2 * x - 1), y[2 * x - 1], (d03 + l) >> 1);
            storePixel(rgba + 4 * (2 * x), y[2 * x], (d12 + c) >> 1);
            tl = t;
            l = c;
        }
    }
    if ((width & 1) == 0 && width > 1) {
        // tl and l now hold the last chroma column.
        storePixel(rgba + 4 * (width - 1), y[width - 1],
                   nearTop ? (3 * tl + l + kRound2) >> 2 : (3 * l + tl + kRound2) >> 2);
    }
}

}  // namespace img::vp8
