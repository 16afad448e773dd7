// Placeholder until the PNG encoder lands.
#include "image/formats/formats.h"

namespace img {
std::vector<uint8_t> encodePng(const Image& image) {
    checkEncode(image);
    throw ImageException("PNG encoding is not available");
}
}  // namespace img
