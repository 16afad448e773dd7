// SSE2 build of the colour conversions and the chroma upsampling (see jpeg_color.cpp), 16 pixels
// at a time. The fixed-point products are split so that every factor fits a signed 16-bit
// multiply and every result equals the portable one.
#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

// 48 bytes of 16 interleaved pixels (a, b, c) are a permutation of the three planes; one round
// of this byte shuffle, done four times, turns the interleaved form into the planar one.
inline void deinterleaveRound(__m128i& a, __m128i& b, __m128i& c) {
    const __m128i u0 = _mm_unpacklo_epi8(a, _mm_unpackhi_epi64(b, b));
    const __m128i u1 = _mm_unpacklo_epi8(_mm_unpackhi_epi64(a, a), c);
    const __m128i u2 = _mm_unpacklo_epi8(b, _mm_unpackhi_epi64(c, c));
    a = u0;
    b = u1;
    c = u2;
}

// The inverse round: four of them turn three planes into 48 interleaved bytes.
inline void interleaveRound(__m128i& a, __m128i& b, __m128i& c) {
    const __m128i low = _mm_set1_epi16(0x00FF);
    const __m128i u0 = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
    const __m128i u1 = _mm_packus_epi16(_mm_and_si128(c, low), _mm_srli_epi16(a, 8));
    const __m128i u2 = _mm_packus_epi16(_mm_srli_epi16(b, 8), _mm_srli_epi16(c, 8));
    a = u0;
    b = u1;
    c = u2;
}

// R, G and B of eight pixels as 16-bit lanes.
struct Rgb16 {
    __m128i r, g, b;
};

// floor(359 c / 256) = c + floor(103 c / 256); floor(454 c / 256) = 2c + floor(-58 c / 256): the
// high half of a 16-bit product by k * 256 is floor(k c / 256).
inline Rgb16 ycbcrToRgb8(__m128i y, __m128i cb, __m128i cr) {
    const __m128i g0 =
        _mm_madd_epi16(_mm_unpacklo_epi16(cb, cr), _mm_setr_epi16(-88, -183, -88, -183, -88, -183, -88, -183));
    const __m128i g1 =
        _mm_madd_epi16(_mm_unpackhi_epi16(cb, cr), _mm_setr_epi16(-88, -183, -88, -183, -88, -183, -88, -183));
    Rgb16 o;
    o.r = _mm_add_epi16(_mm_add_epi16(y, cr), _mm_mulhi_epi16(cr, _mm_set1_epi16(103 * 256)));
    o.g = _mm_add_epi16(y, _mm_packs_epi32(_mm_srai_epi32(g0, 8), _mm_srai_epi32(g1, 8)));
    o.b = _mm_add_epi16(_mm_add_epi16(y, _mm_add_epi16(cb, cb)), _mm_mulhi_epi16(cb, _mm_set1_epi16(-58 * 256)));
    return o;
}

// (value + bias) >> 16 of four pixels from two pairs of 16-bit products.
inline __m128i sum16(__m128i pairA, __m128i coefA, __m128i pairB, __m128i coefB, __m128i bias) {
    return _mm_srai_epi32(
        _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(pairA, coefA), _mm_madd_epi16(pairB, coefB)), bias), 16);
}

// Y, Cb and Cr of eight pixels given as 16-bit R, G, B lanes. 38470 G = 19235 G + 19235 G and
// 32768 X = 16384 X + 16384 X keep every factor below 2^15.
inline void rgbToYcbcr8(__m128i r, __m128i g, __m128i b, int16_t* y, int16_t* cb, int16_t* cr) {
    const __m128i yRg = _mm_setr_epi16(19595, 19235, 19595, 19235, 19595, 19235, 19595, 19235);
    const __m128i yGb = _mm_setr_epi16(19235, 7471, 19235, 7471, 19235, 7471, 19235, 7471);
    const __m128i cbRb = _mm_setr_epi16(-11059, 16384, -11059, 16384, -11059, 16384, -11059, 16384);
    const __m128i cbGb = _mm_setr_epi16(-21709, 16384, -21709, 16384, -21709, 16384, -21709, 16384);
    const __m128i crRg = _mm_setr_epi16(16384, -27439, 16384, -27439, 16384, -27439, 16384, -27439);
    const __m128i crRb = _mm_setr_epi16(16384, -5329, 16384, -5329, 16384, -5329, 16384, -5329);
    const __m128i yBias = _mm_set1_epi32(32768);
    const __m128i cBias = _mm_set1_epi32(8421375);
    const __m128i shift = _mm_set1_epi16(128);
    const __m128i rg0 = _mm_unpacklo_epi16(r, g);
    const __m128i rg1 = _mm_unpackhi_epi16(r, g);
    const __m128i rb0 = _mm_unpacklo_epi16(r, b);
    const __m128i rb1 = _mm_unpackhi_epi16(r, b);
    const __m128i gb0 = _mm_unpacklo_epi16(g, b);
    const __m128i gb1 = _mm_unpackhi_epi16(g, b);
    const __m128i vy = _mm_packs_epi32(sum16(rg0, yRg, gb0, yGb, yBias), sum16(rg1, yRg, gb1, yGb, yBias));
    const __m128i vcb = _mm_packs_epi32(sum16(rb0, cbRb, gb0, cbGb, cBias), sum16(rb1, cbRb, gb1, cbGb, cBias));
    const __m128i vcr = _mm_packs_epi32(sum16(rg0, crRg, rb0, crRb, cBias), sum16(rg1, crRg, rb1, crRb, cBias));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(y), _mm_sub_epi16(vy, shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cb), _mm_sub_epi16(vcb, shift));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cr), _mm_sub_epi16(vcr, shift));
}

}  // namespace

void ycbcrToRgbSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i center = _mm_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= width; x += 16, rgb += 48) {
        const __m128i vy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x));
        const __m128i vcb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x));
        const __m128i vcr = _mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x));
        const Rgb16 lo = ycbcrToRgb8(_mm_unpacklo_epi8(vy, zero), _mm_sub_epi16(_mm_unpacklo_epi8(vcb, zero), center),
                                     _mm_sub_epi16(_mm_unpacklo_epi8(vcr, zero), center));
        const Rgb16 hi = ycbcrToRgb8(_mm_unpackhi_epi8(vy, zero), _mm_sub_epi16(_mm_unpackhi_epi8(vcb, zero), center),
                                     _mm_sub_epi16(_mm_unpackhi_epi8(vcr, zero), center));
        __m128i a = _mm_packus_epi16(lo.r, hi.r);
        __m128i b = _mm_packus_epi16(lo.g, hi.g);
        __m128i c = _mm_packus_epi16(lo.b, hi.b);
#pragma GCC unroll 8
        for (int round = 0; round < 4; ++round) interleaveRound(a, b, c);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb), a);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 32), c);
    }
    ycbcrToRgbScalar(y + x, cb + x, cr + x, rgb, width - x);
}

void upsample2xSse2(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x / 2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x), _mm_unpacklo_epi8(v, v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x + 16), _mm_unpackhi_epi8(v, v));
    }
    for (; x < width; ++x) dst[x] = src[x >> 1];
}

void rgbToYcbcrSse2(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width) {
    const __m128i zero = _mm_setzero_si128();
    int x = 0;
    for (; x + 16 <= width; x += 16, rgb += 48) {
        __m128i r = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb));
        __m128i g = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 16));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 32));
#pragma GCC unroll 8
        for (int round = 0; round < 4; ++round) deinterleaveRound(r, g, b);
        rgbToYcbcr8(_mm_unpacklo_epi8(r, zero), _mm_unpacklo_epi8(g, zero), _mm_unpacklo_epi8(b, zero), y + x, cb + x,
                    cr + x);
        rgbToYcbcr8(_mm_unpackhi_epi8(r, zero), _mm_unpackhi_epi8(g, zero), _mm_unpackhi_epi8(b, zero), y + x + 8,
                    cb + x + 8, cr + x + 8);
    }
    rgbToYcbcrScalar(rgb, y + x, cb + x, cr + x, width - x);
}

}  // namespace img::jpeg

#endif
