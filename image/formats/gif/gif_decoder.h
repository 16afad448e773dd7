// GIF87a / GIF89a decoder: colour maps, transparency, interlace, NETSCAPE loop count, LZW
// (GIF89a Appendix F). The frames of an animation are composed in full colour on a screen-sized
// canvas; a composed frame stays indexed when its pixels fit the frame's own colour table.
#pragma once

#include <vector>

#include "image/formats/decoder.h"

namespace img {

struct GifColorMap {
    int numColors = 0;
    std::vector<uint8_t> rgb;  // numColors x (R, G, B)
    int transparent = -1;

    std::shared_ptr<Palette> toPalette() const;
};

class GifDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;
    std::optional<Image> decode(std::span<const uint8_t> bytes, std::optional<int> frame = std::nullopt) override;
    bool startDecode(std::span<const uint8_t> bytes) override;
    int numFrames() const override { return static_cast<int>(frames_.size()); }
    std::optional<Image> decodeFrame(int index) override;
    std::optional<DeclaredSize> declaredSize() const override {
        if (bytes_.empty()) return std::nullopt;
        return DeclaredSize{screenWidth_, screenHeight_, static_cast<int64_t>(frames_.size())};
    }

    struct FrameInfo {
        int x = 0;
        int y = 0;
        int width = 0;
        int height = 0;
        bool interlaced = false;
        std::optional<GifColorMap> colorMap;  // its own: local table, or the global one with transparency
        int delay = 0;                        // hundredths of a second
        int disposal = 0;
        int transparent = -1;
        size_t dataPosition = 0;
    };

private:
    std::optional<Image> decodeAnimation();

    std::span<const uint8_t> bytes_;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    int backgroundIndex_ = 0;
    std::optional<GifColorMap> globalMap_;
    int loopCount_ = 0;
    std::vector<FrameInfo> frames_;
};

}  // namespace img
