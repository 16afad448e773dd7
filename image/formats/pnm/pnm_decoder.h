// Netpbm P1, P2, P3 (plain) and P5, P6 (raw); the sample size follows the maximum value.
#pragma once

#include "image/core/decoder.h"

namespace img {

class PnmDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::span<const uint8_t> bytes_;
    size_t pos_ = 0;
    int kind_ = 0;  // 1..6 as in "P1".."P6"
    int width_ = 0;
    int height_ = 0;
    int maxValue_ = 1;
};

}  // namespace img
