// SSE2 build of the forward DCT and quantisation: the double-precision passes of jpeg_fdct.cpp
// on two lanes per register, eight transforms per pass in four quarters. The row pass runs with
// one lane per row (after a transpose of the samples), the column pass with one lane per column.
#if defined(__x86_64__) || defined(_M_X64)

#include <emmintrin.h>

#include "image/formats/jpeg/jpeg_fdct_pass.h"
#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

// r[i] lane j (16-bit) becomes lane i of the j-th result.
inline void transpose8x8(const __m128i* r, __m128i* c) {
    const __m128i a0 = _mm_unpacklo_epi16(r[0], r[1]);
    const __m128i a1 = _mm_unpackhi_epi16(r[0], r[1]);
    const __m128i a2 = _mm_unpacklo_epi16(r[2], r[3]);
    const __m128i a3 = _mm_unpackhi_epi16(r[2], r[3]);
    const __m128i a4 = _mm_unpacklo_epi16(r[4], r[5]);
    const __m128i a5 = _mm_unpackhi_epi16(r[4], r[5]);
    const __m128i a6 = _mm_unpacklo_epi16(r[6], r[7]);
    const __m128i a7 = _mm_unpackhi_epi16(r[6], r[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2);
    const __m128i b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3);
    const __m128i b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6);
    const __m128i b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7);
    const __m128i b7 = _mm_unpackhi_epi32(a5, a7);
    c[0] = _mm_unpacklo_epi64(b0, b4);
    c[1] = _mm_unpackhi_epi64(b0, b4);
    c[2] = _mm_unpacklo_epi64(b1, b5);
    c[3] = _mm_unpackhi_epi64(b1, b5);
    c[4] = _mm_unpacklo_epi64(b2, b6);
    c[5] = _mm_unpackhi_epi64(b2, b6);
    c[6] = _mm_unpacklo_epi64(b3, b7);
    c[7] = _mm_unpackhi_epi64(b3, b7);
}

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

    // Rows: quarter p of column k holds samples (2p, k) and (2p + 1, k).
    __m128i cols[8];
    transpose8x8(rows, cols);
    __m128d q[4][8];
    #pragma GCC unroll 8
    for (int k = 0; k < 8; ++k) {
        const __m128i top = _mm_srai_epi32(_mm_unpacklo_epi16(cols[k], cols[k]), 16);
        const __m128i bottom = _mm_srai_epi32(_mm_unpackhi_epi16(cols[k], cols[k]), 16);
        q[0][k] = _mm_cvtepi32_pd(top);
        q[1][k] = _mm_cvtepi32_pd(_mm_srli_si128(top, 8));
        q[2][k] = _mm_cvtepi32_pd(bottom);
        q[3][k] = _mm_cvtepi32_pd(_mm_srli_si128(bottom, 8));
    }
    __m128 top[8];     // lane j: row j, for terms u = 0..7
    __m128 bottom[8];  // rows 4..7
    pass(q, top, bottom);

    // Columns: left[j] holds terms 0..3 of row j, right[j] terms 4..7.
    __m128 left[8] = {top[0], top[1], top[2], top[3], bottom[0], bottom[1], bottom[2], bottom[3]};
    __m128 right[8] = {top[4], top[5], top[6], top[7], bottom[4], bottom[5], bottom[6], bottom[7]};
    _MM_TRANSPOSE4_PS(left[0], left[1], left[2], left[3]);
    _MM_TRANSPOSE4_PS(left[4], left[5], left[6], left[7]);
    _MM_TRANSPOSE4_PS(right[0], right[1], right[2], right[3]);
    _MM_TRANSPOSE4_PS(right[4], right[5], right[6], right[7]);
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
