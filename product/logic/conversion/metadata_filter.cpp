#include "product/logic/conversion/metadata_filter.h"

namespace pelloran {

Codec withoutExif(Codec codec) {
    codec.decode = [decode = std::move(codec.decode)](std::span<const uint8_t> bytes) {
        std::optional<img::Image> image = decode(bytes);
        if (image)
            for (int i = 0; i < image->numFrames(); ++i) image->frame(i).setExif(img::ExifData());
        return image;
    };
    return codec;
}

}  // namespace pelloran
