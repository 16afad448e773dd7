// PNG (ISO/IEC 15948) and APNG decoder. Every colour type and depth, Adam7, tRNS, iCCP (kept
// compressed), tEXt; APNG frames are composed onto the canvas with their dispose and blend ops.
#pragma once

#include <vector>

#include "image/core/decoder.h"

namespace img {

enum class PngDisposeMode { none, background, previous };
enum class PngBlendMode { source, over };

// The fields of an IHDR chunk that passes the checks; absent when the chunk is unusable, which
// makes the file one this decoder does not read. Throws checkPixels' messages.
struct PngHeader {
    uint32_t width = 0;
    uint32_t height = 0;
    int bitDepth = 0;
    int colorType = 0;
    bool interlaced = false;
};
std::optional<PngHeader> checkIhdr(std::span<const uint8_t> data, int64_t maxPixels);

class PngDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;
    int numFrames() const override;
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
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    void readBackground(std::span<const uint8_t> data);  // bKGD, after IHDR, PLTE and tRNS
    std::optional<Image> decodeAnimation();
    std::optional<Image> decodeImageData(uint32_t width, uint32_t height,
                                         const std::vector<std::span<const uint8_t>>& data) const;

    // What startDecode learns of one file: a start begins from a fresh one.
    struct File {
        std::span<const uint8_t> bytes;
        bool started = false;
        uint32_t width = 0;
        uint32_t height = 0;
        int bitDepth = 0;
        int colorType = 0;
        bool interlaced = false;
        std::span<const uint8_t> palette;
        std::span<const uint8_t> transparency;
        bool hasTransparency = false;
        std::optional<Color> background;
        std::vector<std::pair<std::string, std::string>> text;
        std::optional<IccProfile> iccp;
        uint32_t animationFrames = 1;
        uint32_t loopCount = 0;
        std::vector<std::span<const uint8_t>> idat;
        std::vector<FrameRecord> records;
        bool defaultImageIsFrame = true;  // false when IDAT comes before the first fcTL
    };
    File file_;
};

}  // namespace img
