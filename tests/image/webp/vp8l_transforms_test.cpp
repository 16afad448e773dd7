// Transform stages of the VP8L encoder: entropy analysis, predictor, cross-colour and palette.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <random>
#include <set>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_analysis.h"
#include "image/formats/vp8l_encoder/vp8l_cross_color.h"
#include "image/formats/vp8l_encoder/vp8l_palette.h"
#include "image/formats/vp8l_encoder/vp8l_predictor.h"

namespace img {
namespace {

uint32_t argbOf(int a, int r, int g, int b) {
    return static_cast<uint32_t>(a & 255) << 24 | static_cast<uint32_t>(r & 255) << 16 |
           static_cast<uint32_t>(g & 255) << 8 | static_cast<uint32_t>(b & 255);
}

// ---------------------------------------------------------------- entropy analysis

TEST(VP8LAnalysis, BitsEntropyOfSmallHistograms) {
    std::array<uint32_t, 256> h{};
    EXPECT_EQ(vp8l_detail::bitsEntropy(h.data()), 0);
    h[7] = 50;
    EXPECT_EQ(vp8l_detail::bitsEntropy(h.data()), 0);  // one symbol costs nothing
    // Two bins {3, 1}: entropy = 4 log2 4 - 3 log2 3; cost = (99 * 4 + entropy) / 100, never 0.
    h[7] = 3;
    h[9] = 1;
    const double ln2 = 0.6931471805599453;
    const double entropy = 4 * (std::log(4.0) / ln2) * 1 - 3 * (std::log(3.0) / ln2);
    EXPECT_DOUBLE_EQ(vp8l_detail::bitsEntropy(h.data()), (396 + entropy) / 100);
    // Five equal bins: the entropy (5 x 10 x log2 5) is above the mixed floor, so it is the cost.
    h = {};
    for (int i = 0; i < 5; ++i) h[i * 3] = 10;
    EXPECT_NEAR(vp8l_detail::bitsEntropy(h.data()), 50 * std::log2(5.0), 1e-9);
    // Three bins {100, 1, 1}: the floor (2 x 102 - 100) x 0.95 + 0.05 x entropy is larger.
    h = {};
    h[0] = 100;
    h[1] = 1;
    h[2] = 1;
    const double e3 = 102 * std::log2(102.0) - 100 * std::log2(100.0);
    EXPECT_NEAR(vp8l_detail::bitsEntropy(h.data()), 104 * 0.95 + 0.05 * e3, 1e-9);
}

TEST(VP8LAnalysis, UniformAndTinyImagesUseNoTransform) {
    for (auto [w, h] : {std::pair{1, 1}, std::pair{40, 33}}) {
        std::vector<uint32_t> argb(static_cast<size_t>(w) * h, argbOf(255, 10, 200, 30));
        EXPECT_EQ(analyzeEntropy(argb, w, h), VP8LAnalysis{}) << w << "x" << h;
    }
}

TEST(VP8LAnalysis, SmoothColourGradientUsesThePredictor) {
    const int w = 64, h = 64;
    std::vector<uint32_t> argb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            argb.push_back(argbOf(255, (x * 3 + y) & 255, (x + y * 2) & 255, (x * 2 + y * 3) & 255));
    const VP8LAnalysis a = analyzeEntropy(argb, w, h);
    EXPECT_TRUE(a.usePredictor);
}

TEST(VP8LAnalysis, GreyImagesNeverAskForCrossColour) {
    std::mt19937 rng(7);
    for (int trial = 0; trial < 20; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 60), h = 1 + static_cast<int>(rng() % 60);
        std::vector<uint32_t> argb;
        int v = static_cast<int>(rng() % 256);
        for (int i = 0; i < w * h; ++i) {
            v = (v + static_cast<int>(rng() % 5) - 2) & 255;
            argb.push_back(argbOf(255, v, v, v));
        }
        const VP8LAnalysis a = analyzeEntropy(argb, w, h);
        EXPECT_FALSE(a.useCrossColor) << w << "x" << h;
        if (a.useSubtractGreen || a.usePredictor) SUCCEED();
    }
}

TEST(VP8LAnalysis, PixelEqualToTheOneAboveIsNotCounted) {
    // A uniform image whose second row repeats a differing first row: the repeated pixels are
    // skipped, so the histograms match those of the single differing run.
    const int w = 8;
    std::vector<uint32_t> one(w * 1, argbOf(255, 0, 0, 0));
    one[3] = argbOf(255, 90, 20, 250);
    std::vector<uint32_t> two = one;
    two.insert(two.end(), one.begin(), one.end());
    // Row 2 pixel 0 differs from row 1's last pixel but equals the pixel above: skipped as well.
    EXPECT_EQ(analyzeEntropy(one, w, 1), analyzeEntropy(two, w, 2));
}

// ---------------------------------------------------------------- predictor

// Per-channel reference of the 14 predictors of RFC 9649 section 3.5.1.
uint32_t referencePredict(int mode, uint32_t L, uint32_t T, uint32_t TL, uint32_t TR) {
    auto ch = [](uint32_t v, int c) { return static_cast<int>((v >> (24 - 8 * c)) & 255); };
    auto avg = [](int a, int b) { return (a + b) / 2; };
    auto clamp = [](int v) { return std::clamp(v, 0, 255); };
    if (mode == 11) {
        int pl = 0, pt = 0;
        for (int c = 0; c < 4; ++c) {
            const int p = ch(L, c) + ch(T, c) - ch(TL, c);
            pl += std::abs(p - ch(L, c));
            pt += std::abs(p - ch(T, c));
        }
        return pl < pt ? L : T;
    }
    uint32_t out = 0;
    for (int c = 0; c < 4; ++c) {
        const int l = ch(L, c), t = ch(T, c), tl = ch(TL, c), tr = ch(TR, c);
        int v = 0;
        switch (mode) {
            case 0: v = c == 0 ? 255 : 0; break;
            case 1: v = l; break;
            case 2: v = t; break;
            case 3: v = tr; break;
            case 4: v = tl; break;
            case 5: v = avg(avg(l, tr), t); break;
            case 6: v = avg(l, tl); break;
            case 7: v = avg(l, t); break;
            case 8: v = avg(tl, t); break;
            case 9: v = avg(t, tr); break;
            case 10: v = avg(avg(l, tl), avg(t, tr)); break;
            case 12: v = clamp(l + t - tl); break;
            case 13: {
                const int a = avg(l, t);
                v = clamp(a + (a - tl) / 2);
                break;
            }
        }
        out |= static_cast<uint32_t>(v) << (24 - 8 * c);
    }
    return out;
}

TEST(VP8LPredictor, PredictionsMatchThePerChannelFormulas) {
    std::mt19937 rng(1);
    std::array<uint32_t, kNumPredictorModes> all{};
    for (int trial = 0; trial < 3000; ++trial) {
        // Mix random words with near-equal ones so Select ties and clamping both occur.
        const uint32_t base = rng();
        auto near = [&] { return trial % 2 ? static_cast<uint32_t>(rng()) : base ^ (rng() & 0x03030303u); };
        const uint32_t L = near(), T = near(), TL = near(), TR = near();
        predictAll(L, T, TL, TR, all.data());
        for (int m = 0; m < kNumPredictorModes; ++m) {
            ASSERT_EQ(all[m], referencePredict(m, L, T, TL, TR)) << "mode " << m;
            ASSERT_EQ(predict(m, L, T, TL, TR), all[m]) << "mode " << m;
        }
    }
    // ClampAddSubtractHalf truncates toward zero: avg 10, TL 13 gives 10 + (-3 / 2) = 9, not 8.
    EXPECT_EQ(predict(13, 10, 10, 13, 0) & 255, 9u);
    // Select on a tie returns T.
    EXPECT_EQ(predict(11, argbOf(0, 0, 0, 4), argbOf(0, 0, 0, 8), argbOf(0, 0, 0, 6), 0), argbOf(0, 0, 0, 8));
}

TEST(VP8LPredictor, OnePixelWideOrHighImagesUseModeZeroAndNeighbourResiduals) {
    for (auto [w, h] : {std::pair{1, 40}, std::pair{40, 1}}) {
        std::vector<uint32_t> argb;
        for (int i = 0; i < w * h; ++i) argb.push_back(argbOf(255 - i, i * 7, i * 3 + 1, 200 - i));
        const int tx = (w + 15) / 16, ty = (h + 15) / 16;
        const std::vector<int> modes = selectPredictorModes(argb, w, h, tx, ty);
        EXPECT_EQ(modes, std::vector<int>(static_cast<size_t>(tx) * ty, 0));
        std::vector<uint8_t> r(argb.size()), g(argb.size()), b(argb.size()), a(argb.size());
        applyPredictorTransform(argb, {r.data(), g.data(), b.data(), a.data(), w, h}, tx, modes);
        // First pixel against opaque black, every other against its single neighbour.
        EXPECT_EQ(a[0], 0);
        EXPECT_EQ(r[0], 0);
        EXPECT_EQ(g[0], 1);
        EXPECT_EQ(b[0], 200);
        for (size_t i = 1; i < argb.size(); ++i) {
            EXPECT_EQ(a[i], 255);  // alpha falls by one per pixel
            EXPECT_EQ(r[i], 7);
            EXPECT_EQ(g[i], 3);
        }
    }
}

TEST(VP8LPredictor, TopRightOfTheLastColumnIsTheFirstPixelOfItsRow) {
    // 3x2: (1,1) repeats its top-right (2,0); (2,1) repeats the first pixel of its own row,
    // which is its top-right in the standard's sense. Only mode 3 predicts both exactly.
    const uint32_t X = argbOf(255, 16, 32, 48), Y = argbOf(255, 224, 208, 192);
    const std::vector<uint32_t> argb = {argbOf(255, 128, 128, 128),
                                        argbOf(255, 64, 64, 64),
                                        Y,  //
                                        X,
                                        Y,
                                        X};
    const std::vector<int> modes = selectPredictorModes(argb, 3, 2, 1, 1);
    ASSERT_EQ(modes, std::vector<int>{3});
    std::vector<uint8_t> r(6), g(6), b(6), a(6);
    applyPredictorTransform(argb, {r.data(), g.data(), b.data(), a.data(), 3, 2}, 1, modes);
    for (int i : {4, 5}) EXPECT_EQ(r[i] | g[i] | b[i] | a[i], 0) << "pixel " << i;
}

// Straightforward per-tile search over the reference predictions.
std::vector<int> referenceModes(const std::vector<uint32_t>& argb, int w, int h) {
    const int tx = (w + 15) / 16, ty = (h + 15) / 16;
    std::vector<int> modes;
    for (int j = 0; j < ty; ++j)
        for (int i = 0; i < tx; ++i) {
            std::array<long, kNumPredictorModes> cost{};
            for (int y = std::max(1, j * 16); y < std::min(h, j * 16 + 16); ++y)
                for (int x = std::max(1, i * 16); x < std::min(w, i * 16 + 16); ++x) {
                    const size_t k = static_cast<size_t>(y) * w + x;
                    const uint32_t tr = x + 1 < w ? argb[k - w + 1] : argb[static_cast<size_t>(y) * w];
                    for (int m = 0; m < kNumPredictorModes; ++m) {
                        const uint32_t pred = referencePredict(m, argb[k - 1], argb[k - w], argb[k - w - 1], tr);
                        for (int sh = 0; sh < 32; sh += 8) {
                            const int r = static_cast<int>(((argb[k] >> sh) - (pred >> sh)) & 255);
                            cost[m] += r < 128 ? r : 256 - r;
                        }
                    }
                }
            modes.push_back(static_cast<int>(std::min_element(cost.begin(), cost.end()) - cost.begin()));
        }
    return modes;
}

TEST(VP8LPredictor, ModeChoiceMatchesAReferenceSearch) {
    std::mt19937 rng(4);
    std::set<int> seen;
    for (int trial = 0; trial < 12; ++trial) {
        const int w = 1 + static_cast<int>(rng() % 70), h = 1 + static_cast<int>(rng() % 50);
        const int noise = 1 + trial * 20;
        std::vector<uint32_t> argb;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                auto n = [&] { return static_cast<int>(rng() % noise); };
                argb.push_back(argbOf(trial % 3 ? 255 : 200 + n(), x * 3 + n(), y * 5 + n(), (x ^ y) + n()));
            }
        SCOPED_TRACE(trial);
        const std::vector<int> modes = selectPredictorModes(argb, w, h, (w + 15) / 16, (h + 15) / 16);
        EXPECT_EQ(modes, referenceModes(argb, w, h));
        seen.insert(modes.begin(), modes.end());
    }
    EXPECT_GT(seen.size(), 3u);  // else the comparison proves little
}

TEST(VP8LPredictor, EqualCostsPickModeZero) {
    const std::vector<uint32_t> argb(20 * 20, 0xff000000u);
    EXPECT_EQ(selectPredictorModes(argb, 20, 20, 2, 2), std::vector<int>(4, 0));
}

// ---------------------------------------------------------------- cross-colour

TEST(VP8LCrossColor, RoundHalfAwayFromZero) {
    using vp8l_detail::roundHalfAway;
    EXPECT_EQ(roundHalfAway(2.5), 3);
    EXPECT_EQ(roundHalfAway(-2.5), -3);
    EXPECT_EQ(roundHalfAway(2.4999999), 2);
    EXPECT_EQ(roundHalfAway(-0.5), -1);
    EXPECT_EQ(roundHalfAway(-0.49), 0);
}

TEST(VP8LCrossColor, FitMultiplier) {
    using vp8l_detail::colorDelta;
    using vp8l_detail::fitMultiplier;
    std::vector<uint8_t> x, y;
    // Zero predictor: 0 without search.
    x.assign(50, 0);
    y.assign(50, 77);
    EXPECT_EQ(fitMultiplier(x.data(), y.data(), 50), 0);
    // y follows x exactly under each multiplier, including the range ends (estimate -128 gives
    // candidates 0, -128, -127, -126; 127 gives 0, 125, 126, 127).
    for (int m : {-3, 17, -128, 127, 32}) {
        x.clear();
        y.clear();
        for (int v = -31; v <= 31; v += 2) {  // small enough that y never wraps
            x.push_back(static_cast<uint8_t>(v));
            y.push_back(static_cast<uint8_t>(colorDelta(static_cast<uint8_t>(m), static_cast<uint8_t>(v))));
        }
        EXPECT_EQ(fitMultiplier(x.data(), y.data(), static_cast<int>(x.size())), static_cast<uint8_t>(m)) << m;
    }
    // Ties go to 0: with x = +-1, every multiplier below 32 gives the same residuals.
    x = {1, 255, 1, 255};
    y = {0, 0, 0, 0};
    EXPECT_EQ(fitMultiplier(x.data(), y.data(), 4), 0);
}

TEST(VP8LCrossColor, EntropyIsShannonBits) {
    std::array<uint32_t, 256> h{};
    EXPECT_EQ(vp8l_detail::entropy(h.data()), 0);
    h[3] = 12;
    h[200] = 12;
    EXPECT_EQ(vp8l_detail::entropy(h.data()), 24.0);
}

// Red two-valued and equal to green: greenToRed = 32 removes it completely. The saving is then
// the red entropy, one bit per pixel, against 24 bits for the single tile.
void twoValuedRed(int w, int h, std::vector<uint8_t>& r, std::vector<uint8_t>& g, std::vector<uint8_t>& b) {
    const size_t n = static_cast<size_t>(w) * h;
    r.assign(n, 0);
    g.assign(n, 0);
    b.assign(n, 0);
    for (size_t i = 0; i < n; ++i) r[i] = g[i] = (i % 2) ? 64 : 0;
}

TEST(VP8LCrossColor, UsedOnlyWhenTheSavingExceedsTheMultiplierCost) {
    std::vector<uint8_t> r, g, b;
    twoValuedRed(8, 3, r, g, b);  // saving exactly 24 bits: not used
    EXPECT_FALSE(selectCrossColor({r.data(), g.data(), b.data(), nullptr, 8, 3}).has_value());
    twoValuedRed(4, 7, r, g, b);  // 28 bits
    const auto m = selectCrossColor({r.data(), g.data(), b.data(), nullptr, 4, 7});
    ASSERT_TRUE(m.has_value());
    ASSERT_EQ(m->size(), 1u);
    EXPECT_EQ((*m)[0], (VP8LColorMultipliers{32, 0, 0}));
    applyCrossColor({r.data(), g.data(), b.data(), nullptr, 4, 7}, *m);
    EXPECT_EQ(r, std::vector<uint8_t>(28, 0));
}

TEST(VP8LCrossColor, ApplyUsesEachTilesMultipliersAndTheOriginalRed) {
    // 17x1: two tiles. Tile 0: greenToRed -1 (255); tile 1: redToBlue 64, greenToBlue 0.
    const std::vector<VP8LColorMultipliers> m = {{255, 0, 0}, {0, 0, 64}};
    std::vector<uint8_t> r(17, 100), g(17, 64), b(17, 10);
    applyCrossColor({r.data(), g.data(), b.data(), nullptr, 17, 1}, m);
    // delta(-1, 64) = -64 >> 5 = -2: red 102. Tile 1: delta(64, 100) = 6400 >> 5 = 200: blue 10 - 200.
    EXPECT_EQ(r[0], 102);
    EXPECT_EQ(b[0], 10);
    EXPECT_EQ(r[16], 100);
    EXPECT_EQ(b[16], static_cast<uint8_t>(10 - 200));
    // Negative red as a signed byte: delta(64, 200 = -56) = -3584 >> 5 = -112.
    std::vector<uint8_t> r2(1, 200), g2(1, 0), b2(1, 0);
    const std::vector<VP8LColorMultipliers> m2 = {{0, 0, 64}};
    applyCrossColor({r2.data(), g2.data(), b2.data(), nullptr, 1, 1}, m2);
    EXPECT_EQ(b2[0], 112);
}

// ---------------------------------------------------------------- palette

TEST(VP8LPalette, SortedByPackedWordAndLimitedTo256) {
    std::vector<uint8_t> r, g, b, a;
    auto add = [&](uint32_t c) {
        a.push_back(c >> 24);
        r.push_back(c >> 16);
        g.push_back(c >> 8);
        b.push_back(c);
    };
    for (uint32_t c : {0xff0000ffu, 0x800000ffu, 0xff0000ffu, 0x00ffffffu}) add(c);
    auto p = buildPalette({r.data(), g.data(), b.data(), a.data(), static_cast<int>(r.size()), 1});
    ASSERT_TRUE(p);
    // Differing only in alpha: two entries, ordered by alpha.
    EXPECT_EQ(*p, (std::vector<uint32_t>{0x00ffffffu, 0x800000ffu, 0xff0000ffu}));

    r.clear(), g.clear(), b.clear(), a.clear();
    for (uint32_t i = 0; i < 256; ++i) add(0xff000000u | (i * 0x010203u));
    p = buildPalette({r.data(), g.data(), b.data(), a.data(), static_cast<int>(r.size()), 1});
    ASSERT_TRUE(p);
    EXPECT_EQ(p->size(), 256u);
    add(0x12345678u);
    EXPECT_FALSE(buildPalette({r.data(), g.data(), b.data(), a.data(), static_cast<int>(r.size()), 1}));
}

TEST(VP8LPalette, BundlingBits) {
    const std::vector<std::pair<int, int>> cases = {{1, 3}, {2, 3}, {3, 2}, {4, 2}, {5, 1}, {16, 1}, {17, 0}, {256, 0}};
    for (auto [n, bits] : cases) EXPECT_EQ(paletteBits(n), bits) << n;
}

TEST(VP8LPalette, IndicesAreBundledLowBitsFirst) {
    // 3 colours: 2 bits per index, 4 per byte. Row of 5 pixels -> 2 bytes, the last partly used.
    const std::vector<uint32_t> palette = {0xff000000u, 0xff00ff00u, 0xffff0000u};
    const std::vector<int> idx = {0, 2, 1, 1, 2, /* row 2 */ 2, 2, 2, 2, 0};
    std::vector<uint8_t> r, g, b, a;
    for (int i : idx) {
        a.push_back(255);
        r.push_back(palette[i] >> 16);
        g.push_back(palette[i] >> 8);
        b.push_back(0);
    }
    EXPECT_EQ(bundlePaletteIndices(palette, {r.data(), g.data(), b.data(), a.data(), 5, 2}),
              (std::vector<uint8_t>{0 | 2 << 2 | 1 << 4 | 1 << 6, 2, 0xaa, 0}));
    // One colour: 8 pixels per byte, all zero; (9 + 7) >> 3 = 2 bytes per row.
    const std::vector<uint8_t> z(9, 0), o(9, 255);
    EXPECT_EQ(bundlePaletteIndices({0xff000000u}, {z.data(), z.data(), z.data(), o.data(), 9, 1}),
              (std::vector<uint8_t>{0, 0}));
    // Two colours: one bit each, pixel x at bit x.
    const std::vector<uint8_t> two = {0, 1, 1, 0, 0, 0, 0, 0, 1};
    EXPECT_EQ(bundlePaletteIndices({0xff000000u, 0xff000001u}, {z.data(), z.data(), two.data(), o.data(), 9, 1}),
              (std::vector<uint8_t>{0x06, 0x01}));
}

}  // namespace
}  // namespace img
