#include <cstdint>
#include <span>

#include "image/formats/psd/psd_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img::PsdDecoder decoder;
    decoder.maxPixels = 1 << 22;
    try {
        decoder.decode(std::span(data, size));
    } catch (const img::ImageException&) {
    }
    return 0;
}
