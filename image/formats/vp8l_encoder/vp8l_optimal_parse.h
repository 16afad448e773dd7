// Cost-model shortest path over the pixel positions: prices literals, lengths and distances
// from a first (greedy) cover, then finds the cheapest token sequence under those prices.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"

namespace img {

class VP8LCostModel {
public:
    static VP8LCostModel fromCover(const VP8LCover& cover, PlaneView planes);

    // The same model as fromCover of the greedy cover of `matches`, without building that cover.
    static VP8LCostModel fromGreedy(const VP8LMatches& matches, PlaneView planes);

    // Bit cost of a copy distance: its prefix symbol plus its extra bits.
    double distanceCost(int distance, int width) const;

    std::array<double, vp8l_detail::kCacheSymbolBase> greenBits{};  // 256 green literals, then 24 length prefixes
    std::array<double, 256> redBits{};
    std::array<double, 256> blueBits{};
    std::array<double, 256> alphaBits{};
    std::array<double, vp8l_detail::kNumDistanceCodes> distanceBits{};
    std::vector<double> lengthBits;  // 4096 entries; entry L costs a copy of length L
};

// Rewrites the token starts of `cover` with the cheapest parse under `model`.
void optimalCover(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes, VP8LCover& cover);

// The tokens of that cheapest parse, as refsFromCover would list them after optimalCover.
VP8LBackwardRefs optimalRefs(const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes);

}  // namespace img
