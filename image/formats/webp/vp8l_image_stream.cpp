/*
 * Defines writeImageStream so that every call, whatever its arguments, throws std::logic_error and
 * writes nothing to the writer.
 */
#include "image/formats/webp/vp8l_image_stream.h"

#include <stdexcept>

namespace img {

void writeImageStream(VP8LBitWriter&, std::span<const uint8_t>, std::span<const uint8_t>, std::span<const uint8_t>,
                      std::span<const uint8_t>, int, int, bool) {
    throw std::logic_error("writeImageStream is not implemented yet");
}

}  // namespace img
