// RIFF container of WebP files (RFC 9649 section 2): chunks, the VP8X header, animation
// parameters and frames. Multi-byte fields are little-endian; odd payloads get one pad byte.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace img {

class OutputBuffer;

struct WebPChunk {
    std::array<char, 4> tag{};
    std::vector<uint8_t> payload;

    WebPChunk() = default;
    WebPChunk(std::string_view fourCc, std::vector<uint8_t> data);

    // Tag, length (without padding), payload, and a zero byte when the length is odd.
    void writeTo(OutputBuffer& out) const;
    // Bytes writeTo produces.
    uint64_t serializedSize() const { return 8 + payload.size() + (payload.size() & 1); }
};

namespace webp_flags {
constexpr uint8_t icc = 0x20;
constexpr uint8_t alpha = 0x10;
constexpr uint8_t exif = 0x08;
constexpr uint8_t animation = 0x02;
}  // namespace webp_flags

// "RIFF", size, "WEBP", then the chunks. Throws ImageException when the file would not fit the
// 32-bit RIFF size.
std::vector<uint8_t> buildRiff(const std::vector<WebPChunk>& chunks);
std::vector<uint8_t> vp8xChunkData(uint8_t flags, int width, int height);
std::vector<uint8_t> animChunkData(int red, int green, int blue, int alpha, int loopCount);
// Frame at the canvas origin, no blending, disposed to the background.
std::vector<uint8_t> anmfChunkData(int frameWidth, int frameHeight, int duration,
                                   const std::vector<WebPChunk>& frameChunks);

}  // namespace img
