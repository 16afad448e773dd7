/*
 * Tests the colour-cache stage over hand-made token lists. walkColorCache replays the tokens and
 * records one entry per literal: the hashed slot its colour hits, or -1. Every pixel, including
 * those inside copies, is written into its slot. walkColorCaches runs two sizes in one pass, and
 * estimateCacheCost prices a walk. selectColorCacheBits picks the size and fills the indices, or
 * returns 0 when no cache is used. makeStream keeps planes, ARGB pixels and tokens over the same
 * positions, so every function sees one stream.
 */
#include "image/formats/vp8l_encoder/vp8l_color_cache_encoder.h"

#include <gtest/gtest.h>

#include <vector>

#include "image/formats/vp8l_encoder/vp8l_color_cache_encoder_internal.h"
#include "vp8l_stream_oracle.h"

namespace {

using img::VP8LBackwardRefs;
using vp8l_test::Planes;

// RFC 9649 section 3.6.2.3.
uint32_t slotOf(uint32_t argb, int bits) { return (argb * 0x1e35a7bdu) >> (32 - bits); }

// A token of length 1 is a literal and its distance is not read; longer tokens are copies.
struct Token {
    int length;  // 1 = literal
    int distance;
};

// Pixels and a hand-made token list over them.
struct Stream {
    Planes planes;
    VP8LBackwardRefs refs;
    std::vector<uint32_t> argb;
};

// tokenPositions holds each token's first pixel, and pos advances by the token length. The caller
// must make the lengths sum to pixels.size(), since nothing here checks it.
Stream makeStream(const std::vector<uint32_t>& pixels, const std::vector<Token>& tokens) {
    Stream s;
    s.planes = Planes(static_cast<int>(pixels.size()), 1);
    s.argb = pixels;
    for (size_t i = 0; i < pixels.size(); ++i) s.planes.set(i, pixels[i]);
    int pos = 0;
    for (const Token& t : tokens) {
        s.refs.tokenPositions.push_back(pos);
        if (t.length == 1) {
            s.refs.isLiteral.push_back(1);
            s.refs.literalPositions.push_back(pos);
        } else {
            s.refs.isLiteral.push_back(0);
            s.refs.copyLengths.push_back(t.length);
            s.refs.copyDistances.push_back(t.distance);
        }
        pos += t.length;
    }
    return s;
}

std::vector<Token> literals(size_t n) { return std::vector<Token>(n, Token{1, 0}); }

int select(const Stream& s, std::vector<int32_t>& out) {
    return img::selectColorCacheBits(s.planes.view(), s.refs, out);
}

TEST(VP8LColorCache, UnwrittenSlotsNeverHitEvenForTransparentBlack) {
    const Stream s = makeStream({0x00000000u, 0x00000000u}, literals(2));
    std::vector<int32_t> idx;
    img::vp8l_detail::walkColorCache(s.argb, s.refs, 8, idx);
    // The first pixel misses even though its colour is 0, so a zero-valued slot does not count as
    // holding colour 0; the second pixel then hits the slot the first one filled.
    EXPECT_EQ(idx, std::vector<int32_t>({-1, static_cast<int32_t>(slotOf(0, 8))}));
}

TEST(VP8LColorCache, CollidingColoursEvictEachOtherAndCopiesFillSlots) {
    const uint32_t a = 0xff102030u;
    uint32_t b = a + 1;
    while (slotOf(b, 8) != slotOf(a, 8)) ++b;
    const int32_t slot = static_cast<int32_t>(slotOf(a, 8));
    std::vector<int32_t> idx;

    const Stream evict = makeStream({a, b, a}, literals(3));
    img::vp8l_detail::walkColorCache(evict.argb, evict.refs, 8, idx);
    // a, b and a in turn overwrite the one shared slot, so every literal misses.
    EXPECT_EQ(idx, std::vector<int32_t>({-1, -1, -1}));

    // The copy re-inserts a (pixel 2 = pixel 0), so the literal a after it hits.
    const Stream copied = makeStream({a, b, a, b, a, a}, {{1, 0}, {1, 0}, {3, 2}, {1, 0}});
    img::vp8l_detail::walkColorCache(copied.argb, copied.refs, 8, idx);
    // Tokens: literal a misses, literal b misses and evicts a, the copy of pixels 2 to 4 (a, b, a)
    // leaves a in the slot, and literal a at pixel 5 hits. Only the three literals get entries.
    EXPECT_EQ(idx, std::vector<int32_t>({-1, -1, slot}));
}

TEST(VP8LColorCache, BothSizesInOneWalkMatchTheirOwnWalks) {
    // Colours that collide at 8 bits but not at 10, in literals and in copies.
    std::vector<uint32_t> px;
    std::vector<Token> tokens;
    uint32_t seed = 12345;
    while (px.size() < 3000) {
        seed = seed * 1103515245u + 12345u;
        // 700 distinct colours cannot fit 256 slots, so some must collide at 8 bits.
        const uint32_t colour = 0xff000000u | ((seed >> 8) % 700) * 0x00010305u;
        // Copies start only after 8 pixels, so a distance of up to 8 always points inside the
        // stream.
        if (px.size() >= 8 && seed % 3 == 0) {
            const int length = 2 + static_cast<int>(seed >> 20) % 9;
            const int distance = 1 + static_cast<int>(seed >> 12) % 8;
            for (int k = 0; k < length; ++k) px.push_back(px[px.size() - static_cast<size_t>(distance)]);
            tokens.push_back({length, distance});
        } else {
            px.push_back(colour);
            tokens.push_back({1, 0});
        }
    }
    const Stream s = makeStream(px, tokens);
    std::vector<int32_t> idx8, idx10, both8, both10;
    img::vp8l_detail::walkColorCache(s.argb, s.refs, 8, idx8);
    img::vp8l_detail::walkColorCache(s.argb, s.refs, 10, idx10);
    img::vp8l_detail::walkColorCaches(s.argb, s.refs, 8, 10, both8, both10);
    EXPECT_EQ(both8, idx8);
    EXPECT_EQ(both10, idx10);
    // Guards against a stream where both sizes happen to give the same indices, which would make
    // the comparison above prove nothing.
    EXPECT_NE(idx8, idx10);
}

TEST(VP8LColorCache, NoLiteralMeansNoCache) {
    const Stream s = makeStream({1, 1, 1, 1, 1, 1}, {{3, 1}, {3, 1}});
    // Pre-filled so the check below shows that select clears the vector.
    std::vector<int32_t> idx = {7};
    EXPECT_EQ(select(s, idx), 0);
    EXPECT_TRUE(idx.empty());
}

TEST(VP8LColorCache, EqualEstimatesKeepTheSmallerCache) {
    // Four colours in separate slots at 8 and 10 bits, cycled: both caches hit alike, so they tie.
    std::vector<uint32_t> colours;
    for (uint32_t c = 0xff123456u; colours.size() < 4; c += 0x01030507u) {
        bool free = true;
        for (uint32_t o : colours) free = free && slotOf(o, 8) != slotOf(c, 8) && slotOf(o, 10) != slotOf(c, 10);
        if (free) colours.push_back(c);
    }
    std::vector<uint32_t> px;
    for (int i = 0; i < 400; ++i) px.push_back(colours[static_cast<size_t>(i % 4)]);
    const Stream s = makeStream(px, literals(px.size()));
    std::vector<int32_t> idx8, idx10, idx;
    img::vp8l_detail::walkColorCache(s.argb, s.refs, 8, idx8);
    img::vp8l_detail::walkColorCache(s.argb, s.refs, 10, idx10);
    const double cost8 = img::vp8l_detail::estimateCacheCost(s.argb, s.refs, 400, 8, idx8);
    const double cost10 = img::vp8l_detail::estimateCacheCost(s.argb, s.refs, 400, 10, idx10);
    // The tie must hold for the tie-break check below to mean anything.
    ASSERT_EQ(cost8, cost10);
    EXPECT_EQ(select(s, idx), 8);
    EXPECT_EQ(idx, idx8);
}

TEST(VP8LColorCache, HitsNameTheSlotOfTheirColour) {
    std::vector<uint32_t> px;
    // i * 7 mod 97 cycles through 97 colours, so after each colour's first appearance most
    // literals can hit.
    for (uint32_t i = 0; i < 3000; ++i) px.push_back(0xff000000u | ((i * 7) % 97) * 0x010203u);
    const Stream s = makeStream(px, literals(px.size()));
    std::vector<int32_t> idx;
    const int bits = select(s, idx);
    ASSERT_GT(bits, 0);
    ASSERT_EQ(idx.size(), px.size());
    int hits = 0;
    for (size_t i = 0; i < px.size(); ++i) {
        if (idx[i] < 0) continue;
        ++hits;
        EXPECT_EQ(static_cast<uint32_t>(idx[i]), slotOf(px[i], bits));
    }
    EXPECT_GT(hits, 2500);
}

TEST(VP8LColorCache, EntropyOfCounts) {
    EXPECT_EQ(img::vp8l_detail::entropyBits(std::vector<uint32_t>{0, 0}), 0.0);
    EXPECT_EQ(img::vp8l_detail::entropyBits(std::vector<uint32_t>{5, 0}), 0.0);
    // Counts 2, 2 and 4 of 8 give 2 * log2(4) + 2 * log2(4) + 4 * log2(2) = 12 bits; an all-zero
    // or one-symbol histogram costs nothing.
    EXPECT_DOUBLE_EQ(img::vp8l_detail::entropyBits(std::vector<uint32_t>{2, 2, 4}), 12.0);
}

}  // namespace
