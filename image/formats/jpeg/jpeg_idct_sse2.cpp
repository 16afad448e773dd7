// SSE2 build of the IDCT: the integer steps of jpeg_idct.cpp on four 32-bit lanes, each pass in
// two halves of the block. SSE2 has no 32-bit multiply; products with the 12-bit constants are
// put together from 16-bit ones, exactly.
#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include <cstring>

#include "image/formats/jpeg/jpeg_idct_constants.h"
#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

using namespace idct;

// x * c modulo 2^32 for a constant 0 <= c < 2^15: with x = hi * 2^16 + lo, the product is
// lo * c + ((hi * c) mod 2^16) * 2^16, and lo * c is the 16-bit low and high halves of an
// unsigned 16 x 16 multiply.
inline __m128i mul(__m128i x, int32_t c) {
    const __m128i k = _mm_set1_epi16(static_cast<int16_t>(c));
    return _mm_add_epi32(_mm_mullo_epi16(x, k), _mm_slli_epi32(_mm_mulhi_epu16(x, k), 16));
}
inline __m128i add(__m128i a, __m128i b) { return _mm_add_epi32(a, b); }
inline __m128i sub(__m128i a, __m128i b) { return _mm_sub_epi32(a, b); }

inline __m128i clamp(__m128i v, __m128i lowest, __m128i highest) {
    const __m128i above = _mm_cmpgt_epi32(v, highest);
    v = _mm_or_si128(_mm_andnot_si128(above, v), _mm_and_si128(above, highest));
    const __m128i below = _mm_cmplt_epi32(v, lowest);
    return _mm_or_si128(_mm_andnot_si128(below, v), _mm_and_si128(below, lowest));
}

inline void idct1d(const __m128i* x, __m128i* o) {
    const __m128i a0 = mul(add(x[0], x[4]), kInvSqrt2);
    const __m128i a1 = mul(sub(x[0], x[4]), kInvSqrt2);
    const __m128i b0 = add(mul(x[2], kC2), mul(x[6], kC6));
    const __m128i b1 = sub(mul(x[2], kC6), mul(x[6], kC2));
    const __m128i e0 = add(a0, b0);
    const __m128i e3 = sub(a0, b0);
    const __m128i e1 = add(a1, b1);
    const __m128i e2 = sub(a1, b1);
    const __m128i d0 = add(add(mul(x[1], kC1), mul(x[3], kC3)), add(mul(x[5], kC5), mul(x[7], kC7)));
    const __m128i d1 = sub(sub(mul(x[1], kC3), mul(x[3], kC7)), add(mul(x[5], kC1), mul(x[7], kC5)));
    const __m128i d2 = add(sub(mul(x[1], kC5), mul(x[3], kC1)), add(mul(x[5], kC7), mul(x[7], kC3)));
    const __m128i d3 = add(sub(mul(x[1], kC7), mul(x[3], kC5)), sub(mul(x[5], kC3), mul(x[7], kC1)));
    o[0] = add(e0, d0);
    o[7] = sub(e0, d0);
    o[1] = add(e1, d1);
    o[6] = sub(e1, d1);
    o[2] = add(e2, d2);
    o[5] = sub(e2, d2);
    o[3] = add(e3, d3);
    o[4] = sub(e3, d3);
}

// a, b, c, d lane j become lanes of the j-th result.
inline void transpose4x4(__m128i a, __m128i b, __m128i c, __m128i d, __m128i* r) {
    const __m128i t0 = _mm_unpacklo_epi32(a, b);
    const __m128i t1 = _mm_unpacklo_epi32(c, d);
    const __m128i t2 = _mm_unpackhi_epi32(a, b);
    const __m128i t3 = _mm_unpackhi_epi32(c, d);
    r[0] = _mm_unpacklo_epi64(t0, t1);
    r[1] = _mm_unpackhi_epi64(t0, t1);
    r[2] = _mm_unpacklo_epi64(t2, t3);
    r[3] = _mm_unpackhi_epi64(t2, t3);
}

}  // namespace

void idctSse2(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride) {
    __m128i c[8];
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) c[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + u * 8));
    // Without AC terms every sample is the same (the DC term is lane 0 of the first column).
    __m128i acOnly = _mm_and_si128(c[0], _mm_setr_epi16(0, -1, -1, -1, -1, -1, -1, -1));
#pragma GCC unroll 8
    for (int u = 1; u < 8; ++u) acOnly = _mm_or_si128(acOnly, c[u]);
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(acOnly, _mm_setzero_si128())) == 0xFFFF) {
        int32_t dc = int32_t(coefficients[0]) * int32_t(quant[0]);
        dc = dc < -32768 ? -32768 : dc > 32767 ? 32767 : dc;
        int32_t s = dcSample(dc) + 128;
        s = s < 0 ? 0 : s > 255 ? 255 : s;
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) std::memset(out + y * outStride, s, 8);
        return;
    }

    // Dequantise, held to 16 bits by the saturating pack. The quantiser is unsigned: the signed
    // high half of c * q is the unsigned one minus q where c is negative.
    __m128i top[8];     // rows 0..3: lane r of top[u] is row r, column u
    __m128i bottom[8];  // rows 4..7
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + u * 8));
        const __m128i lo = _mm_mullo_epi16(c[u], q);
        const __m128i hi = _mm_sub_epi16(_mm_mulhi_epu16(c[u], q), _mm_and_si128(q, _mm_srai_epi16(c[u], 15)));
        const __m128i d = _mm_packs_epi32(_mm_unpacklo_epi16(lo, hi), _mm_unpackhi_epi16(lo, hi));
        top[u] = _mm_srai_epi32(_mm_unpacklo_epi16(d, d), 16);
        bottom[u] = _mm_srai_epi32(_mm_unpackhi_epi16(d, d), 16);
    }

    // Rows.
    const __m128i rowBias = _mm_set1_epi32(1 << (kRowShift - 1));
    const __m128i rowMax = _mm_set1_epi32(kRowLimit);
    const __m128i rowMin = _mm_set1_epi32(-kRowLimit);
    __m128i ot[8];
    __m128i ob[8];
    idct1d(top, ot);
    idct1d(bottom, ob);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        ot[i] = clamp(_mm_srai_epi32(add(ot[i], rowBias), kRowShift), rowMin, rowMax);
        ob[i] = clamp(_mm_srai_epi32(add(ob[i], rowBias), kRowShift), rowMin, rowMax);
    }

    // Transpose into rows: left[r] holds columns 0..3 of row r, right[r] columns 4..7.
    __m128i left[8];
    __m128i right[8];
    transpose4x4(ot[0], ot[1], ot[2], ot[3], left);
    transpose4x4(ob[0], ob[1], ob[2], ob[3], left + 4);
    transpose4x4(ot[4], ot[5], ot[6], ot[7], right);
    transpose4x4(ob[4], ob[5], ob[6], ob[7], right + 4);

    // Columns.
    __m128i sl[8];
    __m128i sr[8];
    idct1d(left, sl);
    idct1d(right, sr);
    const __m128i columnBias = _mm_set1_epi32((1 << (kColumnShift - 1)) + (128 << kColumnShift));
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) {
        const __m128i a = _mm_srai_epi32(add(sl[y], columnBias), kColumnShift);
        const __m128i b = _mm_srai_epi32(add(sr[y], columnBias), kColumnShift);
        const __m128i words = _mm_packs_epi32(a, b);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + y * outStride), _mm_packus_epi16(words, words));
    }
}

}  // namespace img::jpeg

#endif
