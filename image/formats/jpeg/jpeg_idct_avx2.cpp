// AVX2 build of the IDCT (compiled with -mavx2): the integer steps of jpeg_idct.cpp on eight
// 32-bit lanes. The first pass runs with one lane per row (the coefficients are stored
// transposed), the second with one lane per column after an 8x8 transpose.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include <cstring>

#include "image/formats/jpeg/jpeg_idct_constants.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/formats/jpeg/jpeg_simd_transpose.h"

namespace img::jpeg {

namespace {

using namespace idct;

inline __m256i mul(__m256i x, int32_t c) { return _mm256_mullo_epi32(x, _mm256_set1_epi32(c)); }
inline __m256i add(__m256i a, __m256i b) { return _mm256_add_epi32(a, b); }
inline __m256i sub(__m256i a, __m256i b) { return _mm256_sub_epi32(a, b); }

inline void idct1d(const __m256i* x, __m256i* o) {
    const __m256i a0 = mul(add(x[0], x[4]), kInvSqrt2);
    const __m256i a1 = mul(sub(x[0], x[4]), kInvSqrt2);
    const __m256i b0 = add(mul(x[2], kC2), mul(x[6], kC6));
    const __m256i b1 = sub(mul(x[2], kC6), mul(x[6], kC2));
    const __m256i e0 = add(a0, b0);
    const __m256i e3 = sub(a0, b0);
    const __m256i e1 = add(a1, b1);
    const __m256i e2 = sub(a1, b1);
    const __m256i d0 = add(add(mul(x[1], kC1), mul(x[3], kC3)), add(mul(x[5], kC5), mul(x[7], kC7)));
    const __m256i d1 = sub(sub(mul(x[1], kC3), mul(x[3], kC7)), add(mul(x[5], kC1), mul(x[7], kC5)));
    const __m256i d2 = add(sub(mul(x[1], kC5), mul(x[3], kC1)), add(mul(x[5], kC7), mul(x[7], kC3)));
    const __m256i d3 = add(sub(mul(x[1], kC7), mul(x[3], kC5)), sub(mul(x[5], kC3), mul(x[7], kC1)));
    o[0] = add(e0, d0);
    o[7] = sub(e0, d0);
    o[1] = add(e1, d1);
    o[6] = sub(e1, d1);
    o[2] = add(e2, d2);
    o[5] = sub(e2, d2);
    o[3] = add(e3, d3);
    o[4] = sub(e3, d3);
}

// Four rows of samples (int32 lanes, one row per vector) as 8 bytes each, clamped to 0..255.
inline void storeRows(__m256i r0, __m256i r1, __m256i r2, __m256i r3, uint8_t* out, size_t stride) {
    // Packing works within 128-bit halves: the permute puts each row's two halves together.
    const __m256i bytes = _mm256_packus_epi16(_mm256_packs_epi32(r0, r1), _mm256_packs_epi32(r2, r3));
    const __m256i rows = _mm256_permutevar8x32_epi32(bytes, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7));
    const __m128i lo = _mm256_castsi256_si128(rows);
    const __m128i hi = _mm256_extracti128_si256(rows, 1);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out), lo);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + stride), _mm_unpackhi_epi64(lo, lo));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * stride), hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 3 * stride), _mm_unpackhi_epi64(hi, hi));
}

}  // namespace

void idctAvx2(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride) {
    __m128i c[8];
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) c[u] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(coefficients + u * 8));
    // Without AC terms every sample is the same (the DC term is lane 0 of the first column).
    __m128i acOnly = _mm_blend_epi16(c[0], _mm_setzero_si128(), 1);
#pragma GCC unroll 8
    for (int u = 1; u < 8; ++u) acOnly = _mm_or_si128(acOnly, c[u]);
    if (_mm_testz_si128(acOnly, acOnly)) {
        int32_t dc = int32_t(coefficients[0]) * int32_t(quant[0]);
        dc = dc < -32768 ? -32768 : dc > 32767 ? 32767 : dc;
        int32_t s = dcSample(dc) + 128;
        s = s < 0 ? 0 : s > 255 ? 255 : s;
#pragma GCC unroll 8
        for (int y = 0; y < 8; ++y) std::memset(out + y * outStride, s, 8);
        return;
    }

    // Dequantise, held to 16 bits: lane r of x[u] is the term of row r, column u.
    const __m256i lowest = _mm256_set1_epi32(-32768);
    const __m256i highest = _mm256_set1_epi32(32767);
    __m256i x[8];
#pragma GCC unroll 8
    for (int u = 0; u < 8; ++u) {
        const __m128i q = _mm_loadu_si128(reinterpret_cast<const __m128i*>(quant + u * 8));
        const __m256i p = _mm256_mullo_epi32(_mm256_cvtepi16_epi32(c[u]), _mm256_cvtepu16_epi32(q));
        x[u] = _mm256_max_epi32(_mm256_min_epi32(p, highest), lowest);
    }

    // Rows: o[i] lane r is output column i of row r.
    __m256i o[8];
    idct1d(x, o);
    const __m256i rowBias = _mm256_set1_epi32(1 << (kRowShift - 1));
    const __m256i rowMax = _mm256_set1_epi32(kRowLimit);
    const __m256i rowMin = _mm256_set1_epi32(-kRowLimit);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        const __m256i v = _mm256_srai_epi32(add(o[i], rowBias), kRowShift);
        o[i] = _mm256_max_epi32(_mm256_min_epi32(v, rowMax), rowMin);
    }

    // Columns: after the transpose o[r] lane i is column i of row r.
    transpose8x8Epi32(o);
    __m256i s[8];
    idct1d(o, s);
    const __m256i columnBias = _mm256_set1_epi32((1 << (kColumnShift - 1)) + (128 << kColumnShift));
#pragma GCC unroll 8
    for (int y = 0; y < 8; ++y) s[y] = _mm256_srai_epi32(add(s[y], columnBias), kColumnShift);
    storeRows(s[0], s[1], s[2], s[3], out, outStride);
    storeRows(s[4], s[5], s[6], s[7], out + 4 * outStride, outStride);
}

}  // namespace img::jpeg

#endif
