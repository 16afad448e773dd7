#include "image/core/decoder.h"

namespace img {

void checkPixels(int64_t width, int64_t height, int64_t maxPixels, bool allowEmpty) {
    const bool bad = allowEmpty ? (width < 0 || height < 0) : (width < 1 || height < 1);
    if (bad) throw ImageException(coremsg::kInvalidDimensions + std::to_string(width) + "x" + std::to_string(height));
    // width * height > maxPixels, without overflowing for sizes near the int64 range.
    if (maxPixels >= 1 && height > 0 && width > maxPixels / height) {
        throw LimitException(coremsg::kImageDimensions + std::to_string(width) + "x" + std::to_string(height) +
                             coremsg::kExceedsMaximum + std::to_string(maxPixels) + coremsg::kPixels);
    }
}

void PixelBudget::add(int64_t width, int64_t height) {
    // Sizes come from files: keep the running total from overflowing.
    const int64_t area = (width > 0 && height > 0) ? (width > INT64_MAX / height ? INT64_MAX : width * height) : 0;
    total_ = total_ > INT64_MAX - area ? INT64_MAX : total_ + area;
    if (limit_ >= 1 && total_ > limit_)
        throw LimitException(label_ + coremsg::kExceedsMaximum + std::to_string(limit_) + coremsg::kPixels);
}

void checkEncode(const Image& image) {
    if (!image.hasData() || image.width() < 1 || image.height() < 1) throw ImageException(coremsg::kEmptyImage);
}

int bytesPerPixel(const Image& image) {
    const ImageData* d = image.data();
    if (!d) return 0;
    const int bits = d->bitsPerChannel() * d->numChannels();
    if (bits % 8 != 0) return 0;
    const int b = bits / 8;
    return d->rowStride() == static_cast<size_t>(b) * static_cast<size_t>(d->width()) ? b : 0;
}

}  // namespace img
