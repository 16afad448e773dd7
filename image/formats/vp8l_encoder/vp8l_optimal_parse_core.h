// The shortest-path pass of the optimal parse, shared by the plain build and one compiled for
// AVX2 (the same double additions and comparisons, four lanes at a time). A file that defines
// PELLORAN_PARSE_AVX2 must compile this under the AVX2 target.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>
#if defined(__x86_64__)
#include <immintrin.h>
#elif defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse.h"
#include "image/util/mismatch.h"
#include "image/util/stop.h"

namespace img::vp8l_detail {

// The way the cheapest path reaches every end position 1..n: per position the step that ends
// there in bits 0-11 and its source above them (0 the start position's own match, k near slot k).
using ShortestPath = std::unique_ptr<uint16_t[]>;

constexpr int kExactLengths = 16;

// Each file that includes this compiles its own copy for its own instruction set: internal
// linkage keeps the copies apart.
namespace {

template <int Slots>
ShortestPath shortestPathOf(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes,
                            const uint32_t* px, int n) {
    // Locals: the hot loop reads them at every position.
    const uint8_t* r = planes.red;
    const uint8_t* g = planes.green;
    const uint8_t* b = planes.blue;
    const uint8_t* a = planes.alpha;
    const int width = planes.width;
    const size_t nn = static_cast<size_t>(n);
    ShortestPath path = std::make_unique_for_overwrite<uint16_t[]>(nn + 1);
    prepareForWriting(path.get(), (nn + 1) * sizeof(uint16_t));
    // A try reaches at most kMaxCopyLength positions ahead and a cost is read only once its
    // position comes up, so the costs live in a window that slides along (cost of position j
    // at window[j - base]) instead of an array of n doubles.
    constexpr int kWindow = 4 * (kMaxCopyLength + 1);
    std::vector<double> window(kWindow, std::numeric_limits<double>::infinity());
    window[0] = 0.0;
    int base = 0;
    constexpr int kSlots = Slots > 0 ? Slots : 1;
    int nearD[kSlots] = {};
    uint32_t nearWord[kSlots] = {};  // the match word a near copy of length 0 would have
    double nearCost[kSlots] = {};
    int runEnd[kSlots] = {};
    for (int k = 0; k < Slots; ++k) {
        nearD[k] = matches.nearDistances[static_cast<size_t>(k)];
        nearWord[k] = static_cast<uint32_t>(nearD[k]) << 12;
        nearCost[k] = model.distanceCost(nearD[k], width);
    }
    // A slot whose run ends where the run of an earlier slot at most as expensive ends makes
    // the same tries at no lower cost, after it: none of them can win.
    unsigned cheaperBefore[kSlots] = {};
    for (int k = 0; k < Slots; ++k) {
        for (int j = 0; j < k; ++j) {
            if (nearCost[j] <= nearCost[k]) cheaperBefore[k] |= 1u << j;
        }
    }
    unsigned shadowed = 0;
    auto reshadow = [&]() __attribute__((always_inline)) {
        unsigned mask = 0;
#pragma GCC unroll 5
        for (int k = 1; k < Slots; ++k) {
#pragma GCC unroll 5
            for (int j = 0; j < k; ++j) {
                mask |= ((cheaperBefore[k] >> j) & static_cast<unsigned>(runEnd[j] == runEnd[k])) << k;
            }
        }
        shadowed = mask;
    };

    const uint32_t* match = matches.match.data();
    const double* lengthBits = model.lengthBits.data();
    const double* greenBits = model.greenBits.data();
    const double* redBits = model.redBits.data();
    const double* blueBits = model.blueBits.data();
    const double* alphaBits = model.alphaBits.data();
    uint16_t* stepOut = path.get();
    double* c = window.data();  // cost of the current position
    auto store = [&](int i, int len, double v, int src) __attribute__((always_inline)) {
        c[len] = v;
        stepOut[i + len] = static_cast<uint16_t>(len | src << 12);
    };
    // Every length reaches its own position, so the tries of one candidate are independent of
    // each other, and only a strictly smaller cost replaces what is stored: of the candidates
    // of a position that reach every short length, only the first with the lowest base can
    // set any of them. Its short tries wait until the position's candidates are all known;
    // a shorter candidate tries its lengths at once, unless that one is at least as cheap
    // (and, being earlier, wins the ties). With different bases the order of the tries does
    // not change what is left.
    double fullBase = 0.0;
    int fullSrc = 0;
#if defined(PELLORAN_PARSE_AVX2)
    // The bits of lengths 3..18, held in registers: the stores into the window could alias them.
    const __m256d shortBits[4] = {_mm256_loadu_pd(lengthBits + 3), _mm256_loadu_pd(lengthBits + 7),
                                  _mm256_loadu_pd(lengthBits + 11), _mm256_loadu_pd(lengthBits + 15)};
#endif
    // Tries the lengths 3..top (top <= 16).
    auto shortTries = [&](int i, int top, double base, int src) __attribute__((always_inline)) {
#if defined(PELLORAN_PARSE_AVX2) || defined(__SSE2__)
        // All 14 short lengths at once; most positions improve none of them.
#if defined(PELLORAN_PARSE_AVX2)
        const __m256d vbase = _mm256_set1_pd(base);
        const auto four = [&](__m256d bits, int at) __attribute__((always_inline)) {
            return _mm256_movemask_pd(_mm256_cmp_pd(_mm256_add_pd(bits, vbase), _mm256_loadu_pd(c + at), _CMP_LT_OQ));
        };
        const int m0 = four(shortBits[0], 3), m1 = four(shortBits[1], 7), m2 = four(shortBits[2], 11),
                  m3 = four(shortBits[3], 15);
        // Lanes for 3..18; the two past 16 are dropped.
        int mask = (m0 | m1 << 4 | m2 << 8 | m3 << 12) & ((1 << (top - kMinCopyLength + 1)) - 1);
#else
        const __m128d vbase = _mm_set1_pd(base);
        int mask = 0;
#pragma GCC unroll 7
        for (int k = 0; k < 7; ++k) {
            const int at = kMinCopyLength + 2 * k;
            const __m128d v = _mm_add_pd(_mm_loadu_pd(lengthBits + at), vbase);
            mask |= _mm_movemask_pd(_mm_cmplt_pd(v, _mm_loadu_pd(c + at))) << (2 * k);
        }
        mask &= (1 << (top - kMinCopyLength + 1)) - 1;
#endif
        while (mask != 0) {
            const int at = kMinCopyLength + __builtin_ctz(static_cast<unsigned>(mask));
            mask &= mask - 1;
            store(i, at, lengthBits[at] + base, src);
        }
#else
        for (int l = kMinCopyLength; l <= top; ++l) {
            const double v = lengthBits[l] + base;
            if (v < c[l]) store(i, l, v, src);
        }
#endif
    };
    auto relax = [&](int i, int len, double base, int src) __attribute__((always_inline)) {
        if (len > kExactLengths) {
            const double v = lengthBits[len] + base;
            if (v < c[len]) store(i, len, v, src);
        }
        if (base < fullBase) {
            if (len >= kExactLengths) {
                fullBase = base;
                fullSrc = src;
            } else {
                shortTries(i, len, base, src);
            }
        }
    };

    // The own candidate's distance often repeats from one position to the next, and so does
    // the pixel of a literal.
    int lastDistance = -1;
    double lastDistanceCost = 0.0;
    uint32_t lastPixel = n > 0 ? px[0] : 0;
    double lastLiteralBits = n > 0 ? greenBits[g[0]] + redBits[r[0]] + blueBits[b[0]] + alphaBits[a[0]] : 0.0;

    // After position i: while the next positions repeat its pixel and its own copy, and every
    // near run reaches past the longest copy, each position makes the same tries from its own
    // cost: the literal, the longest copy of each source that is not passed over, and the
    // short lengths of the cheapest. Returns the first position not done.
    double cost[kSlots + 1];
    int srcOf[kSlots + 1];
    auto repeatStretch = [&](int i, int end) __attribute__((always_inline)) {
        int stop = end;
        for (int k = 0; k < Slots; ++k) stop = std::min(stop, runEnd[k] - kMaxCopyLength + 1);
        int j = i + 1;
        if (j >= stop) return j;
        const uint32_t own = match[i];
        cost[0] = lastDistanceCost;
        srcOf[0] = 0;
        int sources = 1;
        for (int k = 0; k < Slots; ++k) {
            if ((shadowed >> k & 1) != 0 || own == (nearWord[k] | static_cast<uint32_t>(kMaxCopyLength))) continue;
            cost[sources] = nearCost[k];
            srcOf[sources] = k + 1;
            ++sources;
        }
        const double longBits = lengthBits[kMaxCopyLength];
        for (; j < stop && px[j] == lastPixel && match[j] == own; ++j) {
            c = window.data() + (j - base);
            const double here = c[0];
            const double literal = lastLiteralBits + here;
            if (literal < c[1]) store(j, 1, literal, 0);
            double best = std::numeric_limits<double>::infinity();
            int bestSrc = 0;
            for (int s = 0; s < sources; ++s) {
                const double b = cost[s] + here;
                const double v = longBits + b;
                if (v < c[kMaxCopyLength]) store(j, kMaxCopyLength, v, srcOf[s]);
                if (b < best) {
                    best = b;
                    bestSrc = srcOf[s];
                }
            }
            shortTries(j, kExactLengths, best, bestSrc);
        }
        return j;
    };

    // Positions [from, end) within one placement of the window; with Guarded, some near
    // distance may still reach before the start of the stream.
    auto pass = [&]<bool Guarded>(int from, int end) __attribute__((always_inline)) {
        for (int i = from; i < end; ++i) {
            c = window.data() + (i - base);
            const double here = c[0];
            fullBase = std::numeric_limits<double>::infinity();
            const uint32_t pixel = px[i];
            if (pixel != lastPixel) {
                lastPixel = pixel;
                lastLiteralBits = greenBits[g[i]] + redBits[r[i]] + blueBits[b[i]] + alphaBits[a[i]];
            }
            const double literal = lastLiteralBits + here;
            if (literal < c[1]) store(i, 1, literal, 0);
            const uint32_t own = match[i];
            const int ownLen = static_cast<int>(own & 0xfff);
            if (ownLen > 2) {
                const int d = static_cast<int>(own >> 12);
                if (d != lastDistance) {
                    lastDistance = d;
                    lastDistanceCost = model.distanceCost(d, width);
                }
                relax(i, ownLen, lastDistanceCost + here, 0);
            }
#pragma GCC unroll 5
            for (int k = 0; k < Slots; ++k) {
                const int d = nearD[k];
                if constexpr (Guarded) {
                    if (i < d) continue;
                }
                if (runEnd[k] <= i) {
                    if (pixel != px[i - d]) continue;
                    runEnd[k] = firstMismatch(px, i + 1, n, d);
                    reshadow();
                }
                if ((shadowed >> k & 1) != 0) continue;
                const int len = std::min(runEnd[k] - i, kMaxCopyLength);
                // The same copy as the own candidate, at the same cost, can win no try.
                if (len <= 2 || own == (nearWord[k] | static_cast<uint32_t>(len))) continue;
                relax(i, len, nearCost[k] + here, k + 1);
            }
            if (fullBase != std::numeric_limits<double>::infinity()) shortTries(i, kExactLengths, fullBase, fullSrc);
            if constexpr (!Guarded) {
                if (ownLen == kMaxCopyLength) i = repeatStretch(i, end) - 1;
            }
        }
    };

    const int guardedEnd = Slots > 0 ? std::min(n, nearD[Slots - 1]) : 0;
    for (int i = 0; i < n;) {
        pollStop();
        if (i - base + kMaxCopyLength + 1 > kWindow) {
            const int keep = kWindow - (i - base);
            std::copy(window.begin() + (i - base), window.end(), window.begin());
            std::fill(window.begin() + keep, window.end(), std::numeric_limits<double>::infinity());
            base = i;
        }
        const int windowEnd = std::min(n, base + kWindow - kMaxCopyLength);
        if (i < guardedEnd) {
            const int end = std::min(windowEnd, guardedEnd);
            pass.template operator()<true>(i, end);
            i = end;
        } else {
            pass.template operator()<false>(i, windowEnd);
            i = windowEnd;
        }
    }
    return path;
}

// `px` holds the key of every position; the near distances number `slots`; n positions.
ShortestPath shortestPathFor(int slots, const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes,
                             const uint32_t* px, int n) {
    switch (slots) {
        case 0: return shortestPathOf<0>(matches, model, planes, px, n);
        case 1: return shortestPathOf<1>(matches, model, planes, px, n);
        case 2: return shortestPathOf<2>(matches, model, planes, px, n);
        case 3: return shortestPathOf<3>(matches, model, planes, px, n);
        case 4: return shortestPathOf<4>(matches, model, planes, px, n);
        default: return shortestPathOf<5>(matches, model, planes, px, n);
    }
}

}  // namespace

ShortestPath shortestPathAvx2(int slots, const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes,
                              const uint32_t* px, int n);

}  // namespace img::vp8l_detail
