// GIF87a / GIF89a decoder: colour maps, transparency, interlace, NETSCAPE loop count, LZW
// (GIF89a Appendix F). The frames of an animation are composed in full colour on a screen-sized
// canvas; a composed frame stays indexed when its pixels fit the frame's own colour table.
#pragma once

#include <vector>

#include "image/core/decoder.h"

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
    int numFrames() const override { return static_cast<int>(file_.frames.size()); }
    std::optional<DeclaredSize> declaredSize() const override {
        if (file_.bytes.empty()) return std::nullopt;
        return DeclaredSize{file_.screenWidth, file_.screenHeight, static_cast<int64_t>(file_.frames.size())};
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
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::optional<Image> decodeAnimation();

    // What startDecode learns of one file: a start begins from a fresh one.
    struct File {
        std::span<const uint8_t> bytes;
        int screenWidth = 0;
        int screenHeight = 0;
        int backgroundIndex = 0;
        std::optional<GifColorMap> globalMap;
        int loopCount = 0;
        std::vector<FrameInfo> frames;
    };
    File file_;
};

}  // namespace img
