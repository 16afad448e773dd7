/*
 * Picks the colour-cache size for an LZ77 token stream by trying each size in turn.
 * selectColorCacheBits packs the four planes into ARGB words. walkColorCache replays the tokens
 * through a hashed cache of the trial size to find which literals would be cache hits.
 * estimateCacheCost turns the resulting symbol histograms into an estimate of entropy plus header
 * bits. The cheapest size wins and its per-literal cache indices are returned; the isLiteral flags
 * drive every walk, with separate cursors into the literal and copy lists.
 */
#include "image/formats/webp/vp8l_color_cache_encoder.h"

#include <cmath>
#include <limits>
#include <memory>

#include "image/formats/webp/vp8l_backward_refs.h"
#include "image/formats/webp/vp8l_color_cache_encoder_internal.h"
#include "image/formats/webp/vp8l_huffman_encoder.h"

namespace img {

namespace vp8l_detail {

namespace {
constexpr double kLn2 = 0.6931471805599453;
// The top `bits` bits of the 32-bit product of a colour and this multiplier select its cache slot.
constexpr uint32_t kCacheHashMultiplier = 0x1e35a7bdu;
}  // namespace

// Total Shannon cost in bits of coding every counted symbol at its ideal length -log2(c / sum);
// zero counts add nothing, and an empty or all-zero table costs 0. Example: {2, 2} gives 2 * 1 + 2
// * 1 = 4 bits.
double entropyBits(std::span<const uint32_t> counts) {
    uint64_t sum = 0;
    // Summed in 64 bits so that many large 32-bit counts cannot overflow.
    for (uint32_t c : counts) sum += c;
    if (sum == 0) return 0.0;
    const double s = static_cast<double>(sum);
    double bits = 0.0;
    for (uint32_t c : counts) {
        if (c == 0) continue;
        const double cd = static_cast<double>(c);
        bits -= cd * (std::log(cd / s) / kLn2);
    }
    return bits;
}

// Sets out[i] for the i-th literal to the slot that already held its colour, or -1 on a miss, by
// replaying every pixel in token order. bits must be 1..31, since 0 would shift a 32-bit value by
// 32. out is resized to the literal count, and argb must cover all literals plus all copy lengths.
void walkColorCache(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int bits,
                    std::vector<int32_t>& out) {
    const size_t slots = size_t{1} << bits;
    const int shift = 32 - bits;
    std::vector<uint32_t> colors(slots, 0);
    // Marks filled slots, so a pixel of colour 0 is not taken as a hit against a slot that only
    // holds its zero initial value.
    std::vector<uint8_t> written(slots, 0);
    out.resize(refs.literalPositions.size());
    size_t literal = 0;
    size_t copy = 0;
    int p = 0;
    for (uint8_t isLiteral : refs.isLiteral) {
        if (isLiteral) {
            const uint32_t c = argb[static_cast<size_t>(p)];
            const uint32_t k = (c * kCacheHashMultiplier) >> shift;
            // A hit needs the exact colour, not just the slot, because colours with the same hash
            // evict each other. The colour is inserted after the lookup, whether it hit or missed.
            out[literal++] = (written[k] && colors[k] == c) ? static_cast<int32_t>(k) : -1;
            colors[k] = c;
            written[k] = 1;
            ++p;
        } else {
            // Copied pixels are not coded through the cache, but they still enter it so that later
            // literals can hit them.
            const int end = p + refs.copyLengths[copy++];
            // Inserting the colour just inserted changes nothing: within runs of one colour
            // only the first pixel is hashed.
            while (p < end) {
                const uint32_t c = argb[static_cast<size_t>(p)];
                const uint32_t k = (c * kCacheHashMultiplier) >> shift;
                colors[k] = c;
                written[k] = 1;
                p = firstMismatch(argb.data(), p + 1, end, 1);
            }
        }
    }
}

// Builds the five histograms of a prefix-code group, with cache hits counted as green symbols 280
// + slot. It prices them as entropy plus 4 bits per used symbol, which stands for the code-length
// header. Only prefix symbols are counted; the extra bits of lengths and distances are not.
// cacheIndex needs one entry per literal, each below 2^bits.
double estimateCacheCost(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int width, int bits,
                         std::span<const int32_t> cacheIndex) {
    const size_t greenSize = 280 + (bits > 0 ? (size_t{1} << bits) : 0);
    std::vector<uint32_t> green(greenSize, 0);
    std::vector<uint32_t> red(256, 0);
    std::vector<uint32_t> blue(256, 0);
    std::vector<uint32_t> alpha(256, 0);
    std::vector<uint32_t> distance(40, 0);
    size_t literal = 0;
    size_t copy = 0;
    for (uint8_t isLiteral : refs.isLiteral) {
        if (isLiteral) {
            const int32_t index = cacheIndex[literal];
            if (index >= 0) {
                ++green[static_cast<size_t>(280 + index)];
            } else {
                const uint32_t c = argb[static_cast<size_t>(refs.literalPositions[literal])];
                ++green[(c >> 8) & 0xff];
                ++red[(c >> 16) & 0xff];
                ++blue[c & 0xff];
                ++alpha[c >> 24];
            }
            ++literal;
        } else {
            // A copy costs one green symbol among the 24 length prefixes at 256..279 and one
            // distance prefix of its plane code.
            ++green[static_cast<size_t>(256 + prefixCode(refs.copyLengths[copy]))];
            ++distance[static_cast<size_t>(prefixCode(planeCode(refs.copyDistances[copy], width)))];
            ++copy;
        }
    }
    size_t nonZero = 0;
    for (const auto* table : {&green, &red, &blue, &alpha, &distance}) {
        for (uint32_t c : *table) nonZero += c != 0;
    }
    const double entropy =
        entropyBits(green) + entropyBits(red) + entropyBits(blue) + entropyBits(alpha) + entropyBits(distance);
    // Each distinct used symbol adds a flat 4 bits, so a larger cache only wins when its hits save
    // more entropy than the extra slot symbols cost.
    return entropy + 4.0 * static_cast<double>(nonZero);
}

}  // namespace vp8l_detail

// Returns the chosen cache bits (0, 8 or 10) and sets out to one cache index per literal, all -1
// when 0 wins. Each plane must hold at least as many bytes as the tokens cover.
int selectColorCacheBits(std::span<const uint8_t> red, std::span<const uint8_t> green, std::span<const uint8_t> blue,
                         std::span<const uint8_t> alpha, const VP8LBackwardRefs& refs, int width,
                         std::vector<int32_t>& out) {
    size_t n = 0;
    // Pixel count: each literal covers one pixel and each copy covers its length.
    for (size_t t = 0, c = 0; t < refs.isLiteral.size(); ++t) n += refs.isLiteral[t] ? 1 : static_cast<size_t>(refs.copyLengths[c++]);
    const std::unique_ptr<uint32_t[]> packed = std::make_unique_for_overwrite<uint32_t[]>(n);
    vp8l_detail::preferHugePages(packed.get(), n * sizeof(uint32_t));
    for (size_t i = 0; i < n; ++i) {
        packed[i] = uint32_t{alpha[i]} << 24 | uint32_t{red[i]} << 16 | uint32_t{green[i]} << 8 | blue[i];
    }
    const std::span<const uint32_t> argb(packed.get(), n);
    const size_t literals = refs.literalPositions.size();
    std::vector<int32_t> candidate(literals, -1);
    double bestCost = std::numeric_limits<double>::infinity();
    int bestBits = 0;
    out.assign(literals, -1);
    // Sizes are tried in increasing order, and only a strictly lower cost replaces the best, so
    // ties keep the smaller cache. The first trial's finite cost replaces the infinite start.
    for (int bits : {0, 8, 10}) {
        if (bits == 0) {
            // Without a cache every literal is a miss.
            candidate.assign(literals, -1);
        } else {
            vp8l_detail::walkColorCache(argb, refs, bits, candidate);
        }
        const double cost = vp8l_detail::estimateCacheCost(argb, refs, width, bits, candidate);
        if (cost < bestCost) {
            bestCost = cost;
            bestBits = bits;
            out = candidate;
        }
    }
    return bestBits;
}

}  // namespace img
