// NeuQuant neural-net colour quantiser (A. Dekker, "Kohonen neural networks for optimal colour
// quantization", Network: Computation in Neural Systems, 1994), trained frame after frame so that
// the frames of an animation share one 256-colour palette.
#pragma once

#include <array>
#include <memory>
#include <vector>

#include "image/core/image.h"

namespace img {

class NeuralQuantizer {
public:
    static constexpr int kNetSize = 256;

    // Learns the first frame and builds the palette.
    explicit NeuralQuantizer(const Image& image);

    // Continues training on another frame and rebuilds the palette.
    void addImage(const Image& image);

    // 256 entries, 3 channels, uint8, in the search order (sorted by green).
    const std::shared_ptr<Palette>& palette() const { return palette_; }

    int getColorIndexRgb(int r, int g, int b) const;

    // The frame as indices into palette(); keeps duration, frame type and index.
    Image getIndexImage(const Image& image) const;

private:
    void learn(const std::vector<uint8_t>& rgb);
    int contest(double b, double g, double r);
    void alterNeighbours(int alpha, int rad, int i, double b, double g, double r);
    void buildPalette();

    std::array<std::array<double, 3>, kNetSize> network_{};  // b, g, r
    std::array<double, kNetSize> freq_{};
    std::array<double, kNetSize> bias_{};

    std::array<std::array<int, 3>, kNetSize> colors_{};  // r, g, b of the rebuilt palette, sorted by green
    std::array<int, 256> greenIndex_{};
    std::shared_ptr<Palette> palette_;
};

}  // namespace img
