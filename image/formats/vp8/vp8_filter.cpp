// Loop filters of RFC 6386 section 15. Pixels are handled in the RFC's signed domain (value - 128)
// with saturation to int8 after every step the RFC saturates.
//
// With SSE2 sixteen segments are filtered at once: the 16 pixels of a luma edge, or the 8 pixels
// of the U edge next to the 8 of the V edge. Saturating int8 arithmetic is exactly the RFC's c()
// clamp, so the vector code gives the scalar results.
#include <cstdlib>

#include "image/formats/vp8/vp8_dsp.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img::vp8 {

namespace {

// ---- scalar reference ----

inline int s8(int v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }
// Clamps to the int8 range before moving back to unsigned, so a result past either end stays at
// the end: q0 = 120 lowered by a = -20 gives 140, clamped to 127, written as 255.
inline uint8_t toPixel(int v) { return static_cast<uint8_t>(s8(v) + 128); }

// Segment straddling the edge at p: p[-4s] .. p[-s] before it, p[0] .. p[3s] after it.
struct Segment {
    // Each field is a pixel minus 128, in -128..127; p0 and q0 are the pixels touching the edge.
    int p3, p2, p1, p0, q0, q1, q2, q3;
};

// s is 1 when the segment runs along a row (vertical edge) and the stride when it runs down a
// column (horizontal edge). Four pixels on each side of p must be addressable.
inline Segment load(const uint8_t* p, ptrdiff_t s) {
    return {p[-4 * s] - 128, p[-3 * s] - 128, p[-2 * s] - 128, p[-s] - 128,
            p[0] - 128,      p[s] - 128,      p[2 * s] - 128,  p[3 * s] - 128};
}

// common_adjust: moves p0 and q0 towards each other; returns the adjustment of q0.
inline int commonAdjust(bool useOuterTaps, uint8_t* p, ptrdiff_t s, int p1, int p0, int q0, int q1) {
    // Worked example without outer taps: p0 = -10 and q0 = 10 give a = 60; b = 63 >> 3 = 7 and the
    // q0 step is 64 >> 3 = 8, so q0 becomes 2 and p0 becomes -3.
    int a = s8((useOuterTaps ? s8(p1 - q1) : 0) + 3 * (q0 - p0));
    // The +3 and +4 roundings differ on purpose: for a = 4 the p0 step is 7 >> 3 = 0 but the q0
    // step is 8 >> 3 = 1, so only q0 moves. The shifts floor negative values.
    const int b = s8(a + 3) >> 3;
    a = s8(a + 4) >> 3;
    p[0] = toPixel(q0 - a);
    p[-s] = toPixel(p0 + b);
    // The q0 step is returned because subblockSegment derives its p1 and q1 change from it.
    return a;
}

// Both conditions must hold: the edge difference 2 * |p0 - q0| + |p1 - q1| / 2 within edge, and
// each of the six neighbouring differences on either side within interior. Differences are the
// same in the signed domain as on the raw pixels.
inline bool filterYes(const Segment& g, int interior, int edge) {
    return std::abs(g.p0 - g.q0) * 2 + (std::abs(g.p1 - g.q1) >> 1) <= edge && std::abs(g.p3 - g.p2) <= interior &&
           std::abs(g.p2 - g.p1) <= interior && std::abs(g.p1 - g.p0) <= interior &&
           std::abs(g.q3 - g.q2) <= interior && std::abs(g.q2 - g.q1) <= interior && std::abs(g.q1 - g.q0) <= interior;
}

// True when the step next to the edge on either side exceeds the threshold; such segments get only
// the gentler p0/q0 change.
inline bool highEdgeVariance(const Segment& g, int threshold) {
    return std::abs(g.p1 - g.p0) > threshold || std::abs(g.q1 - g.q0) > threshold;
}

// The simple filter has no interior test and always uses the outer taps. It reads two pixels on
// each side and writes only p0 and q0.
inline void simpleSegment(uint8_t* p, ptrdiff_t s, int edgeLimit) {
    const int p1 = p[-2 * s] - 128, p0 = p[-s] - 128, q0 = p[0] - 128, q1 = p[s] - 128;
    if (std::abs(p0 - q0) * 2 + (std::abs(p1 - q1) >> 1) <= edgeLimit) commonAdjust(true, p, s, p1, p0, q0, q1);
}

// All reads come from the Segment loaded first, so the later writes to p0..q2 do not feed into one
// another.
inline void mbSegment(uint8_t* p, ptrdiff_t s, int edgeLimit, int interior, int hevThreshold) {
    const Segment g = load(p, s);
    if (!filterYes(g, interior, edgeLimit)) return;
    if (highEdgeVariance(g, hevThreshold)) {
        commonAdjust(true, p, s, g.p1, g.p0, g.q0, g.q1);
        return;
    }
    // w is shared by the three taps below. Example with p1 = q1, p0 = -10, q0 = 10: w = 60, giving
    // steps (1620 + 63) >> 7 = 13, (1080 + 63) >> 7 = 8 and (540 + 63) >> 7 = 4 for q0/p0, q1/p1
    // and q2/p2.
    const int w = s8(s8(g.p1 - g.q1) + 3 * (g.q0 - g.p0));
    int a = s8((27 * w + 63) >> 7);
    p[0] = toPixel(g.q0 - a);
    p[-s] = toPixel(g.p0 + a);
    a = s8((18 * w + 63) >> 7);
    p[s] = toPixel(g.q1 - a);
    p[-2 * s] = toPixel(g.p1 + a);
    a = s8((9 * w + 63) >> 7);
    p[2 * s] = toPixel(g.q2 - a);
    p[-3 * s] = toPixel(g.p2 + a);
}

// Outer taps enter only on high edge variance; otherwise p1 and q1 also move, by half the q0 step
// rounded. A q0 step of 8 gives (8 + 1) >> 1 = 4, and a step of -3 gives -2 >> 1 = -1.
inline void subblockSegment(uint8_t* p, ptrdiff_t s, int edgeLimit, int interior, int hevThreshold) {
    const Segment g = load(p, s);
    if (!filterYes(g, interior, edgeLimit)) return;
    const bool hev = highEdgeVariance(g, hevThreshold);
    const int a = (commonAdjust(hev, p, s, g.p1, g.p0, g.q0, g.q1) + 1) >> 1;
    if (!hev) {
        p[s] = toPixel(g.q1 - a);
        p[-2 * s] = toPixel(g.p1 + a);
    }
}

#if defined(__SSE2__)

// ---- SSE2: sixteen segments in the lanes of eight registers, signed domain ----

struct Lanes {
    // One register per pixel position across the edge, one lane per segment. Values are unsigned
    // when loaded and stored, and the filters flip them to signed internally.
    __m128i p3, p2, p1, p0, q0, q1, q2, q3;
};

// XOR with 0x80 turns an unsigned pixel into pixel - 128 as a signed byte, and back: 200 ^ 0x80 =
// 72.
inline __m128i signBit() { return _mm_set1_epi8(static_cast<char>(0x80)); }
// One of the two saturating differences is always zero, so their OR is |a - b| for unsigned bytes.
inline __m128i absDiff(__m128i a, __m128i b) { return _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a)); }

// Arithmetic shift right by 3 of signed bytes.
inline __m128i sra3(__m128i v) {
    // Unpacking a register with itself puts each byte in the high half of a 16-bit word. Shifting
    // by 8 + 3 then sign-extends and divides: byte -16 becomes word 0xF0F0 and shifts to -2. The
    // results fit a byte, so the pack does not saturate.
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 11);
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 11);
    return _mm_packs_epi16(lo, hi);
}

// Arithmetic shift right by 1 of signed bytes.
inline __m128i sra1(__m128i v) {
    // Same scheme with a shift of 8 + 1.
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(v, v), 9);
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(v, v), 9);
    return _mm_packs_epi16(lo, hi);
}

// 0xff in lanes where abs(p0 - q0) * 2 + abs(p1 - q1) / 2 <= limit (pixels still unsigned).
inline __m128i edgeMask(__m128i p1, __m128i p0, __m128i q0, __m128i q1, int limit) {
    const __m128i d0 = absDiff(p0, q0);
    // SSE2 has no byte shift. The 16-bit shift moves the low bit of the neighbouring byte into bit
    // 7, which the 0x7f mask clears.
    const __m128i d1 = _mm_and_si128(_mm_srli_epi16(absDiff(p1, q1), 1), _mm_set1_epi8(0x7f));
    const __m128i sum = _mm_adds_epu8(_mm_adds_epu8(d0, d0), d1);  // saturates at 255 > any limit
    // A saturating subtraction is zero exactly when sum <= limit, so comparing it with zero yields
    // the <= mask. The comparison is on unsigned bytes, so limits are expected in 0..255.
    return _mm_cmpeq_epi8(_mm_subs_epu8(sum, _mm_set1_epi8(static_cast<char>(limit))), _mm_setzero_si128());
}

// Lanes passing the normal filter's edge and interior tests (pixels unsigned).
inline __m128i normalMask(const Lanes& l, int edgeLimit, int interior) {
    // One test against interior on the largest of the six neighbouring differences equals six
    // separate tests.
    __m128i m = _mm_max_epu8(absDiff(l.p3, l.p2), absDiff(l.p2, l.p1));
    m = _mm_max_epu8(m, _mm_max_epu8(absDiff(l.p1, l.p0), absDiff(l.q1, l.q0)));
    m = _mm_max_epu8(m, _mm_max_epu8(absDiff(l.q3, l.q2), absDiff(l.q2, l.q1)));
    const __m128i interiorOk =
        _mm_cmpeq_epi8(_mm_subs_epu8(m, _mm_set1_epi8(static_cast<char>(interior))), _mm_setzero_si128());
    return _mm_and_si128(interiorOk, edgeMask(l.p1, l.p0, l.q0, l.q1, edgeLimit));
}

inline __m128i hevMask(const Lanes& l, int threshold) {
    // Lanes whose larger edge step is within the threshold compare as zero; XOR with all ones
    // inverts that to the high-variance mask.
    const __m128i m = _mm_max_epu8(absDiff(l.p1, l.p0), absDiff(l.q1, l.q0));
    return _mm_xor_si128(
        _mm_cmpeq_epi8(_mm_subs_epu8(m, _mm_set1_epi8(static_cast<char>(threshold))), _mm_setzero_si128()),
        _mm_set1_epi8(-1));
}

// c(outer + 3 * (q0 - p0)) with saturating steps, which equal the RFC's wide sum and one clamp.
inline __m128i baseAdjust(__m128i outer, __m128i p0, __m128i q0) {
    const __m128i d = _mm_subs_epi8(q0, p0);
    __m128i a = _mm_adds_epi8(outer, d);
    a = _mm_adds_epi8(a, d);
    return _mm_adds_epi8(a, d);
}

// p0 += c(a + 3) >> 3, q0 -= c(a + 4) >> 3 (signed pixels); returns c(a + 4) >> 3.
inline __m128i applyCommon(__m128i a, __m128i& p0, __m128i& q0) {
    // f1 and f2 use the same +4 and +3 roundings as commonAdjust.
    const __m128i f1 = sra3(_mm_adds_epi8(a, _mm_set1_epi8(4)));
    const __m128i f2 = sra3(_mm_adds_epi8(a, _mm_set1_epi8(3)));
    q0 = _mm_subs_epi8(q0, f1);
    p0 = _mm_adds_epi8(p0, f2);
    return f1;
}

inline void simpleLanes(Lanes& l, int edgeLimit) {
    const __m128i mask = edgeMask(l.p1, l.p0, l.q0, l.q1, edgeLimit);
    const __m128i sb = signBit();
    const __m128i p1 = _mm_xor_si128(l.p1, sb), q1 = _mm_xor_si128(l.q1, sb);
    __m128i p0 = _mm_xor_si128(l.p0, sb), q0 = _mm_xor_si128(l.q0, sb);
    // Masked-out lanes get a = 0, and then f1 = 4 >> 3 = 0 and f2 = 3 >> 3 = 0, so they pass
    // through unchanged.
    const __m128i a = _mm_and_si128(baseAdjust(_mm_subs_epi8(p1, q1), p0, q0), mask);
    applyCommon(a, p0, q0);
    l.p0 = _mm_xor_si128(p0, sb);
    l.q0 = _mm_xor_si128(q0, sb);
}

inline void subblockLanes(Lanes& l, int edgeLimit, int interior, int hevThreshold) {
    const __m128i mask = normalMask(l, edgeLimit, interior);
    const __m128i hev = hevMask(l, hevThreshold);
    const __m128i sb = signBit();
    __m128i p1 = _mm_xor_si128(l.p1, sb), p0 = _mm_xor_si128(l.p0, sb);
    __m128i q0 = _mm_xor_si128(l.q0, sb), q1 = _mm_xor_si128(l.q1, sb);
    // Outer taps only in high-variance lanes, matching commonAdjust(hev, ...) in the scalar
    // filter.
    const __m128i outer = _mm_and_si128(_mm_subs_epi8(p1, q1), hev);
    const __m128i a = _mm_and_si128(baseAdjust(outer, p0, q0), mask);
    const __m128i f1 = applyCommon(a, p0, q0);
    // Without high edge variance p1 and q1 move by (f1 + 1) >> 1.
    const __m128i a2 = _mm_andnot_si128(hev, sra1(_mm_adds_epi8(f1, _mm_set1_epi8(1))));
    // In lanes failing the mask f1 is 0, so a2 = 1 >> 1 = 0; in high-variance lanes the andnot
    // already made it 0.
    q1 = _mm_subs_epi8(q1, a2);
    p1 = _mm_adds_epi8(p1, a2);
    l.p1 = _mm_xor_si128(p1, sb);
    l.p0 = _mm_xor_si128(p0, sb);
    l.q0 = _mm_xor_si128(q0, sb);
    l.q1 = _mm_xor_si128(q1, sb);
}

// c((k * w + 63) >> 7) for signed bytes w.
inline __m128i tapWeight(__m128i wLo, __m128i wHi, int k) {
    // The words hold w sign-extended, so k * w stays within 27 * 128 and fits in 16 bits. The
    // final pack saturates to int8, which is the c() of the formula.
    const __m128i kk = _mm_set1_epi16(static_cast<short>(k));
    const __m128i r = _mm_set1_epi16(63);
    const __m128i lo = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(wLo, kk), r), 7);
    const __m128i hi = _mm_srai_epi16(_mm_add_epi16(_mm_mullo_epi16(wHi, kk), r), 7);
    return _mm_packs_epi16(lo, hi);
}

inline void mbLanes(Lanes& l, int edgeLimit, int interior, int hevThreshold) {
    // Both branches are computed in every lane, and the hev and mask registers zero the adjustment
    // of the branch a lane does not take.
    const __m128i mask = normalMask(l, edgeLimit, interior);
    const __m128i hev = hevMask(l, hevThreshold);
    const __m128i sb = signBit();
    __m128i p2 = _mm_xor_si128(l.p2, sb), p1 = _mm_xor_si128(l.p1, sb), p0 = _mm_xor_si128(l.p0, sb);
    __m128i q0 = _mm_xor_si128(l.q0, sb), q1 = _mm_xor_si128(l.q1, sb), q2 = _mm_xor_si128(l.q2, sb);
    // Both branches start from w = c(c(p1 - q1) + 3 * (q0 - p0)).
    const __m128i w = _mm_and_si128(baseAdjust(_mm_subs_epi8(p1, q1), p0, q0), mask);
    // High edge variance: common_adjust with outer taps.
    const __m128i wHev = _mm_and_si128(w, hev);
    // In lanes without high variance wHev is 0, so applyCommon changes nothing there.
    applyCommon(wHev, p0, q0);
    // Otherwise: 27/128, 18/128 and 9/128 of w on three pixels each side.
    const __m128i wLow = _mm_andnot_si128(hev, w);
    // Unpacking with itself and shifting right by 8 sign-extends each byte of wLow to a word, the
    // input tapWeight expects.
    const __m128i lo = _mm_srai_epi16(_mm_unpacklo_epi8(wLow, wLow), 8);
    const __m128i hi = _mm_srai_epi16(_mm_unpackhi_epi8(wLow, wLow), 8);
    const __m128i a0 = tapWeight(lo, hi, 27);
    const __m128i a1 = tapWeight(lo, hi, 18);
    const __m128i a2 = tapWeight(lo, hi, 9);
    // In high-variance or masked-out lanes wLow is 0, so a0..a2 are (0 + 63) >> 7 = 0 and the
    // common adjustment above stays as it was.
    q0 = _mm_subs_epi8(q0, a0);
    p0 = _mm_adds_epi8(p0, a0);
    q1 = _mm_subs_epi8(q1, a1);
    p1 = _mm_adds_epi8(p1, a1);
    q2 = _mm_subs_epi8(q2, a2);
    p2 = _mm_adds_epi8(p2, a2);
    l.p2 = _mm_xor_si128(p2, sb);
    l.p1 = _mm_xor_si128(p1, sb);
    l.p0 = _mm_xor_si128(p0, sb);
    l.q0 = _mm_xor_si128(q0, sb);
    l.q1 = _mm_xor_si128(q1, sb);
    l.q2 = _mm_xor_si128(q2, sb);
}

// Horizontal edges: rows above and below p are the lanes directly.
inline Lanes loadRows16(const uint8_t* p, ptrdiff_t s) {
    // Reads 16 bytes from each of the eight rows p - 4s .. p + 3s, so 16 columns must be
    // addressable from p.
    auto ld = [](const uint8_t* q) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(q)); };
    return {ld(p - 4 * s), ld(p - 3 * s), ld(p - 2 * s), ld(p - s), ld(p), ld(p + s), ld(p + 2 * s), ld(p + 3 * s)};
}

inline void storeRows16(const Lanes& l, uint8_t* p, ptrdiff_t s) {
    auto st = [](uint8_t* q, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(q), v); };
    // No filter changes p3 or q3, so only the six inner rows are written back.
    st(p - 3 * s, l.p2);
    st(p - 2 * s, l.p1);
    st(p - s, l.p0);
    st(p, l.q0);
    st(p + s, l.q1);
    st(p + 2 * s, l.q2);
}

// The low eight lanes take the U pixels and the high eight the V pixels, so U and V are filtered
// together.
inline __m128i load8x2(const uint8_t* u, const uint8_t* v) {
    return _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)),
                              _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)));
}

inline void store8x2(uint8_t* u, uint8_t* v, __m128i x) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(u), x);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(v), _mm_unpackhi_epi64(x, x));
}

inline Lanes loadRowsUV(const uint8_t* u, const uint8_t* v, ptrdiff_t s) {
    return {load8x2(u - 4 * s, v - 4 * s),
            load8x2(u - 3 * s, v - 3 * s),
            load8x2(u - 2 * s, v - 2 * s),
            load8x2(u - s, v - s),
            load8x2(u, v),
            load8x2(u + s, v + s),
            load8x2(u + 2 * s, v + 2 * s),
            load8x2(u + 3 * s, v + 3 * s)};
}

inline void storeRowsUV(const Lanes& l, uint8_t* u, uint8_t* v, ptrdiff_t s) {
    store8x2(u - 3 * s, v - 3 * s, l.p2);
    store8x2(u - 2 * s, v - 2 * s, l.p1);
    store8x2(u - s, v - s, l.p0);
    store8x2(u, v, l.q0);
    store8x2(u + s, v + s, l.q1);
    store8x2(u + 2 * s, v + 2 * s, l.q2);
}

// Vertical edges: sixteen rows of the eight pixels p3 .. q3 (rows 0-7 from `a`, 8-15 from `b`)
// transposed into lanes. Lane order is (0, 8, 1, 9, ...), which the filter does not care about.
inline void transpose8x8Words(__m128i* x) {
    // Treats each register as eight 16-bit words and transposes that 8x8 word matrix in three
    // unpack rounds, of 16, 32 and 64 bits.
    const __m128i b0 = _mm_unpacklo_epi16(x[0], x[1]), b1 = _mm_unpackhi_epi16(x[0], x[1]);
    const __m128i b2 = _mm_unpacklo_epi16(x[2], x[3]), b3 = _mm_unpackhi_epi16(x[2], x[3]);
    const __m128i b4 = _mm_unpacklo_epi16(x[4], x[5]), b5 = _mm_unpackhi_epi16(x[4], x[5]);
    const __m128i b6 = _mm_unpacklo_epi16(x[6], x[7]), b7 = _mm_unpackhi_epi16(x[6], x[7]);
    const __m128i c0 = _mm_unpacklo_epi32(b0, b2), c1 = _mm_unpackhi_epi32(b0, b2);
    const __m128i c2 = _mm_unpacklo_epi32(b1, b3), c3 = _mm_unpackhi_epi32(b1, b3);
    const __m128i c4 = _mm_unpacklo_epi32(b4, b6), c5 = _mm_unpackhi_epi32(b4, b6);
    const __m128i c6 = _mm_unpacklo_epi32(b5, b7), c7 = _mm_unpackhi_epi32(b5, b7);
    x[0] = _mm_unpacklo_epi64(c0, c4);
    x[1] = _mm_unpackhi_epi64(c0, c4);
    x[2] = _mm_unpacklo_epi64(c1, c5);
    x[3] = _mm_unpackhi_epi64(c1, c5);
    x[4] = _mm_unpacklo_epi64(c2, c6);
    x[5] = _mm_unpackhi_epi64(c2, c6);
    x[6] = _mm_unpacklo_epi64(c3, c7);
    x[7] = _mm_unpackhi_epi64(c3, c7);
}

inline Lanes loadColumns(const uint8_t* a, const uint8_t* b, ptrdiff_t s) {
    __m128i x[8];
    for (int i = 0; i < 8; ++i) {
        // Byte-interleaving row i of a with row i of b makes word j hold pixel j of both rows.
        // Each row is read from 4 pixels left of the edge, which covers p3 .. q3.
        x[i] = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a - 4 + i * s)),
                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b - 4 + i * s)));
    }
    // After the transpose register j holds pixel position j (p3 at 0 .. q3 at 7) for all sixteen
    // rows, rows of a in the even byte lanes and rows of b in the odd ones.
    transpose8x8Words(x);
    return {x[0], x[1], x[2], x[3], x[4], x[5], x[6], x[7]};
}

inline void storeColumns(const Lanes& l, uint8_t* a, uint8_t* b, ptrdiff_t s) {
    __m128i x[8] = {l.p3, l.p2, l.p1, l.p0, l.q0, l.q1, l.q2, l.q3};
    // The transpose is its own inverse, so the same routine returns register i to row i of both
    // sources.
    transpose8x8Words(x);
    const __m128i lowBytes = _mm_set1_epi16(0x00ff);
    for (int i = 0; i < 8; ++i) {
        // Masking keeps the byte from a and the 8-bit shift brings down the byte from b. Both fit
        // in 0..255, so the unsigned pack puts a's eight pixels in the low half and b's in the
        // high half.
        const __m128i rows = _mm_packus_epi16(_mm_and_si128(x[i], lowBytes), _mm_srli_epi16(x[i], 8));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(a - 4 + i * s), rows);
        // All eight pixels p3 .. q3 of each row are written; p3 and q3 go back with their loaded
        // values.
        _mm_storel_epi64(reinterpret_cast<__m128i*>(b - 4 + i * s), _mm_unpackhi_epi64(rows, rows));
    }
}

#endif  // __SSE2__

}  // namespace

#if defined(__SSE2__)

void simpleVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit) {
    // Rows 0-7 of the luma edge start at p and rows 8-15 at p + 8 * stride, which makes up the
    // sixteen lanes.
    Lanes l = loadColumns(p, p + 8 * stride, stride);
    simpleLanes(l, edgeLimit);
    storeColumns(l, p, p + 8 * stride, stride);
}

void simpleHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit) {
    Lanes l = loadRows16(p, stride);
    simpleLanes(l, edgeLimit);
    storeRows16(l, p, stride);
}

void mbVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadColumns(p, p + 8 * stride, stride);
    mbLanes(l, edgeLimit, interior, hevThreshold);
    storeColumns(l, p, p + 8 * stride, stride);
}

void mbHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadRows16(p, stride);
    mbLanes(l, edgeLimit, interior, hevThreshold);
    storeRows16(l, p, stride);
}

void subblockVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadColumns(p, p + 8 * stride, stride);
    subblockLanes(l, edgeLimit, interior, hevThreshold);
    storeColumns(l, p, p + 8 * stride, stride);
}

void subblockHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadRows16(p, stride);
    subblockLanes(l, edgeLimit, interior, hevThreshold);
    storeRows16(l, p, stride);
}

void mbVerticalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    // For chroma the two eight-row halves come from the same edge in the U and V planes.
    Lanes l = loadColumns(u, v, stride);
    mbLanes(l, edgeLimit, interior, hevThreshold);
    storeColumns(l, u, v, stride);
}

void mbHorizontalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadRowsUV(u, v, stride);
    mbLanes(l, edgeLimit, interior, hevThreshold);
    storeRowsUV(l, u, v, stride);
}

void subblockVerticalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadColumns(u, v, stride);
    subblockLanes(l, edgeLimit, interior, hevThreshold);
    storeColumns(l, u, v, stride);
}

void subblockHorizontalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    Lanes l = loadRowsUV(u, v, stride);
    subblockLanes(l, edgeLimit, interior, hevThreshold);
    storeRowsUV(l, u, v, stride);
}

#else

void simpleVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit) {
    // Without SSE2 each of the 16 rows is one segment, pixels 1 apart across the edge.
    for (int i = 0; i < 16; ++i) simpleSegment(p + i * stride, 1, edgeLimit);
}

void simpleHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit) {
    // Across a horizontal edge the pixels of a segment are a stride apart, and the segments are
    // adjacent columns.
    for (int i = 0; i < 16; ++i) simpleSegment(p + i, stride, edgeLimit);
}

void mbVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 16; ++i) mbSegment(p + i * stride, 1, edgeLimit, interior, hevThreshold);
}

void mbHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 16; ++i) mbSegment(p + i, stride, edgeLimit, interior, hevThreshold);
}

void subblockVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 16; ++i) subblockSegment(p + i * stride, 1, edgeLimit, interior, hevThreshold);
}

void subblockHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 16; ++i) subblockSegment(p + i, stride, edgeLimit, interior, hevThreshold);
}

void mbVerticalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    // Eight segments in each chroma plane, filtered one at a time.
    for (int i = 0; i < 8; ++i) {
        mbSegment(u + i * stride, 1, edgeLimit, interior, hevThreshold);
        mbSegment(v + i * stride, 1, edgeLimit, interior, hevThreshold);
    }
}

void mbHorizontalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 8; ++i) {
        mbSegment(u + i, stride, edgeLimit, interior, hevThreshold);
        mbSegment(v + i, stride, edgeLimit, interior, hevThreshold);
    }
}

void subblockVerticalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 8; ++i) {
        subblockSegment(u + i * stride, 1, edgeLimit, interior, hevThreshold);
        subblockSegment(v + i * stride, 1, edgeLimit, interior, hevThreshold);
    }
}

void subblockHorizontalEdgeUV(uint8_t* u, uint8_t* v, ptrdiff_t stride, int edgeLimit, int interior, int hevThreshold) {
    for (int i = 0; i < 8; ++i) {
        subblockSegment(u + i, stride, edgeLimit, interior, hevThreshold);
        subblockSegment(v + i, stride, edgeLimit, interior, hevThreshold);
    }
}

#endif  // __SSE2__

// Scalar versions, always built: the reference the vector code is tested against.
void simpleEdgeScalar(uint8_t* p, ptrdiff_t step, ptrdiff_t advance, int count, int edgeLimit) {
    // Segment i starts at p + i * advance; a count of 0 or less filters nothing.
    for (int i = 0; i < count; ++i) simpleSegment(p + i * advance, step, edgeLimit);
}

void mbEdgeScalar(uint8_t* p, ptrdiff_t step, ptrdiff_t advance, int count, int edgeLimit, int interior,
                  int hevThreshold) {
    for (int i = 0; i < count; ++i) mbSegment(p + i * advance, step, edgeLimit, interior, hevThreshold);
}

void subblockEdgeScalar(uint8_t* p, ptrdiff_t step, ptrdiff_t advance, int count, int edgeLimit, int interior,
                        int hevThreshold) {
    for (int i = 0; i < count; ++i) subblockSegment(p + i * advance, step, edgeLimit, interior, hevThreshold);
}

}  // namespace img::vp8
