// OpenEXR 2 ("OpenEXR File Layout"): scan-line and tiled parts, read from the first part of the
// file. Channels R, G, B, A (or Y for luminance files) become the colour channels, every other
// channel an extra channel of the image; samples stay half or float.
#pragma once

#include <memory>

#include "image/formats/decoder.h"

namespace img {

namespace exr {
struct Header;
}

class ExrDecoder final : public Decoder {
public:
    ExrDecoder();
    ~ExrDecoder() override;

    static constexpr const char* kNotExr = "File is not an OpenEXR image file.";
    static constexpr const char* kBadHeader = "Error reading image header";
    static constexpr const char* kTruncated = "Truncated EXR data";
    static constexpr const char* kBadTileSize = "Invalid EXR tile size";
    static constexpr const char* kB44 = "B44 compression not yet supported.";

    bool isValidFile(std::span<const uint8_t> bytes) override;
    std::optional<Image> decode(std::span<const uint8_t> bytes, std::optional<int> frame = std::nullopt) override;
    bool startDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> decodeFrame(int index) override;

private:
    std::span<const uint8_t> bytes_;
    std::unique_ptr<exr::Header> header_;  // of the first part
    size_t offsetTable_ = 0;               // where the first part's chunk offsets start
    bool multiPart_ = false;
};

}  // namespace img
