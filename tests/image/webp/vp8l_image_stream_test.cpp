// The entropy coder checked end to end: a bare VP8L file around one image stream must decode
// with dwebp to exactly the pixels written.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "support/test_support.h"
#include "vp8l_stream_oracle.h"

namespace {

using vp8l_test::Planes;

// Every channel is uniform over `levels` values and alpha counts down from 255, so levels 3 gives
// only three values per channel.
Planes noise(int w, int h, uint32_t seed, int levels) {
    Planes p(w, h);
    std::mt19937 rng(seed);
    for (size_t i = 0; i < p.size(); ++i) {
        p.red[i] = static_cast<uint8_t>(rng() % static_cast<uint32_t>(levels));
        p.green[i] = static_cast<uint8_t>(rng() % static_cast<uint32_t>(levels));
        p.blue[i] = static_cast<uint8_t>(rng() % static_cast<uint32_t>(levels));
        p.alpha[i] = static_cast<uint8_t>(255 - rng() % static_cast<uint32_t>(levels));
    }
    return p;
}

// Regions with different statistics, repeats at near and far distances, and runs.
Planes mosaic(int w, int h) {
    Planes p(w, h);
    std::mt19937 rng(7);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const size_t i = static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x);
            // Four columns by three rows of regions numbered 0 to 11; region % 6 maps them onto
            // six patterns, so each pattern appears twice.
            const int region = (x * 4 / w) + 4 * (y * 3 / h);
            uint32_t argb;
            switch (region % 6) {
                case 0: argb = 0xff000000u | static_cast<uint32_t>(x * 3) << 16 | static_cast<uint32_t>(y) << 8; break;
                case 1: argb = 0xff204060u; break;
                case 2: argb = 0xff000000u | (rng() & 0xffffffu); break;
                // Checkerboard of 3 x 5 cells that alternates a half-transparent red with opaque
                // blue.
                case 3: argb = ((x / 3 + y / 5) & 1) ? 0x80ff0000u : 0xff0000ffu; break;
                case 4: argb = 0xff000000u | ((rng() % 7) * 0x111111u); break;
                default:
                    // Alpha follows x and blue follows y, while red and green stay 0.
                    argb = static_cast<uint32_t>(((x % 13) * 19) << 24) | static_cast<uint32_t>((y % 11) * 23);
                    break;
            }
            p.set(i, argb);
        }
    }
    return p;
}

// Decodes the bare file and requires the same size and the same RGBA bytes.
void expectRoundTrip(const Planes& p, const std::string& tag) {
    SCOPED_TRACE(tag);
    if (!vp8l_test::toolAvailable("dwebp")) GTEST_SKIP() << "dwebp not installed";
    const std::vector<uint8_t> file = vp8l_test::bareWebP(p);
    const std::optional<Planes> decoded = vp8l_test::decodeWithDwebp(file);
    ASSERT_TRUE(decoded.has_value()) << "dwebp rejected the stream";
    ASSERT_EQ(decoded->width, p.width);
    ASSERT_EQ(decoded->height, p.height);
    EXPECT_TRUE(decoded->rgba() == p.rgba());
}

TEST(VP8LImageStreamOracle, SyntheticImagesDecodeExactly) {
    struct Case {
        const char* name;
        Planes planes;
    };
    // Edge cases: a single pixel, two equal pixels, one long run, and a one-pixel-wide column.
    Planes single(1, 1);
    single.set(0, 0x12345678u);
    Planes twoPixels(2, 1);
    twoPixels.set(0, 0xff00ff00u);
    twoPixels.set(1, 0xff00ff00u);
    Planes run(5000, 1);
    for (size_t i = 0; i < run.size(); ++i) run.set(i, 0xffabcdefu);
    Planes column(1, 300);
    // Blue cycles through five levels in runs of 7 pixels.
    for (size_t i = 0; i < column.size(); ++i) column.set(i, 0xff000000u | static_cast<uint32_t>((i / 7) % 5) * 0x30);
    const Case cases[] = {
        {"one-pixel", single},
        {"two-equal", twoPixels},
        {"run-5000", run},
        {"column", column},
        {"noise-few-levels", noise(97, 61, 1, 3)},
        {"noise-full", noise(64, 64, 2, 256)},
        {"mosaic", mosaic(400, 300)},
    };
    for (const Case& c : cases) expectRoundTrip(c.planes, c.name);
}

TEST(VP8LImageStreamOracle, RandomSmallStreamsDecodeExactly) {
    // Tiny widths exercise the plane-code corner cases, few colours the cache and simple codes,
    // repeated blocks the copies at every distance.
    std::mt19937 rng(2024);
    for (int round = 0; round < 40; ++round) {
        const int w = 1 + static_cast<int>(rng() % 24);
        const int h = 1 + static_cast<int>(rng() % 40);
        const int colours = 1 + static_cast<int>(rng() % 12);
        std::vector<uint32_t> palette;
        // About two colours in three are forced opaque; the rest keep the random alpha from rng().
        for (int c = 0; c < colours; ++c) palette.push_back(rng() | (rng() % 3 == 0 ? 0u : 0xff000000u));
        Planes p(w, h);
        for (size_t i = 0; i < p.size(); ++i) {
            const uint32_t pick = rng() % 10;
            // About 40% of pixels after the first row copy the pixel above, which creates copies
            // at distance w.
            if (pick < 4 && i >= static_cast<size_t>(w)) {
                p.set(i, (uint32_t{p.alpha[i - static_cast<size_t>(w)]} << 24) |
                             (uint32_t{p.red[i - static_cast<size_t>(w)]} << 16) |
                             (uint32_t{p.green[i - static_cast<size_t>(w)]} << 8) | p.blue[i - static_cast<size_t>(w)]);
            } else {
                p.set(i, palette[rng() % palette.size()]);
            }
        }
        expectRoundTrip(p, "random-" + std::to_string(round) + "-" + std::to_string(w) + "x" + std::to_string(h));
    }
}

TEST(VP8LImageStreamOracle, CorpusImagesDecodeExactly) {
    // The whole test is skipped without ImageMagick, but a file it fails to read is a failure and
    // the loop goes on.
    if (!vp8l_test::toolAvailable("convert-im6.q16")) GTEST_SKIP() << "ImageMagick not installed";
    const char* files[] = {
        "jpeg/skimage-rocket.jpg",
        "gif/go-triangle-001.gif",
        "ico/hand-png-and-bmp.ico",
        "webp/gnome-vnc-d.webp",
        "png/ct6-8bit.png",
        "png/xi-testpattern.png",
        "bmp/8bit.bmp",
        "tiff/skimage-chessboard_GRAY_U16.tif",
    };
    for (const char* file : files) {
        const std::string path = std::string(PELLORAN_CORPUS_DIR) + "/" + file;
        const std::optional<Planes> planes = vp8l_test::loadWithConvert(path);
        if (!planes) {
            ADD_FAILURE() << "ImageMagick cannot read " << file;
            continue;
        }
        expectRoundTrip(*planes, file);
    }
}

// The exact bytes of a few streams, so that an optimisation that changes the output is noticed.
TEST(VP8LImageStream, OutputIsPinned) {
    struct Case {
        const char* name;
        Planes planes;
        const char* sha256;
    };
    const Case cases[] = {
        {"mosaic", mosaic(400, 300), "7d604f6c49d8ee5efbb31fdd3fee99d03b0dac984e8bd9bb369173f628a3f29f"},
        {"noise", noise(97, 61, 1, 3), "45027e74a84b772fc382037eaf8122ddf3727046708ef50f1cde3af201444edc"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> file = vp8l_test::bareWebP(c.planes);
        // Any change in the encoder's output changes these hashes, so they must be updated with
        // it.
        EXPECT_EQ(testing_support::sha256Hex(file), c.sha256) << c.name;
    }
}

TEST(VP8LImageStream, SmallImageHasOneGroupAndNoMetaCodes) {
    // 16 x 16 pixels are one tile at every size: the bits after the (empty) transform list are
    // the colour-cache flag, optionally its size, then the meta-prefix-code flag 0.
    const Planes p = noise(16, 16, 3, 256);
    const std::vector<uint8_t> file = vp8l_test::bareWebP(p);
    // 20 bytes of RIFF and chunk headers, plus the 0x2f byte and the 4-byte header, put the first
    // image-stream byte at index 25.
    const uint8_t first = file[20 + 5];
    // Bit 0 is the transform-present flag, so 0 means the transform list is empty.
    ASSERT_EQ(first & 1, 0) << "no transform";
    const int cacheFlag = (first >> 1) & 1;
    // When the cache flag is 1, its 4-bit size fills bits 2 to 5 and the meta flag moves from bit
    // 2 to bit 6.
    const int metaBit = cacheFlag ? (first >> 6) & 1 : (first >> 2) & 1;
    EXPECT_EQ(metaBit, 0);
}

}  // namespace
