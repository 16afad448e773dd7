// Cost-model shortest path over the pixel positions: prices literals, lengths and distances
// from a first (greedy) cover, then finds the cheapest token sequence under those prices.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "image/formats/webp/vp8l_backward_refs.h"

namespace img {

class VP8LCostModel {
public:
    static VP8LCostModel fromCover(const VP8LCover& cover, std::span<const uint8_t> red, std::span<const uint8_t> green,
                                   std::span<const uint8_t> blue, std::span<const uint8_t> alpha, int width);

    // The same model as fromCover of the greedy cover of `matches`, without building that cover.
    static VP8LCostModel fromGreedy(const VP8LMatches& matches, std::span<const uint8_t> red,
                                    std::span<const uint8_t> green, std::span<const uint8_t> blue,
                                    std::span<const uint8_t> alpha, int width);

    // Bit cost of a copy distance: its prefix symbol plus its extra bits.
    double distanceCost(int distance, int width) const;

    std::array<double, 280> greenBits{};  // 256 green literals, then 24 length prefixes
    std::array<double, 256> redBits{};
    std::array<double, 256> blueBits{};
    std::array<double, 256> alphaBits{};
    std::array<double, 40> distanceBits{};
    std::vector<double> lengthBits;  // 4096 entries; entry L costs a copy of length L
};

// Rewrites the token starts of `cover` with the cheapest parse under `model`.
void optimalCover(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                  std::span<const uint8_t> green, std::span<const uint8_t> blue, std::span<const uint8_t> alpha,
                  int width, VP8LCover& cover);

// The tokens of that cheapest parse, as refsFromCover would list them after optimalCover.
VP8LBackwardRefs optimalRefs(const VP8LMatches& matches, const VP8LCostModel& model, std::span<const uint8_t> red,
                             std::span<const uint8_t> green, std::span<const uint8_t> blue,
                             std::span<const uint8_t> alpha, int width);

}  // namespace img
