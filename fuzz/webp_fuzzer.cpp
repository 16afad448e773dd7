#include "fuzz_decoder.h"
#include "image/formats/webp/webp_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Large enough for every real feature, small enough for the fuzzer's memory limit.
    return fuzz::decodeAnything(img::WebPDecoder(), data, size, {.maxPixels = 1 << 20});
}
