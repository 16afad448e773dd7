#include "product/core/webp_check.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "image/util/stop.h"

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

namespace {

// Rows of one frame as the encoder's 8-bit input. Plain 8-bit data is copied; palette data is
// converted once per palette index, through the same per-pixel rule.
class FrameTo8 {
public:
    explicit FrameTo8(const img::Image& frame) : frame_(frame), data_(frame.data()) {
        direct_ = data_->format() == img::Format::uint8 && !data_->hasPalette() && data_->storedChannels() >= 3;
        palette8_ = data_->hasPalette() && data_->format() == img::Format::uint8 && data_->storedChannels() == 1;
    }

    void row(int y, uint8_t* out) {
        const int w = frame_.width();
        if (direct_) {
            const int n = data_->storedChannels();
            const uint8_t* p = data_->row(y);
            for (int x = 0; x < w; ++x, p += n, out += 4) {
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = n == 4 ? p[3] : 255;
            }
            return;
        }
        if (palette8_) {
            const uint8_t* p = data_->row(y);
            for (int x = 0; x < w; ++x, out += 4) {
                uint8_t* entry = &cache_[size_t(p[x]) * 4];
                if (!filled_[p[x]]) {
                    encoderInput8(frame_, x, y, entry);
                    filled_[p[x]] = true;
                }
                std::copy(entry, entry + 4, out);
            }
            return;
        }
        for (int x = 0; x < w; ++x, out += 4) encoderInput8(frame_, x, y, out);
    }

private:
    const img::Image& frame_;
    const img::ImageData* data_;
    bool direct_ = false;
    bool palette8_ = false;
    std::array<uint8_t, 1024> cache_{};
    std::array<bool, 256> filled_{};
};

}  // namespace

std::string checkWebPRoundTrip(const img::Image& source, std::span<const uint8_t> webp, const DecodeFn& decode) {
    std::optional<img::Image> decoded;
    try {
        decoded = decode(webp);
    } catch (const img::Cancelled&) {
        throw;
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
    const int width = decoded->width();
    std::vector<uint8_t> want(size_t(width) * 4), got(size_t(width) * 4);
    for (int f = 0; f < source.numFrames(); ++f) {
        const img::Image& in = source.frame(f);
        const img::Image& out = decoded->frame(f);
        if (!in.hasData() || !out.hasData() || out.width() != width || out.height() != decoded->height())
            return at(f, 0, 0) + " has no pixels";
        // Every frame is written whole at the canvas origin; the rest of the canvas is cleared.
        FrameTo8 expected(in);
        for (int y = 0; y < out.height(); ++y) {
            img::pollStop();
            std::fill(want.begin(), want.end(), 0);
            if (y < in.height()) expected.row(y, want.data());
            for (int x = 0; x < width; ++x) decoded8(out, x, y, &got[size_t(x) * 4]);
            if (want == got) continue;
            const auto diff = std::mismatch(want.begin(), want.end(), got.begin());
            return at(f, int((diff.first - want.begin()) / 4), y) + " differs";
        }
    }
    return {};
}

}  // namespace pelloran::detail
