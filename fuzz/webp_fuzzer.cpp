// WebP decoder under arbitrary bytes: every input ends as an image, no image or ImageException.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/formats/webp/webp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img::WebPDecoder decoder;
    // Large enough for every real feature, small enough to stay inside the fuzzer's memory limit.
    decoder.maxPixels = 1 << 22;
    try {
        (void)decoder.decode(std::span<const uint8_t>(data, size));
    } catch (const img::ImageException&) {
    }
    return 0;
}
