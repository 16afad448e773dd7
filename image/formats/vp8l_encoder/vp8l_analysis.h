// Choice of the decorrelating transforms of a VP8L image (RFC 9649 section 3.5): subtract-green,
// predictor and cross-colour, taken from byte-histogram cost estimates in one pass.
#pragma once

#include <cstdint>
#include <span>

namespace img {

struct VP8LAnalysis {
    bool useSubtractGreen = false;
    bool usePredictor = false;
    bool useCrossColor = false;
    bool operator==(const VP8LAnalysis&) const = default;
};

// `argb` holds width x height pixels in raster order, before any transform. The counts are
// split among up to `threads` threads and summed, so the choice is the same for any.
VP8LAnalysis analyzeEntropy(std::span<const uint32_t> argb, int width, int height, int threads = 1);

namespace vp8l_detail {
// Estimated bit cost of one 256-bin histogram.
double bitsEntropy(const uint32_t* histogram);
}  // namespace vp8l_detail

}  // namespace img
