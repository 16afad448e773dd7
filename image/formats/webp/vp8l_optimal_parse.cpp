/*
 * Finds the cheapest split of the pixel sequence into literals and copies under a fixed bit-cost
 * model. modelOf counts the symbols of an existing token sequence, either a given cover or the
 * greedy use of each position's own match, and toBits turns those counts into per-symbol costs.
 * shortestPath then relaxes forward over positions inside a sliding cost window. At each position
 * it tries a literal, the position's own match and copies at up to five shared near distances, and
 * it records for each end position the step and source that reached it most cheaply. optimalCover
 * and optimalRefs walk that record backwards from n to emit the tokens.
 */
#include "image/formats/webp/vp8l_optimal_parse.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string>

#include "image/formats/webp/vp8l_huffman_encoder.h"

namespace img {

namespace {

constexpr double kLn2 = 0.6931471805599453;
// A candidate longer than this is tried at its full length and at every length up to this one; the
// lengths between are never tried.
constexpr int kExactLengths = 16;

// Converts counts to costs -log2(c / (total + 1)), pricing a zero count as if it were 1 so unseen
// symbols keep a finite cost; an all-zero table prices every symbol at 8 bits. Example: {3, 0, 1}
// gives total 4 and costs of 0.74, 2.32 and 2.32 bits.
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
VP8LCostModel modelOf(int n, std::span<const uint8_t> red, std::span<const uint8_t> green,
                      std::span<const uint8_t> blue, std::span<const uint8_t> alpha, int width, Next next) {
    std::array<uint32_t, 280> greenCounts{};
    std::array<uint32_t, 256> redCounts{};
    std::array<uint32_t, 256> blueCounts{};
    std::array<uint32_t, 256> alphaCounts{};
    std::array<uint32_t, 40> distanceCounts{};
    // Any returned length below 2, including 0, counts as a literal and advances one pixel, so the
    // walk always moves forward.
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
    // Entry 0 stays 0. Entry L is the green length-prefix cost plus the extra bits of L, so a
    // copy's price is lengthBits plus distanceCost.
    model.lengthBits.assign(kMaxCopyLength + 1, 0.0);
    for (int len = 1; len <= kMaxCopyLength; ++len) {
        model.lengthBits[static_cast<size_t>(len)] =
            model.greenBits[static_cast<size_t>(256 + prefixCode(len))] + prefixExtra(len);
    }
    return model;
}

// The way the cheapest path reaches every end position 1..n: per position the step that ends
// there in bits 0-11 and its source above them (0 the start position's own match, k near slot k).
using ShortestPath = std::unique_ptr<uint16_t[]>;

// Throws std::invalid_argument unless every plane has n bytes, there is one match per position,
// lengthBits has at least 4096 entries, and there are at most five near distances, each in 1..n-1.
void checkArguments(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                    std::span<const uint8_t> green, std::span<const uint8_t> blue, std::span<const uint8_t> alpha,
                    int n) {
    const size_t nn = static_cast<size_t>(n);
    const std::vector<int>& near = matches.nearDistances;
    bool bad = n < 0 || red.size() < nn || green.size() < nn || blue.size() < nn || alpha.size() < nn ||
               matches.match.size() != nn || model.lengthBits.size() < 4096 || near.size() > 5;
    for (int d : near) bad = bad || d <= 0 || d >= n;
    if (bad) throw std::invalid_argument("optimalCover needs " + std::to_string(n) + " of every array");
}

// Cost of position i is final once i comes up, because every step moves forward; each try from i
// can only lower the cost of i + len and record that step. Slots is the number of near distances,
// fixed at compile time so their loop can unroll. path[0] is never written. With finite model
// costs every later entry is written, because the literal try from the previous position always
// beats infinity.
template <int Slots>
ShortestPath shortestPath(const VP8LMatches& matches, const VP8LCostModel& model, const uint8_t* r,
                          const uint8_t* g, const uint8_t* b, const uint8_t* a, const uint32_t* px, int width, int n) {
    const size_t nn = static_cast<size_t>(n);
    ShortestPath path = std::make_unique_for_overwrite<uint16_t[]>(nn + 1);
    // A try reaches at most kMaxCopyLength positions ahead and a cost is read only once its
    // position comes up, so the costs live in a window that slides along (cost of position j
    // at window[j - base]) instead of an array of n doubles.
    constexpr int kWindow = 4 * (kMaxCopyLength + 1);
    std::vector<double> window(kWindow, std::numeric_limits<double>::infinity());
    // Position 0 costs nothing; every other position starts unreached.
    window[0] = 0.0;
    int base = 0;
    const int* near = matches.nearDistances.data();
    // Sized at least 1 so that Slots = 0 does not declare zero-length arrays.
    double nearCost[Slots > 0 ? Slots : 1] = {};
    // runEnd[k] ends the current run of positions j with px[j] == px[j - near[k]]; while i is
    // inside that run, the run is reused instead of rescanned.
    int runEnd[Slots > 0 ? Slots : 1] = {};
    for (int k = 0; k < Slots; ++k) nearCost[k] = model.distanceCost(near[k], width);

    const uint32_t* match = matches.match.data();
    const double* lengthBits = model.lengthBits.data();
    const double* greenBits = model.greenBits.data();
    const double* redBits = model.redBits.data();
    const double* blueBits = model.blueBits.data();
    const double* alphaBits = model.alphaBits.data();
    uint16_t* stepOut = path.get();
    double* c = window.data();  // cost of the current position
    // Records a try. c[len] is the cost of position i + len, and the path entry packs len in bits
    // 0-11 with the source above it.
    auto store = [&](int i, int len, double v, int src) __attribute__((always_inline)) {
        c[len] = v;
        stepOut[i + len] = static_cast<uint16_t>(len | src << 12);
    };
    // Every length reaches its own position, so the tries of one candidate are independent of
    // each other; only a strictly smaller cost replaces what is stored. Once a candidate has
    // tried every short length from base A, no later candidate of this position with base >= A
    // can improve a short length (the sums are monotonic), so its short tries are skipped.
    double coveredBase = 0.0;
    // base is the cost at i plus the candidate's distance cost. The short lengths from
    // kMinCopyLength up to min(len, kExactLengths) are tried only if no earlier candidate at this
    // position covered them from a base no higher.
    auto relax = [&](int i, int len, double base, int src) __attribute__((always_inline)) {
        if (len > kExactLengths) {
            const double v = lengthBits[len] + base;
            if (v < c[len]) store(i, len, v, src);
        }
        // Example: an own match of length 40 at base 10.5 sets coveredBase to 10.5, so a near copy
        // of length 30 at base 11.2 tries only length 30.
        if (base >= coveredBase) return;
        // Only a candidate of at least kExactLengths tries every short length, so only such a
        // candidate may set coveredBase. Length 16 itself is priced here, not in the first branch.
        if (len >= kExactLengths) {
            coveredBase = base;
#if defined(__SSE2__)
            // All 14 short lengths at once; most positions improve none of them.
            const __m128d vbase = _mm_set1_pd(base);
            int mask = 0;
            // Seven pairs of doubles; movemask sets bit b of mask when length kMinCopyLength + b
            // would improve.
            for (int k = 0; k < 7; ++k) {
                const int at = kMinCopyLength + 2 * k;
                const __m128d v = _mm_add_pd(_mm_loadu_pd(lengthBits + at), vbase);
                mask |= _mm_movemask_pd(_mm_cmplt_pd(v, _mm_loadu_pd(c + at))) << (2 * k);
            }
            // Stores the improving lengths in increasing order, lowest set bit first.
            while (mask != 0) {
                const int bit = __builtin_ctz(static_cast<unsigned>(mask));
                mask &= mask - 1;
                const int at = kMinCopyLength + bit;
                store(i, at, lengthBits[at] + base, src);
            }
            return;
#endif
        }
        const int shortMax = len < kExactLengths ? len : kExactLengths;
        for (int l = kMinCopyLength; l <= shortMax; ++l) {
            const double v = lengthBits[l] + base;
            if (v < c[l]) store(i, l, v, src);
        }
    };

    // The own candidate's distance often repeats from one position to the next, and so does
    // the pixel of a literal.
    int lastDistance = -1;
    double lastDistanceCost = 0.0;
    uint32_t lastPixel = 0;
    double lastLiteralBits = -1.0;

    for (int i = 0; i < n; ++i) {
        // Slides the window once this position's furthest try, i + kMaxCopyLength, would fall past
        // its end. With M = kMaxCopyLength this happens when i - base exceeds 3M + 3. The last
        // kWindow - (i - base) costs move to the front and the rest are reset to unreached.
        if (i - base + kMaxCopyLength + 1 > kWindow) {
            const int keep = kWindow - (i - base);
            std::copy(window.begin() + (i - base), window.end(), window.begin());
            std::fill(window.begin() + keep, window.end(), std::numeric_limits<double>::infinity());
            base = i;
        }
        c = window.data() + (i - base);
        const double here = c[0];
        // Each position starts with no short lengths covered.
        coveredBase = std::numeric_limits<double>::infinity();
        const uint32_t pixel = px[i];
        // The first pixel always computes its cost because lastLiteralBits starts negative. Equal
        // keys mean equal bytes, so a cached sum stays correct.
        if (pixel != lastPixel || lastLiteralBits < 0) {
            lastPixel = pixel;
            lastLiteralBits = greenBits[g[i]] + redBits[r[i]] + blueBits[b[i]] + alphaBits[a[i]];
        }
        const double literal = lastLiteralBits + here;
        if (literal < c[1]) store(i, 1, literal, 0);
        // match[i] packs the length in bits 0-11 and the distance above them. Own matches of
        // length 2 or less are not tried.
        const uint32_t own = match[i];
        const int ownLen = static_cast<int>(own & 0xfff);
        if (ownLen > 2) {
            const int d = static_cast<int>(own >> 12);
            if (d != lastDistance) {
                lastDistance = d;
                lastDistanceCost = model.distanceCost(d, width);
            }
            relax(i, ownLen, lastDistanceCost + here, 0);
        }
#pragma GCC unroll 5
        for (int k = 0; k < Slots; ++k) {
            const int d = near[k];
            // Positions before the distance have no pixel to copy from.
            if (i < d) continue;
            // Outside a known run, a new run starts only if this pixel equals the one d back;
            // otherwise slot k offers nothing here.
            if (runEnd[k] <= i) {
                if (pixel != px[i - d]) continue;
                runEnd[k] = vp8l_detail::firstMismatch(px, i + 1, n, d);
            }
            // A run can be longer than one copy, so the length is capped; the rest of the run is
            // reused at the next positions.
            const int len = std::min(runEnd[k] - i, kMaxCopyLength);
            // The same copy as the own candidate, at the same cost, can win no try.
            if (len <= 2 || own == (static_cast<uint32_t>(d) << 12 | static_cast<uint32_t>(len))) continue;
            relax(i, len, nearCost[k] + here, k + 1);
        }
    }
    return path;
}

// Validates the arguments, makes sure a comparison key exists for each pixel, and picks the
// instantiation for the number of near distances. checkArguments has already limited that number
// to five, so the default case means exactly 5.
ShortestPath shortestPath(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                          std::span<const uint8_t> green, std::span<const uint8_t> blue,
                          std::span<const uint8_t> alpha, int width, int n) {
    checkArguments(matches, model, red, green, blue, alpha, n);
    // Keys compare equal exactly when all four bytes do; they come with the matches.
    std::vector<uint32_t> ownKeys;
    const uint32_t* px = matches.keys.data();
    // When fewer keys than pixels arrive, they are rebuilt from the planes by packing green, red,
    // blue and alpha into one word.
    if (matches.keys.size() < static_cast<size_t>(n)) {
        ownKeys.resize(static_cast<size_t>(n));
        for (size_t p = 0; p < ownKeys.size(); ++p) {
            ownKeys[p] = uint32_t{green[p]} << 24 | uint32_t{red[p]} << 16 | uint32_t{blue[p]} << 8 | alpha[p];
        }
        px = ownKeys.data();
    }
    const uint8_t* r = red.data();
    const uint8_t* g = green.data();
    const uint8_t* b = blue.data();
    const uint8_t* a = alpha.data();
    switch (matches.nearDistances.size()) {
        case 0: return shortestPath<0>(matches, model, r, g, b, a, px, width, n);
        case 1: return shortestPath<1>(matches, model, r, g, b, a, px, width, n);
        case 2: return shortestPath<2>(matches, model, r, g, b, a, px, width, n);
        case 3: return shortestPath<3>(matches, model, r, g, b, a, px, width, n);
        case 4: return shortestPath<4>(matches, model, r, g, b, a, px, width, n);
        default: return shortestPath<5>(matches, model, r, g, b, a, px, width, n);
    }
}

// Distance of the token that ends at `pos` after `step` pixels.
int32_t distanceOf(const ShortestPath& path, const VP8LMatches& matches, int pos, int step) {
    // The source in bits 12-15 picks a near slot (1-based) or, for 0, the own match recorded at
    // the token's start. A literal step has source 0 and so yields its position's own match
    // distance.
    const int src = path[static_cast<size_t>(pos)] >> 12;
    const size_t start = static_cast<size_t>(pos - step);
    return src > 0 ? matches.nearDistances[static_cast<size_t>(src - 1)] : static_cast<int32_t>(matches.match[start] >> 12);
}

}  // namespace

// Prices the token sequence in cover. Lengths and distances are read only at token starts, and a
// length below 2 is a literal.
VP8LCostModel VP8LCostModel::fromCover(const VP8LCover& cover, std::span<const uint8_t> red,
                                       std::span<const uint8_t> green, std::span<const uint8_t> blue,
                                       std::span<const uint8_t> alpha, int width) {
    return modelOf(cover.n, red, green, blue, alpha, width, [&](int pos, int& distance) {
        distance = cover.distances[static_cast<size_t>(pos)];
        return static_cast<int>(cover.lengths[static_cast<size_t>(pos)]);
    });
}

// Takes each position's own match when its length reaches kMinCopyLength, otherwise a literal, and
// resumes after the copy.
VP8LCostModel VP8LCostModel::fromGreedy(const VP8LMatches& matches, std::span<const uint8_t> red,
                                        std::span<const uint8_t> green, std::span<const uint8_t> blue,
                                        std::span<const uint8_t> alpha, int width) {
    const uint32_t* match = matches.match.data();
    return modelOf(static_cast<int>(matches.match.size()), red, green, blue, alpha, width, [&](int pos, int& distance) {
        const uint32_t m = match[pos];
        const int len = static_cast<int>(m & 0xfff);
        distance = static_cast<int>(m >> 12);
        return len >= kMinCopyLength ? len : 1;
    });
}

// planeCode maps the distance to its code for this width; the cost is that code's prefix-symbol
// bits plus prefixExtra of the code.
double VP8LCostModel::distanceCost(int distance, int width) const {
    const int code = planeCode(distance, width);
    return distanceBits[static_cast<size_t>(prefixCode(code))] + prefixExtra(code);
}

// cover.n must equal the match count, and cover's arrays need cover.n entries. The walk goes
// backwards from n through the stored steps and writes only token-start entries; the other entries
// keep their old values.
void optimalCover(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                  std::span<const uint8_t> green, std::span<const uint8_t> blue, std::span<const uint8_t> alpha,
                  int width, VP8LCover& cover) {
    const ShortestPath path = shortestPath(matches, model, red, green, blue, alpha, width, cover.n);
    for (int pos = cover.n; pos > 0;) {
        const int s = path[static_cast<size_t>(pos)] & 0xfff;
        const size_t start = static_cast<size_t>(pos - s);
        cover.lengths[start] = s;
        // Literals also get a distance: that of their position's own match.
        cover.distances[start] = distanceOf(path, matches, pos, s);
        pos -= s;
    }
}

// Makes two backward walks over the path. The first counts tokens and copies so every list is
// sized once; the second fills the lists from their ends. Example: n = 5 with step 3 at 5, step 1
// at 2 and step 1 at 1 gives three tokens: literals at 0 and 1 and a copy of length 3 starting at
// 2. An empty input gives empty lists.
VP8LBackwardRefs optimalRefs(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                             std::span<const uint8_t> green, std::span<const uint8_t> blue,
                             std::span<const uint8_t> alpha, int width) {
    const int n = static_cast<int>(matches.match.size());
    const ShortestPath shortest = shortestPath(matches, model, red, green, blue, alpha, width, n);
    const uint16_t* path = shortest.get();
    size_t tokens = 0;
    size_t copies = 0;
    for (int pos = n; pos > 0; pos -= path[pos] & 0xfff) {
        ++tokens;
        copies += (path[pos] & 0xfff) >= 2;
    }
    VP8LBackwardRefs refs;
    refs.isLiteral.resize(tokens);
    refs.tokenPositions.resize(tokens);
    refs.literalPositions.resize(tokens - copies);
    refs.copyLengths.resize(copies);
    refs.copyDistances.resize(copies);
    // The path runs backwards: fill every list from its end.
    size_t t = tokens;
    size_t lit = tokens - copies;
    size_t cp = copies;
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
