#include <cstdint>
#include <span>

#include "image/formats/pnm/pnm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    img::PnmDecoder decoder;
    decoder.maxPixels = 1 << 22;  // keep single runs fast
    try {
        decoder.decode(std::span(data, size));
    } catch (const img::ImageException&) {
    }
    return 0;
}
