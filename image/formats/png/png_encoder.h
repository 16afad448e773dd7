// PNG / APNG writer. Rows are filtered one at a time and deflated straight into data chunks of
// at most 64 KiB, so the filtered image never exists whole. PLTE entries are 8-bit, so palettes of
// wider formats are scaled and rounded; the frames of an animation share one exact palette or a
// truecolour format that holds every frame unchanged.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "image/core/image.h"
#include "image/formats/png/png_filter.h"
#include "image/util/output_buffer.h"

namespace img {

class PngEncoder {
public:
    static constexpr size_t kChunkSize = 65536;

    explicit PngEncoder(PngFilter filter = PngFilter::paeth, int level = 6);
    ~PngEncoder();
    PngEncoder(const PngEncoder&) = delete;
    PngEncoder& operator=(const PngEncoder&) = delete;

    // The whole file; "Cannot encode an empty image" for an image without pixels.
    std::vector<uint8_t> encode(const Image& image);

    // Frame-wise writing, as encode drives it.
    void start(int frameCount);
    void addFrame(const Image& frame);
    // Writes IEND and returns the file; nothing if no frame was added.
    std::optional<std::vector<uint8_t>> finish();

    int loopCount = 0;

private:
    void writeChunk(const char* type, std::span<const uint8_t> data);
    void writeHeader(const Image& frame);
    void writeImageData(const Image& frame);
    void writeAnimation(const Image& image);

    PngFilter filter_;
    int level_;
    int frameCount_ = 1;
    bool animated_ = false;
    uint32_t sequence_ = 0;
    std::unique_ptr<OutputBuffer> out_;
};

// The PNG (or APNG) file of `image`; re-exported by formats.h.
std::vector<uint8_t> encodePng(const Image& image);

}  // namespace img
