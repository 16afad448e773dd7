// Placeholder until the lossless encoder lands.
#include "image/formats/formats.h"

namespace img {
std::vector<uint8_t> encodeWebP(const Image& image) {
    checkEncode(image);
    throw ImageException("WebP encoding is not available");
}
}  // namespace img
