// YUV 4:2:0 to RGBA: bilinear 9-3-3-1 chroma upsampling on packed u | v << 16 pairs, then a
// fixed-point BT.601 conversion.
#include "image/formats/vp8/vp8_dsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)

// The vector path blends the chroma rows first (3:1 towards the nearer row) and then the columns
// (3:1, rounding 8, shift 4), which is the same 9-3-3-1 sum the packed scalar path computes.
inline __m128i blendRows(const uint8_t* t, const uint8_t* c, bool nearTop) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i top = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(t)), zero);
    const __m128i cur = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(c)), zero);
    const __m128i nearRow = nearTop ? top : cur;
    const __m128i farRow = nearTop ? cur : top;
    return _mm_add_epi16(_mm_add_epi16(nearRow, _mm_add_epi16(nearRow, nearRow)), farRow);
}

// Upsampled chroma of output columns 2x - 1 .. 2x + 14, as 16-bit values in two registers.
inline void upsample16(const uint8_t* t, const uint8_t* c, bool nearTop, int x, __m128i& lo, __m128i& hi) {
    const __m128i prev = blendRows(t + x - 1, c + x - 1, nearTop);
    const __m128i cur = blendRows(t + x, c + x, nearTop);
    const __m128i eight = _mm_set1_epi16(8);
    const __m128i odd =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(prev, _mm_add_epi16(prev, prev)), cur), eight), 4);
    const __m128i even =
        _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_add_epi16(cur, _mm_add_epi16(cur, cur)), prev), eight), 4);
    lo = _mm_unpacklo_epi16(odd, even);
    hi = _mm_unpackhi_epi16(odd, even);
}

// Eight pixels: y8 holds y << 8, u and v plain 16-bit values; returns 16-bit R, G, B in 0..(255+).
// mulhi of (x << 8) by c is exactly (x * c) >> 8; unsigned saturation does the clamping at 0.
inline void toRgb(__m128i y8, __m128i u, __m128i v, __m128i& r, __m128i& g, __m128i& b) {
    const __m128i yy = _mm_mulhi_epu16(y8, _mm_set1_epi16(19077));
    const __m128i u8 = _mm_slli_epi16(u, 8);
    const __m128i v8 = _mm_slli_epi16(v, 8);
    r = _mm_adds_epu16(yy, _mm_mulhi_epu16(v8, _mm_set1_epi16(26149)));
    r = _mm_srli_epi16(_mm_subs_epu16(r, _mm_set1_epi16(14234)), 6);
    g = _mm_adds_epu16(yy, _mm_set1_epi16(8708));
    g = _mm_subs_epu16(g, _mm_mulhi_epu16(u8, _mm_set1_epi16(6419)));
    g = _mm_srli_epi16(_mm_subs_epu16(g, _mm_mulhi_epu16(v8, _mm_set1_epi16(13320))), 6);
    b = _mm_adds_epu16(yy, _mm_mulhi_epu16(u8, _mm_set1_epi16(static_cast<short>(33050))));
    b = _mm_srli_epi16(_mm_subs_epu16(b, _mm_set1_epi16(17685)), 6);
}

// Output columns 2x - 1 .. 2x + 14.
inline void convert16(const uint8_t* y, const uint8_t* uTop, const uint8_t* vTop, const uint8_t* uCur,
                      const uint8_t* vCur, bool nearTop, int x, uint8_t* rgba) {
    __m128i uLo, uHi, vLo, vHi;
    upsample16(uTop, uCur, nearTop, x, uLo, uHi);
    upsample16(vTop, vCur, nearTop, x, vLo, vHi);
    const __m128i luma = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * x - 1));
    const __m128i zero = _mm_setzero_si128();
    __m128i r0, g0, b0, r1, g1, b1;
    toRgb(_mm_unpacklo_epi8(zero, luma), uLo, vLo, r0, g0, b0);
    toRgb(_mm_unpackhi_epi8(zero, luma), uHi, vHi, r1, g1, b1);
    const __m128i r = _mm_packus_epi16(r0, r1);
    const __m128i g = _mm_packus_epi16(g0, g1);
    const __m128i b = _mm_packus_epi16(b0, b1);
    const __m128i a = _mm_set1_epi8(-1);
    const __m128i rgLo = _mm_unpacklo_epi8(r, g), rgHi = _mm_unpackhi_epi8(r, g);
    const __m128i baLo = _mm_unpacklo_epi8(b, a), baHi = _mm_unpackhi_epi8(b, a);
    __m128i* out = reinterpret_cast<__m128i*>(rgba + 4 * (2 * x - 1));
    _mm_storeu_si128(out, _mm_unpacklo_epi16(rgLo, baLo));
    _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(rgLo, baLo));
    _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(rgHi, baHi));
    _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(rgHi, baHi));
}

#endif  // __SSE2__

}  // namespace

void convertRow(const uint8_t* y, const uint8_t* uTop, const uint8_t* vTop, const uint8_t* uCur, const uint8_t* vCur,
                bool nearTop, int width, uint8_t* rgba) {
    uint32_t tl = pack(uTop, vTop, 0);
    uint32_t l = pack(uCur, vCur, 0);
    storePixel(rgba, y[0], nearTop ? (3 * tl + l + kRound2) >> 2 : (3 * l + tl + kRound2) >> 2);
    const int pairs = (width - 1) >> 1;
    int x = 1;
#if defined(__SSE2__)
    for (; x + 7 <= pairs; x += 8) convert16(y, uTop, vTop, uCur, vCur, nearTop, x, rgba);
    tl = pack(uTop, vTop, x - 1);
    l = pack(uCur, vCur, x - 1);
#endif
    if (nearTop) {
        for (; x <= pairs; ++x) {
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
        for (; x <= pairs; ++x) {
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
