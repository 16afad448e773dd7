// The codec entry points a conversion uses, as one table so that tests can put fakes in their
// place. Every entry must be safe to call from several threads at once.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "image/core/decoder.h"
#include "image/core/image.h"

namespace pelloran {

struct Codec {
    std::function<std::optional<img::Image>(std::span<const uint8_t>)> decode;
    // `threads`: how many threads the encode may use (at least 1); the bytes do not depend on it.
    std::function<std::vector<uint8_t>(const img::Image&, int threads)> encodeWebP;
    std::function<std::vector<uint8_t>(const img::Image&)> encodePng;
    std::function<std::vector<uint8_t>(const img::Image&, int quality)> encodeJpg;
    // The size and frame count the file declares, read from its header alone; absent when the
    // data is not recognised or the header does not tell. Without it, a file's working memory is
    // guessed from its size.
    std::function<std::optional<img::DeclaredSize>(std::span<const uint8_t>)> probe;
    // Whether some decoder recognises the data as its format; a recognised file that decodes to
    // no image is damaged rather than unsupported. Absent: no file counts as recognised.
    std::function<bool(std::span<const uint8_t>)> recognises;

    // img::decodeImage, img::encodeWebP, img::encodePng, img::encodeJpg, img::probeImage, img::detectFormatName.
    static Codec standard();
};

}  // namespace pelloran
