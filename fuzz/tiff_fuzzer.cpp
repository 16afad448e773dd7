#include <cstdint>
#include <span>

#include "image/formats/tiff/tiff_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img::TiffDecoder decoder;
    decoder.maxPixels = 1 << 22;
    try {
        decoder.decode(std::span(data, size));
    } catch (const img::ImageException&) {
    }
    return 0;
}
