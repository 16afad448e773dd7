// Truevision TGA 2.0: raw and run-length true-colour and colour-mapped images.
#pragma once

#include "image/core/decoder.h"

namespace img {

class TgaDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    struct Header {
        int idLength = 0;
        int colorMapType = 0;
        int imageType = 0;
        int cmapFirst = 0;
        int cmapLength = 0;
        int cmapEntrySize = 0;
        int width = 0;
        int height = 0;
        int pixelDepth = 0;
        int descriptor = 0;
    };
    static bool readHeader(std::span<const uint8_t> bytes, Header& h);

    std::span<const uint8_t> bytes_;
    Header header_;
    bool started_ = false;
};

}  // namespace img
