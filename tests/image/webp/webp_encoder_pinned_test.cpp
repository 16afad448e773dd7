// SHA-256 of the encoder's output for fixed synthetic inputs. The bitstream is fully
// determined, so any change to it (an optimisation that is not bit-identical, a changed
// decision) shows up here. When a change is intended, update the hashes from the failure output
// after checking that the round-trip tests still pass.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "image/formats/formats.h"
#include "test_support.h"

namespace img {
namespace {

// Integer-only generators, so the inputs are the same on every platform.
Image make(int w, int h, int channels, Format format, uint32_t seed, int kind) {
    Image::Options o;
    o.format = format;
    o.numChannels = channels;
    Image image(w, h, o);
    std::mt19937 rng(seed);
    const int64_t max = format == Format::uint16 ? 65535 : 255;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                int64_t v = 0;
                switch (kind) {
                    case 0: v = ((x / 9 + y / 7 + c) % 2) * max; break;              // 2 colours
                    case 1: v = ((x / 5 * 3 + y / 4 + c) % 16) * (max / 15); break;  // 16 colours
                    case 2: v = ((x * 3 + y * 5) * (c + 1) + static_cast<int64_t>(rng() % 5)) % (max + 1); break;
                    case 3: v = static_cast<int64_t>(rng() % (max + 1)); break;  // noise
                    default: {                                                   // tinted ramp
                        const int64_t g = (x * 2 + y + static_cast<int64_t>(rng() % 3)) % 200;
                        v = (c == 0 ? g + 30 : c == 2 ? g / 2 + 10 : g) * max / 255;
                    }
                }
                image.data()->setSample(x, y, c, static_cast<double>(v));
            }
    return image;
}

struct Pinned {
    const char* name;
    Image (*make)();
    const char* sha256;
};

Image animation() {
    Image a = make(40, 30, 4, Format::uint8, 1, 2);
    a.frameDuration = 80;
    a.loopCount = 3;
    a.backgroundColor = Color::rgba8(10, 20, 30, 40);
    Image f = make(24, 30, 4, Format::uint8, 2, 0);
    f.frameDuration = 120;
    a.addFrame(std::move(f));
    a.iccp = IccProfile{"icc", IccProfileCompression::none, {0, 1, 2, 3, 4, 5, 6}};
    a.exif()["ifd0"].set(exiftag::orientation, IfdValueShort(uint16_t{1}));
    return a;
}

TEST(WebPEncoderPinned, OutputHashesAreStable) {
    const Pinned cases[] = {
        {"2 colours rgb 61x37", [] { return make(61, 37, 3, Format::uint8, 1, 0); },
         "7e9f29a3c0189d1cc81e1220c8c65ef974ff21cae67c05d41327439e183e454e"},
        {"16 colours rgba 50x50", [] { return make(50, 50, 4, Format::uint8, 2, 1); },
         "ece1ccbd7b091e30ec4cc25073a1b3400ce94ecbc5d95135cfebb4f5e5bf98af"},
        {"gradient rgb 128x96", [] { return make(128, 96, 3, Format::uint8, 3, 2); },
         "95a31c3df97f36fb572993bdf3d11fd831d79b52fcbf8f0c4d6586cf15ec2c84"},
        {"noise rgba 48x40", [] { return make(48, 40, 4, Format::uint8, 4, 3); },
         "81ebfd4bc30038e5be3f2d314284d8f044d99f2132119284a7926cdfcf8c14ab"},
        {"tinted ramp rgb 100x70", [] { return make(100, 70, 3, Format::uint8, 5, 4); },
         "e7f471552accb88ab64b2c4ba15f1b27d01717671669a3d7ca9f89c82a0bdb45"},
        {"16-bit grey gradient 90x33", [] { return make(90, 33, 1, Format::uint16, 6, 2); },
         "31dbe5352f9cfab62b6a0c2a0aa6f3293c4a2ae86adbdcc478367e6f6a2529ec"},
        {"animation with metadata", animation, "dd1ed2e203f401bc7e4cd3c24d02d9212c22c2820fbe2cfa567b73a65105d098"},
    };
    for (const Pinned& c : cases) {
        const std::vector<uint8_t> file = encodeWebP(c.make());
        EXPECT_EQ(testing_support::sha256Hex(file), c.sha256) << c.name << " (" << file.size() << " bytes)";
    }
}

}  // namespace
}  // namespace img
