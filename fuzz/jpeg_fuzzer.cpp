// Feeds arbitrary bytes to the JPEG decoder (whole-file decode with band mode and its fallback,
// and the embedded-stream entry with the input also used as its tables). Anything but an image
// or an ImageException is a bug.
#include <cstddef>
#include <cstdint>
#include <span>

#include "image/formats/jpeg/jpeg_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    img::JpegDecoder decoder;
    // Keeps allocations within the fuzzer's memory limit; the limit logic itself is unchanged.
    decoder.maxPixels = 4 * 1024 * 1024;
    try {
        (void)decoder.isValidFile(bytes);
        (void)decoder.decode(bytes);
    } catch (const img::ImageException&) {
    }
    try {
        img::JpegStreamOptions options;
        options.tables = bytes;
        options.colorTransform = size > 0 ? data[0] % 3 : 0;
        (void)decoder.decodeStream(bytes, options);
    } catch (const img::ImageException&) {
    }
    return 0;
}
