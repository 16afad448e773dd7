#include "image/formats/webp/vp8l_optimal_parse.h"

#include <cmath>
#include <limits>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include <stdexcept>
#include <string>

#include "image/formats/webp/vp8l_huffman_encoder.h"

namespace img {

namespace {

constexpr double kLn2 = 0.6931471805599453;
constexpr int kExactLengths = 16;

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

}  // namespace

VP8LCostModel VP8LCostModel::fromCover(const VP8LCover& cover, std::span<const uint8_t> red,
                                       std::span<const uint8_t> green, std::span<const uint8_t> blue,
                                       std::span<const uint8_t> alpha, int width) {
    std::array<uint32_t, 280> greenCounts{};
    std::array<uint32_t, 256> redCounts{};
    std::array<uint32_t, 256> blueCounts{};
    std::array<uint32_t, 256> alphaCounts{};
    std::array<uint32_t, 40> distanceCounts{};
    for (int pos = 0; pos < cover.n;) {
        const int len = cover.lengths[static_cast<size_t>(pos)];
        if (len >= 2) {
            ++greenCounts[static_cast<size_t>(256 + prefixCode(len))];
            ++distanceCounts[static_cast<size_t>(prefixCode(planeCode(cover.distances[static_cast<size_t>(pos)], width)))];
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
    for (int len = 1; len <= kMaxCopyLength; ++len) {
        model.lengthBits[static_cast<size_t>(len)] =
            model.greenBits[static_cast<size_t>(256 + prefixCode(len))] + prefixExtra(len);
    }
    return model;
}

double VP8LCostModel::distanceCost(int distance, int width) const {
    const int code = planeCode(distance, width);
    return distanceBits[static_cast<size_t>(prefixCode(code))] + prefixExtra(code);
}

void optimalCover(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                  std::span<const uint8_t> green, std::span<const uint8_t> blue, std::span<const uint8_t> alpha,
                  int width, VP8LCover& cover) {
    const int n = cover.n;
    const size_t nn = static_cast<size_t>(n);
    const std::vector<int>& near = matches.nearDistances;
    bool bad = red.size() < nn || green.size() < nn || blue.size() < nn || alpha.size() < nn ||
               matches.match.size() != nn || model.lengthBits.size() < 4096 || near.size() > 5;
    for (int d : near) bad = bad || d <= 0 || d >= n;
    if (bad) throw std::invalid_argument("optimalCover needs " + std::to_string(n) + " of every array");

    std::vector<double> cost(nn + 1, std::numeric_limits<double>::infinity());
    std::vector<uint16_t> step(nn + 1, 0);
    std::vector<uint8_t> source(nn + 1, 0);
    cost[0] = 0.0;

    const int slots = static_cast<int>(near.size());
    double nearCost[5] = {};
    int runEnd[5] = {};
    for (int k = 0; k < slots; ++k) nearCost[k] = model.distanceCost(near[k], width);

    const uint8_t* r = red.data();
    const uint8_t* g = green.data();
    const uint8_t* b = blue.data();
    const uint8_t* a = alpha.data();
    const uint32_t* match = matches.match.data();
    const double* lengthBits = model.lengthBits.data();
    double* c = cost.data();
    // One word per pixel, so the near-run extension compares once per position.
    std::vector<uint32_t> pixel(nn);
    for (size_t p = 0; p < nn; ++p) {
        pixel[p] = uint32_t{a[p]} << 24 | uint32_t{r[p]} << 16 | uint32_t{g[p]} << 8 | b[p];
    }
    const uint32_t* px = pixel.data();
    uint16_t* stepOut = step.data();
    uint8_t* sourceOut = source.data();
    auto store = [&](int at, double v, int len, uint8_t src) {
        c[at] = v;
        stepOut[at] = static_cast<uint16_t>(len);
        sourceOut[at] = src;
    };
    // Every length reaches its own position, so the tries of one candidate are independent of
    // each other; only a strictly smaller cost replaces what is stored.
    auto relax = [&](int i, int len, double base, uint8_t src) {
        const int shortMax = len < kExactLengths ? len : kExactLengths;
        int l = kMinCopyLength;
#if defined(__SSE2__)
        const __m128d vbase = _mm_set1_pd(base);
        for (; l + 1 <= shortMax; l += 2) {
            const __m128d v = _mm_add_pd(_mm_loadu_pd(lengthBits + l), vbase);
            const int mask = _mm_movemask_pd(_mm_cmplt_pd(v, _mm_loadu_pd(c + i + l)));
            if (mask != 0) {
                if (mask & 1) store(i + l, lengthBits[l] + base, l, src);
                if (mask & 2) store(i + l + 1, lengthBits[l + 1] + base, l + 1, src);
            }
        }
#endif
        for (; l <= shortMax; ++l) {
            const double v = lengthBits[l] + base;
            if (v < c[i + l]) store(i + l, v, l, src);
        }
        if (len > kExactLengths) {
            const double v = lengthBits[len] + base;
            if (v < c[i + len]) store(i + len, v, len, src);
        }
    };

    for (int i = 0; i < n; ++i) {
        const double here = c[i];
        const double literal =
            model.greenBits[g[i]] + model.redBits[r[i]] + model.blueBits[b[i]] + model.alphaBits[a[i]] + here;
        if (literal < c[i + 1]) store(i + 1, literal, 1, 0);
        const int ownLen = static_cast<int>(match[i] & 0xfff);
        if (ownLen > 2) {
            const double base = model.distanceCost(static_cast<int>(match[i] >> 12), width) + here;
            relax(i, ownLen, base, 0);
        }
        for (int k = 0; k < slots; ++k) {
            const int d = near[k];
            if (i < d) continue;
            if (runEnd[k] <= i) {
                if (px[i] != px[i - d]) continue;
                int e = i + 1;
                while (e < n && px[e] == px[e - d]) ++e;
                runEnd[k] = e;
            }
            const int len = std::min(runEnd[k] - i, kMaxCopyLength);
            if (len <= 2) continue;
            relax(i, len, nearCost[k] + here, static_cast<uint8_t>(k + 1));
        }
    }

    for (int pos = n; pos > 0;) {
        const int s = step[static_cast<size_t>(pos)];
        const int start = pos - s;
        const uint8_t src = source[static_cast<size_t>(pos)];
        cover.lengths[static_cast<size_t>(start)] = s;
        cover.distances[static_cast<size_t>(start)] =
            src > 0 ? near[static_cast<size_t>(src - 1)] : static_cast<int32_t>(match[start] >> 12);
        pos = start;
    }
}

}  // namespace img
