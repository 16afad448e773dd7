#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <stdexcept>
#include <utility>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse_core.h"
#include "vp8l_stream_oracle.h"

namespace {

using img::computeMatches;
using img::planeCode;
using img::VP8LBackwardRefs;
using img::VP8LCover;
using img::VP8LMatches;
using vp8l_test::Planes;

// Distinct opaque colours for "unique" pixels.
uint32_t unique(uint32_t i) { return 0xff000000u | (i & 0xffffffu); }

Planes row(const std::vector<uint32_t>& argb) {
    Planes p(static_cast<int>(argb.size()), 1);
    for (size_t i = 0; i < argb.size(); ++i) p.set(i, argb[i]);
    return p;
}

VP8LMatches matchesOf(const Planes& p) { return computeMatches(p.view()); }

int lengthOf(uint32_t m) { return static_cast<int>(m & 0xfff); }
int distanceOf(uint32_t m) { return static_cast<int>(m >> 12); }

VP8LBackwardRefs parse(const Planes& p, VP8LMatches* matchesOut = nullptr) {
    const int n = static_cast<int>(p.size());
    VP8LMatches m = matchesOf(p);
    VP8LCover cover(n);
    img::greedyCover(m, cover);
    const auto model = img::VP8LCostModel::fromCover(cover, p.view());
    img::optimalCover(m, model, p.view(), cover);
    if (matchesOut != nullptr) *matchesOut = std::move(m);
    return img::refsFromCover(cover);
}

TEST(VP8LPlaneCode, NeighbourhoodDistancesUseTheShortCodes) {
    const int w = 20;
    EXPECT_EQ(planeCode(w, w), 1);      // pixel above
    EXPECT_EQ(planeCode(1, w), 2);      // left neighbour
    EXPECT_EQ(planeCode(w + 1, w), 3);  // above-left
    EXPECT_EQ(planeCode(w - 1, w), 4);  // above-right
    EXPECT_EQ(planeCode(2 * w, w), 5);
    EXPECT_EQ(planeCode(8 * w + 7, w), 8 * w + 7 + 120);  // eight rows up is outside the map
    EXPECT_EQ(planeCode(7 * w + 8, w), 120);              // (8, 7): the last entry
    EXPECT_EQ(planeCode(12, w), 12 + 120);                // (12, 0): too far left, not far enough right

    // Every code maps back to its distance the way a decoder computes it (RFC 9649 section 3.6.2.2).
    const int kMap[][2] = {{0, 1}, {1, 0}, {1, 1}, {-1, 1}, {0, 2}};
    for (int width : {1, 3, 9, 10, 20, 100}) {
        for (int d = 1; d < 12 * width + 20; ++d) {
            const int code = planeCode(d, width);
            if (code > 120) {
                EXPECT_EQ(code - 120, d);
                EXPECT_FALSE(d % width <= 8 && d / width < 8) << d << " " << width;
            } else if (code <= 5) {
                EXPECT_EQ(std::max(1, kMap[code - 1][0] + kMap[code - 1][1] * width), d) << width;
            }
        }
    }
}

TEST(VP8LComputeMatches, RunOfIdenticalPixelsIsOneLongCopy) {
    const Planes p = row(std::vector<uint32_t>(5000, 0xffabcdefu));
    const VP8LMatches m = matchesOf(p);
    EXPECT_EQ(m.match[0], 0u) << "position 0 never gets a candidate";
    EXPECT_EQ(lengthOf(m.match[1]), 4095);
    EXPECT_EQ(distanceOf(m.match[1]), 1);
    EXPECT_EQ(lengthOf(m.match[4999]), 1);
    EXPECT_EQ(distanceOf(m.match[4999]), 1);

    // The parse may split a run only into lengths 3..16 or the full candidate length.
    const VP8LBackwardRefs refs = parse(p);
    ASSERT_EQ(refs.isLiteral[0], 1);
    for (size_t t = 0, c = 0; t < refs.isLiteral.size(); ++t) {
        if (refs.isLiteral[t]) continue;
        const int len = refs.copyLengths[c++];
        const int full = std::min(4095, 5000 - refs.tokenPositions[t]);
        EXPECT_TRUE(len >= 3 && (len <= 16 || len == full)) << len << " at " << refs.tokenPositions[t];
    }
}

TEST(VP8LComputeMatches, NearDistancesFollowTheStreamShape) {
    // A single row keeps 1, 2 and width - 1 only when below the pixel count.
    Planes r(10, 1);
    EXPECT_EQ(matchesOf(r).nearDistances, std::vector<int>({1, 2, 9}));
    Planes two(2, 1);
    EXPECT_EQ(matchesOf(two).nearDistances, std::vector<int>({1}));
    Planes one(1, 1);
    EXPECT_TRUE(matchesOf(one).nearDistances.empty());
    Planes column(1, 40);
    EXPECT_EQ(matchesOf(column).nearDistances, std::vector<int>({1, 2}));
    Planes grid(7, 7);
    EXPECT_EQ(matchesOf(grid).nearDistances, std::vector<int>({1, 2, 6, 7, 8}));
}

TEST(VP8LComputeMatches, ShortCandidatesNeverBecomeCopies) {
    // ABAB... has runs of 2 at distance 2 between unique pixels: candidates exist but are short.
    std::vector<uint32_t> px;
    for (uint32_t i = 0; i < 60; ++i) {
        px.push_back(unique(1000 + i));
        px.push_back(unique(1));
        px.push_back(unique(2));
    }
    const VP8LBackwardRefs refs = parse(row(px));
    EXPECT_TRUE(refs.copyLengths.empty());
    EXPECT_EQ(refs.isLiteral.size(), px.size());
}

TEST(VP8LComputeMatches, HashChainFindsFarRepeatsAndExtendsBackwards) {
    // A unique stretch repeated 500 pixels later: found through the hash chain at distance 500.
    std::vector<uint32_t> px;
    for (uint32_t i = 0; i < 700; ++i) px.push_back(unique(i));
    for (uint32_t i = 100; i < 200; ++i) px.push_back(unique(i));  // positions 700..799
    const VP8LMatches m = matchesOf(row(px));
    EXPECT_EQ(distanceOf(m.match[700]), 600);
    EXPECT_EQ(lengthOf(m.match[700]), 100);
    EXPECT_EQ(m.match[799], 0u) << "the last pixel starts no pair, so it has no chain";
    EXPECT_EQ(lengthOf(m.match[798]), 2);
    EXPECT_EQ(distanceOf(m.match[750]), 600);
    EXPECT_EQ(lengthOf(m.match[750]), 50);
    EXPECT_EQ(m.match[699], 0u);
}

TEST(VP8LComputeMatches, WindowEndsTheChainWalk) {
    // A three-pixel pattern at the start recurs exactly at the window distance and one beyond it.
    const int window = img::kWindowSize;
    for (int distance : {window, window + 1}) {
        SCOPED_TRACE(distance);
        const int n = distance + 3;
        Planes p(n, 1);
        for (int i = 0; i < n; ++i) p.set(static_cast<size_t>(i), unique(static_cast<uint32_t>(i) + 10));
        for (int k = 0; k < 3; ++k) {
            p.set(static_cast<size_t>(k), unique(0xfffff0u + static_cast<uint32_t>(k)));
            p.set(static_cast<size_t>(distance + k), unique(0xfffff0u + static_cast<uint32_t>(k)));
        }
        const VP8LMatches m = matchesOf(p);
        const uint32_t at = m.match[static_cast<size_t>(distance)];
        if (distance == window) {
            EXPECT_EQ(distanceOf(at), window);
            EXPECT_EQ(lengthOf(at), 3);
        } else {
            EXPECT_EQ(at, 0u);
        }
    }
    {
        // The pattern also five pixels before its copy at the window distance: the walk takes
        // the copy at the edge and stops at the older one.
        const int n = window + 8;
        Planes p(n, 1);
        for (int i = 0; i < n; ++i) p.set(static_cast<size_t>(i), unique(static_cast<uint32_t>(i) + 10));
        for (int start : {0, 5, window + 5}) {
            for (int k = 0; k < 3; ++k)
                p.set(static_cast<size_t>(start + k), unique(0xfffff0u + static_cast<uint32_t>(k)));
        }
        const uint32_t at = matchesOf(p).match[static_cast<size_t>(window + 5)];
        EXPECT_EQ(distanceOf(at), window);
        EXPECT_EQ(lengthOf(at), 3);
    }
}

TEST(VP8LPlaneView, RejectsShortPlanes) {
    std::vector<uint8_t> plane(6), shortPlane(5);
    try {
        img::checkedPlaneView(plane, plane, shortPlane, plane, 3, 2);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "planes of 3x2 need that many bytes each");
    }
    EXPECT_THROW(img::checkedPlaneView(plane, plane, plane, plane, -1, 2), std::invalid_argument);
    EXPECT_EQ(img::checkedPlaneView(plane, plane, plane, plane, 3, 2).pixelCount(), 6);
}

TEST(VP8LOptimalParse, TokensCoverEveryPixelInOrder) {
    Planes p(37, 23);
    for (size_t i = 0; i < p.size(); ++i)
        p.set(i, (i % 37) < 20 ? unique(static_cast<uint32_t>(i % 5)) : unique(static_cast<uint32_t>(i * 7919)));
    VP8LMatches m;
    const VP8LBackwardRefs refs = parse(p, &m);
    size_t literal = 0, copy = 0;
    int pos = 0;
    for (size_t t = 0; t < refs.isLiteral.size(); ++t) {
        ASSERT_EQ(refs.tokenPositions[t], pos);
        if (refs.isLiteral[t]) {
            ASSERT_EQ(refs.literalPositions[literal++], pos);
            ++pos;
        } else {
            const int len = refs.copyLengths[copy];
            const int d = refs.copyDistances[copy++];
            ASSERT_GE(len, 3);
            ASSERT_GT(d, 0);
            for (int k = 0; k < len; ++k) {
                ASSERT_EQ(p.rgba()[4 * static_cast<size_t>(pos + k)], p.rgba()[4 * static_cast<size_t>(pos + k - d)]);
            }
            pos += len;
        }
    }
    EXPECT_EQ(pos, static_cast<int>(p.size()));
    EXPECT_GT(copy, 0u);
}

// Streams for the parse: tiny ones, blocks of a few colours with noisy stripes, a run past the
// longest copy, and a screen-like image whose flat areas end the runs of several near
// distances at the same place.
std::vector<Planes> parseStreams() {
    std::mt19937 rng(7);
    std::vector<Planes> streams;
    streams.push_back(row({unique(1)}));
    streams.push_back(row({unique(1), unique(1)}));
    {
        Planes p(300, 200);  // blocks of a few colours, noisy stripes, repeats far apart
        for (size_t i = 0; i < p.size(); ++i) {
            const size_t x = i % 300;
            const size_t y = i / 300;
            uint32_t c = unique(static_cast<uint32_t>((x / 37 + y / 23) % 5));
            if (y % 50 < 3) c = unique(rng() % 7);
            if (y >= 150 && x < 120) c = unique(static_cast<uint32_t>(((x * 7) ^ (y % 4)) % 11));
            p.set(i, c);
        }
        streams.push_back(std::move(p));
    }
    {
        std::vector<uint32_t> px(9000, unique(3));  // one run past the longest copy, then noise
        for (int k = 0; k < 30000; ++k) px.push_back(unique(rng() % 3));
        streams.push_back(row(px));
    }
    {
        Planes p(97, 61);
        for (size_t i = 0; i < p.size(); ++i) {
            const size_t x = i % 97;
            const size_t y = i / 97;
            uint32_t c = unique(x < 30 ? 1 : 2);
            if (y % 9 == 4 && x % 13 < 6) c = unique(static_cast<uint32_t>(3 + x % 3));
            if (y > 40 && x > 60 && (x + y) % 17 == 0) c = unique(rng() % 4);
            p.set(i, c);
        }
        streams.push_back(std::move(p));
    }
    {
        // A flat background far longer than the longest copy, broken by a few dots, a short
        // stripe and a noisy band: long stretches of one pixel whose row above differs here
        // and there (the dot over the stripe's row), ended by pixels that repeat the row above.
        Planes p(150, 200);
        for (size_t i = 0; i < p.size(); ++i) {
            const size_t x = i % 150;
            const size_t y = i / 150;
            uint32_t c = unique(1);
            if ((x == 70 && (y == 100 || y == 101)) || (x == 100 && y == 100)) c = unique(2);
            if ((x == 149 && y == 150) || (x == 0 && y == 160)) c = unique(2);
            if (y >= 180 && y < 183) c = unique(rng() % 3);
            p.set(i, c);
        }
        streams.push_back(std::move(p));
    }
    return streams;
}

// The parse as plainly written: a cost for every position, every try in order.
std::vector<uint16_t> textbookPath(const VP8LMatches& m, const img::VP8LCostModel& model, const Planes& p) {
    const int n = static_cast<int>(p.size());
    std::vector<double> cost(static_cast<size_t>(n) + 1, std::numeric_limits<double>::infinity());
    std::vector<uint16_t> path(static_cast<size_t>(n) + 1, 0);
    cost[0] = 0.0;
    const size_t slots = m.nearDistances.size();
    std::vector<int> runEnd(slots, 0);
    auto tryAt = [&](int i, int len, double base, int src) {
        auto one = [&](int l) {
            const double c = model.lengthBits[static_cast<size_t>(l)] + base;
            if (c < cost[static_cast<size_t>(i + l)]) {
                cost[static_cast<size_t>(i + l)] = c;
                path[static_cast<size_t>(i + l)] = static_cast<uint16_t>(l | src << 12);
            }
        };
        for (int l = 3; l <= std::min(len, 16); ++l) one(l);
        if (len > 16) one(len);
    };
    for (int i = 0; i < n; ++i) {
        const size_t u = static_cast<size_t>(i);
        const double lit = model.greenBits[p.green[u]] + model.redBits[p.red[u]] + model.blueBits[p.blue[u]] +
                           model.alphaBits[p.alpha[u]] + cost[u];
        if (lit < cost[u + 1]) {
            cost[u + 1] = lit;
            path[u + 1] = 1;
        }
        const int ownLen = static_cast<int>(m.match[u] & 0xfff);
        if (ownLen > 2) tryAt(i, ownLen, model.distanceCost(static_cast<int>(m.match[u] >> 12), p.width) + cost[u], 0);
        for (size_t k = 0; k < slots; ++k) {
            const int d = m.nearDistances[k];
            if (i < d) continue;
            if (runEnd[k] <= i) {
                if (m.keys[u] != m.keys[u - static_cast<size_t>(d)]) continue;
                int e = i + 1;
                while (e < n && m.keys[static_cast<size_t>(e)] == m.keys[static_cast<size_t>(e - d)]) ++e;
                runEnd[k] = e;
            }
            const int len = std::min(runEnd[k] - i, 4095);
            if (len <= 2) continue;
            tryAt(i, len, model.distanceCost(d, p.width) + cost[u], static_cast<int>(k) + 1);
        }
    }
    return path;
}

// The match search as plainly written: linked hash chains, run counters carried through every
// position on the way down.
std::vector<uint32_t> textbookMatches(const Planes& p, const std::vector<int>& near) {
    const int n = static_cast<int>(p.size());
    std::vector<uint32_t> key(p.size()), match(p.size(), 0);
    for (size_t i = 0; i < p.size(); ++i) {
        key[i] = uint32_t{p.green[i]} << 24 | uint32_t{p.red[i]} << 16 | uint32_t{p.blue[i]} << 8 | p.alpha[i];
    }
    std::vector<int> chain(p.size(), -1);
    int shift = 32;
    if (n > 2) {
        int bits = 18;
        for (int b = 1; b <= 18; ++b) {
            if ((1 << b) >= n) {
                bits = b;
                break;
            }
        }
        shift = 32 - bits;
        std::vector<int> head(size_t{1} << bits, -1);
        for (int i = 0; i + 1 < n; ++i) {
            const uint32_t h =
                (key[static_cast<size_t>(i) + 1] * 0xc6a4a793u + key[static_cast<size_t>(i)] * 0x5bd1e996u) >> shift;
            chain[static_cast<size_t>(i)] = head[h];
            head[h] = i;
        }
    }
    std::vector<int> counter(near.size(), 0);
    int lowest = n;  // counters hold the runs at this position
    for (int i = n - 1; i >= 1; --i) {
        for (int o = lowest - 1; o >= i; --o) {
            for (size_t k = 0; k < near.size(); ++k) {
                const int d = near[k];
                const bool same = o >= d && key[static_cast<size_t>(o)] == key[static_cast<size_t>(o - d)];
                counter[k] = same ? std::min(counter[k] + 1, 4095) : 0;
            }
        }
        lowest = i;
        const int maxLen = std::min(n - i, 4095);
        int best = 0, dist = 0;
        for (size_t k = 0; k < near.size(); ++k) {
            if (counter[k] > best) {
                best = counter[k];
                dist = near[k];
            }
        }
        if (best < maxLen && n > 2) {
            int visited = 0;
            for (int v = chain[static_cast<size_t>(i)]; v >= 0 && visited < 86; v = chain[static_cast<size_t>(v)]) {
                ++visited;
                if (i - v > 1048456) break;
                if (key[static_cast<size_t>(v + best)] != key[static_cast<size_t>(i + best)]) continue;
                int w = 0;
                while (w < maxLen && key[static_cast<size_t>(i + w)] == key[static_cast<size_t>(v + w)]) ++w;
                if (w > best) {
                    best = w;
                    dist = i - v;
                    if (w >= std::min(maxLen, 256)) break;
                }
            }
        }
        match[static_cast<size_t>(i)] = static_cast<uint32_t>(dist) << 12 | static_cast<uint32_t>(best);
        int len = best;
        while (dist > 0 && len < 4095 && i - 1 > 0 && i - 1 >= dist &&
               key[static_cast<size_t>(i - 1)] == key[static_cast<size_t>(i - 1 - dist)]) {
            --i;
            ++len;
            match[static_cast<size_t>(i)] = static_cast<uint32_t>(dist) << 12 | static_cast<uint32_t>(len);
        }
    }
    return match;
}

TEST(VP8LComputeMatches, EqualTheTextbookSearch) {
    // The bucketed chains, the runs scanned only where searches start and the padded slots must
    // find exactly the candidates of the plain search.
    std::vector<Planes> streams = parseStreams();
    for (int n : {3, 5, 9}) {  // single rows with fewer than five near distances
        std::vector<uint32_t> px;
        for (int i = 0; i < n; ++i) px.push_back(unique(static_cast<uint32_t>(i % 2)));
        streams.push_back(row(px));
    }
    // Dithered palette indices (green only, the way a palette image is searched: keys that
    // differ in their top byte alone, so many pairs share a bucket), below and above 2^18
    // positions, where the buckets are laid out by different sorts; tiles repeat now and then.
    std::mt19937 rng(11);
    for (const auto& [width, height] : {std::pair{360, 300}, std::pair{640, 420}}) {
        Planes p(width, height);
        for (size_t i = 0; i < p.size(); ++i) {
            const size_t x = i % static_cast<size_t>(width);
            const size_t y = i / static_cast<size_t>(width);
            const size_t tile = (x / 40 + y / 30) % 7 == 0 ? (x % 40) + (y % 30) * 3 : x * 3 + y * 5;
            const uint32_t index = static_cast<uint32_t>((tile + rng() % 3) % 40);
            p.set(i, index << 8);
        }
        streams.push_back(std::move(p));
    }
    for (const Planes& p : streams) {
        SCOPED_TRACE(p.size());
        const VP8LMatches m = matchesOf(p);
        const std::vector<uint32_t> expected = textbookMatches(p, m.nearDistances);
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), m.match.begin(), m.match.end()));
    }
}

TEST(VP8LOptimalParse, PathEqualsTheTextbookParse) {
    // Every shortcut of the pass (the cost window, the skipped tries that cannot win, the
    // AVX2 copy) must leave the same step and source at every position as the plain parse.
    for (const Planes& p : parseStreams()) {
        SCOPED_TRACE(p.size());
        const int n = static_cast<int>(p.size());
        const VP8LMatches m = matchesOf(p);
        const auto model = img::VP8LCostModel::fromGreedy(m, p.view());
        const std::vector<uint16_t> expected = textbookPath(m, model, p);
        const int slots = static_cast<int>(m.nearDistances.size());
        const auto plain = img::vp8l_detail::shortestPathFor(slots, m, model, p.view(), m.keys.data(), n);
        EXPECT_TRUE(std::equal(expected.begin() + 1, expected.end(), plain.get() + 1));
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
        if (__builtin_cpu_supports("avx2")) {
            const auto avx2 = img::vp8l_detail::shortestPathAvx2(slots, m, model, p.view(), m.keys.data(), n);
            EXPECT_TRUE(std::equal(expected.begin() + 1, expected.end(), avx2.get() + 1));
        }
#endif
    }
}

TEST(VP8LOptimalParse, DirectTokensEqualTheCoverPath) {
    // The stream writer prices the greedy cover and lists the parse without building either
    // cover; both shortcuts must give exactly the tokens of the cover path, also on streams
    // longer than the cost window with copies of every length across it.
    for (const Planes& p : parseStreams()) {
        SCOPED_TRACE(p.size());
        const VP8LMatches m = matchesOf(p);
        const auto model = img::VP8LCostModel::fromGreedy(m, p.view());
        const VP8LBackwardRefs expected = parse(p);
        const VP8LBackwardRefs got = img::optimalRefs(m, model, p.view());
        EXPECT_EQ(got.isLiteral, expected.isLiteral);
        EXPECT_EQ(got.tokenPositions, expected.tokenPositions);
        EXPECT_EQ(got.literalPositions, expected.literalPositions);
        EXPECT_EQ(got.copyLengths, expected.copyLengths);
        EXPECT_EQ(got.copyDistances, expected.copyDistances);
    }
}

TEST(VP8LCostModel, UnseenSymbolsCostTheLogOfTheTotal) {
    // Only literals: every distance symbol costs 8 bits, an unseen length symbol log2(total + 1).
    std::vector<uint32_t> px;
    for (uint32_t i = 0; i < 9; ++i) px.push_back(unique(i % 3));
    const Planes p = row(px);
    VP8LCover cover(9);
    for (int i = 0; i < 9; ++i) cover.lengths[static_cast<size_t>(i)] = 1;
    const auto model = img::VP8LCostModel::fromCover(cover, p.view());
    for (double bits : model.distanceBits) EXPECT_EQ(bits, 8.0);
    EXPECT_DOUBLE_EQ(model.greenBits[256 + 5], std::log2(10.0));
    EXPECT_DOUBLE_EQ(model.redBits[0], std::log2(10.0 / 9.0));  // colours 0, 1, 2 differ in blue only
    EXPECT_DOUBLE_EQ(model.blueBits[1], std::log2(10.0 / 3.0));
    EXPECT_DOUBLE_EQ(model.lengthBits[7], model.greenBits[256 + 5] + 1);
}

}  // namespace
