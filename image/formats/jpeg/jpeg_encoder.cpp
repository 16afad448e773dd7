// Placeholder until the JPEG encoder lands.
#include "image/formats/formats.h"

namespace img {
std::vector<uint8_t> encodeJpg(const Image& image, int quality) {
    (void)quality;
    checkEncode(image);
    throw ImageException("JPEG encoding is not available");
}
}  // namespace img
