// SSE2 build of the forward DCT and quantisation: the double-precision passes of jpeg_fdct.cpp
// on two lanes per register, eight transforms per pass in four quarters. The row pass runs with
// one lane per row (after a transpose of the samples), the column pass with one lane per column.
#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include "image/formats/jpeg/jpeg_fdct_pass.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/formats/jpeg/jpeg_simd_transpose.h"

namespace img::jpeg {

namespace {

// Four quarters of eight-lane vectors through one pass; out[i] holds lanes 0..3 of result i
// (quarters 0 and 1) and out2[i] lanes 4..7 (quarters 2 and 3), rounded to single precision.
inline void pass(__m128d (*q)[8], __m128* out, __m128* out2) {
    __m128d o[4][8];
#pragma GCC unroll 8
    for (int p = 0; p < 4; ++p) fdctPass(q[p], o[p]);
#pragma GCC unroll 8
    for (int i = 0; i < 8; ++i) {
        out[i] = _mm_movelh_ps(_mm_cvtpd_ps(o[0][i]), _mm_cvtpd_ps(o[1][i]));
        out2[i] = _mm_movelh_ps(_mm_cvtpd_ps(o[2][i]), _mm_cvtpd_ps(o[3][i]));
    }
}

inline __m128d high(__m128 f) { return _mm_cvtps_pd(_mm_movehl_ps(f, f)); }

// The four quarters of eight 16-bit lanes as doubles.
inline void toDouble(__m128i v, __m128d* q) {
    const __m128i top = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    const __m128i bottom = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    q[0] = _mm_cvtepi32_pd(top);
    q[1] = _mm_cvtepi32_pd(_mm_srli_si128(top, 8));
    q[2] = _mm_cvtepi32_pd(bottom);
    q[3] = _mm_cvtepi32_pd(_mm_srli_si128(bottom, 8));
}

// The row pass of fdctPass on integer samples, one row per 16-bit lane; top[i] and bottom[i]
// receive lanes 0..3 and 4..7 of result i. Sums and differences of the samples are exact in
// either arithmetic (and stay within 16 bits), so they are formed on eight integer lanes; only
// the terms that meet a constant go to double precision, as in fdctPass.
inline void integerPass(const __m128i* d, __m128* top, __m128* bottom) {
    const __m128i tmp0 = _mm_add_epi16(d[0], d[7]);
    const __m128i tmp7 = _mm_sub_epi16(d[0], d[7]);
    const __m128i tmp1 = _mm_add_epi16(d[1], d[6]);
    const __m128i tmp6 = _mm_sub_epi16(d[1], d[6]);
    const __m128i tmp2 = _mm_add_epi16(d[2], d[5]);
    const __m128i tmp5 = _mm_sub_epi16(d[2], d[5]);
    const __m128i tmp3 = _mm_add_epi16(d[3], d[4]);
    const __m128i tmp4 = _mm_sub_epi16(d[3], d[4]);
    const __m128i tmp10 = _mm_add_epi16(tmp0, tmp3);
    const __m128i tmp13 = _mm_sub_epi16(tmp0, tmp3);
    const __m128i tmp11 = _mm_add_epi16(tmp1, tmp2);
    const __m128i tmp12 = _mm_sub_epi16(tmp1, tmp2);
    const __m128i even0 = _mm_add_epi16(tmp10, tmp11);
    const __m128i even4 = _mm_sub_epi16(tmp10, tmp11);
    top[0] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(even0, even0), 16));
    bottom[0] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(even0, even0), 16));
    top[4] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpacklo_epi16(even4, even4), 16));
    bottom[4] = _mm_cvtepi32_ps(_mm_srai_epi32(_mm_unpackhi_epi16(even4, even4), 16));
    const __m128i odd10 = _mm_add_epi16(tmp4, tmp5);
    const __m128i odd11 = _mm_add_epi16(tmp5, tmp6);
    const __m128i odd12 = _mm_add_epi16(tmp6, tmp7);

    // The rest of fdctPass, step for step, on the four quarters of the rows.
    __m128d h[7][4];
    toDouble(_mm_add_epi16(tmp12, tmp13), h[0]);
    toDouble(tmp13, h[1]);
    toDouble(_mm_sub_epi16(odd10, odd12), h[2]);
    toDouble(odd10, h[3]);
    toDouble(odd12, h[4]);
    toDouble(odd11, h[5]);
    toDouble(tmp7, h[6]);
    __m128 out[6][4];
#pragma GCC unroll 8
    for (int p = 0; p < 4; ++p) {
        const __m128d z1 = h[0][p] * 0.707106781;
        out[0][p] = _mm_cvtpd_ps(h[1][p] + z1);  // 2
        out[1][p] = _mm_cvtpd_ps(h[1][p] - z1);  // 6
        const __m128d z5 = h[2][p] * 0.382683433;
        const __m128d z2 = 0.5411961 * h[3][p] + z5;
        const __m128d z4 = 1.306562965 * h[4][p] + z5;
        const __m128d z3 = h[5][p] * 0.707106781;
        const __m128d z11 = h[6][p] + z3;
        const __m128d z13 = h[6][p] - z3;
        out[2][p] = _mm_cvtpd_ps(z13 + z2);  // 5
        out[3][p] = _mm_cvtpd_ps(z13 - z2);  // 3
        out[4][p] = _mm_cvtpd_ps(z11 + z4);  // 1
        out[5][p] = _mm_cvtpd_ps(z11 - z4);  // 7
    }
    const int index[6] = {2, 6, 5, 3, 1, 7};
#pragma GCC unroll 8
    for (int i = 0; i < 6; ++i) {
        top[index[i]] = _mm_movelh_ps(out[i][0], out[i][1]);
        bottom[index[i]] = _mm_movelh_ps(out[i][2], out[i][3]);
    }
}

// Truncation of v + 0.5 for positive v and of v - 0.5 otherwise; two results in the low lanes.
inline __m128i roundHalfAway(__m128d v) {
    const __m128d half = _mm_or_pd(_mm_and_pd(v, _mm_set1_pd(-0.0)), _mm_set1_pd(0.5));
    return _mm_cvttpd_epi32(_mm_add_pd(v, half));
}

}  // namespace

uint64_t fdctQuantiseSse2(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms) {
    __m128i rows[8];
    __m128i any = _mm_setzero_si128();
#pragma GCC unroll 8
    for (int r = 0; r < 8; ++r) {
        rows[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + static_cast<size_t>(r) * stride));
        any = _mm_or_si128(any, rows[r]);
    }
    const __m128i zero = _mm_setzero_si128();
    if (_mm_movemask_epi8(_mm_cmpeq_epi8(any, zero)) == 0xFFFF) {
// A block of zeros transforms to zeros.
#pragma GCC unroll 8
        for (int i = 0; i < 64; i += 8) _mm_storeu_si128(reinterpret_cast<__m128i*>(terms + i), zero);
        return 0;
    }

    // Rows: lane j of column k is sample (j, k).
    __m128i cols[8];
    transpose8x8Epi16(rows, cols);
    __m128 top[8];     // lane j: row j, for terms u = 0..7
    __m128 bottom[8];  // rows 4..7
    integerPass(cols, top, bottom);

    // Columns: left[j] holds terms 0..3 of row j, right[j] terms 4..7.
    __m128 left[8] = {top[0], top[1], top[2], top[3], bottom[0], bottom[1], bottom[2], bottom[3]};
    __m128 right[8] = {top[4], top[5], top[6], top[7], bottom[4], bottom[5], bottom[6], bottom[7]};
    _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]);
    _MM_TRANSPOSE4_PS(left[4], left[5], left[6], left[7]);
    _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
    _MM_TRANSPOSE4_PS(right[4], right[5], right[6], right[7]);
    __m128d q[4][8];
#pragma GCC unroll 8
    for (int j = 0; j < 8; ++j) {
        q[0][j] = _mm_cvtps_pd(left[j]);
        q[1][j] = high(left[j]);
        q[2][j] = _mm_cvtps_pd(right[j]);
        q[3][j] = high(right[j]);
    }
    pass(q, left, right);  // left[v]: terms (v, 0..3); right[v]: terms (v, 4..7)

    uint64_t nonZero = 0;
#pragma GCC unroll 8
    for (int v = 0; v < 8; v += 2) {
        __m128i packed[2];
#pragma GCC unroll 8
        for (int i = 0; i < 2; ++i) {
            const __m128 l = left[v + i];
            const __m128 r = right[v + i];
            const double* d = divisors + (v + i) * 8;
            const __m128i a = _mm_unpacklo_epi64(roundHalfAway(_mm_mul_pd(_mm_cvtps_pd(l), _mm_loadu_pd(d))),
                                                 roundHalfAway(_mm_mul_pd(high(l), _mm_loadu_pd(d + 2))));
            const __m128i b = _mm_unpacklo_epi64(roundHalfAway(_mm_mul_pd(_mm_cvtps_pd(r), _mm_loadu_pd(d + 4))),
                                                 roundHalfAway(_mm_mul_pd(high(r), _mm_loadu_pd(d + 6))));
            packed[i] = _mm_packs_epi32(a, b);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(terms + (v + i) * 8), packed[i]);
        }
        const __m128i zeros = _mm_packs_epi16(_mm_cmpeq_epi16(packed[0], zero), _mm_cmpeq_epi16(packed[1], zero));
        nonZero |= static_cast<uint64_t>(~_mm_movemask_epi8(zeros) & 0xFFFF) << (v * 8);
    }
    return nonZero;
}

}  // namespace img::jpeg

#endif
