#include "fuzz_decoder.h"
#include "image/formats/bmp/bmp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The last byte picks whether the output is forced to RGBA.
    return fuzz::decodeAnything(img::BmpDecoder(size > 0 && (data[size - 1] & 1)), data, size, {.encodePng = true});
}
