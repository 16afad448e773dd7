/*
 * Tests the Huffman stage of the VP8L encoder. buildHuffmanCodeLengths turns symbol counts into
 * code lengths under a depth limit. canonicalCodes turns lengths into bit-reversed canonical
 * codes. writeHuffmanCode picks the simple or the normal form and may clear lengths the decoder
 * will not read. buildRleSequence compresses a length list with the repeat symbols 16, 17 and 18,
 * and the prefix functions split distances and lengths into a symbol plus extra bits. Expected
 * bytes follow the bit writer's least-significant-first order.
 */
#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_huffman_encoder_internal.h"

namespace {

using img::buildHuffmanCodeLengths;
using img::canonicalCodes;
using img::VP8LBitWriter;
using img::writeHuffmanCode;
using img::vp8l_detail::buildRleSequence;
using img::vp8l_detail::ClSymbol;

// Flushing first makes the pending partial byte part of the result.
std::vector<uint8_t> bytesOf(VP8LBitWriter& w) {
    w.flush();
    return w.getBytes();
}

// Pads the counts with zeros up to the alphabet, so {} with 4 means four unused symbols.
std::vector<int> lengthsFor(std::vector<uint32_t> counts, int alphabet) {
    counts.resize(static_cast<size_t>(alphabet), 0);
    return buildHuffmanCodeLengths(counts, alphabet);
}

TEST(VP8LHuffmanLengths, NoOrOneUsedSymbolGetsLengthOne) {
    // With no used symbol, symbol 0 still gets length 1, and a lone used symbol also gets 1.
    EXPECT_EQ(lengthsFor({}, 4), std::vector<int>({1, 0, 0, 0}));
    EXPECT_EQ(lengthsFor({0, 0, 9}, 4), std::vector<int>({0, 0, 1, 0}));
}

TEST(VP8LHuffmanLengths, EqualWeightsKeepSymbolOrderAndMergedNodesQueueLast) {
    // Stable order: symbols 0 and 1 merge first, symbol 2 ends nearest the root.
    EXPECT_EQ(lengthsFor({1, 1, 1}, 3), std::vector<int>({2, 2, 1}));
    // The merged node of weight 2 queues after the leaves of weight 2: a balanced tree.
    EXPECT_EQ(lengthsFor({1, 1, 2, 2}, 4), std::vector<int>({2, 2, 2, 2}));
    // Trace: the two 1s merge into 2, that node merges with 3 into 5, and 5 merges with the other
    // 5, giving lengths 1, 3, 3 and 2.
    EXPECT_EQ(lengthsFor({5, 0, 1, 1, 3}, 5), std::vector<int>({1, 0, 3, 3, 2}));
}

TEST(VP8LHuffmanLengths, DeepTreesAreFlattenedToTheLimit) {
    std::vector<uint32_t> counts;
    // Each count equals the sum of all before it, so every merge takes the previous node and the
    // tree is a chain 19 deep.
    for (int i = 0; i < 20; ++i) counts.push_back(i == 0 ? 1u : 1u << (i - 1));  // 1, 1, 2, 4, ...
    const std::vector<int> unlimited = buildHuffmanCodeLengths(counts, 20, 30);
    EXPECT_EQ(*std::max_element(unlimited.begin(), unlimited.end()), 19);
    for (int maxBits : {15, 7}) {
        const std::vector<int> lengths = buildHuffmanCodeLengths(counts, 20, maxBits);
        EXPECT_LE(*std::max_element(lengths.begin(), lengths.end()), maxBits);
        double kraft = 0;
        for (int l : lengths) kraft += std::ldexp(1.0, -l);
        EXPECT_DOUBLE_EQ(kraft, 1.0) << "a Huffman tree is always complete";
        // More frequent symbols never get longer codes.
        for (size_t s = 1; s + 1 < lengths.size(); ++s) EXPECT_GE(lengths[s], lengths[s + 1]);
    }
}

TEST(VP8LCanonicalCodes, FollowTheDeflateAssignmentBitReversed) {
    // RFC 1951, section 3.2.2: lengths (3,3,3,3,3,2,4,4) give 010 011 100 101 110 00 1110 1111.
    const std::vector<int> lengths = {3, 3, 3, 3, 3, 2, 4, 4};
    // Deflate's 011 becomes 110 and 1110 becomes 0111. Because the writer emits the least
    // significant bit first, the reversal puts the code's first bit on the wire first.
    EXPECT_EQ(canonicalCodes(lengths, 8), std::vector<int>({0b010, 0b110, 0b001, 0b101, 0b011, 0b00, 0b0111, 0b1111}));
    // The two length-1 symbols take 0 and 1 in symbol order; unused symbols get 0.
    EXPECT_EQ(canonicalCodes(std::vector<int>{0, 1, 0, 1}, 4), std::vector<int>({0, 0, 0, 1}));
    EXPECT_EQ(canonicalCodes(std::vector<int>{0, 0}, 2), std::vector<int>({0, 0}));
}

TEST(VP8LWriteHuffmanCode, SimpleForms) {
    {
        // No used symbol: simple code for symbol 0, which then costs no bits.
        std::vector<int> lengths = {1, 0, 0, 0};
        VP8LBitWriter w;
        writeHuffmanCode(w, 4, lengths);
        // Bits: 1 for simple, 0 for one symbol, 0 for a one-bit symbol, then symbol 0. That gives
        // 0b0001, and the length is cleared because the decoder reads no bits for that symbol.
        EXPECT_EQ(w.bitCount(), 4u);
        EXPECT_EQ(bytesOf(w), std::vector<uint8_t>({0x01}));
        EXPECT_EQ(lengths, std::vector<int>({0, 0, 0, 0}));
    }
    {
        // One symbol 200: 1, 0, 1, then 200 in 8 bits.
        std::vector<int> lengths(256, 0);
        lengths[200] = 1;
        VP8LBitWriter w;
        writeHuffmanCode(w, 256, lengths);
        // 0b101 fills bits 0 to 2 and 200 fills bits 3 to 10: (200 << 3) | 5 = 0x645, written low
        // byte first as 0x45, 0x06.
        EXPECT_EQ(w.bitCount(), 11u);
        EXPECT_EQ(bytesOf(w), std::vector<uint8_t>({0x45, 0x06}));
        EXPECT_EQ(lengths[200], 0);
    }
    {
        // Symbols 1 and 7: 1, 1, 0, symbol 1 in one bit, 7 in eight; both keep length 1.
        std::vector<int> lengths(256, 0);
        lengths[1] = lengths[7] = 1;
        VP8LBitWriter w;
        writeHuffmanCode(w, 256, lengths);
        // Bits 1, 1, 0, then symbol 1 in bit 3 and 7 in bits 4 to 11: 0x0B | 0x70 = 0x7B, then
        // 0x00.
        EXPECT_EQ(w.bitCount(), 12u);
        EXPECT_EQ(bytesOf(w), std::vector<uint8_t>({0x7B, 0x00}));
        EXPECT_EQ(lengths[1], 1);
        EXPECT_EQ(lengths[7], 1);
        const std::vector<int> codes = canonicalCodes(lengths, 256);
        EXPECT_EQ(codes[1], 0);
        EXPECT_EQ(codes[7], 1);
    }
}

TEST(VP8LWriteHuffmanCode, NormalFormForLargeSymbolsOrMoreThanTwo) {
    {
        std::vector<int> lengths(536, 0);
        lengths[3] = lengths[300] = 1;
        VP8LBitWriter w;
        writeHuffmanCode(w, 536, lengths);
        // The low bit 0 marks the normal form.
        EXPECT_EQ(bytesOf(w)[0] & 1, 0) << "symbol 300 does not fit the simple form";
        EXPECT_EQ(lengths[300], 1);
    }
    {
        // Only cache hits of one index: a normal code whose one length is then cleared.
        std::vector<int> lengths(536, 0);
        // Symbol 280 does not fit the simple form's 8 bits, so a normal code is written and its
        // one length is cleared, since a single symbol needs no bits.
        lengths[280] = 1;
        VP8LBitWriter w;
        writeHuffmanCode(w, 536, lengths);
        EXPECT_EQ(bytesOf(w)[0] & 1, 0);
        EXPECT_EQ(lengths[280], 0);
    }
    {
        std::vector<int> lengths(256, 0);
        // Three used symbols exceed the simple form's two, so the normal form is required.
        lengths[0] = 1;
        lengths[1] = lengths[2] = 2;
        VP8LBitWriter w;
        writeHuffmanCode(w, 256, lengths);
        EXPECT_EQ(bytesOf(w)[0] & 1, 0);
        EXPECT_EQ(lengths[0], 1);
    }
}

std::vector<ClSymbol> rle(std::vector<int> lengths) {
    return buildRleSequence(lengths, static_cast<int>(lengths.size()));
}

MATCHER_P3(Cl, symbol, bits, value, "") {
    return arg.symbol == symbol && arg.extraBits == bits && arg.extraValue == value;
}

TEST(VP8LCodeLengthRle, RepeatsAndZeroRuns) {
    using ::testing::ElementsAre;
    // Symbol 18 covers 11 + 127 = 138 zeros; the two zeros left are too few for symbol 17, which
    // starts at 3.
    EXPECT_THAT(rle(std::vector<int>(140, 0)), ElementsAre(Cl(18, 7, 127), Cl(0, 0, 0), Cl(0, 0, 0)));
    // Symbol 16 repeats the previous length 3 + 3 = 6 times after the literal 5.
    EXPECT_THAT(rle(std::vector<int>(7, 5)), ElementsAre(Cl(5, 0, 0), Cl(16, 2, 3)));
    // Only two repeats follow the first 5, fewer than symbol 16's minimum of 3, so all three stay
    // literal.
    EXPECT_THAT(rle({5, 5, 5}), ElementsAre(Cl(5, 0, 0), Cl(5, 0, 0), Cl(5, 0, 0)));
    // The ten 4s become a literal plus 6 plus 3; the ten zeros use 17 with 3 + 7, since 18 needs
    // at least 11.
    EXPECT_THAT(rle({4, 4, 4, 4, 4, 4, 4, 4, 4, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 3}),
                ElementsAre(Cl(4, 0, 0), Cl(16, 2, 3), Cl(16, 2, 0), Cl(17, 3, 7), Cl(3, 0, 0)));
    // A literal plus 6 repeats leaves two 4s, too few for symbol 16, so they stay literal.
    EXPECT_THAT(rle({4, 4, 4, 4, 4, 4, 4, 4, 4}), ElementsAre(Cl(4, 0, 0), Cl(16, 2, 3), Cl(4, 0, 0), Cl(4, 0, 0)));
    // The first two zeros stay literal, while the three trailing zeros fit symbol 17 with value 0.
    EXPECT_THAT(rle({0, 0, 2, 0, 0, 0}), ElementsAre(Cl(0, 0, 0), Cl(0, 0, 0), Cl(2, 0, 0), Cl(17, 3, 0)));
    // 300 = 138 + 138 + 24, and the last run is coded as 11 + 13.
    EXPECT_THAT(rle(std::vector<int>(300, 0)), ElementsAre(Cl(18, 7, 127), Cl(18, 7, 127), Cl(18, 7, 13)));
    // 149 = 138 + 11: the remainder is exactly the minimum of symbol 18.
    EXPECT_THAT(rle(std::vector<int>(149, 0)), ElementsAre(Cl(18, 7, 127), Cl(18, 7, 0)));
}

TEST(VP8LPrefixCoding, LengthAndDistancePrefixes) {
    struct Case {
        int value, symbol, extra, extraValue;
    };
    const Case cases[] = {{1, 0, 0, 0},  {4, 3, 0, 0},         {5, 4, 1, 0},         {6, 4, 1, 1},
                          {7, 5, 1, 0},  {8, 5, 1, 1},         {9, 6, 2, 0},         {12, 6, 2, 3},
                          {13, 7, 2, 0}, {4096, 23, 10, 1023}, {4095, 23, 10, 1022}, {1048576, 39, 18, 262143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(img::prefixCode(c.value), c.symbol);
        EXPECT_EQ(img::prefixExtra(c.value), c.extra);
        EXPECT_EQ(img::prefixExtraValue(c.value), c.extraValue);
    }
    // Every value is recovered from its prefix symbol and extra bits (RFC 9649 section 3.6.2.2).
    for (int v = 1; v <= 70000; ++v) {
        const int symbol = img::prefixCode(v);
        int decoded;
        if (symbol < 4) {
            decoded = symbol + 1;
        } else {
            // For example, 4096 has symbol 23: extra bits (23 - 2) >> 1 = 10, base 3 << 10 = 3072,
            // and 3072 + 1023 + 1 = 4096.
            const int extraBits = (symbol - 2) >> 1;
            decoded = ((2 + (symbol & 1)) << extraBits) + img::prefixExtraValue(v) + 1;
            ASSERT_EQ(extraBits, img::prefixExtra(v));
        }
        ASSERT_EQ(decoded, v);
    }
}

}  // namespace
