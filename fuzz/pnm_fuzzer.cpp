#include "fuzz_decoder.h"
#include "image/formats/pnm/pnm_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    return fuzz::decodeAnything(img::PnmDecoder(), data, size);
}
