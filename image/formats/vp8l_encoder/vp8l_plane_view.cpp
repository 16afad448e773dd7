/*
 * Builds a read-only view of four planes after checking that each span holds at least width times
 * height bytes, throwing otherwise.
 */
#include "image/formats/vp8l_encoder/vp8l_plane_view.h"

#include <stdexcept>
#include <string>

namespace img {

PlaneView checkedPlaneView(std::span<const uint8_t> red, std::span<const uint8_t> green, std::span<const uint8_t> blue,
                           std::span<const uint8_t> alpha, int width, int height) {
    // A negative side makes n zero here only so the product stays defined; the test below rejects
    // that case anyway.
    const size_t n = width < 0 || height < 0 ? 0 : static_cast<size_t>(width) * static_cast<size_t>(height);
    if (width < 0 || height < 0 || red.size() < n || green.size() < n || blue.size() < n || alpha.size() < n) {
        throw std::invalid_argument("planes of " + std::to_string(width) + "x" + std::to_string(height) +
                                    " need that many bytes each");
    }
    return {red.data(), green.data(), blue.data(), alpha.data(), width, height};
}

}  // namespace img
