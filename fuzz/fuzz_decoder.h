// What the decoders' fuzz targets share: any byte string must end as an image or an
// ImageException; anything else (a crash, another exception, a sanitizer report) is a bug.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "image/formats/formats.h"

namespace fuzz {

struct DecodeOptions {
    // Below the default, so that legitimate large allocations stay under the fuzzer's memory cap;
    // the limit logic itself is the same.
    int64_t maxPixels = int64_t{1} << 22;
    // Whatever small image decodes must also encode.
    bool encodePng = false;
};

template <typename Decoder>
int decodeAnything(Decoder&& decoder, const uint8_t* data, size_t size, DecodeOptions options = {}) {
    decoder.maxPixels = options.maxPixels;
    try {
        const auto image = decoder.decode(std::span<const uint8_t>(data, size));
        if (options.encodePng && image &&
            static_cast<int64_t>(image->width()) * image->height() * image->numFrames() <= (1 << 14))
            img::encodePng(*image);
    } catch (const img::ImageException&) {
    }
    return 0;
}

}  // namespace fuzz
