// PNG (ISO/IEC 15948) and APNG decoder. Every colour type and depth, Adam7, tRNS, iCCP (kept
// compressed), tEXt; APNG frames are composed onto the canvas with their dispose and blend ops.
#pragma once

#include <vector>

#include "image/formats/decoder.h"

namespace img {

enum class PngDisposeMode { none, background, previous };
enum class PngBlendMode { source, over };

class PngDecoder final : public Decoder {
public:
    static constexpr const char* kChecksumPrefix = "Invalid ";  // + chunk type + kChecksumSuffix
    static constexpr const char* kChecksumSuffix = " checksum";
    static constexpr const char* kInvalidGama = "Invalid gAMA chunk";
    static constexpr const char* kInvalidFrame = "Invalid Frame Number: ";

    bool isValidFile(std::span<const uint8_t> bytes) override;
    std::optional<Image> decode(std::span<const uint8_t> bytes, std::optional<int> frame = std::nullopt) override;
    bool startDecode(std::span<const uint8_t> bytes) override;
    int numFrames() const override;
    std::optional<Image> decodeFrame(int index) override;
    std::optional<DeclaredSize> declaredSize() const override;

    struct FrameRecord {
        uint32_t width = 0;
        uint32_t height = 0;
        uint32_t x = 0;
        uint32_t y = 0;
        uint16_t delayNum = 0;
        uint16_t delayDen = 0;
        PngDisposeMode dispose = PngDisposeMode::none;
        PngBlendMode blend = PngBlendMode::source;
        std::vector<std::span<const uint8_t>> data;  // fdAT payloads without sequence numbers
    };

private:
    std::optional<Image> decodeAnimation();
    std::optional<Image> decodeImageData(uint32_t width, uint32_t height,
                                         const std::vector<std::span<const uint8_t>>& data) const;

    std::span<const uint8_t> bytes_;
    bool started_ = false;
    uint32_t width_ = 0;
    uint32_t height_ = 0;
    int bitDepth_ = 0;
    int colorType_ = 0;
    bool interlaced_ = false;
    std::span<const uint8_t> palette_;
    std::span<const uint8_t> transparency_;
    bool hasTransparency_ = false;
    std::optional<Color> background_;
    std::vector<std::pair<std::string, std::string>> text_;
    std::optional<IccProfile> iccp_;
    uint32_t animationFrames_ = 1;
    uint32_t loopCount_ = 0;
    std::vector<std::span<const uint8_t>> idat_;
    std::vector<FrameRecord> records_;
    bool defaultImageIsFrame_ = true;  // false when IDAT comes before the first fcTL
};

}  // namespace img
