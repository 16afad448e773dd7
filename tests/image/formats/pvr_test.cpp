#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/pvr/pvr_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// 8x8 texture of 2x2 blocks, every block alike: colour A opaque red, colour B opaque green.
std::vector<uint8_t> uniformBlocks(uint32_t modulation, bool punchThrough) {
    const uint32_t colourA = 0x8000 | (31u << 10);  // opaque, R = 31
    const uint32_t colourB = 0x8000 | (31u << 5);   // opaque, G = 31
    const uint32_t colour = colourB << 16 | colourA | (punchThrough ? 1u : 0u);
    std::vector<uint8_t> out;
    for (int i = 0; i < 4; ++i) {
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(modulation >> s));
        for (int s = 0; s < 32; s += 8) out.push_back(static_cast<uint8_t>(colour >> s));
    }
    return out;
}

TEST(Pvrtc4, HandMadeBlocksDecodeToTheirColours) {
    std::vector<uint8_t> rgba(8 * 8 * 4);
    img::decodePvrtc4(uniformBlocks(0, false), 8, 8, rgba.data());
    for (size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i] << 24 | rgba[i + 1] << 16 | rgba[i + 2] << 8 | rgba[i + 3], 0xFF0000FF);

    img::decodePvrtc4(uniformBlocks(0xFFFFFFFF, false), 8, 8, rgba.data());
    for (size_t i = 0; i < rgba.size(); i += 4)
        ASSERT_EQ(rgba[i] << 24 | rgba[i + 1] << 16 | rgba[i + 2] << 8 | rgba[i + 3], 0x00FF00FF);

    // Modulation 1 in standard mode is 3/8 of the way from A to B.
    img::decodePvrtc4(uniformBlocks(0x55555555, false), 8, 8, rgba.data());
    EXPECT_EQ(rgba[0], (31 * 128 * 5 / 8 * 255 + 31 * 64) / (31 * 128));
    EXPECT_EQ(rgba[1], (31 * 128 * 3 / 8 * 255 + 31 * 64) / (31 * 128));

    // Punch-through: value 2 gives a transparent pixel.
    img::decodePvrtc4(uniformBlocks(0xAAAAAAAA, true), 8, 8, rgba.data());
    EXPECT_EQ(rgba[3], 0);
}

TEST(PvrDecoder, HeaderlessSquareAndHostileSizes) {
    std::vector<uint8_t> headerless = uniformBlocks(0, false);  // 32 bytes: 8x8
    auto image = img::decodeImage(headerless);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 8);

    auto v3 = readFile(corpusDir() / "pvr/v3-rgba8888.pvr");
    v3.resize(100);  // data cut short
    EXPECT_THROW(img::decodeImage(v3), img::ImageException);
    auto huge = readFile(corpusDir() / "pvr/v3-rgba8888.pvr");
    huge[24] = 0xFF;  // height 0x...FF
    huge[27] = 0x7F;
    EXPECT_THROW(img::decodeImage(huge), img::ImageException);
}

}  // namespace
