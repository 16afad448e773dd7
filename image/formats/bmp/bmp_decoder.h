// Windows bitmap decoder: info headers of 12 to 124 bytes, 1/2/4/8-bit palettes, 16/24/32-bit
// direct colour with channel masks, bottom-up and top-down rows. RLE data is not decoded.
#pragma once

#include <array>

#include "image/core/decoder.h"

namespace img {

enum class BmpCompression {
    none,
    rle8,
    rle4,
    bitfields,
    jpeg,
    png,
    alphaBitfields,
    reserved7,
    reserved8,
    reserved9,
    reserved10,
    cmyk,
    cmykRle8,
    cmykRle4
};
const char* bmpCompressionName(BmpCompression c);

class BmpDecoder final : public Decoder {
public:
    // forceRgba: the bitmap of an icon entry. Every depth gives four 8-bit channels, the declared
    // height covers the colour rows and the AND mask (so the image is half as high), and the
    // fourth byte of 40-byte headers is kept as alpha.
    explicit BmpDecoder(bool forceRgba = false) : forceRgba_(forceRgba) {}

    bool isValidFile(std::span<const uint8_t> bytes) override;
    std::optional<DeclaredSize> declaredSize() const override {
        if (!file_.started) return std::nullopt;
        return DeclaredSize{file_.info.width, file_.info.imageHeight(forceRgba_), 1};
    }

    struct Info {
        uint32_t pixelOffset = 0;
        uint32_t headerSize = 0;
        int32_t width = 0;
        int32_t height = 0;  // as declared: negative for top-down rows
        int bitCount = 0;
        BmpCompression compression = BmpCompression::none;
        uint32_t colorsUsed = 0;
        std::array<uint32_t, 4> masks{};  // red, green, blue, alpha
        std::array<int, 4> shifts{};
        std::array<double, 4> scales{};

        int64_t imageHeight(bool icon) const;  // rows of colour data
        int64_t rowStride() const { return ((int64_t(width) * bitCount + 31) / 32) * 4; }
    };
    // Valid after startDecode; the icon decoder reads the AND mask that follows the pixel rows.
    const Info& info() const { return file_.info; }

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    bool ignoreAlpha() const;

    bool forceRgba_;
    // What startDecode learns of one file: a start begins from a fresh one.
    struct File {
        std::span<const uint8_t> bytes;
        Info info;
        std::shared_ptr<Palette> palette;
        bool started = false;
    };
    File file_;
};

}  // namespace img
