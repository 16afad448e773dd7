// TIFF 6.0 (baseline and the extensions in common use): every image file directory is a page.
// Strips and tiles; compressions none, CCITT (2, 3, 4), LZW, JPEG (6, 7), Deflate (8, 32946),
// PackBits; bilevel, grey, palette, RGB, CMYK, YCbCr, with alpha from ExtraSamples; 1 to 64
// bits per sample, integer or floating point. The first page is the image, later pages frames.
#pragma once

#include <cstdint>
#include <vector>

#include "image/core/decoder.h"
#include "image/exif/ifd_reader.h"
#include "image/formats/tiff/tiff_messages.h"

namespace img {

class TiffDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;
    int numFrames() const override { return static_cast<int>(pages_.size()); }
    std::optional<DeclaredSize> declaredSize() const override;

    struct Directory {
        std::vector<IfdEntry> entries;
        uint32_t width = 0;
        uint32_t height = 0;
    };

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::span<const uint8_t> bytes_;
    bool bigEndian_ = false;
    std::vector<Directory> pages_;
};

}  // namespace img
