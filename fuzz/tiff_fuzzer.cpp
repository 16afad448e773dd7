#include "fuzz_decoder.h"
#include "image/formats/tiff/tiff_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::decodeAnything(img::TiffDecoder(), data, size);
}
