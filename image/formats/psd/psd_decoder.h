// Adobe Photoshop documents (version 1, signature 8BPS): bitmap, grey, indexed, RGB, CMYK,
// multichannel, duotone and Lab images of 1, 8, 16 or 32 bits, raw or PackBits.
//
// The merged image the file carries is the result; the layers are composited in its place only
// when the file has no merged image data. Layer records are read and checked in every case.
#pragma once

#include "image/core/decoder.h"
#include "image/formats/psd/psd_internal.h"

namespace img {

class PsdDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::span<const uint8_t> bytes_;
    psd::Header header_;
    bool started_ = false;
};

}  // namespace img
