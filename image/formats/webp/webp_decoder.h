// WebP files: the RIFF container with the extended-format chunks VP8X, ALPH, ANIM, ANMF, ICCP
// and EXIF (RFC 9649), the lossless VP8L and the lossy VP8 bitstreams. The result is always
// 8-bit RGBA; an animation becomes one full canvas per decoded frame.
//
// Call order: startDecode(bytes) parses the chunks and checks every declared size; then
// decodeFrame(i) decodes one frame at its own size. decode(bytes) does both and composes an
// animation. `bytes` must outlive the decoder's use.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/core/decoder.h"

namespace img {

enum class WebPFormat { undefined, lossy, lossless, animated };

struct WebPFrame {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int duration = 0;         // milliseconds
    bool clearFrame = false;  // dispose the rectangle to transparent before the next frame
    bool blendFrame = true;   // alpha-blend onto the canvas, else replace
    size_t start = 0;         // the ANMF payload after its 16-byte header
    size_t size = 0;
};

struct WebPInfo {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;
    bool hasAnimation = false;
    WebPFormat format = WebPFormat::undefined;
    Color backgroundColor = Color::rgba8(0, 0, 0, 0);
    int loopCount = 0;
    std::optional<std::vector<uint8_t>> iccp;
    std::vector<uint8_t> exif;
    std::vector<WebPFrame> frames;
    int numFrames = 0;  // ANMF chunks
};

class WebPDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;
    // ANMF frames of an animation; 1 for a still image.
    int numFrames() const override;
    // An animation frame at its own size, not composed; the single image of a still file.
    std::optional<DeclaredSize> declaredSize() const override {
        if (!info_) return std::nullopt;
        return DeclaredSize{info_->width, info_->height, numFrames()};
    }

    // The parsed container, or null before a successful startDecode.
    const WebPInfo* info() const { return info_ ? &*info_ : nullptr; }

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    struct InternalInfo : WebPInfo {
        size_t imageStart = 0;  // the top-level VP8 or VP8L payload
        size_t imageSize = 0;
        bool imageLossless = false;
        bool hasImageChunk = false;
        std::optional<std::span<const uint8_t>> alpha;
    };

    bool parse(std::span<const uint8_t> bytes);
    std::optional<Image> decodeAnimation();
    std::optional<Image> decodeBitstream(std::span<const uint8_t> image, bool lossless,
                                         std::optional<std::span<const uint8_t>> alpha) const;

    std::span<const uint8_t> bytes_;
    std::optional<InternalInfo> info_;
};

}  // namespace img
