// Any byte string must end as an image or an ImageException.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/formats/formats.h"
#include "image/formats/png/png_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    // A lower pixel limit keeps legitimate large allocations under the fuzzer's memory cap.
    img::PngDecoder decoder;
    decoder.maxPixels = 1 << 22;
    try {
        auto image = decoder.decode(bytes);
        if (image && static_cast<int64_t>(image->width()) * image->height() * image->numFrames() <= (1 << 14)) {
            // Whatever decodes must also encode.
            img::encodePng(*image);
        }
    } catch (const img::ImageException&) {
    }
    return 0;
}
