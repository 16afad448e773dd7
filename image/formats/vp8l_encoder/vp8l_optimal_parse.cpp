/*
 * Chooses the LZ77 tokens of an image as a shortest path under bit costs. A VP8LCostModel is
 * priced from an existing token sequence, either greedy matches or a given cover, by counting
 * symbols and turning the counts into bits. shortestPath checks its inputs and runs the AVX2 or
 * the portable search. optimalCover and optimalRefs walk that path backwards from the last pixel:
 * the first writes a length and distance at each token start, the second builds the token lists in
 * position order.
 */
#include "image/formats/vp8l_encoder/vp8l_optimal_parse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>

#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse_core.h"

namespace img {

namespace {

// Natural log of 2, to turn natural logs into bits.
constexpr double kLn2 = 0.6931471805599453;

// Each symbol costs -log2(count / (total + 1)) bits, and unused symbols are priced as count 1 so
// they stay finite. An empty histogram makes every symbol 8 bits. Example: counts 3, 0, 1 give
// about 0.74, 2.32 and 2.32 bits.
template <size_t N>
void toBits(const std::array<uint32_t, N>& counts, std::array<double, N>& bits) {
    uint64_t total = 0;
    for (uint32_t c : counts) total += c;
    if (total == 0) {
        bits.fill(8.0);
        return;
    }
    const double denominator = static_cast<double>(total + 1);
    for (size_t s = 0; s < N; ++s) {
        const double c = counts[s] == 0 ? 1.0 : static_cast<double>(counts[s]);
        bits[s] = -(std::log(c / denominator) / kLn2);
    }
}

// Prices the tokens that `next(pos, length, distance)` yields from position 0 on: it returns
// the length of the token at pos (2 or more is a copy) and sets its distance.
template <typename Next>
VP8LCostModel modelOf(int n, PlaneView planes, Next next) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    const int width = planes.width;
    std::array<uint32_t, vp8l_detail::kCacheSymbolBase> greenCounts{};
    std::array<uint32_t, 256> redCounts{};
    std::array<uint32_t, 256> blueCounts{};
    std::array<uint32_t, 256> alphaCounts{};
    std::array<uint32_t, vp8l_detail::kNumDistanceCodes> distanceCounts{};
    // Copies count their length symbol in the green alphabet and their distance symbol.
    // greenCounts stops at kCacheSymbolBase, so cache hits are not priced.
    for (int pos = 0; pos < n;) {
        int distance = 0;
        const int len = next(pos, distance);
        if (len >= 2) {
            ++greenCounts[static_cast<size_t>(256 + prefixCode(len))];
            ++distanceCounts[static_cast<size_t>(prefixCode(planeCode(distance, width)))];
            pos += len;
        } else {
            const size_t p = static_cast<size_t>(pos);
            ++greenCounts[green[p]];
            ++redCounts[red[p]];
            ++blueCounts[blue[p]];
            ++alphaCounts[alpha[p]];
            ++pos;
        }
    }
    VP8LCostModel model;
    toBits(greenCounts, model.greenBits);
    toBits(redCounts, model.redBits);
    toBits(blueCounts, model.blueBits);
    toBits(alphaCounts, model.alphaBits);
    toBits(distanceCounts, model.distanceBits);
    model.lengthBits.assign(kMaxCopyLength + 1, 0.0);
    // A length costs its green symbol plus its raw extra bits. Example: length 10 has prefix code
    // 6 (symbol 262) and 2 extra bits.
    for (int len = 1; len <= kMaxCopyLength; ++len) {
        model.lengthBits[static_cast<size_t>(len)] =
            model.greenBits[static_cast<size_t>(256 + prefixCode(len))] + prefixExtra(len);
    }
    return model;
}

using vp8l_detail::ShortestPath;

// Throws invalid_argument on a negative n, width or height, or when the planes hold fewer than n
// pixels. It also throws when match or keys is not exactly n long, lengthBits has under 4096
// entries, or there are more than 5 near distances or one outside 1..n-1.
void checkArguments(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes, int n) {
    const size_t nn = static_cast<size_t>(n);
    const std::vector<int>& near = matches.nearDistances;
    bool bad = n < 0 || planes.width < 0 || planes.height < 0 || planes.size() < nn || matches.match.size() != nn ||
               matches.keys.size() != nn || model.lengthBits.size() < 4096 || near.size() > 5;
    for (int d : near) bad = bad || d <= 0 || d >= n;
    if (bad) throw std::invalid_argument("optimalCover needs " + std::to_string(n) + " of every array");
}

ShortestPath shortestPath(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes, int n) {
    checkArguments(matches, model, planes, n);
    // Keys compare equal exactly when all four bytes do.
    const uint32_t* px = matches.keys.data();
    const int slots = static_cast<int>(matches.nearDistances.size());
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
    // The CPU check runs once, on the first call; only GCC builds for x86-64 have the AVX2 path.
    static const bool avx2 = __builtin_cpu_supports("avx2");
    if (avx2) return vp8l_detail::shortestPathAvx2(slots, matches, model, planes, px, n);
#endif
    return vp8l_detail::shortestPathFor(slots, matches, model, planes, px, n);
}

// Distance of the token that ends at `pos` after `step` pixels.
int32_t distanceOf(const ShortestPath& path, const VP8LMatches& matches, int pos, int step) {
    // The high bits of a path entry name the source. 0 takes the distance stored above the low 12
    // bits of match at the token start, and k takes near distance slot k - 1.
    const int src = path[static_cast<size_t>(pos)] >> 12;
    const size_t start = static_cast<size_t>(pos - step);
    return src > 0 ? matches.nearDistances[static_cast<size_t>(src - 1)]
                   : static_cast<int32_t>(matches.match[start] >> 12);
}

}  // namespace

VP8LCostModel VP8LCostModel::fromCover(const VP8LCover& cover, PlaneView planes) {
    return modelOf(cover.n, planes, [&](int pos, int& distance) {
        distance = cover.distances[static_cast<size_t>(pos)];
        return static_cast<int>(cover.lengths[static_cast<size_t>(pos)]);
    });
}

VP8LCostModel VP8LCostModel::fromGreedy(const VP8LMatches& matches, PlaneView planes) {
    const uint32_t* match = matches.match.data();
    return modelOf(static_cast<int>(matches.match.size()), planes, [&](int pos, int& distance) {
        const uint32_t m = match[pos];
        // The low 12 bits hold the match length and the rest its distance; matches shorter than
        // kMinCopyLength count as literals.
        const int len = static_cast<int>(m & 0xfff);
        distance = static_cast<int>(m >> 12);
        return len >= kMinCopyLength ? len : 1;
    });
}

double VP8LCostModel::distanceCost(int distance, int width) const {
    const int code = planeCode(distance, width);
    return distanceBits[static_cast<size_t>(prefixCode(code))] + prefixExtra(code);
}

void optimalCover(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes, VP8LCover& cover) {
    const ShortestPath path = shortestPath(matches, model, planes, cover.n);
    // Each path entry's low 12 bits give the step back to its token's start. Only token starts are
    // written; the other entries of cover keep their values.
    for (int pos = cover.n; pos > 0;) {
        const int s = path[static_cast<size_t>(pos)] & 0xfff;
        const size_t start = static_cast<size_t>(pos - s);
        cover.lengths[start] = s;
        cover.distances[start] = distanceOf(path, matches, pos, s);
        pos -= s;
    }
}

VP8LBackwardRefs optimalRefs(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes) {
    const int n = static_cast<int>(matches.match.size());
    const ShortestPath shortest = shortestPath(matches, model, planes, n);
    const uint16_t* path = shortest.get();
    size_t tokens = 0;
    size_t copies = 0;
    // The first pass counts tokens and copies so every list is sized once; a step of 2 or more is
    // a copy.
    for (int pos = n; pos > 0; pos -= path[pos] & 0xfff) {
        ++tokens;
        copies += (path[pos] & 0xfff) >= 2;
    }
    VP8LBackwardRefs refs(tokens, copies);
    // The path runs backwards: fill every list from its end.
    size_t t = tokens;
    size_t lit = tokens - copies;
    size_t cp = copies;
    // Example: steps of 3, 1, 1 back from n = 5 give tokenPositions 0, 1, 2, literals at 0 and 1,
    // and one copy of length 3.
    for (int pos = n; pos > 0;) {
        const int s = path[pos] & 0xfff;
        const int start = pos - s;
        refs.tokenPositions[--t] = start;
        if (s >= 2) {
            refs.isLiteral[t] = 0;
            --cp;
            refs.copyLengths[cp] = s;
            refs.copyDistances[cp] = distanceOf(shortest, matches, pos, s);
        } else {
            refs.isLiteral[t] = 1;
            refs.literalPositions[--lit] = start;
        }
        pos = start;
    }
    return refs;
}

}  // namespace img
