// Windows icon files: a directory of entries, each a PNG stream or a bitmap without its file
// header followed by a 1-bit AND mask. Several entries become frames, the largest first.
#pragma once

#include <vector>

#include "image/core/decoder.h"

namespace img {

class IcoDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;
    int numFrames() const override { return static_cast<int>(entries_.size()); }

    struct Entry {
        int width = 0;  // as the directory states (0 means 256)
        int height = 0;
        int bitCount = 0;
        uint32_t size = 0;
        uint32_t offset = 0;
    };
    const std::vector<Entry>& entries() const { return entries_; }

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::optional<Image> decodeBitmap(std::span<const uint8_t> data);

    std::span<const uint8_t> bytes_;
    std::vector<Entry> entries_;
};

}  // namespace img
