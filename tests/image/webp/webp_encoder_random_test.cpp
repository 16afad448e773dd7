// Random images of random shapes and sample formats must survive encodeWebP -> dwebp unchanged
// (after the encoder's 8-bit conversion). Seeds are fixed so a failure reproduces.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "image/formats/formats.h"
#include "webp_encode_oracle.h"

namespace img {
namespace {

using webp_test::expectedRgba;
using webp_test::haveOracle;
using webp_test::oracleDecode;

// Content generators that reach the different encoder paths: palettes of every bundling width,
// smooth areas for the predictor, correlated channels for cross-colour, and plain noise.
double sampleFor(int kind, int x, int y, int c, double max, std::mt19937& rng, const std::vector<double>& levels) {
    // The kind picks one of five generators. Only case 0, case 1 and the default draw from rng, so
    // the chosen kind decides how far the shared generator moves on before later frames and
    // trials.
    switch (kind) {
        case 0: return std::floor(max * (rng() % 1001) / 1000.0);                // noise
        case 1: return levels[rng() % levels.size()];                            // few levels
        // For example, x = 10, y = 2, c = 0 gives (20 + 6) % 97 = 26, and with max 255 that is
        // floor(255 * 26 / 96) = floor(69.06) = 69.
        case 2: return std::floor(max * (((x * (c + 2) + y * 3) % 97) / 96.0));  // gradient
        case 3: return std::floor(max * (((x / 7 + y / 5 + c) % 4) / 3.0));      // blocks
        default: {
            const double v = 0.5 + 0.4 * std::sin(x * 0.09 + y * 0.04) + (static_cast<int>(rng() % 5) - 2) / 255.0;
            // The sine base plus a small random offset is shared by every channel, and each
            // channel adds only c * 0.03, so the channels stay strongly correlated.
            return std::floor(max * std::clamp(v + c * 0.03, 0.0, 1.0));  // correlated
        }
    }
}

// Palette frames store uint8 indices, and their palette entries take the requested sample format.
// Other frames store samples of that format directly.
Image randomFrame(std::mt19937& rng, int w, int h, int channels, Format format, bool palette) {
    const double max = formatMaxValue(format);
    Image::Options o;
    o.numChannels = channels;
    if (palette) {
        o.format = Format::uint8;
        o.withPalette = true;
        o.paletteFormat = format;
    } else {
        o.format = format;
    }
    Image image(w, h, o);
    const int kind = static_cast<int>(rng() % 5);
    // levels is drawn for every frame, even when kind is not 1. Its length is 1 to 20 and its
    // values are floored multiples of max / 255.
    std::vector<double> levels(1 + rng() % 20);
    for (double& l : levels) l = std::floor(max * (rng() % 256) / 255.0);
    if (palette) {
        // A palette has 1 to 256 entries. Entry i is generated as the pixel (i, i / 3), so palette
        // colours follow the same content kind as direct images.
        const int n = 1 + static_cast<int>(rng() % 256);
        for (int i = 0; i < n; ++i)
            for (int c = 0; c < channels; ++c)
                image.palette()->set(i, c, sampleFor(kind, i, i / 3, c, max, rng, levels));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) image.data()->setSample(x, y, 0, rng() % n);
        return image;
    }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c)
                image.data()->setSample(x, y, c, sampleFor(kind, x, y, c, max, rng, levels));
    return image;
}

// Half of the draws give sides up to 300, and a quarter each give sides up to 4 and up to 40.
int randomSide(std::mt19937& rng) {
    switch (rng() % 4) {
        case 0: return 1 + static_cast<int>(rng() % 4);
        case 1: return 1 + static_cast<int>(rng() % 40);
        default: return 1 + static_cast<int>(rng() % 300);
    }
}

TEST(WebPEncoderRandom, EveryImageDecodesBackIdentically) {
    if (!haveOracle()) GTEST_SKIP() << "dwebp/webpmux not installed";
    std::mt19937 rng(20240611);
    for (int trial = 0; trial < 60; ++trial) {
        int w = randomSide(rng), h = randomSide(rng);
        while (static_cast<int64_t>(w) * h > 40000) h = std::max(1, h / 2);
        const int channels = 1 + static_cast<int>(rng() % 4);
        // Two draws in three give uint8 samples and one gives uint16. One trial in six has 2 or 3
        // frames.
        const Format format = rng() % 3 ? Format::uint8 : Format::uint16;
        const bool palette = rng() % 5 == 0;
        const int frames = rng() % 6 == 0 ? 2 + static_cast<int>(rng() % 2) : 1;
        const std::string label = "trial " + std::to_string(trial) + ": " + std::to_string(w) + "x" +
                                  std::to_string(h) + " ch " + std::to_string(channels) + " " + formatName(format) +
                                  (palette ? " palette" : "") + " frames " + std::to_string(frames);
        SCOPED_TRACE(label);
        Image image = randomFrame(rng, w, h, channels, format, palette);
        for (int f = 1; f < frames; ++f) {
            // Later frames may be smaller than the canvas.
            const int fw = 1 + static_cast<int>(rng() % w), fh = 1 + static_cast<int>(rng() % h);
            Image frame = randomFrame(rng, fw, fh, channels, format, palette);
            frame.frameDuration = static_cast<int>(rng() % 500);
            image.addFrame(std::move(frame));
        }
        const std::vector<uint8_t> file = encodeWebP(image);
        for (int f = 0; f < frames; ++f) {
            auto decoded = oracleDecode(file, frames > 1 ? f : -1);
            ASSERT_TRUE(decoded) << "frame " << f << " not decodable";
            // The sizes are asserted before the pixels are compared, so a frame of the wrong size
            // stops the trial before the RGBA comparison runs.
            ASSERT_EQ(decoded->width, image.frame(f).width());
            ASSERT_EQ(decoded->height, image.frame(f).height());
            ASSERT_TRUE(decoded->rgba == expectedRgba(image.frame(f))) << "frame " << f << " differs";
        }
    }
}

}  // namespace
}  // namespace img
