/*
 * Chooses the colour-cache size for one image stream by replaying the cache over a finished token
 * list. selectColorCacheBits packs the planes into ARGB words, counts the copy symbols once, walks
 * the tokens for the 8- and 10-bit caches to find which literals would hit, and prices each size,
 * including no cache, with cacheCost. The walk must follow token order, because every literal and
 * copied pixel updates the cache that later literals look up. The cheapest size wins, and its
 * per-literal slots become the caller's output.
 */
#include "image/formats/vp8l_encoder/vp8l_color_cache_encoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>

#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_color_cache_encoder_internal.h"
#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/memory.h"
#include "image/util/mismatch.h"
#include "image/util/stop.h"

namespace img {

namespace vp8l_detail {

namespace {
// ln 2, which turns natural logarithms into bits.
constexpr double kLn2 = 0.6931471805599453;
}  // namespace

// Example: counts {2, 2} give S = 4 and 2 x log2(1/2) twice, so 4 bits. A table with one nonzero
// count costs 0 bits, as does an all-zero or empty one.
double entropyBits(std::span<const uint32_t> counts) {
    uint64_t sum = 0;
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

namespace {

// Walks the tokens once for N caches of the given sizes; out[j] receives the slots of cache j.
template <size_t N>
void walkCaches(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, const int (&bits)[N],
                std::vector<int32_t>* const (&out)[N]) {
    // Each cache keeps a colour and a written flag per slot. The flag stops a slot that was never
    // filled from matching colour 0, which the zeroed table would otherwise hold.
    std::vector<uint32_t> colors[N];
    std::vector<uint8_t> written[N];
    int shift[N];
    for (size_t j = 0; j < N; ++j) {
        colors[j].assign(size_t{1} << bits[j], 0);
        written[j].assign(size_t{1} << bits[j], 0);
        // The slot is the top `bits` bits of the hashed colour, so the shift is 24 for an 8-bit
        // cache.
        shift[j] = 32 - bits[j];
        // One output per literal, in literal order; cacheCost indexes it the same way.
        sizeForWriting(*out[j], refs.literalPositions.size());
    }
    size_t literal = 0;
    size_t copy = 0;
    int p = 0;
    size_t token = 0;
    for (uint8_t isLiteral : refs.isLiteral) {
        // A stop check every 65536 tokens, starting with the first.
        if ((token++ & 0xffff) == 0) pollStop();
        if (isLiteral) {
            const uint32_t c = argb[static_cast<size_t>(p)];
            const uint32_t h = c * kCacheHashMultiplier;
            for (size_t j = 0; j < N; ++j) {
                const uint32_t k = h >> shift[j];
                (*out[j])[literal] = (written[j][k] && colors[j][k] == c) ? static_cast<int32_t>(k) : -1;
                colors[j][k] = c;
                written[j][k] = 1;
            }
            ++literal;
            ++p;
        } else {
            // Copied pixels are never looked up, but they still enter every cache in order, so
            // later literals see them.
            const int end = p + refs.copyLengths[copy++];
            // Inserting the colour just inserted changes nothing: within runs of one colour
            // only the first pixel is hashed.
            while (p < end) {
                const uint32_t c = argb[static_cast<size_t>(p)];
                const uint32_t h = c * kCacheHashMultiplier;
                for (size_t j = 0; j < N; ++j) {
                    const uint32_t k = h >> shift[j];
                    colors[j][k] = c;
                    written[j][k] = 1;
                }
                p = firstMismatch(argb.data(), p + 1, end, 1);
            }
        }
    }
}

}  // namespace

void walkColorCache(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int bits, std::vector<int32_t>& out) {
    walkCaches<1>(argb, refs, {bits}, {&out});
}

void walkColorCaches(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int bitsA, int bitsB,
                     std::vector<int32_t>& outA, std::vector<int32_t>& outB) {
    walkCaches<2>(argb, refs, {bitsA, bitsB}, {&outA, &outB});
}

namespace {

// The symbols of the copies, the same whatever the cache size.
struct CopyCounts {
    // Length prefix codes; cacheCost copies them into the green alphabet from symbol 256 on.
    std::array<uint32_t, kNumLengthCodes> length{};
    // Distance prefix codes of the plane codes, which depend on the image width.
    std::vector<uint32_t> distance = std::vector<uint32_t>(kNumDistanceCodes, 0);
};

CopyCounts countCopies(const VP8LBackwardRefs& refs, int width) {
    CopyCounts counts;
    for (size_t copy = 0; copy < refs.copyLengths.size(); ++copy) {
        ++counts.length[static_cast<size_t>(prefixCode(refs.copyLengths[copy]))];
        ++counts.distance[static_cast<size_t>(prefixCode(planeCode(refs.copyDistances[copy], width)))];
    }
    return counts;
}

double cacheCost(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, const CopyCounts& copies, int bits,
                 std::span<const int32_t> cacheIndex) {
    // The green alphabet holds the 256 byte values, then the length codes from 256, then 2^bits
    // cache symbols from kCacheSymbolBase. bits 0 adds no cache symbols.
    const size_t greenSize = kCacheSymbolBase + (bits > 0 ? (size_t{1} << bits) : 0);
    std::vector<uint32_t> green(greenSize, 0);
    std::vector<uint32_t> red(256, 0);
    std::vector<uint32_t> blue(256, 0);
    std::vector<uint32_t> alpha(256, 0);
    std::copy(copies.length.begin(), copies.length.end(), green.begin() + 256);
    const std::vector<uint32_t>& distance = copies.distance;
    for (size_t literal = 0; literal < refs.literalPositions.size(); ++literal) {
        // A hit costs one cache symbol in green; a miss costs one symbol in each of the four byte
        // tables.
        const int32_t index = cacheIndex[literal];
        if (index >= 0) {
            ++green[static_cast<size_t>(kCacheSymbolBase + index)];
        } else {
            const uint32_t c = argb[static_cast<size_t>(refs.literalPositions[literal])];
            ++green[(c >> 8) & 0xff];
            ++red[(c >> 16) & 0xff];
            ++blue[c & 0xff];
            ++alpha[c >> 24];
        }
    }
    // Each symbol in use is charged a flat 4 bits on top of the entropy, so 100 used symbols add
    // 400 bits. This favours token sets with fewer distinct symbols.
    size_t nonZero = 0;
    const std::vector<uint32_t>* tables[] = {&green, &red, &blue, &alpha, &distance};
    for (const std::vector<uint32_t>* table : tables) {
        for (uint32_t c : *table) nonZero += c != 0;
    }
    const double entropy =
        entropyBits(green) + entropyBits(red) + entropyBits(blue) + entropyBits(alpha) + entropyBits(distance);
    return entropy + 4.0 * static_cast<double>(nonZero);
}

}  // namespace

// Counts the copies itself; selectColorCacheBits counts them once and calls cacheCost directly.
double estimateCacheCost(std::span<const uint32_t> argb, const VP8LBackwardRefs& refs, int width, int bits,
                         std::span<const int32_t> cacheIndex) {
    return cacheCost(argb, refs, countCopies(refs, width), bits, cacheIndex);
}

}  // namespace vp8l_detail

int selectColorCacheBits(PlaneView planes, const VP8LBackwardRefs& refs, std::vector<int32_t>& out, int threads) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    size_t n = 0;
    // n is the number of pixels the tokens cover: 1 per literal plus each copy's length. For
    // example, literal, copy of 5, literal gives 7.
    for (size_t t = 0, c = 0; t < refs.isLiteral.size(); ++t)
        n += refs.isLiteral[t] ? 1 : static_cast<size_t>(refs.copyLengths[c++]);
    const std::unique_ptr<uint32_t[]> packed = std::make_unique_for_overwrite<uint32_t[]>(n);
    prepareForWriting(packed.get(), n * sizeof(uint32_t));
    for (size_t i = 0; i < n; ++i) {
        packed[i] = uint32_t{alpha[i]} << 24 | uint32_t{red[i]} << 16 | uint32_t{green[i]} << 8 | blue[i];
    }
    const std::span<const uint32_t> argb(packed.get(), n);
    const size_t literals = refs.literalPositions.size();
    const vp8l_detail::CopyCounts copies = vp8l_detail::countCopies(refs, planes.width);
    std::vector<int32_t> candidates[3];
    double costs[3] = {};
    const int sizes[3] = {0, 8, 10};
    // Without a cache no literal hits.
    reserveForWriting(candidates[0], literals);
    candidates[0].assign(literals, -1);
    // Both branches yield the same slots, because the caches are independent, so the chosen size
    // does not depend on the thread count.
    if (vp8l_detail::threadsForStage(n, threads) > 1) {
        // One size per thread: its own walk, then its cost.
        vp8l_detail::parallelFor(threads, 3, [&](int c) {
            // Size 0 needs no walk, because its slots are already all -1.
            if (c > 0) vp8l_detail::walkColorCache(argb, refs, sizes[c], candidates[c]);
            costs[c] = vp8l_detail::cacheCost(argb, refs, copies, sizes[c], candidates[c]);
        });
    } else {
        // Both caches come from one walk over the tokens.
        vp8l_detail::walkColorCaches(argb, refs, 8, 10, candidates[1], candidates[2]);
        for (int c = 0; c < 3; ++c) costs[c] = vp8l_detail::cacheCost(argb, refs, copies, sizes[c], candidates[c]);
    }
    // The strict < keeps the earlier, smaller size on a tie, so equal costs prefer no cache, then
    // 8 bits, then 10.
    double bestCost = std::numeric_limits<double>::infinity();
    int best = 0;
    for (int c = 0; c < 3; ++c) {
        if (costs[c] < bestCost) {
            bestCost = costs[c];
            best = c;
        }
    }
    // The winning slots are moved out; the other candidates are discarded.
    out = std::move(candidates[best]);
    return sizes[best];
}

}  // namespace img
