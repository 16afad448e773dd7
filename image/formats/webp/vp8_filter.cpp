// Loop filters of RFC 6386 section 15. Pixels are handled in the RFC's signed domain (value - 128)
// with saturation to int8 after every step the RFC saturates.
#include <cstdlib>

#include "image/formats/webp/vp8_dsp.h"

namespace img::vp8 {

namespace {

// s8 saturates to the int8 range of the signed domain and toPixel maps back to a byte, so
// toPixel(200) clamps to 127 and stores 255.
inline int s8(int v) { return v < -128 ? -128 : (v > 127 ? 127 : v); }
inline uint8_t toPixel(int v) { return static_cast<uint8_t>(s8(v) + 128); }

// Segment straddling the edge at p: p[-4s] .. p[-s] before it, p[0] .. p[3s] after it.
struct Segment {
    // p3..p0 run from farthest to nearest before the edge, q0..q3 from nearest to farthest after
    // it.
    int p3, p2, p1, p0, q0, q1, q2, q3;
};

inline Segment load(const uint8_t* p, ptrdiff_t s) {
    return {p[-4 * s] - 128, p[-3 * s] - 128, p[-2 * s] - 128, p[-s] - 128,
            p[0] - 128,      p[s] - 128,      p[2 * s] - 128,  p[3 * s] - 128};
}

// common_adjust: moves p0 and q0 towards each other; returns the adjustment of q0.
inline int commonAdjust(bool useOuterTaps, uint8_t* p, ptrdiff_t s, int p1, int p0, int q0, int q1) {
    // Example without outer taps, p0 = -10 and q0 = 10: a = 60, b = 63 >> 3 = 7 and a = 64 >> 3 =
    // 8, so q0 becomes 2 and p0 becomes -3; the shifts of negative values round towards minus
    // infinity.
    int a = s8((useOuterTaps ? s8(p1 - q1) : 0) + 3 * (q0 - p0));
    const int b = s8(a + 3) >> 3;
    a = s8(a + 4) >> 3;
    p[0] = toPixel(q0 - a);
    p[-s] = toPixel(p0 + b);
    return a;
}

// Twice the step across the edge plus half the outer difference must stay within edgeLimit.
inline bool edgeOk(const Segment& g, int edgeLimit) {
    return std::abs(g.p0 - g.q0) * 2 + (std::abs(g.p1 - g.q1) >> 1) <= edgeLimit;
}

// Filters only where the edge test passes and every step between neighbours on either side is
// within the interior limit.
inline bool filterYes(const Segment& g, int interior, int edge) {
    return edgeOk(g, edge) && std::abs(g.p3 - g.p2) <= interior && std::abs(g.p2 - g.p1) <= interior &&
           std::abs(g.p1 - g.p0) <= interior && std::abs(g.q3 - g.q2) <= interior &&
           std::abs(g.q2 - g.q1) <= interior && std::abs(g.q1 - g.q0) <= interior;
}

inline bool highEdgeVariance(const Segment& g, int threshold) {
    return std::abs(g.p1 - g.p0) > threshold || std::abs(g.q1 - g.q0) > threshold;
}

// The simple filter checks only the edge test, always uses the outer taps and changes just p0 and
// q0.
inline void simpleSegment(uint8_t* p, ptrdiff_t s, int edgeLimit) {
    const int p1 = p[-2 * s] - 128, p0 = p[-s] - 128, q0 = p[0] - 128, q1 = p[s] - 128;
    if (std::abs(p0 - q0) * 2 + (std::abs(p1 - q1) >> 1) <= edgeLimit) commonAdjust(true, p, s, p1, p0, q0, q1);
}

// `g` is loaded before any write, so every later formula reads the unfiltered pixels.
inline void mbSegment(uint8_t* p, ptrdiff_t s, int edgeLimit, int interior, int hevThreshold) {
    const Segment g = load(p, s);
    if (!filterYes(g, interior, edgeLimit)) return;
    if (highEdgeVariance(g, hevThreshold)) {
        commonAdjust(true, p, s, g.p1, g.p0, g.q0, g.q1);
        return;
    }
    // Weights 27, 18 and 9 out of 128 spread w over three pixels per side; for w = 64 the
    // adjustments are 13, 9 and 4.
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

inline void subblockSegment(uint8_t* p, ptrdiff_t s, int edgeLimit, int interior, int hevThreshold) {
    const Segment g = load(p, s);
    if (!filterYes(g, interior, edgeLimit)) return;
    const bool hev = highEdgeVariance(g, hevThreshold);
    // Without high variance, p1 and q1 also move by half of q0's adjustment, rounded up: 8 gives
    // 4, 7 gives 4.
    const int a = (commonAdjust(hev, p, s, g.p1, g.p0, g.q0, g.q1) + 1) >> 1;
    if (!hev) {
        p[s] = toPixel(g.q1 - a);
        p[-2 * s] = toPixel(g.p1 + a);
    }
}

}  // namespace

// Vertical edges step through rows with a pixel step of 1, so `p` is the first pixel right of the
// edge in the top row; horizontal edges step along a row with the stride as pixel step.
void simpleVerticalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit) {
    for (int i = 0; i < 16; ++i) simpleSegment(p + i * stride, 1, edgeLimit);
}

void simpleHorizontalEdge(uint8_t* p, ptrdiff_t stride, int edgeLimit) {
    for (int i = 0; i < 16; ++i) simpleSegment(p + i, stride, edgeLimit);
}

// `count` is the number of rows (or columns, for horizontal edges) filtered, one segment each.
void mbVerticalEdge(uint8_t* p, ptrdiff_t stride, int count, int edgeLimit, int interiorLimit, int hevThreshold) {
    for (int i = 0; i < count; ++i) mbSegment(p + i * stride, 1, edgeLimit, interiorLimit, hevThreshold);
}

void mbHorizontalEdge(uint8_t* p, ptrdiff_t stride, int count, int edgeLimit, int interiorLimit, int hevThreshold) {
    for (int i = 0; i < count; ++i) mbSegment(p + i, stride, edgeLimit, interiorLimit, hevThreshold);
}

void subblockVerticalEdge(uint8_t* p, ptrdiff_t stride, int count, int edgeLimit, int interiorLimit,
                          int hevThreshold) {
    for (int i = 0; i < count; ++i) subblockSegment(p + i * stride, 1, edgeLimit, interiorLimit, hevThreshold);
}

void subblockHorizontalEdge(uint8_t* p, ptrdiff_t stride, int count, int edgeLimit, int interiorLimit,
                            int hevThreshold) {
    for (int i = 0; i < count; ++i) subblockSegment(p + i, stride, edgeLimit, interiorLimit, hevThreshold);
}

}  // namespace img::vp8
