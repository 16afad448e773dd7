/*
 * Checks how the TGA decoder detects files and how it handles run-length data, top-down rows and
 * cut-off data, using files built by hand. header builds the 18-byte header each test starts from,
 * with width and height stored little-endian. Each test then appends pixel packets or edits header
 * bytes in place before calling isValidFile or img::decodeImage.
 */
#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/tga/tga_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Bytes 5 to 7 hold the colour-map length (little-endian) and its entry size, and they stay zero
// unless a test sets them. The last byte is the image descriptor, where 0x20 marks a top-left
// origin.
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
    // Bytes 5 and 6 give the length as 1 + 1 * 256 = 257, one more than the 256 entries an 8-bit
    // index can address.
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
    // 0x81 is a run packet: the high bit is set, and the count is 1 + 1 = 2 copies of the BGR
    // triple 0, 0, 255, which is red. 0x00 is a raw packet of one pixel, BGR 255, 0, 0, which is
    // blue.
    const uint8_t data[] = {0x81, 0, 0, 255, 0x00, 255, 0, 0};
    b.insert(b.end(), std::begin(data), std::end(data));
    auto image = img::decodeImage(b);
    ASSERT_TRUE(image);
    const auto rgba = rgba8Bytes(*image);
    EXPECT_EQ(std::vector<uint8_t>(rgba.begin(), rgba.begin() + 12),
              std::vector<uint8_t>({255, 0, 0, 255, 255, 0, 0, 255, 0, 0, 255, 255}));

    // Every cut, from the bare 18-byte header up to one byte short of the full data, must throw,
    // so no prefix of the packets counts as a whole image.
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
