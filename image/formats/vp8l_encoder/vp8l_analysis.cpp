/*
 * Picks the VP8L transforms by estimating coded size. One pass fills twelve byte histograms: raw
 * channels, differences from the left pixel, and both with green subtracted from red and blue.
 * Pixels that repeat their left or upper neighbour are skipped. analyzeEntropy may split that pass
 * across threads and sums the counts. It then scores four transform combinations with bitsEntropy,
 * adding a per-tile cost for those that use the predictor, and keeps the cheapest; cross-colour
 * only ever joins the predictor.
 */
#include "image/formats/vp8l_encoder/vp8l_analysis.h"

#include <array>
#include <cmath>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/stop.h"

namespace img {

namespace {

constexpr double kLn2 = 0.6931471805599453;

double log2d(double x) { return std::log(x) / kLn2; }

// The analysis always assumes the 16x16 tiles of the predictor and cross-colour transforms.
int tileCount(int n) { return (n + 15) >> 4; }

enum Histo {
    kAlpha,
    kRed,
    kGreen,
    kBlue,
    kDiffAlpha,
    kDiffRed,
    kDiffGreen,
    kDiffBlue,
    kRedMinusGreen,
    kBlueMinusGreen,
    kDiffRedMinusGreen,
    kDiffBlueMinusGreen,
    kHistoCount
};

using Histograms = std::array<std::array<uint32_t, 256>, kHistoCount>;

// True when both histograms hold counts only in bin 0, so every counted red and blue value is
// zero.
bool redBlueAllZero(const Histograms& h, int redIndex, int blueIndex) {
    for (int i = 1; i < 256; ++i) {
        if (h[redIndex][i] != 0 || h[blueIndex][i] != 0) return false;
    }
    return true;
}

}  // namespace

namespace vp8l_detail {

// Total bits are sum*log2(sum) minus the sum of c*log2(c), raised to a floor when few bins are
// used. For counts {3,1}, the entropy is 8 - 3*log2 3 ≈ 3.25, and two bins give (99*4 + 3.25)/100
// ≈ 3.99.
double bitsEntropy(const uint32_t* histogram) {
    uint64_t sum = 0;
    int nonZero = 0;
    uint32_t max = 0;
    double acc = 0;
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = histogram[i];
        if (c == 0) continue;
        sum += c;
        ++nonZero;
        if (c > max) max = c;
        acc += static_cast<double>(c) * log2d(static_cast<double>(c));
    }
    // Cost is zero for an empty histogram, and below also for one with a single used bin.
    if (sum == 0) return 0;
    const double entropy = log2d(static_cast<double>(sum)) * static_cast<double>(sum) - acc;
    if (nonZero <= 1) return 0;
    if (nonZero == 2) return (static_cast<double>(99 * sum) + entropy) / 100;
    // With three or more bins, the floor blends 2*sum - max with the entropy, weighted 0.95, 0.7
    // or 0.627 by bin count.
    const double mix = nonZero == 3 ? 0.95 : nonZero == 4 ? 0.7 : 0.627;
    const double minLimit = static_cast<double>(2 * sum - max) * mix + (1 - mix) * entropy;
    return entropy >= minLimit ? entropy : minLimit;
}

}  // namespace vp8l_detail

namespace {

// Adds the pixels [begin, end) of the stream to `h`, begin at least 1.
void countPixels(std::span<const uint32_t> argb, size_t w, size_t begin, size_t end, Histograms& h) {
    size_t nextStopCheck = begin;
    for (size_t i = begin; i < end; ++i) {
        // Checks for a stop request once per 65536 pixels.
        if (i >= nextStopCheck) {
            pollStop();
            nextStopCheck = i + 65536;
        }
#if defined(__SSE2__)
        // Flat areas: four pixels at a time while each repeats a neighbour.
        while (i >= w && i + 4 <= end) {
            const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb.data() + i));
            const __m128i left = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb.data() + i - 1));
            const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i*>(argb.data() + i - w));
            const unsigned repeats = static_cast<unsigned>(_mm_movemask_ps(
                _mm_castsi128_ps(_mm_or_si128(_mm_cmpeq_epi32(here, left), _mm_cmpeq_epi32(here, up)))));
            if (repeats != 15) {
                // The movemask holds one bit per pixel. The ctz of the cleared bits jumps to the
                // first pixel that repeats neither neighbour, which the scalar code then counts;
                // bits 0b0111 give a step of 3.
                i += static_cast<size_t>(__builtin_ctz(~repeats & 15));
                break;
            }
            i += 4;
        }
        if (i >= end) break;
#endif
        const uint32_t pix = argb[i];
        // At a row start, the left pixel is the last one of the previous row.
        const uint32_t before = argb[i - 1];
        if (pix == before) continue;
        if (i >= w && pix == argb[i - w]) continue;
        const uint8_t a = pix >> 24, r = pix >> 16, g = pix >> 8, b = pix;
        // Channel-wise difference: no borrow crosses a channel.
        const uint8_t da = a - static_cast<uint8_t>(before >> 24);
        const uint8_t dr = r - static_cast<uint8_t>(before >> 16);
        const uint8_t dg = g - static_cast<uint8_t>(before >> 8);
        const uint8_t db = b - static_cast<uint8_t>(before);
        ++h[kAlpha][a];
        ++h[kRed][r];
        ++h[kGreen][g];
        ++h[kBlue][b];
        ++h[kDiffAlpha][da];
        ++h[kDiffRed][dr];
        ++h[kDiffGreen][dg];
        ++h[kDiffBlue][db];
        ++h[kRedMinusGreen][static_cast<uint8_t>(r - g)];
        ++h[kBlueMinusGreen][static_cast<uint8_t>(b - g)];
        ++h[kDiffRedMinusGreen][static_cast<uint8_t>(dr - dg)];
        ++h[kDiffBlueMinusGreen][static_cast<uint8_t>(db - dg)];
    }
}

}  // namespace

VP8LAnalysis analyzeEntropy(std::span<const uint32_t> argb, int width, int height, int threads) {
    Histograms h{};
    const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
    const size_t w = static_cast<size_t>(width);
    // The first pixel repeats itself; every later one is counted unless it repeats its left
    // or upper neighbour. Counts add up the same in any split.
    const int pieces = threads <= 1 || count < (size_t{1} << 18) ? 1 : threads;
    if (pieces == 1) {
        countPixels(argb, w, 1, count, h);
    } else {
        // Pixels 1 to count-1 are split. Piece 0 writes straight into h, and the others fill their
        // own histograms, merged below.
        const vp8l_detail::EvenSplit split{count - 1, pieces};
        std::vector<Histograms> parts(static_cast<size_t>(pieces) - 1, Histograms{});
        vp8l_detail::parallelFor(threads, pieces, [&](int k) {
            Histograms& counts = k == 0 ? h : parts[static_cast<size_t>(k) - 1];
            countPixels(argb, w, 1 + split.begin(k), 1 + split.begin(k + 1), counts);
        });
        for (const Histograms& part : parts) {
            for (int i = 0; i < kHistoCount; ++i) {
                for (int v = 0; v < 256; ++v) h[i][v] += part[i][v];
            }
        }
    }
    // Each difference histogram gets one extra zero in bin 0.
    for (int i : {kDiffAlpha, kDiffRed, kDiffGreen, kDiffBlue, kDiffRedMinusGreen, kDiffBlueMinusGreen}) ++h[i][0];

    std::array<double, kHistoCount> e{};
    for (int i = 0; i < kHistoCount; ++i) e[i] = vp8l_detail::bitsEntropy(h[i].data());
    // Counts 16x16 tiles; for example, 100x40 pixels gives 7*3 = 21.
    const double tiles = static_cast<double>(static_cast<int64_t>(tileCount(width)) * tileCount(height));

    enum Candidate { kDirect, kSpatial, kSubGreen, kSpatialSubGreen };
    // Predictor candidates pay log2 14 ≈ 3.81 or log2 24 ≈ 4.58 bits per tile on top of the
    // histogram cost.
    const double costs[4] = {
        e[kAlpha] + e[kRed] + e[kGreen] + e[kBlue],
        e[kDiffAlpha] + e[kDiffRed] + e[kDiffGreen] + e[kDiffBlue] + tiles * log2d(14),
        e[kAlpha] + e[kRedMinusGreen] + e[kGreen] + e[kBlueMinusGreen],
        e[kDiffAlpha] + e[kDiffRedMinusGreen] + e[kDiffGreen] + e[kDiffBlueMinusGreen] + tiles * log2d(24),
    };
    int best = kDirect;
    // The strict comparison keeps the earlier candidate on a tie.
    for (int c = kSpatial; c <= kSpatialSubGreen; ++c) {
        if (costs[c] < costs[best]) best = c;
    }

    static constexpr int kRedBlue[4][2] = {{kRed, kBlue},
                                           {kDiffRed, kDiffBlue},
                                           {kRedMinusGreen, kBlueMinusGreen},
                                           {kDiffRedMinusGreen, kDiffBlueMinusGreen}};
    VP8LAnalysis result;
    result.useSubtractGreen = best == kSubGreen || best == kSpatialSubGreen;
    result.usePredictor = best == kSpatial || best == kSpatialSubGreen;
    // Needs a count outside bin 0 in the red or blue histogram of the chosen candidate.
    result.useCrossColor = result.usePredictor && !redBlueAllZero(h, kRedBlue[best][0], kRedBlue[best][1]);
    return result;
}

}  // namespace img
