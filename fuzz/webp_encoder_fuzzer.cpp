// Builds a small image of any shape, sample format and frame count from the input bytes and
// encodes it losslessly. The encoder must never crash or throw for a valid image, and the
// file it returns must be a well-formed RIFF container.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/formats/formats.h"

namespace {

constexpr img::Format kFormats[] = {img::Format::uint8, img::Format::uint16,  img::Format::uint1,
                                    img::Format::uint4, img::Format::float32, img::Format::int16};

img::Image makeFrame(const uint8_t* data, size_t size, size_t& pos, int w, int h, int channels, img::Format format,
                     bool palette, uint8_t mask) {
    auto next = [&]() -> uint8_t { return size == 0 ? 0 : data[pos++ % size] & mask; };
    img::Image::Options o;
    o.numChannels = channels;
    o.format = palette ? img::Format::uint8 : format;
    o.withPalette = palette;
    img::Image image(w, h, o);
    if (palette) {
        for (int i = 0; i < 256; ++i)
            for (int c = 0; c < channels; ++c) image.palette()->set(i, c, next());
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.data()->setSample(x, y, 0, next());
        return image;
    }
    const double max = img::formatMaxValue(format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                const uint8_t v = next();
                const double value = format == img::Format::float32 ? (v - 16) / 200.0 : v * max / 255.0;
                image.data()->setSample(x, y, c, std::floor(value));
            }
    return image;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const int w = 1 + data[0] % 64;
    const int h = 1 + data[1] % 64;
    const int channels = 1 + (data[2] & 3);
    const img::Format format = kFormats[(data[2] >> 2) % 6];
    const bool palette = (data[2] >> 5) & 1;
    const int frames = 1 + (data[2] >> 6) % 3;
    // Masking the samples bounds the number of colours, steering inputs to the palette path.
    static constexpr uint8_t kMasks[] = {0xff, 0x01, 0x03, 0x0f, 0x3f, 0x81, 0xf0, 0xff};
    const uint8_t mask = kMasks[data[3] & 7];
    size_t pos = 4;
    img::Image image = makeFrame(data + 4, size - 4, pos, w, h, channels, format, palette, mask);
    for (int f = 1; f < frames; ++f) {
        const int fw = 1 + data[(pos + 4) % size] % w;
        const int fh = 1 + data[(pos + 5) % size] % h;
        img::Image frame = makeFrame(data + 4, size - 4, pos, fw, fh, channels, format, palette, mask);
        frame.frameDuration = data[pos % size] * 10;
        image.addFrame(std::move(frame));
    }
    try {
        const std::vector<uint8_t> file = img::encodeWebP(image);
        const uint32_t riffSize = file[4] | file[5] << 8 | file[6] << 16 | static_cast<uint32_t>(file[7]) << 24;
        if (file.size() < 12 || riffSize != file.size() - 8) std::abort();
    } catch (const img::ImageException&) {
        std::abort();  // every image built here is encodable
    }
    return 0;
}
