// AVX2 build of the forward DCT and quantisation (compiled with -mavx2): the double-precision
// passes of jpeg_fdct.cpp on four lanes per register. The row pass runs with one lane per row
// (after a transpose of the samples), the column pass with one lane per column.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include "image/formats/jpeg/jpeg_fdct_pass.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/formats/jpeg/jpeg_simd_transpose.h"

namespace img::jpeg {

namespace {

// v[i] lane j (32-bit) becomes lane i of v[j].
inline void transpose8x8(__m256* f) {
    __m256i v[8];
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) v[i] = _mm256_castps_si256(f[i]);
    transpose8x8Epi32(v);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) f[i] = _mm256_castsi256_ps(v[i]);
}

inline void toDouble(__m256i v, __m256d& lo, __m256d& hi) {
    lo = _mm256_cvtepi32_pd(_mm256_castsi256_si128(v));
    hi = _mm256_cvtepi32_pd(_mm256_extracti128_si256(v, 1));
}

inline void toDouble(__m256 f, __m256d& lo, __m256d& hi) {
    lo = _mm256_cvtps_pd(_mm256_castps256_ps128(f));
    hi = _mm256_cvtps_pd(_mm256_extractf128_ps(f, 1));
}

inline __m256 toFloat(__m256d lo, __m256d hi) { return _mm256_set_m128(_mm256_cvtpd_ps(hi), _mm256_cvtpd_ps(lo)); }

// The row pass of fdctPass on integer samples, one row per 32-bit lane. Sums and differences
// of integers are exact in either arithmetic, so they are formed on eight integer lanes; only
// the terms that meet a constant go to double precision, as in fdctPass.
inline void integerPass(const __m256i* d, __m256* o) {
    const __m256i tmp0 = _mm256_add_epi32(d[0], d[7]);
    const __m256i tmp7 = _mm256_sub_epi32(d[0], d[7]);
    const __m256i tmp1 = _mm256_add_epi32(d[1], d[6]);
    const __m256i tmp6 = _mm256_sub_epi32(d[1], d[6]);
    const __m256i tmp2 = _mm256_add_epi32(d[2], d[5]);
    const __m256i tmp5 = _mm256_sub_epi32(d[2], d[5]);
    const __m256i tmp3 = _mm256_add_epi32(d[3], d[4]);
    const __m256i tmp4 = _mm256_sub_epi32(d[3], d[4]);
    const __m256i tmp10 = _mm256_add_epi32(tmp0, tmp3);
    const __m256i tmp13 = _mm256_sub_epi32(tmp0, tmp3);
    const __m256i tmp11 = _mm256_add_epi32(tmp1, tmp2);
    const __m256i tmp12 = _mm256_sub_epi32(tmp1, tmp2);
    o[0] = _mm256_cvtepi32_ps(_mm256_add_epi32(tmp10, tmp11));
    o[4] = _mm256_cvtepi32_ps(_mm256_sub_epi32(tmp10, tmp11));
    const __m256i odd10 = _mm256_add_epi32(tmp4, tmp5);
    const __m256i odd11 = _mm256_add_epi32(tmp5, tmp6);
    const __m256i odd12 = _mm256_add_epi32(tmp6, tmp7);

    // The rest of fdctPass, step for step, on both halves of the rows.
    __m256d h[2][7];
    toDouble(_mm256_add_epi32(tmp12, tmp13), h[0][0], h[1][0]);
    toDouble(tmp13, h[0][1], h[1][1]);
    toDouble(_mm256_sub_epi32(odd10, odd12), h[0][2], h[1][2]);
    toDouble(odd10, h[0][3], h[1][3]);
    toDouble(odd12, h[0][4], h[1][4]);
    toDouble(odd11, h[0][5], h[1][5]);
    toDouble(tmp7, h[0][6], h[1][6]);
    __m256d out[2][6];
#pragma GCC unroll 8
    for (int i = 0; i < 2; ++i) {
        const __m256d* x = h[i];
        const __m256d z1 = x[0] * 0.707106781;
        out[i][0] = x[1] + z1;  // 2
        out[i][1] = x[1] - z1;  // 6
        const __m256d z5 = x[2] * 0.382683433;
        const __m256d z2 = 0.5411961 * x[3] + z5;
        const __m256d z4 = 1.306562965 * x[4] + z5;
        const __m256d z3 = x[5] * 0.707106781;
        const __m256d z11 = x[6] + z3;
        const __m256d z13 = x[6] - z3;
        out[i][2] = z13 + z2;  // 5
        out[i][3] = z13 - z2;  // 3
        out[i][4] = z11 + z4;  // 1
        out[i][5] = z11 - z4;  // 7
    }
    o[2] = toFloat(out[0][0], out[1][0]);
    o[6] = toFloat(out[0][1], out[1][1]);
    o[5] = toFloat(out[0][2], out[1][2]);
    o[3] = toFloat(out[0][3], out[1][3]);
    o[1] = toFloat(out[0][4], out[1][4]);
    o[7] = toFloat(out[0][5], out[1][5]);
}

// Truncation of v + 0.5 for positive v and of v - 0.5 otherwise.
inline __m128i roundHalfAway(__m256d v) {
    const __m256d half = _mm256_or_pd(_mm256_and_pd(v, _mm256_set1_pd(-0.0)), _mm256_set1_pd(0.5));
    return _mm256_cvttpd_epi32(_mm256_add_pd(v, half));
}

}  // namespace

uint64_t fdctQuantiseAvx2(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms) {
    __m128i rows[8];
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + static_cast<size_t>(r) * stride));
        any = _mm_or_si128(any, rows[r]);
    }
    if (_mm_testz_si128(any, any)) {
// A block of zeros transforms to zeros.
#pragma GCC unroll 8
        for (int i = 0; i < 64; i += 16)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(terms + i), _mm256_setzero_si256());
        return 0;
    }

    // Rows: lane j of column k is sample (j, k).
    __m128i cols[8];
    transpose8x8Epi16(rows, cols);
    __m256i d[8];
#pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) d[k] = _mm256_cvtepi16_epi32(cols[k]);
    __m256 f[8];
    integerPass(d, f);

    // Columns: after the transpose, lane k of f[j] is term k of row j.
    transpose8x8(f);
    __m256d lo[8];
    __m256d hi[8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) toDouble(f[j], lo[j], hi[j]);
    __m256d a[8];
    __m256d b[8];
    fdctPass(lo, a);
    fdctPass(hi, b);

    uint64_t nonZero = 0;
    const __m128i zero = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int v = 0; v < 8; v += 2) {
        __m128i packed[2];
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            // The pass's results are single precision: rounded, then multiplied in double.
            const __m256d ta = _mm256_cvtps_pd(_mm256_cvtpd_ps(a[v + i]));
            const __m256d tb = _mm256_cvtps_pd(_mm256_cvtpd_ps(b[v + i]));
            const double* div = divisors + (v + i) * 8;
            packed[i] = _mm_packs_epi32(roundHalfAway(_mm256_mul_pd(ta, _mm256_loadu_pd(div))),
                                        roundHalfAway(_mm256_mul_pd(tb, _mm256_loadu_pd(div + 4))));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(terms + (v + i) * 8), packed[i]);
        }
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(packed[0], zero), _mm_cmpeq_epi16(packed[1], zero));
        nonZero |= static_cast<uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << (v * 8);
    }
    return nonZero;
}

}  // namespace img::jpeg

#endif
