#include "product/logic/conversion/webp_check.h"

#include <algorithm>
#include <cmath>

namespace pelloran::detail {

namespace {

struct To8 {
    double scale = 1;
    bool truncate = true;
    explicit To8(double maxValue) : scale(255.0 / maxValue), truncate(maxValue == 255) {}
    uint8_t operator()(double v) const {
        const double w = truncate ? std::trunc(v) : std::round(v * scale);  // round: halves away from zero
        return static_cast<uint8_t>(std::clamp(w, 0.0, 255.0));
    }
};

std::string at(int frame, int x, int y) {
    return "frame " + std::to_string(frame) + " at " + std::to_string(x) + "," + std::to_string(y);
}

// Reads pixel (x, y) of a decoded frame as RGBA bytes.
void decoded8(const img::Image& image, int x, int y, uint8_t out[4]) {
    const img::ImageData* data = image.data();
    if (data->format() == img::Format::uint8 && !data->hasPalette() && data->storedChannels() == 4) {
        const uint8_t* p = data->row(y) + static_cast<size_t>(x) * 4;
        std::copy(p, p + 4, out);
        return;
    }
    encoderInput8(image, x, y, out);
}

}  // namespace

void encoderInput8(const img::Image& frame, int x, int y, uint8_t out[4]) {
    const img::ImageData* data = frame.data();
    const int channels = data->numChannels();
    const bool fast = data->format() == img::Format::uint8 && !data->hasPalette();
    if (fast && channels >= 3) {
        const uint8_t* p = data->row(y) + static_cast<size_t>(x) * channels;
        out[0] = p[0];
        out[1] = p[1];
        out[2] = p[2];
        out[3] = channels == 4 ? p[3] : 255;
        return;
    }
    const To8 to8(data->maxChannelValue());
    img::Pixel pixel(const_cast<img::ImageData*>(data), x, y);
    const bool grey = channels == 1;
    out[0] = to8(pixel.r());
    out[1] = to8(grey ? pixel.r() : pixel.g());
    out[2] = to8(grey ? pixel.r() : pixel.b());
    out[3] = (channels == 2 || channels == 4) ? to8(pixel.a()) : 255;
}

std::string checkWebPRoundTrip(const img::Image& source, std::span<const uint8_t> webp, const DecodeFn& decode) {
    std::optional<img::Image> decoded;
    try {
        decoded = decode(webp);
    } catch (const std::exception& e) {
        return std::string("it does not decode: ") + e.what();
    }
    if (!decoded || !decoded->hasData()) return "it does not decode";
    if (decoded->numFrames() != source.numFrames())
        return "it decodes to " + std::to_string(decoded->numFrames()) + " frames instead of " +
               std::to_string(source.numFrames());
    if (decoded->width() != source.width() || decoded->height() != source.height())
        return "it decodes to " + std::to_string(decoded->width()) + "x" + std::to_string(decoded->height()) +
               " instead of " + std::to_string(source.width()) + "x" + std::to_string(source.height());
    for (int f = 0; f < source.numFrames(); ++f) {
        const img::Image& in = source.frame(f);
        const img::Image& out = decoded->frame(f);
        if (!in.hasData() || !out.hasData() || out.width() != decoded->width() || out.height() != decoded->height())
            return at(f, 0, 0) + " has no pixels";
        // Every frame is written whole at the canvas origin; the rest of the canvas is cleared.
        for (int y = 0; y < out.height(); ++y) {
            for (int x = 0; x < out.width(); ++x) {
                uint8_t want[4] = {0, 0, 0, 0};
                if (x < in.width() && y < in.height()) encoderInput8(in, x, y, want);
                uint8_t got[4];
                decoded8(out, x, y, got);
                if (!std::equal(want, want + 4, got)) return at(f, x, y) + " differs";
            }
        }
    }
    return {};
}

}  // namespace pelloran::detail
