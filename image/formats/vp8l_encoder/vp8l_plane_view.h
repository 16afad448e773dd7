// The pixels every stage of the lossless encoder works on: four byte planes of one image stream
// (the main image or a sub-image) in raster order, seen without owning them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

namespace img {

// Pixel i is (red[i], green[i], blue[i], alpha[i]), `width` pixels a row, `height` rows. `Byte`
// is const uint8_t for stages that read the planes, uint8_t for transforms that rewrite them.
template <typename Byte>
struct BasicPlaneView {
    Byte* red = nullptr;
    Byte* green = nullptr;
    Byte* blue = nullptr;
    Byte* alpha = nullptr;
    int width = 0;
    int height = 0;

    int pixelCount() const { return width * height; }  // at most 16383 x 16383
    size_t size() const { return static_cast<size_t>(width) * static_cast<size_t>(height); }

    // A writable view reads as a read-only one.
    operator BasicPlaneView<const Byte>() const requires(!std::is_const_v<Byte>) {
        return {red, green, blue, alpha, width, height};
    }
};

using PlaneView = BasicPlaneView<const uint8_t>;
using MutablePlaneView = BasicPlaneView<uint8_t>;

// The view of four planes of width x height bytes each. Throws std::invalid_argument when a side
// is negative or a plane is shorter.
PlaneView checkedPlaneView(std::span<const uint8_t> red, std::span<const uint8_t> green, std::span<const uint8_t> blue,
                           std::span<const uint8_t> alpha, int width, int height);

}  // namespace img
