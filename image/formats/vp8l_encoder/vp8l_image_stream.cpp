/*
 * Encodes one image as LZ77 tokens and writes them with prefix codes. It finds matches, builds a
 * cost model from the greedy matches, and takes the token sequence from optimalRefs. It then picks
 * a colour cache and, for the main image only, tile groups, whose map is written through
 * writeImageStream as a sub-image. Tokens are counted into one histogram per group, possibly
 * across threads, and each group's HuffmanCodes is built and written before every token is emitted
 * with its group's codes. The header bits, the group codes and the symbols must come in that
 * order.
 */
#include "image/formats/vp8l_encoder/vp8l_image_stream.h"

#include <array>
#include <vector>

#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_color_cache_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_histogram.h"
#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/memory.h"
#include "image/util/stop.h"

namespace img {

namespace {

using vp8l_detail::kCacheSymbolBase;
using vp8l_detail::kNumDistanceCodes;
using vp8l_detail::kNumLiteralCodes;

// The five prefix codes of one group: green, red, blue, alpha, distance.
class HuffmanCodes {
public:
    // Green also carries the copy-length and cache symbols, so its size comes from the caller;
    // red, blue and alpha use the literal alphabet.
    HuffmanCodes(const VP8LHistogram& histogram, int greenAlphabetSize) {
        for (int k = 0; k < 5; ++k) {
            const int size = k == 0 ? greenAlphabetSize : (k == 4 ? kNumDistanceCodes : kNumLiteralCodes);
            lengths[static_cast<size_t>(k)] = buildHuffmanCodeLengths(histogram.counts(k), size);
        }
    }

    // Writes the five codes, then assigns the codes from the lengths as the writing left them.
    void write(VP8LBitWriter& writer) {
        for (auto& l : lengths) writeHuffmanCode(writer, static_cast<int>(l.size()), l);
        for (size_t k = 0; k < 5; ++k) codes[k] = canonicalCodes(lengths[k], static_cast<int>(lengths[k].size()));
    }

    std::array<std::vector<int>, 5> lengths;
    std::array<std::vector<int>, 5> codes;
};

// Stores each tile's group in red (high byte) and green (low byte), with blue 0 and alpha 255, and
// writes that image as a sub-image. Example: group 300 gives red 1, green 44.
void writeEntropyImage(VP8LBitWriter& writer, const MetaHuffman& meta) {
    const size_t tiles = static_cast<size_t>(meta.tilesX) * static_cast<size_t>(meta.tilesY);
    std::vector<uint8_t> red(tiles), green(tiles), blue(tiles, 0), alpha(tiles, 255);
    for (size_t t = 0; t < tiles; ++t) {
        const int g = meta.clustering.groupOfTile[t];
        red[t] = static_cast<uint8_t>(g >> 8);
        green[t] = static_cast<uint8_t>(g & 255);
    }
    writeImageStream(writer, {red.data(), green.data(), blue.data(), alpha.data(), meta.tilesX, meta.tilesY}, false);
}

}  // namespace

void writeImageStream(VP8LBitWriter& writer, PlaneView planes, bool isMain, int threads) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    const int width = planes.width;
    // matches and model live only in the block below, so they are destroyed before the later
    // stages allocate.
    VP8LBackwardRefs refs;
    {
        // The greedy cover only prices the symbols, and the parse goes straight to tokens, so
        // neither cover is ever built for the whole image.
        const VP8LMatches matches = computeMatches(planes, threads);
        pollStop();
        const VP8LCostModel model = VP8LCostModel::fromGreedy(matches, planes);
        pollStop();
        refs = optimalRefs(matches, model, planes);
    }
    pollStop();

    const size_t copies = refs.copyLengths.size();
    std::vector<int32_t> lengthSymbols;
    std::vector<int32_t> distanceSymbols;
    sizeForWriting(lengthSymbols, copies);
    sizeForWriting(distanceSymbols, copies);
    for (size_t c = 0; c < copies; ++c) {
        // Length symbols follow the 256 literal values in the green alphabet. Distance symbols are
        // prefix codes of planeCode(distance, width).
        lengthSymbols[c] = 256 + prefixCode(refs.copyLengths[c]);
        distanceSymbols[c] = prefixCode(planeCode(refs.copyDistances[c], width));
    }

    std::vector<int32_t> cacheIndex;
    const int cacheBits = selectColorCacheBits(planes, refs, cacheIndex, threads);
    pollStop();
    // One bit tells whether a colour cache is used, then 4 bits give its size in bits.
    if (cacheBits == 0) {
        writer.writeBits(0, 1);
    } else {
        writer.writeBits(1, 1);
        writer.writeBits(cacheBits, 4);
    }
    // Cache hits take the 1 << cacheBits symbols after kCacheSymbolBase, one per cache entry.
    const int greenAlphabetSize = kCacheSymbolBase + (cacheBits > 0 ? 1 << cacheBits : 0);

    std::optional<MetaHuffman> meta;
    if (isMain) {
        meta = selectMetaHuffman(planes, refs, lengthSymbols, distanceSymbols, cacheIndex, greenAlphabetSize, threads);
        pollStop();
        // selectMetaHuffman can return nothing; one group then serves the whole image.
        if (!meta) {
            writer.writeBits(0, 1);
        } else {
            writer.writeBits(1, 1);
            // histogramBits is stored minus 2 in 3 bits.
            writer.writeBits(meta->histogramBits - 2, 3);
            writeEntropyImage(writer, *meta);
        }
    }

    // Group of every token: the group of the tile holding its first pixel.
    const size_t tokens = refs.isLiteral.size();
    std::vector<uint8_t> tokenGroup;
    int groupCount = 1;
    if (meta) {
        groupCount = meta->clustering.groups;
        sizeForWriting(tokenGroup, tokens);
        const int bits = meta->histogramBits;
        int rowStart = 0;
        int y = 0;
        // tokenPositions ascend, so the row counter only moves forward and the scan stays linear.
        // Example: width 100, bits 2, p 205 gives y 2, x 5, and tile 0 * tilesX + 1 = 1.
        for (size_t t = 0; t < tokens; ++t) {
            const int p = refs.tokenPositions[t];
            while (p >= rowStart + width) {
                rowStart += width;
                ++y;
            }
            const size_t tile = static_cast<size_t>((y >> bits) * meta->tilesX + ((p - rowStart) >> bits));
            tokenGroup[t] = static_cast<uint8_t>(meta->clustering.groupOfTile[tile]);
        }
    }
    // Without meta every token belongs to group 0.
    auto groupOf = [&](size_t t) -> size_t { return tokenGroup.empty() ? 0 : tokenGroup[t]; };

    std::vector<HuffmanCodes> codes;
    {
        // Pieces of the tokens count into histograms of their own, summed after: the codes
        // come from the counts alone.
        const int pieces = threads > 1 && tokens >= (size_t{1} << 16) ? threads : 1;
        const vp8l_detail::EvenSplit split{tokens, pieces};
        // firstLiteral[k] becomes the number of literals before piece k, which is the index of its
        // first entry in cacheIndex and literalPositions.
        std::vector<size_t> firstLiteral(static_cast<size_t>(pieces) + 1, 0);
        vp8l_detail::parallelFor(threads, pieces, [&](int k) {
            size_t literals = 0;
            for (size_t t = split.begin(k); t < split.begin(k + 1); ++t) literals += refs.isLiteral[t];
            firstLiteral[static_cast<size_t>(k) + 1] = literals;
        });
        for (size_t k = 0; k < static_cast<size_t>(pieces); ++k) firstLiteral[k + 1] += firstLiteral[k];
        std::vector<std::vector<VP8LHistogram>> pieceHistograms(static_cast<size_t>(pieces));
        vp8l_detail::parallelFor(threads, pieces, [&](int k) {
            std::vector<VP8LHistogram>& histograms = pieceHistograms[static_cast<size_t>(k)];
            histograms.reserve(static_cast<size_t>(groupCount));
            for (int g = 0; g < groupCount; ++g) histograms.emplace_back(greenAlphabetSize);
            size_t literal = firstLiteral[static_cast<size_t>(k)];
            // Tokens before the piece that are not literals are copies, which gives the piece's
            // first index into the copy lists.
            size_t copy = split.begin(k) - literal;
            for (size_t t = split.begin(k); t < split.begin(k + 1); ++t) {
                VP8LHistogram& h = histograms[groupOf(t)];
                if (refs.isLiteral[t]) {
                    // cacheIndex has one entry per literal; a negative entry is a miss and is
                    // counted as four channel values.
                    const int32_t index = cacheIndex[literal];
                    if (index >= 0) {
                        h.addCacheHit(index);
                    } else {
                        const size_t p = static_cast<size_t>(refs.literalPositions[literal]);
                        h.addLiteral(red[p], green[p], blue[p], alpha[p]);
                    }
                    ++literal;
                } else {
                    h.addCopy(lengthSymbols[copy], distanceSymbols[copy]);
                    ++copy;
                }
            }
        });
        // Integer counts summed into piece 0 come out the same for any piece count, so the written
        // bytes do not depend on threads.
        std::vector<VP8LHistogram>& histograms = pieceHistograms[0];
        for (size_t k = 1; k < pieceHistograms.size(); ++k) {
            for (int g = 0; g < groupCount; ++g) {
                pieceHistograms[k][static_cast<size_t>(g)].addTo(histograms[static_cast<size_t>(g)]);
            }
        }
        codes.reserve(static_cast<size_t>(groupCount));
        // Each group's five codes are written right after being built, in group order.
        for (int g = 0; g < groupCount; ++g) {
            codes.emplace_back(histograms[static_cast<size_t>(g)], greenAlphabetSize);
            codes.back().write(writer);
        }
    }

    pollStop();
    size_t literal = 0;
    size_t copy = 0;
    // A literal goes out as green, red, blue, alpha, and a cache hit as one green symbol. A copy
    // goes out as length symbol, length extra bits, distance symbol, distance extra bits.
    for (size_t t = 0; t < tokens; ++t) {
        const HuffmanCodes& hc = codes[groupOf(t)];
        if (refs.isLiteral[t]) {
            const int32_t index = cacheIndex[literal];
            if (index >= 0) {
                const size_t s = static_cast<size_t>(kCacheSymbolBase + index);
                writer.writeBits(hc.codes[0][s], hc.lengths[0][s]);
            } else {
                const size_t p = static_cast<size_t>(refs.literalPositions[literal]);
                writer.writeBits(hc.codes[0][green[p]], hc.lengths[0][green[p]]);
                writer.writeBits(hc.codes[1][red[p]], hc.lengths[1][red[p]]);
                writer.writeBits(hc.codes[2][blue[p]], hc.lengths[2][blue[p]]);
                writer.writeBits(hc.codes[3][alpha[p]], hc.lengths[3][alpha[p]]);
            }
            ++literal;
        } else {
            const int len = refs.copyLengths[copy];
            const int code = planeCode(refs.copyDistances[copy], width);
            // These match lengthSymbols and distanceSymbols; the raw values are needed again here
            // for the extra bits.
            const size_t ls = static_cast<size_t>(256 + prefixCode(len));
            const size_t ds = static_cast<size_t>(prefixCode(code));
            writer.writeBits(hc.codes[0][ls], hc.lengths[0][ls]);
            writer.writeBits(prefixExtraValue(len), prefixExtra(len));
            writer.writeBits(hc.codes[4][ds], hc.lengths[4][ds]);
            writer.writeBits(prefixExtraValue(code), prefixExtra(code));
            ++copy;
        }
    }
}

}  // namespace img
