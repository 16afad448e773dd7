/*
 * Turns symbol counts into length-limited prefix codes and writes them in the VP8L bitstream.
 * buildHuffmanCodeLengths rebuilds a Huffman tree through treeDepths with an ever larger weight
 * floor until the deepest leaf fits maxBits, and canonicalCodes assigns bit-reversed canonical
 * codes from those lengths. writeHuffmanCode picks the simple form for at most two used symbols
 * below 256. Otherwise it run-length codes the lengths with buildRleSequence, builds a second
 * 19-symbol code over those runs with the same two functions, and emits the runs through
 * writeClSymbols. Callers must derive codes from the lengths after writeHuffmanCode, which can
 * zero a single used length.
 */
#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"

#include <algorithm>
#include <numeric>

#include "image/formats/vp8l_encoder/vp8l_huffman_encoder_internal.h"

namespace img {

using vp8l_detail::ClSymbol;
using vp8l_detail::kCodeLengthOrder;

namespace {

// Depth of every leaf of the Huffman tree over `order` (used symbols sorted by ascending weight,
// equal weights by symbol). Merged nodes queue after every node of equal weight; since merged
// nodes appear in non-decreasing weight, two queues (leaves, merged) give that order exactly.
int treeDepths(const std::vector<int>& order, const std::vector<uint64_t>& weightOf, std::vector<int>& parent,
               std::vector<uint64_t>& nodeWeight, std::vector<int>& depth) {
    // With n leaves the tree has n - 1 merged nodes stored after the leaves, so total is 2n - 1
    // and the root is the last index. Example: weights 1, 1, 2, 8 merge into 2 (index 4), 4 (index
    // 5) and 12 (index 6, the root), giving leaf depths 3, 3, 2, 1.
    const int leaves = static_cast<int>(order.size());
    const int total = 2 * leaves - 1;
    parent.assign(static_cast<size_t>(total), -1);
    nodeWeight.resize(static_cast<size_t>(total));
    for (int i = 0; i < leaves; ++i)
        nodeWeight[static_cast<size_t>(i)] = weightOf[static_cast<size_t>(order[static_cast<size_t>(i)])];
    int leafHead = 0;
    int mergedHead = leaves;  // merged node k lives at index leaves + k
    int next = leaves;
    // Pops the lighter head of the two queues, and a leaf wins ties. The merged queue counts as
    // empty once its head reaches next, the first node not yet built.
    auto take = [&]() {
        if (leafHead < leaves && (mergedHead >= next || nodeWeight[static_cast<size_t>(leafHead)] <=
                                                            nodeWeight[static_cast<size_t>(mergedHead)])) {
            return leafHead++;
        }
        return mergedHead++;
    };
    // Each pass merges the two lightest remaining nodes into node next, so the loop runs leaves -
    // 1 times.
    while (next < total) {
        const int x = take();
        const int y = take();
        nodeWeight[static_cast<size_t>(next)] = nodeWeight[static_cast<size_t>(x)] + nodeWeight[static_cast<size_t>(y)];
        parent[static_cast<size_t>(x)] = next;
        parent[static_cast<size_t>(y)] = next;
        ++next;
    }
    depth.assign(static_cast<size_t>(total), 0);
    int maxDepth = 0;
    // A parent is built after its children and so has a larger index. Walking down from the root's
    // children therefore sets each parent's depth before any child reads it.
    for (int i = total - 2; i >= 0; --i) {
        depth[static_cast<size_t>(i)] = depth[static_cast<size_t>(parent[static_cast<size_t>(i)])] + 1;
        if (i < leaves) maxDepth = std::max(maxDepth, depth[static_cast<size_t>(i)]);
    }
    return maxDepth;
}

// Writes each run-length symbol with the code-length code, then its extra bits, if any, as a plain
// value.
void writeClSymbols(VP8LBitWriter& writer, const std::vector<ClSymbol>& rle, const std::vector<int>& lengths,
                    const std::vector<int>& codes) {
    for (const ClSymbol& s : rle) {
        writer.writeBits(codes[static_cast<size_t>(s.symbol)], lengths[static_cast<size_t>(s.symbol)]);
        if (s.extraBits > 0) writer.writeBits(s.extraValue, s.extraBits);
    }
}

}  // namespace

// Symbols at or past histogram.size() count as unused even when alphabetSize is larger.
std::vector<int> buildHuffmanCodeLengths(std::span<const uint32_t> histogram, int alphabetSize, int maxBits) {
    std::vector<int> lengths(static_cast<size_t>(alphabetSize), 0);
    std::vector<int> used;
    const int limit = std::min<int>(alphabetSize, static_cast<int>(histogram.size()));
    for (int s = 0; s < limit; ++s) {
        if (histogram[static_cast<size_t>(s)] > 0) used.push_back(s);
    }
    // A code needs at least one symbol, so an all-zero histogram still gives symbol 0 a length.
    if (used.empty()) {
        if (alphabetSize > 0) lengths[0] = 1;
        return lengths;
    }
    if (used.size() == 1) {
        lengths[static_cast<size_t>(used[0])] = 1;
        return lengths;
    }
    std::vector<uint64_t> weightOf(static_cast<size_t>(alphabetSize), 0);
    std::vector<int> order;
    std::vector<int> parent;
    std::vector<uint64_t> nodeWeight;
    std::vector<int> depth;
    // Raising every weight to at least floor flattens the tree, and each pass doubles floor.
    // Example with maxBits 2 and weights 1, 1, 2, 8: floors 1 and 2 leave depth 3, while floor 4
    // gives weights 4, 4, 4, 8 and every length 2.
    for (uint64_t floor = 1;; floor *= 2) {
        for (int s : used)
            weightOf[static_cast<size_t>(s)] = std::max<uint64_t>(histogram[static_cast<size_t>(s)], floor);
        order = used;  // increasing symbol order; the stable sort keeps it among equal weights
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
            return weightOf[static_cast<size_t>(a)] < weightOf[static_cast<size_t>(b)];
        });
        const int maxDepth = treeDepths(order, weightOf, parent, nodeWeight, depth);
        if (maxDepth <= maxBits) {
            // depth is indexed by position in order, so each depth goes back to the symbol at that
            // position.
            for (size_t i = 0; i < order.size(); ++i) lengths[static_cast<size_t>(order[i])] = depth[i];
            return lengths;
        }
    }
}

// Codes of each length continue from the previous length's codes, doubled, and rise in symbol
// order within a length. Example: lengths 1, 2, 2 give codes 0, 10, 11, stored reversed as 0, 1,
// 3.
std::vector<int> canonicalCodes(std::span<const int> codeLengths, int alphabetSize) {
    std::vector<int> codes(static_cast<size_t>(alphabetSize), 0);
    int count[33] = {};
    int maxLen = 0;
    for (int s = 0; s < alphabetSize; ++s) {
        const int len = codeLengths[static_cast<size_t>(s)];
        if (len > 0) {
            ++count[len];
            maxLen = std::max(maxLen, len);
        }
    }
    int next[33] = {};
    // next[1] stays 0. The first code of length L is (first code of L - 1 + count of L - 1) * 2.
    for (int len = 2; len <= maxLen; ++len) next[len] = (next[len - 1] + count[len - 1]) * 2;
    for (int s = 0; s < alphabetSize; ++s) {
        const int len = codeLengths[static_cast<size_t>(s)];
        if (len <= 0) continue;
        const uint32_t code = static_cast<uint32_t>(next[len]++);
        uint32_t reversed = 0;
        // Reverses the low len bits because the writer sends the least significant bit first; 10
        // becomes 01.
        for (int b = 0; b < len; ++b) reversed |= ((code >> b) & 1u) << (len - 1 - b);
        codes[static_cast<size_t>(s)] = static_cast<int>(reversed);
    }
    return codes;
}

namespace vp8l_detail {

// A run of a non-zero length becomes the length once, then symbol 16 (2 extra bits, 3 to 6
// repeats) or literal repeats for fewer than 3. A run of zeros becomes 18 (7 bits, 11 to 138), 17
// (3 bits, 3 to 10) or literal zeros. Example: nine 5s give 5, then 16 with extra 3, then 5, 5.
std::vector<ClSymbol> buildRleSequence(std::span<const int> codeLengths, int alphabetSize) {
    std::vector<ClSymbol> out;
    int i = 0;
    while (i < alphabetSize) {
        const int c = codeLengths[static_cast<size_t>(i)];
        if (c != 0) {
            out.push_back({c, 0, 0});
            ++i;
            while (i < alphabetSize && codeLengths[static_cast<size_t>(i)] == c) {
                int j = 0;
                while (j < 6 && i + j < alphabetSize && codeLengths[static_cast<size_t>(i + j)] == c) ++j;
                if (j < 3) {
                    for (int k = 0; k < j; ++k) out.push_back({c, 0, 0});
                } else {
                    out.push_back({16, 2, j - 3});
                }
                i += j;
            }
        } else {
            int z = 0;
            while (i + z < alphabetSize && codeLengths[static_cast<size_t>(i + z)] == 0) ++z;
            i += z;
            while (z > 0) {
                // Long zero runs go 138 at a time. A run of 150 becomes 18 with extra 127, then 18
                // with extra 1 for the remaining 12.
                if (z >= 11) {
                    const int run = std::min(z, 138);
                    out.push_back({18, 7, run - 11});
                    z -= run;
                } else if (z >= 3) {
                    out.push_back({17, 3, z - 3});
                    z = 0;
                } else {
                    out.push_back({0, 0, 0});
                    --z;
                }
            }
        }
    }
    return out;
}

}  // namespace vp8l_detail

void writeHuffmanCode(VP8LBitWriter& writer, int alphabetSize, std::span<int> codeLengths) {
    int usedCount = 0;
    int firstUsed = -1;
    int secondUsed = -1;
    // The scan goes upward, so secondUsed is the larger of the first two used symbols and decides
    // whether the simple form's 8-bit field can hold it.
    for (int s = 0; s < alphabetSize; ++s) {
        if (codeLengths[static_cast<size_t>(s)] > 0) {
            if (usedCount == 0) {
                firstUsed = s;
            } else if (usedCount == 1) {
                secondUsed = s;
            }
            ++usedCount;
        }
    }
    const int largest = usedCount == 0 ? -1 : (usedCount == 1 ? firstUsed : secondUsed);
    // Simple form: a bit for the symbol count minus one, a bit choosing a 1- or 8-bit first
    // symbol, that symbol, and an 8-bit second symbol when there are two.
    if (usedCount <= 2 && largest <= 255) {
        writer.writeBits(1, 1);  // simple code
        // No used symbol is written as a one-symbol code for symbol 0.
        if (usedCount == 0) {
            writer.writeBits(0, 1);
            writer.writeBits(0, 1);
            writer.writeBits(0, 1);
            return;
        }
        writer.writeBits(usedCount - 1, 1);
        if (firstUsed <= 1) {
            writer.writeBits(0, 1);
            writer.writeBits(firstUsed, 1);
        } else {
            writer.writeBits(1, 1);
            writer.writeBits(firstUsed, 8);
        }
        if (usedCount == 2) writer.writeBits(secondUsed, 8);
        // A one-symbol code needs no bits per symbol, so its length becomes 0 before the caller
        // assigns canonical codes.
        if (usedCount == 1) codeLengths[static_cast<size_t>(firstUsed)] = 0;
        return;
    }

    const std::vector<ClSymbol> rle = vp8l_detail::buildRleSequence(codeLengths, alphabetSize);
    uint32_t clCounts[19] = {};
    for (const ClSymbol& s : rle) ++clCounts[s.symbol];
    // Lengths of the code-length code go into 3-bit fields, hence the limit of 7.
    std::vector<int> clLengths = buildHuffmanCodeLengths(clCounts, 19, 7);
    const std::vector<int> clCodes = canonicalCodes(clLengths, 19);
    // Only code-length lengths up to the last non-zero one in kCodeLengthOrder are written, never
    // fewer than 4, because the count field holds stored - 4.
    int stored = 4;
    for (int k = 0; k < 19; ++k) {
        if (clLengths[static_cast<size_t>(kCodeLengthOrder[k])] > 0) stored = std::max(stored, k + 1);
    }
    writer.writeBits(0, 1);  // normal code
    writer.writeBits(stored - 4, 4);
    for (int k = 0; k < stored; ++k) writer.writeBits(clLengths[static_cast<size_t>(kCodeLengthOrder[k])], 3);
    writer.writeBits(0, 1);  // every symbol of the alphabet is coded
    writeClSymbols(writer, rle, clLengths, clCodes);
    // A single used symbol above 255 takes this normal form, but its length is still zeroed as in
    // the simple form.
    if (usedCount == 1) codeLengths[static_cast<size_t>(firstUsed)] = 0;
}

}  // namespace img
