// OpenEXR 2 ("OpenEXR File Layout"): scan-line and tiled parts, read from the first part of the
// file. Channels R, G, B, A (or Y for luminance files) become the colour channels, every other
// channel an extra channel of the image; samples stay half or float.
#pragma once

#include <memory>

#include "image/core/decoder.h"
#include "image/formats/exr/exr_messages.h"

namespace img {

namespace exr {
struct Header;
}

class ExrDecoder final : public Decoder {
public:
    ExrDecoder();
    ~ExrDecoder() override;

    bool isValidFile(std::span<const uint8_t> bytes) override;

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::span<const uint8_t> bytes_;
    std::unique_ptr<exr::Header> header_;  // of the first part
    size_t offsetTable_ = 0;               // where the first part's chunk offsets start
    bool multiPart_ = false;
};

}  // namespace img
