#include "image/formats/vp8l_encoder/vp8l_histogram.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using img::VP8LHistogram;

// A tile whose green symbols [first, first + k) each occur `count` times.
VP8LHistogram greenTile(int first, int k, int count, int greenSize = 280) {
    VP8LHistogram h(greenSize);
    for (int s = first; s < first + k; ++s) {
        for (int c = 0; c < count; ++c) {
            if (s < 256) {
                h.addLiteral(0, s, 0, 0);
            } else {
                h.addCopy(s, 0);
            }
        }
    }
    return h;
}

TEST(VP8LHistogramCost, ShannonBitsPlusFourPerUsedSymbol) {
    EXPECT_EQ(VP8LHistogram(280).cost(), 0.0);
    VP8LHistogram h(280);
    h.addLiteral(1, 2, 3, 4);
    h.addLiteral(1, 5, 3, 4);
    h.addLiteral(1, 5, 3, 4);
    h.addLiteral(1, 5, 3, 4);
    // green {1, 3}: 4 * H(1/4) bits; red, blue and alpha one symbol each.
    const double greenBits = -(std::log2(0.25) + 3 * std::log2(0.75));
    EXPECT_NEAR(h.cost(), greenBits + 4 * 2 + 3 * 4, 1e-12);
}

TEST(VP8LHistogramCost, MergedCostMatchesTheCostOfTheSum) {
    VP8LHistogram a(536), b(536);
    for (int i = 0; i < 500; ++i) a.addLiteral(i % 7, (i * 3) % 11, i % 2, 255);
    for (int i = 0; i < 300; ++i) b.addLiteral(i % 5, (i * 5) % 13, 0, 255 - i % 3);
    for (int i = 0; i < 40; ++i) b.addCopy(256 + i % 24, i % 40);
    b.addCacheHit(200);
    const double predicted = a.mergedCostWith(b);
    VP8LHistogram sum(536);
    a.addTo(sum);
    b.addTo(sum);
    EXPECT_NEAR(predicted, sum.cost(), 1e-9);
    // addTo invalidates the destination's statistics.
    const double before = sum.cost();
    a.addTo(sum);
    EXPECT_GT(sum.cost(), before);
}

// The compact form answers exactly as the full one (the same sums in the same order), and the
// full one is left empty for the next tile; counts of 2^16 or more stay in the full form.
TEST(VP8LHistogramCost, CompactFormGivesTheSameBitsAndLeavesTheSourceEmpty) {
    for (const int big : {0, 70000}) {
        VP8LHistogram scratch(536), other(536);
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < 300 + 100 * round; ++i) scratch.addLiteral(i % 5, (i * 5 + round) % 13, 0, 255 - i % 3);
            for (int i = 0; i < 40; ++i) scratch.addCopy(256 + i % 24, (i + round) % 40);
            for (int i = 0; i < big; ++i) scratch.addCacheHit(200);
            VP8LHistogram full(536);
            scratch.addTo(full);
            const VP8LHistogram compact = scratch.takeCompact();
            EXPECT_EQ(scratch.cost(), 0.0);
            for (int i = 0; i < 500; ++i) other.addLiteral(i % 7, (i * 3) % 11, i % 2, 255);
            EXPECT_EQ(compact.cost(), full.cost());
            EXPECT_EQ(other.mergedCostWith(compact), other.mergedCostWith(full));
            VP8LHistogram a(536), b(536);
            compact.addTo(a);
            full.addTo(b);
            for (int k = 0; k < 5; ++k) {
                const auto x = a.counts(k), y = b.counts(k);
                EXPECT_TRUE(std::equal(x.begin(), x.end(), y.begin(), y.end())) << "array " << k;
            }
            EXPECT_EQ(a.cost(), b.cost());
        }
    }
}

std::optional<img::VP8LClustering> cluster(const std::vector<VP8LHistogram>& tiles) {
    return img::clusterHistograms(tiles);
}

TEST(VP8LClustering, IdenticalOrSingleTilesGiveNoClustering) {
    EXPECT_FALSE(cluster({greenTile(0, 10, 5)}).has_value());
    EXPECT_FALSE(cluster({greenTile(0, 10, 5), greenTile(0, 10, 5), greenTile(0, 10, 5)}).has_value());
}

TEST(VP8LClustering, NewClusterOnlyWhenTheMergeCostsMoreThan160Bits) {
    // Tiles A, A, B, B with disjoint symbols: B's merge into {A, A} costs k * (3 log2 3 - 2) - 12
    // bits (the one-symbol red, blue and alpha arrays): 158.8 for k = 62 and 161.6 for k = 63.
    for (int k : {62, 63}) {
        SCOPED_TRACE(k);
        const std::vector<VP8LHistogram> tiles = {greenTile(0, k, 1), greenTile(0, k, 1), greenTile(100, k, 1),
                                                  greenTile(100, k, 1)};
        const auto result = cluster(tiles);
        if (k == 62) {
            EXPECT_FALSE(result.has_value());
        } else {
            ASSERT_TRUE(result.has_value());
            EXPECT_EQ(result->groups, 2);
            EXPECT_EQ(result->groupOfTile, std::vector<int32_t>({0, 0, 1, 1}));
            // Two groups, a map of 4 bits and the fixed charge of 160.
            const double groupCost = 2 * k * std::log2(k) + 4 * k + 12;
            EXPECT_NEAR(result->totalCost, 2 * groupCost + 4 + 160, 1e-6);
        }
    }
}

TEST(VP8LClustering, AtMostSixteenGroups) {
    // 20 tiles with disjoint symbols: every merge costs 400 bits, yet tiles 16..19 must merge.
    std::vector<VP8LHistogram> tiles;
    for (int t = 0; t < 20; ++t) tiles.push_back(greenTile(2 * t, 2, 100));
    const auto result = cluster(tiles);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->groups, 16);
    for (int t = 0; t < 16; ++t) EXPECT_EQ(result->groupOfTile[static_cast<size_t>(t)], t);
    for (int t = 16; t < 20; ++t) EXPECT_LT(result->groupOfTile[static_cast<size_t>(t)], 16);
}

TEST(VP8LClustering, EmptyTilesFollowTheirPredecessor) {
    const VP8LHistogram empty(280);
    const VP8LHistogram a = greenTile(0, 100, 3);
    const VP8LHistogram b = greenTile(120, 100, 3);
    const auto result = cluster({empty, a, empty, b, empty, empty, a, empty});
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->groupOfTile, std::vector<int32_t>({0, 0, 0, 1, 1, 1, 0, 0}));
    // Empty tiles count in the map: groups of 5 and 3 tiles out of 8.
    const double map = -5 * std::log2(5.0 / 8) - 3 * std::log2(3.0 / 8);
    VP8LHistogram twice(280);
    a.addTo(twice);
    a.addTo(twice);
    EXPECT_NEAR(result->totalCost, twice.cost() + b.cost() + map + 160, 1e-6);
}

TEST(VP8LMetaHuffman, TileSizesFollowTheImage) {
    // All-literal token lists over synthetic images: left half one colour set, right half another.
    auto run = [](int width, int height) {
        const int n = width * height;
        std::vector<uint8_t> red(static_cast<size_t>(n)), green(static_cast<size_t>(n)), blue(static_cast<size_t>(n)),
            alpha(static_cast<size_t>(n), 255);
        img::VP8LBackwardRefs refs;
        for (int i = 0; i < n; ++i) {
            const int x = i % width;
            const uint32_t v = static_cast<uint32_t>(i) * 2654435761u;
            green[static_cast<size_t>(i)] = static_cast<uint8_t>(x < width / 2 ? v % 64 : 128 + (v >> 8) % 64);
            red[static_cast<size_t>(i)] = static_cast<uint8_t>(x < width / 2 ? 0 : (v >> 16) % 32);
            refs.isLiteral.push_back(1);
            refs.literalPositions.push_back(i);
            refs.tokenPositions.push_back(i);
        }
        const std::vector<int32_t> none;
        const std::vector<int32_t> noCache(static_cast<size_t>(n), -1);
        return img::selectMetaHuffman(img::checkedPlaneView(red, green, blue, alpha, width, height), refs, none, none,
                                      noCache, 280);
    };
    EXPECT_FALSE(run(16, 16).has_value()) << "one tile at every size";
    const auto large = run(900, 900);  // 57 x 57 tiles at bits 4 exceed 2600
    ASSERT_TRUE(large.has_value());
    EXPECT_NE(large->histogramBits, 4);
    EXPECT_EQ(large->tilesX, (900 + (1 << large->histogramBits) - 1) >> large->histogramBits);
    const auto small = run(200, 40);
    ASSERT_TRUE(small.has_value());
    EXPECT_EQ(small->clustering.groupOfTile.size(), static_cast<size_t>(small->tilesX * small->tilesY));
}

}  // namespace
