#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/tga/tga_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

TEST(TgaCorpus, DecodesToTheOracle) {
    int checked = 0;
    for (const auto& e : manifestFolder("tga")) {
        SCOPED_TRACE(e.path);
        const auto bytes = readFile(e.fullPath());
        EXPECT_STREQ(img::detectFormatName(bytes), "tga");
        std::optional<img::Image> image;
        if (!decodeWithoutError(bytes, image)) continue;
        if (e.path.find("grey") != std::string::npos) {
            EXPECT_FALSE(image.has_value());  // grey types give no image
            continue;
        }
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), e.width);
        EXPECT_EQ(image->height(), e.height);
        ++checked;
        if (e.oracle == "imagemagick") {
            // ImageMagick reads bottom-left files top row first (see the corpus notes): compare flipped,
            // on the opaque pixels.
            if (!toolAvailable("convert-im6.q16")) continue;
            std::vector<uint8_t> im;
            ASSERT_EQ(runCommand("convert-im6.q16 '" + e.fullPath().string() + "[0]' -depth 8 rgba:-", &im), 0);
            const auto ours = rgba8Bytes(*image);
            ASSERT_EQ(im.size(), ours.size());
            const size_t stride = static_cast<size_t>(e.width) * 4;
            std::vector<uint8_t> flipped(im.size());
            for (int y = 0; y < e.height; ++y)
                std::copy_n(im.begin() + static_cast<std::ptrdiff_t>((e.height - 1 - y) * stride), stride,
                            flipped.begin() + static_cast<std::ptrdiff_t>(y * stride));
            im = flipped;
            size_t opaque = 0;
            for (size_t i = 0; i < ours.size(); i += 4) {
                if (ours[i + 3] != 255) continue;
                ++opaque;
                ASSERT_EQ(std::vector<uint8_t>(ours.begin() + i, ours.begin() + i + 4),
                          std::vector<uint8_t>(im.begin() + i, im.begin() + i + 4))
                    << "pixel " << i / 4;
            }
            EXPECT_GT(opaque, ours.size() / 8);
            continue;
        }
        EXPECT_EQ(sha256Hex(rgba8Bytes(*image)), e.sha256First);
    }
    EXPECT_EQ(checked, 11);
}

std::vector<uint8_t> header(int type, int cmapType, int depth, int w, int h, int descriptor = 0) {
    return {0,
            uint8_t(cmapType),
            uint8_t(type),
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            0,
            uint8_t(w),
            uint8_t(w >> 8),
            uint8_t(h),
            uint8_t(h >> 8),
            uint8_t(depth),
            uint8_t(descriptor)};
}

TEST(TgaDecoder, DetectionRules) {
    img::TgaDecoder d;
    EXPECT_TRUE(d.isValidFile(header(2, 0, 24, 1, 1)));
    EXPECT_FALSE(d.isValidFile(header(2, 0, 12, 1, 1)));
    EXPECT_FALSE(d.isValidFile(header(2, 1, 24, 1, 1)));  // colour map on a true-colour type
    auto cmap = header(1, 1, 8, 1, 1);
    cmap[5] = 1;  // 257 entries
    cmap[6] = 1;
    cmap[7] = 24;
    EXPECT_FALSE(d.isValidFile(cmap));
    EXPECT_FALSE(d.isValidFile(std::vector<uint8_t>(17, 0)));
    EXPECT_FALSE(d.isValidFile(readFile(corpusDir() / "misc/sound.wav")));
    EXPECT_FALSE(d.isValidFile(header(7, 0, 24, 1, 1)));  // undefined image type
}

TEST(TgaDecoder, RunLengthTopDownAndTruncation) {
    // 3x1 RLE, top-left origin: a run of two red pixels, then one raw blue pixel.
    auto b = header(10, 0, 24, 3, 1, 0x20);
    const uint8_t data[] = {0x81, 0, 0, 255, 0x00, 255, 0, 0};
    b.insert(b.end(), std::begin(data), std::end(data));
    auto image = img::decodeImage(b);
    ASSERT_TRUE(image);
    const auto rgba = rgba8Bytes(*image);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 12),
              std::vector<uint8_t>({255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}));

    for (size_t cut = 18; cut < b.size(); ++cut) {
        std::vector<uint8_t> shortData(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(cut));
        EXPECT_THROW(img::decodeImage(shortData), img::ImageException) << cut;
    }
    // A huge declared size with a few bytes of RLE data is refused before allocation.
    auto huge = header(10, 0, 32, 16000, 16000);
    huge.insert(huge.end(), {0xFF, 1, 2, 3, 4});
    EXPECT_THROW(img::decodeImage(huge), img::ImageException);
}

}  // namespace
