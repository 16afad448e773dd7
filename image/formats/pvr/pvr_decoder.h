// PowerVR textures: PVR version 3 and version 2 headers, and headerless square PVRTC files.
#pragma once

#include "image/core/decoder.h"

namespace img {

class PvrDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;

    // Packed pixel layouts; `pvrtc4` is PVRTC at 4 bits per pixel.
    enum class Layout { none, rgba4444, rgba5551, rgba8888, rgb565, rgb555, rgb888, i8, ai88, l8, la88, pvrtc4 };

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::span<const uint8_t> bytes_;
    Layout layout_ = Layout::none;
    int width_ = 0;
    int height_ = 0;
    size_t dataOffset_ = 0;
};

// Decodes PVRTC 4-bit-per-pixel block data (Morton-ordered 64-bit blocks) into RGBA8.
void decodePvrtc4(std::span<const uint8_t> blocks, int width, int height, uint8_t* rgba);

}  // namespace img
