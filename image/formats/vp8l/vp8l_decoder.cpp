/*
 * Decodes a VP8L lossless stream into an RGBA image, or into a single green plane, from a 5-byte
 * header and a bit-packed body. StreamDecoder works in two phases that must run in order.
 * readMainHeaders reads the transforms, the colour cache size and the prefix-code groups, and sets
 * packedWidth_ and coding_. decodeMainPixels then entropy-decodes packed ARGB words into pixels_.
 * Each time 16 more rows are complete, finishRows copies them into bufA_, undoes the transforms in
 * reverse order and passes the rows to the RowSink. The transform data, the entropy image and the
 * colour table go through the same decodePixels with isMain false, so no batches are reported for
 * them.
 */
#include "image/formats/vp8l/vp8l_decoder.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <memory>

#include "image/formats/vp8l/vp8l_bit_reader.h"
#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l/vp8l_huffman.h"
#include "image/util/stop.h"

namespace img {

namespace {

using vp8l_detail::kCodeLengthCodes;
using vp8l_detail::kCodeLengthOrder;
using vp8l_detail::kDistanceMap;
using vp8l_detail::kNumDistanceCodes;
using vp8l_detail::kNumLengthCodes;
using vp8l_detail::kNumLiteralCodes;

// Rows per finishRows call. The row buffers hold width * (kBatchRows + 1) words, and the extra row
// is the predictor's top row.
constexpr int kBatchRows = 16;

// The values match the 2-bit transform type read from the stream.
enum TransformType { kPredictor = 0, kCrossColor = 1, kSubtractGreen = 2, kColorIndexing = 3 };

// Width of a tiled image: 10 pixels with bits = 2 gives (10 + 3) >> 2 = 3 tiles.
int divRoundUp(int num, int bits) { return (num + (1 << bits) - 1) >> bits; }

// ---- per-channel arithmetic on packed ARGB words ----

inline uint32_t addPixels(uint32_t a, uint32_t b) {
    // Adds each channel mod 256 in two halves, alternating bytes, so a carry lands in a masked-off
    // byte. For blue 0xff + 0x01, rb becomes 0x100, and the mask drops it instead of bumping
    // green.
    const uint32_t ag = (a & 0xff00ff00u) + (b & 0xff00ff00u);
    const uint32_t rb = (a & 0x00ff00ffu) + (b & 0x00ff00ffu);
    return (ag & 0xff00ff00u) | (rb & 0x00ff00ffu);
}

// Per-channel floor average. Masking with 0xfe before the shift keeps any low bit from crossing
// into the next channel: for channels 3 and 6, (5 & 0xfe) >> 1 = 2, plus 3 & 6 = 2, gives 4.
inline uint32_t average2(uint32_t a, uint32_t b) { return (((a ^ b) & 0xfefefefeu) >> 1) + (a & b); }

inline int channel(uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xff); }

inline int clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }

inline int sumAbsDiff(uint32_t a, uint32_t b) {
    // Manhattan distance over all four channels, alpha included.
    return std::abs(channel(a, 0) - channel(b, 0)) + std::abs(channel(a, 8) - channel(b, 8)) +
           std::abs(channel(a, 16) - channel(b, 16)) + std::abs(channel(a, 24) - channel(b, 24));
}

// The estimate L + T - TL lies |T - TL| from L and |L - TL| from T, channel by channel.
inline uint32_t select(uint32_t L, uint32_t T, uint32_t TL) { return sumAbsDiff(T, TL) < sumAbsDiff(L, TL) ? L : T; }

// Computes a + b - c per channel, alpha included, clamped to 0..255 rather than wrapped.
inline uint32_t clampAddSubtractFull(uint32_t a, uint32_t b, uint32_t c) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8)
        out |= static_cast<uint32_t>(clamp255(channel(a, s) + channel(b, s) - channel(c, s))) << s;
    return out;
}

// Moves a halfway further away from b. Division truncates toward zero, so for av = 10 and b = 15
// the step is -5 / 2 = -2, giving 8.
inline uint32_t clampAddSubtractHalf(uint32_t a, uint32_t b) {
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
        const int av = channel(a, s);
        // av + (av - b)/2 may fall outside 0..255, so the result is clamped.
        out |= static_cast<uint32_t>(clamp255(av + (av - channel(b, s)) / 2)) << s;
    }
    return out;
}

// Adds the prediction of `mode` to row[x0, x1); `top` is the row above, laid out right before
// `row`, so top[x + 1] at the last column is the row's own first pixel, as RFC 9649 requires.
void predictRun(int mode, uint32_t* row, const uint32_t* top, int x0, int x1) {
    // All modes read row[x - 1], and most read top[x - 1] or top[x + 1]. predictRow therefore
    // calls this only from x = 1 on, and top points at a full row stored just before row.
    switch (mode) {
        case 1:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], row[x - 1]);
            break;
        case 2:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], top[x]);
            break;
        case 3:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], top[x + 1]);
            break;
        case 4:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], top[x - 1]);
            break;
        case 5:
            for (int x = x0; x < x1; ++x)
                row[x] = addPixels(row[x], average2(average2(row[x - 1], top[x + 1]), top[x]));
            break;
        case 6:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], average2(row[x - 1], top[x - 1]));
            break;
        case 7:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], average2(row[x - 1], top[x]));
            break;
        case 8:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], average2(top[x - 1], top[x]));
            break;
        case 9:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], average2(top[x], top[x + 1]));
            break;
        case 10:
            for (int x = x0; x < x1; ++x)
                row[x] = addPixels(row[x], average2(average2(row[x - 1], top[x - 1]), average2(top[x], top[x + 1])));
            break;
        case 11:
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], select(row[x - 1], top[x], top[x - 1]));
            break;
        case 12:
            for (int x = x0; x < x1; ++x)
                row[x] = addPixels(row[x], clampAddSubtractFull(row[x - 1], top[x], top[x - 1]));
            break;
        case 13:
            for (int x = x0; x < x1; ++x)
                row[x] = addPixels(row[x], clampAddSubtractHalf(average2(row[x - 1], top[x]), top[x - 1]));
            break;
        // Adding 0xff000000 sets alpha by wrapping and leaves red, green and blue unchanged.
        default:  // 0, and the unassigned modes 14 and 15: opaque black
            for (int x = x0; x < x1; ++x) row[x] = addPixels(row[x], 0xff000000u);
            break;
    }
}

// Product of two signed bytes, arithmetic-shifted by 5: t = 64 and c = -3 give -192 >> 5 = -6.
inline int colorDelta(int8_t t, int8_t c) { return (static_cast<int>(t) * static_cast<int>(c)) >> 5; }

// One transform as read from the stream. Transforms are kept in read order and undone in reverse.
struct Transform {
    int type = 0;
    int bits = 0;                // block size bits, or pixel bundling bits for colour indexing
    int xsize = 0;               // width of the image this transform is undone on
    int outWidth = 0;            // width after undoing it
    std::vector<uint32_t> data;  // block image, or the 256-entry colour table
};

// One set of five prefix codes. codes[0] covers 256 green literals, 24 length prefixes and, when
// there is one, the colour cache indices.
struct HuffmanGroup {
    VP8LHuffmanCode codes[5];  // green + lengths + cache, red, blue, alpha, distance
    // Set when red, blue and alpha each have one symbol; a literal then needs only the green read.
    bool trivialLiteral = false;
    uint32_t literal = 0;  // alpha, red and blue when each has a single symbol
};

// The prefix codes for one image. With meta, each tile of 1 << metaBits pixels picks a group
// through the meta entry.
struct EntropyCoding {
    int cacheBits = 0;
    int metaBits = 0;  // 0: one group everywhere
    int metaXSize = 0;
    std::vector<uint32_t> meta;  // group index per tile
    std::vector<HuffmanGroup> groups;
};

using RowSink = std::function<void(const uint32_t* argb, int y0, int rows, int width)>;

// Keeps the bit reader and all decode state between the two phases. pixels_, the row buffers and
// sink_ stay valid for the whole decodeMainPixels call.
class StreamDecoder {
public:
    explicit StreamDecoder(std::span<const uint8_t> data) : br_(data) {}

    // Transforms, colour cache and prefix codes of the main image: everything before the pixels,
    // so that a stream that fails here has allocated no image.
    void readMainHeaders(int width, int height) {
        // readTransforms narrows xsize when colour indexing bundles pixels; the meta tiles and the
        // pixel data use that narrower width.
        int xsize = width;
        readTransforms(xsize, height);
        coding_.cacheBits = readCacheBits();
        // One bit says whether an entropy image of per-tile group indices follows.
        if (br_.readBits(1)) {
            coding_.metaBits = static_cast<int>(br_.readBits(3)) + 2;
            coding_.metaXSize = divRoundUp(xsize, coding_.metaBits);
            coding_.meta = decodeSubImage(coding_.metaXSize, divRoundUp(height, coding_.metaBits));
        }
        readGroups(coding_);
        // Width of the data as decoded: it is below the image width only when colour indexing
        // packs several indices into one pixel.
        packedWidth_ = xsize;
    }

    // The main ARGB image with its transforms undone, handed to `sink` in batches of rows. False
    // when the pixel data refers outside the image or the colour cache.
    bool decodeMainPixels(int width, int height, const RowSink& sink) {
        // readMainHeaders must have run, since it sets packedWidth_ and coding_.
        const int xsize = packedWidth_;
        sink_ = &sink;
        // Every pixel is written before its batch is read, so the buffer needs no clearing.
        pixels_.reset(new uint32_t[static_cast<size_t>(xsize) * static_cast<size_t>(height)]);
        // The image width is at least the packed width, so one row for the predictor's top plus
        // kBatchRows rows fit either width.
        const size_t bufSize = static_cast<size_t>(width) * (kBatchRows + 1);
        bufA_.assign(bufSize, 0);
        // Only colour indexing changes the width of a row, so only it needs a second buffer to
        // expand into.
        bufB_.assign(hasTransform(kColorIndexing) ? bufSize : 0, 0);
        // Carries the last row undone by the predictor to the next batch, where it becomes the top
        // of the batch's first row.
        savedPredictorRow_.assign(static_cast<size_t>(width), 0);
        return decodePixels(pixels_.get(), xsize, height, coding_, true);
    }

private:
    bool hasTransform(int type) const {
        return std::any_of(transforms_.begin(), transforms_.end(), [&](const Transform& t) { return t.type == type; });
    }

    void readTransforms(int& xsize, int ysize) {
        // One bit per type: a second transform of the same type is rejected.
        unsigned seen = 0;
        while (br_.readBits(1)) {
            Transform t;
            t.type = static_cast<int>(br_.readBits(2));
            if (seen & (1u << t.type)) throw ImageException(vp8lmsg::kInvalidTransform);
            seen |= 1u << t.type;
            t.xsize = xsize;
            t.outWidth = xsize;
            switch (t.type) {
                case kPredictor:
                case kCrossColor:
                    t.bits = static_cast<int>(br_.readBits(3)) + 2;
                    // One pixel per tile of 1 << bits pixels, rounded up in both directions.
                    t.data = decodeSubImage(divRoundUp(xsize, t.bits), divRoundUp(ysize, t.bits));
                    break;
                case kSubtractGreen: break;
                case kColorIndexing: {
                    const int size = static_cast<int>(br_.readBits(8)) + 1;
                    // Up to 2 colours take 3 bits, i.e. 8 one-bit indices per pixel; 3-4 colours
                    // take 4 two-bit indices; 5-16 take 2 four-bit indices; more take one index
                    // per pixel. For example, size = 5 gives bits = 1.
                    t.bits = size > 16 ? 0 : size > 4 ? 1 : size > 2 ? 2 : 3;
                    std::vector<uint32_t> table = decodeSubImage(size, 1);
                    // Entries are coded as differences to the previous one; indices past the
                    // table read as transparent black.
                    t.data.assign(256, 0);
                    t.data[0] = table[0];
                    for (int i = 1; i < size; ++i) t.data[i] = addPixels(table[i], t.data[i - 1]);
                    // The rest of the stream is coded at the bundled width: 10 pixels with bits =
                    // 2 become 3.
                    xsize = divRoundUp(xsize, t.bits);
                    t.xsize = xsize;
                    break;
                }
            }
            transforms_.push_back(std::move(t));
        }
    }

    // A cache of 1 to 11 bits; 0 means there is no cache.
    int readCacheBits() {
        if (!br_.readBits(1)) return 0;
        const int bits = static_cast<int>(br_.readBits(4));
        if (bits < 1 || bits > 11) throw ImageException(vp8lmsg::kInvalidColorCache);
        return bits;
    }

    // Transform data and the entropy image: no transforms, no meta codes.
    std::vector<uint32_t> decodeSubImage(int width, int height) {
        // Each sub-image reads its own cache bit and uses one prefix group.
        EntropyCoding coding;
        coding.cacheBits = readCacheBits();
        readGroups(coding);
        std::vector<uint32_t> out(static_cast<size_t>(width) * static_cast<size_t>(height));
        if (!decodePixels(out.data(), width, height, coding, false)) throw ImageException(vp8lmsg::kFailedToDecode);
        return out;
    }

    // Reads one group per index up to the largest index in the entropy image, and stores only the
    // groups a tile uses.
    void readGroups(EntropyCoding& coding) {
        int numGroups = 1;
        std::vector<int> remap;
        if (!coding.meta.empty()) {
            // Only groups that some tile uses are kept; the others are read and dropped, so a
            // large group index in a small entropy image costs no memory.
            int maxIndex = 0;
            for (uint32_t& v : coding.meta) {
                // The group index sits in the red and green bytes, bits 8..23; only those bits are
                // kept.
                v = (v >> 8) & 0xffff;
                maxIndex = std::max(maxIndex, static_cast<int>(v));
            }
            numGroups = maxIndex + 1;
            remap.assign(static_cast<size_t>(numGroups), -1);
            int used = 0;
            for (uint32_t& v : coding.meta) {
                // Indices are renumbered by first appearance. Meta values 7, 7, 2 become 0, 0, 1,
                // with eight groups read and two stored.
                int& m = remap[v];
                if (m < 0) m = used++;
                v = static_cast<uint32_t>(m);
            }
            coding.groups.resize(static_cast<size_t>(used));
        } else {
            coding.groups.resize(1);
        }
        // The cache indices extend the green alphabet by 1 << cacheBits symbols.
        const int cacheSize = coding.cacheBits ? 1 << coding.cacheBits : 0;
        // The alphabet sizes are in the same order as HuffmanGroup::codes.
        const int alphabet[5] = {kNumLiteralCodes + kNumLengthCodes + cacheSize, kNumLiteralCodes, kNumLiteralCodes,
                                 kNumLiteralCodes, kNumDistanceCodes};
        HuffmanGroup scratch;
        for (int i = 0; i < numGroups; ++i) {
            // A group that no tile uses is still read into scratch, so the bit position stays
            // correct for the groups after it.
            HuffmanGroup& g = remap.empty() || remap[i] >= 0 ? coding.groups[remap.empty() ? 0 : remap[i]] : scratch;
            for (int c = 0; c < 5; ++c) readCode(alphabet[c], g.codes[c]);
            // trivialLiteral is set only when all three codes return a non-negative symbol;
            // literal then packs alpha, red and blue.
            const int r = g.codes[1].singleSymbol();
            const int b = g.codes[2].singleSymbol();
            const int a = g.codes[3].singleSymbol();
            g.trivialLiteral = r >= 0 && b >= 0 && a >= 0;
            if (g.trivialLiteral)
                g.literal = static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(b);
        }
    }

    // Reads either a simple code of one or two symbols, or code lengths coded with a 19-symbol
    // code-length code, then builds the table from lengths_.
    void readCode(int alphabetSize, VP8LHuffmanCode& code) {
        lengths_.assign(static_cast<size_t>(alphabetSize), 0);
        if (br_.readBits(1)) {
            // Simple code: one or two symbols below 256.
            const int numSymbols = static_cast<int>(br_.readBits(1)) + 1;
            // The first symbol takes 1 bit or 8 bits, as a flag says; the second symbol always
            // takes 8.
            const int firstBits = br_.readBits(1) ? 8 : 1;
            const int s0 = static_cast<int>(br_.readBits(firstBits));
            if (s0 >= alphabetSize) throw ImageException(vp8lmsg::kInvalidHuffmanCodes);
            // One or two symbols of length 1. With a single symbol, the build receives just one
            // length.
            lengths_[s0] = 1;
            if (numSymbols == 2) {
                const int s1 = static_cast<int>(br_.readBits(8));
                if (s1 >= alphabetSize) throw ImageException(vp8lmsg::kInvalidHuffmanCodes);
                lengths_[s1] = 1;
            }
        } else {
            uint8_t clLengths[kCodeLengthCodes] = {};
            // From 4 to 19 lengths, stored in kCodeLengthOrder order; the ones not sent stay 0.
            const int numCodes = static_cast<int>(br_.readBits(4)) + 4;
            for (int i = 0; i < numCodes; ++i) clLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(br_.readBits(3));
            VP8LHuffmanCode lengthCode;
            if (!lengthCode.build(clLengths, kCodeLengthCodes)) throw ImageException(vp8lmsg::kInvalidHuffmanCodes);
            readCodeLengths(lengthCode, alphabetSize);
        }
        if (!code.build(lengths_.data(), alphabetSize)) throw ImageException(vp8lmsg::kInvalidHuffmanCodes);
    }

    void readCodeLengths(const VP8LHuffmanCode& lengthCode, int alphabetSize) {
        // maxSymbol limits the number of code-length symbols read, repeat codes included, not the
        // number of lengths filled.
        int maxSymbol = alphabetSize;
        if (br_.readBits(1)) {
            const int nbits = 2 + 2 * static_cast<int>(br_.readBits(3));
            maxSymbol = 2 + static_cast<int>(br_.readBits(nbits));
            if (maxSymbol > alphabetSize) throw ImageException(vp8lmsg::kInvalidHuffmanCodes);
        }
        // Code 16 repeats the last non-zero length, which starts at 8 before any has been read.
        int previous = 8;
        int symbol = 0;
        while (symbol < alphabetSize) {
            // The loop stops after maxSymbol codes; the remaining lengths stay 0 from the assign
            // in readCode.
            if (maxSymbol-- == 0) break;
            // The bit reader's comment gives a fill level of 56 bits; the refill here precedes
            // each code-length symbol and any repeat bits that follow it.
            br_.refill();
            const int code = lengthCode.readSymbol(br_);
            if (code < 16) {
                lengths_[symbol++] = static_cast<uint8_t>(code);
                if (code) previous = code;
                continue;
            }
            // Code 16 repeats the previous length 3..6 times, 17 writes 3..10 zeros, and 18 writes
            // 11..138 zeros.
            static constexpr int kExtraBits[3] = {2, 3, 7};
            static constexpr int kOffset[3] = {3, 3, 11};
            const int repeat = static_cast<int>(br_.readBits(kExtraBits[code - 16])) + kOffset[code - 16];
            // A repeat that would run past the alphabet is rejected, not truncated.
            if (symbol + repeat > alphabetSize) throw ImageException(vp8lmsg::kInvalidHuffmanCodes);
            const uint8_t value = code == 16 ? static_cast<uint8_t>(previous) : 0;
            std::fill_n(lengths_.begin() + symbol, repeat, value);
            symbol += repeat;
        }
    }

    // Length or distance from its prefix symbol and extra bits (RFC 9649 section 3.6.2.2.1).
    int prefixValue(int symbol) {
        // Symbols 0..3 stand for themselves plus one. Symbol 4 has 1 extra bit and offset 4, so it
        // gives 5 or 6; symbol 5 has offset 6, so it gives 7 or 8.
        if (symbol < 4) return symbol + 1;
        const int extraBits = (symbol - 2) >> 1;
        const int offset = (2 + (symbol & 1)) << extraBits;
        return offset + static_cast<int>(br_.readBits(extraBits)) + 1;
    }

    static size_t planeCodeToDistance(int xsize, int code) {
        // Codes above 120 are plain linear distances, offset by 120.
        if (code > 120) return static_cast<size_t>(code - 120);
        // Codes 1..120 map to a 2D offset, xi + yi * xsize. Code 1 is (0, 1), which is exactly
        // xsize back: the pixel directly above. A negative or zero result is clamped to 1.
        const int64_t d = kDistanceMap[code - 1][0] + int64_t{kDistanceMap[code - 1][1]} * xsize;
        return d < 1 ? 1 : static_cast<size_t>(d);
    }

    // Decodes width * height ARGB words into out, going literal by literal, copy by copy and cache
    // hit by cache hit. It returns false for a copy that starts before the data or runs past it,
    // and for a cache index outside the cache.
    bool decodePixels(uint32_t* out, int width, int height, const EntropyCoding& coding, bool isMain) {
        const size_t total = static_cast<size_t>(width) * static_cast<size_t>(height);
        const int cacheSize = coding.cacheBits ? 1 << coding.cacheBits : 0;
        std::vector<uint32_t> cache(static_cast<size_t>(cacheSize), 0);
        const int cacheShift = 32 - coding.cacheBits;
        const bool hasMeta = !coding.meta.empty();
        // Group lookups are needed only when x crosses into a new tile of 1 << metaBits columns.
        const int tileMask = hasMeta ? (1 << coding.metaBits) - 1 : 0;
        auto groupAt = [&](int x, int y) -> const HuffmanGroup* {
            if (!hasMeta) return &coding.groups[0];
            return &coding.groups[coding.meta[static_cast<size_t>(y >> coding.metaBits) * coding.metaXSize +
                                              static_cast<size_t>(x >> coding.metaBits)]];
        };
        auto insert = [&](uint32_t argb) {
            // Each decoded pixel, literal or copied, goes into the cache at its hashed slot.
            if (cacheSize) cache[(vp8l_detail::kCacheHashMultiplier * argb) >> cacheShift] = argb;
        };

        size_t pos = 0;
        int x = 0;
        int y = 0;
        // Row count at which the next batch is complete and can be passed to finishRows.
        int nextReport = std::min(height, kBatchRows);
        const HuffmanGroup* g = groupAt(0, 0);
        while (pos < total) {
            // On a tile boundary in the same row, the tile's group replaces the previous one.
            if (hasMeta && (x & tileMask) == 0) g = groupAt(x, y);
            br_.refill();
            const int sym = g->codes[0].readSymbol(br_);
            if (sym < kNumLiteralCodes) {
                uint32_t argb;
                if (g->trivialLiteral) {
                    argb = g->literal | static_cast<uint32_t>(sym) << 8;
                } else {
                    const uint32_t r = static_cast<uint32_t>(g->codes[1].readSymbol(br_));
                    const uint32_t b = static_cast<uint32_t>(g->codes[2].readSymbol(br_));
                    // Refills before the third read, since red and blue may have used up the
                    // buffered bits.
                    br_.refill();
                    const uint32_t a = static_cast<uint32_t>(g->codes[3].readSymbol(br_));
                    argb = a << 24 | r << 16 | static_cast<uint32_t>(sym) << 8 | b;
                }
                out[pos++] = argb;
                insert(argb);
                if (++x == width) {
                    x = 0;
                    ++y;
                }
            } else if (sym < kNumLiteralCodes + kNumLengthCodes) {
                const size_t length = static_cast<size_t>(prefixValue(sym - kNumLiteralCodes));
                br_.refill();
                const int distSymbol = g->codes[4].readSymbol(br_);
                const size_t dist = planeCodeToDistance(width, prefixValue(distSymbol));
                // Rejects a copy that reaches before the first pixel or past the last one.
                if (dist > pos || length > total - pos) return false;
                uint32_t* dst = out + pos;
                const uint32_t* src = dst - dist;
                // When the source overlaps the destination, the copy must go forward word by word,
                // so the copied pixels repeat: distance 1 with length 4 writes the previous pixel
                // four times.
                if (dist >= length) {
                    std::memcpy(dst, src, length * sizeof(uint32_t));
                } else {
                    for (size_t i = 0; i < length; ++i) dst[i] = src[i];
                }
                if (cacheSize)
                    for (size_t i = 0; i < length; ++i) insert(dst[i]);
                pos += length;
                // A copy can span several rows; x and y follow pos, with one carry when x passes
                // the row end.
                x += static_cast<int>(length % static_cast<size_t>(width));
                y += static_cast<int>(length / static_cast<size_t>(width));
                if (x >= width) {
                    x -= width;
                    ++y;
                }
                // After a copy, x can be in any tile, so the group is looked up again.
                if (hasMeta && pos < total) g = groupAt(x, y);
            } else {
                const int index = sym - kNumLiteralCodes - kNumLengthCodes;
                // A cache symbol beyond the cache size, including any cache symbol when there is
                // no cache, fails the decode.
                if (index >= cacheSize) return false;
                const uint32_t argb = cache[static_cast<size_t>(index)];
                out[pos++] = argb;
                if (++x == width) {
                    x = 0;
                    ++y;
                }
            }
            // Undo the transforms of every finished batch of rows.
            while (isMain && y >= nextReport) {
                pollStop();
                finishRows(rowsDone_, nextReport);
                if (nextReport == height) break;
                nextReport = std::min(height, nextReport + kBatchRows);
            }
        }
        return true;
    }

    // Undoes the transforms on rows [y0, y1) of the decoded data, last transform read first.
    __attribute__((noinline)) void finishRows(int y0, int y1) {
        // Rows are read from pixels_ at the packed width and widened if colour indexing is undone.
        const int rows = y1 - y0;
        int width = packedWidth_;
        uint32_t* a = bufA_.data();
        uint32_t* b = bufB_.data();
        // One row is left free before cur, where the predictor finds its top row.
        uint32_t* cur = a + width;  // row y0 - 1 sits right before, for the predictor
        std::memcpy(cur, pixels_.get() + static_cast<size_t>(y0) * width,
                    static_cast<size_t>(rows) * width * sizeof(uint32_t));
        for (auto it = transforms_.rbegin(); it != transforms_.rend(); ++it) {
            const Transform& t = *it;
            switch (t.type) {
                case kPredictor:
                    // Puts the previous batch's last predicted row in the free row. For y0 = 0,
                    // predictRow never reads top.
                    if (y0 > 0) std::memcpy(cur - width, savedPredictorRow_.data(), width * sizeof(uint32_t));
                    for (int r = 0; r < rows; ++r) predictRow(t, cur + static_cast<size_t>(r) * width, width, y0 + r);
                    // Kept for the next batch, before any later transform in this loop changes
                    // these rows.
                    std::memcpy(savedPredictorRow_.data(), cur + static_cast<size_t>(rows - 1) * width,
                                width * sizeof(uint32_t));
                    break;
                case kCrossColor:
                    for (int r = 0; r < rows; ++r)
                        crossColorRow(t, cur + static_cast<size_t>(r) * width, width, y0 + r);
                    break;
                case kSubtractGreen:
                    // Adds green back to red and blue, each mod 256, through the same channel
                    // masking as addPixels.
                    for (size_t i = 0, n = static_cast<size_t>(rows) * width; i < n; ++i) {
                        const uint32_t p = cur[i];
                        const uint32_t green = (p >> 8) & 0xff;
                        const uint32_t rb = ((p & 0x00ff00ffu) + (green << 16 | green)) & 0x00ff00ffu;
                        cur[i] = (p & 0xff00ff00u) | rb;
                    }
                    break;
                case kColorIndexing: {
                    // The expanded rows go to the other buffer, since expanding in place would
                    // overwrite packed pixels not yet read. The same one-row offset keeps room for
                    // a predictor that is undone afterwards.
                    uint32_t* next = b + t.outWidth;
                    for (int r = 0; r < rows; ++r)
                        expandIndices(t, cur + static_cast<size_t>(r) * width,
                                      next + static_cast<size_t>(r) * t.outWidth);
                    std::swap(a, b);
                    // The transforms undone after this one see the full width.
                    width = t.outWidth;
                    cur = next;
                    break;
                }
            }
        }
        (*sink_)(cur, y0, rows, width);
        // Marks where the next batch starts.
        rowsDone_ = y1;
    }

    static void predictRow(const Transform& t, uint32_t* row, int width, int y) {
        // On the first row, the first pixel is predicted by opaque black and each later pixel by
        // its left neighbour, whatever the transform data says.
        if (y == 0) {
            row[0] = addPixels(row[0], 0xff000000u);
            for (int x = 1; x < width; ++x) row[x] = addPixels(row[x], row[x - 1]);
            return;
        }
        const uint32_t* top = row - width;
        // Column 0 of every later row is predicted by the pixel above it.
        row[0] = addPixels(row[0], top[0]);
        // Mode row for this row's tiles; the mode is bits 8..11, the green byte, of each entry.
        const uint32_t* modes = t.data.data() + static_cast<size_t>(y >> t.bits) * divRoundUp(width, t.bits);
        int x = 1;
        while (x < width) {
            // Runs to the end of the current tile, or of the row, so each run uses one mode.
            const int end = std::min(width, ((x >> t.bits) + 1) << t.bits);
            predictRun(static_cast<int>((modes[x >> t.bits] >> 8) & 0xf), row, top, x, end);
            x = end;
        }
    }

    static void crossColorRow(const Transform& t, uint32_t* row, int width, int y) {
        const uint32_t* elems = t.data.data() + static_cast<size_t>(y >> t.bits) * divRoundUp(width, t.bits);
        // Each tile of 1 << bits pixels has its own three multipliers, taken from the blue, green
        // and red bytes of its entry.
        for (int x0 = 0; x0 < width; x0 += 1 << t.bits) {
            const uint32_t e = elems[x0 >> t.bits];
            const int8_t greenToRed = static_cast<int8_t>(e & 0xff);
            const int8_t greenToBlue = static_cast<int8_t>((e >> 8) & 0xff);
            const int8_t redToBlue = static_cast<int8_t>((e >> 16) & 0xff);
            const int x1 = std::min(width, x0 + (1 << t.bits));
            for (int x = x0; x < x1; ++x) {
                const uint32_t p = row[x];
                const int8_t green = static_cast<int8_t>((p >> 8) & 0xff);
                // Red gets back the green-based delta, mod 256.
                const int red = (static_cast<int>((p >> 16) & 0xff) + colorDelta(greenToRed, green)) & 0xff;
                // Blue uses the new red value, so red must be restored first.
                const int blue = (static_cast<int>(p & 0xff) + colorDelta(greenToBlue, green) +
                                  colorDelta(redToBlue, static_cast<int8_t>(red))) &
                                 0xff;
                row[x] = (p & 0xff00ff00u) | static_cast<uint32_t>(red) << 16 | static_cast<uint32_t>(blue);
            }
        }
    }

    static void expandIndices(const Transform& t, const uint32_t* in, uint32_t* out) {
        const uint32_t* table = t.data.data();
        // With bits = 0, each pixel's green byte is a full 8-bit table index.
        if (t.bits == 0) {
            for (int x = 0; x < t.outWidth; ++x) out[x] = table[(in[x] >> 8) & 0xff];
            return;
        }
        // bits = 1, 2 or 3 gives 4, 2 or 1 bits per index, lowest bits first. With bits = 2, x = 6
        // reads in[1] shifted right by (6 & 3) * 2 = 4.
        const int bitsPerIndex = 8 >> t.bits;
        const uint32_t mask = (1u << bitsPerIndex) - 1;
        const int perPixel = 1 << t.bits;
        for (int x = 0; x < t.outWidth; ++x) {
            const uint32_t packed = (in[x >> t.bits] >> 8) & 0xff;
            out[x] = table[(packed >> ((x & (perPixel - 1)) * bitsPerIndex)) & mask];
        }
    }

    VP8LBitReader br_;
    EntropyCoding coding_;
    // Scratch for readCode: resized for each code and filled by readCodeLengths.
    std::vector<uint8_t> lengths_;
    std::vector<Transform> transforms_;
    std::unique_ptr<uint32_t[]> pixels_;
    std::vector<uint32_t> bufA_;
    std::vector<uint32_t> bufB_;
    std::vector<uint32_t> savedPredictorRow_;
    const RowSink* sink_ = nullptr;
    int packedWidth_ = 0;
    int rowsDone_ = 0;
};

}  // namespace

std::optional<VP8LHeader> readVP8LHeader(std::span<const uint8_t> payload) {
    // Needs the signature byte and four header bytes.
    if (payload.size() < 5 || payload[0] != 0x2f) return std::nullopt;
    const uint32_t bits =
        uint32_t{payload[1]} | uint32_t{payload[2]} << 8 | uint32_t{payload[3]} << 16 | uint32_t{payload[4]} << 24;
    // The top three bits are the version, and only 0 is accepted.
    if ((bits >> 29) != 0) return std::nullopt;  // version
    VP8LHeader h;
    // Each dimension is 14 bits plus one: a field of 0 means 1 pixel, and 0x3fff means 16384.
    h.width = static_cast<int>(bits & 0x3fff) + 1;
    h.height = static_cast<int>((bits >> 14) & 0x3fff) + 1;
    // Bit 28 is the alpha hint; it is returned but not used here.
    h.alphaHint = ((bits >> 28) & 1) != 0;
    return h;
}

std::optional<Image> decodeVP8L(std::span<const uint8_t> payload, int64_t maxPixels) {
    const auto header = readVP8LHeader(payload);
    if (!header) return std::nullopt;
    // The header size is passed to checkPixels with maxPixels before any headers are decoded or
    // memory allocated.
    checkPixels(header->width, header->height, maxPixels);
    StreamDecoder decoder(payload.subspan(5));
    decoder.readMainHeaders(header->width, header->height);
    Image::Options options;
    options.numChannels = 4;
    Image image(header->width, header->height, options);
    uint8_t* bytes = image.bytes();
    const RowSink sink = [&](const uint32_t* argb, int y0, int rows, int width) {
        // At this point width is the image width, because finishRows passes the fully expanded
        // rows.
        uint8_t* dst = bytes + static_cast<size_t>(y0) * width * 4;
        for (size_t i = 0, n = static_cast<size_t>(rows) * width; i < n; ++i) {
            const uint32_t p = argb[i];
            // Bytes red, green, blue, alpha in memory order.
            const uint32_t rgba = (p & 0xff00ff00u) | ((p >> 16) & 0xffu) | ((p & 0xffu) << 16);
            if constexpr (std::endian::native == std::endian::little) {
                std::memcpy(dst + i * 4, &rgba, 4);
            } else {
                const uint32_t swapped = __builtin_bswap32(rgba);
                std::memcpy(dst + i * 4, &swapped, 4);
            }
        }
    };
    if (!decoder.decodeMainPixels(header->width, header->height, sink)) return std::nullopt;
    return image;
}

// The stream has no 5-byte header here: decoding starts at its first bit, with the dimensions
// supplied by the caller.
std::optional<std::vector<uint8_t>> decodeVP8LGreenPlane(std::span<const uint8_t> stream, int width, int height) {
    StreamDecoder decoder(stream);
    decoder.readMainHeaders(width, height);
    std::vector<uint8_t> plane(static_cast<size_t>(width) * static_cast<size_t>(height));
    const RowSink sink = [&](const uint32_t* argb, int y0, int rows, int w) {
        uint8_t* dst = plane.data() + static_cast<size_t>(y0) * w;
        // Keeps only the green byte of each decoded pixel.
        for (size_t i = 0, n = static_cast<size_t>(rows) * w; i < n; ++i) dst[i] = static_cast<uint8_t>(argb[i] >> 8);
    };
    if (!decoder.decodeMainPixels(width, height, sink)) return std::nullopt;
    return plane;
}

}  // namespace img
