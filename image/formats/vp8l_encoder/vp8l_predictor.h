// Predictor transform of VP8L (RFC 9649 section 3.5.1): one of 14 modes per 16x16 tile, chosen by
// the smallest sum of residual magnitudes, and the residual planes it produces.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_plane_view.h"

namespace img {

class VP8LBitWriter;

constexpr int kNumPredictorModes = 14;

// Prediction of every mode for one pixel, entry m for mode m.
void predictAll(uint32_t left, uint32_t top, uint32_t topLeft, uint32_t topRight, uint32_t* out);
uint32_t predict(int mode, uint32_t left, uint32_t top, uint32_t topLeft, uint32_t topRight);

// Mode per tile, tile row by tile row. The first row and column of the image are not evaluated.
// A tile's mode depends on its pixels and their neighbours only, so tile rows go to up to
// `threads` threads.
std::vector<int> selectPredictorModes(std::span<const uint32_t> argb, int width, int height, int tilesX, int tilesY,
                                      int threads = 1);

// Overwrites the four planes with the residuals of `argb` (pixels of the planes' size) under
// `modes`, tile rows on up to `threads` threads.
void applyPredictorTransform(std::span<const uint32_t> argb, MutablePlaneView planes, int tilesX,
                             std::span<const int> modes, int threads = 1);

// The mode image: green = mode, coded directly without backward references or colour cache.
void writePredictorSubImage(VP8LBitWriter& writer, int tilesX, int tilesY, std::span<const int> modes);

}  // namespace img
