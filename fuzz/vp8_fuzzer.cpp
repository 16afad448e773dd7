// The VP8 key-frame decoder on a raw "VP8 " chunk payload: every input ends as an image or an
// ImageException.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/formats/vp8/vp8_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        // Up to 2048 x 2048: every feature, within the fuzzer's memory and time limits.
        (void)img::decodeVP8(std::span<const uint8_t>(data, size), int64_t{1} << 22);
    } catch (const img::ImageException&) {
    }
    return 0;
}
