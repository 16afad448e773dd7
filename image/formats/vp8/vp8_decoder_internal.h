// Internal entry of the VP8 decoder for tests and benchmarks: decodes into a caller-owned buffer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace img::vp8 {

// Decodes the key frame in `payload` into rgba (rows of width * 4 bytes, rgbaStride apart), whose
// size the caller took from readVP8Header. Throws ImageException on bad data; no size limit.
void decodeFrameInto(std::span<const uint8_t> payload, uint8_t* rgba, size_t rgbaStride);

}  // namespace img::vp8
