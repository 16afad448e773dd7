#include "product/core/codec.h"

#include "image/formats/formats.h"

namespace pelloran {

Codec Codec::standard() {
    return Codec{
        [](std::span<const uint8_t> bytes) { return img::decodeImage(bytes); },
        [](const img::Image& image, int threads) { return img::encodeWebP(image, img::WebPEncodeOptions{threads}); },
        [](const img::Image& image) { return img::encodePng(image); },
        [](const img::Image& image, int quality) { return img::encodeJpg(image, quality); },
        [](std::span<const uint8_t> bytes) { return img::probeImage(bytes); },
        [](std::span<const uint8_t> bytes) { return *img::detectFormatName(bytes) != '\0'; },
    };
}

}  // namespace pelloran
