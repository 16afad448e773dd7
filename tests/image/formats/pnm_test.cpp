/*
 * Tests the PNM decoder: which headers isValidFile accepts, the exact exception messages for cut
 * data, oversized sizes and zero sizes, and that plain bitmaps treat 1 as black.
 */
#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/pnm/pnm_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

TEST(PnmDecoder, DetectionAndHostileHeaders) {
    img::PnmDecoder d;
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    // A comment line before the magic number is accepted, while P4 headers are not.
    EXPECT_TRUE(d.isValidFile(bytes("# comment\nP6 1 1 255\n")));
    EXPECT_FALSE(d.isValidFile(bytes("P4 1 1\n")));
    EXPECT_FALSE(d.isValidFile(bytes("")));
    EXPECT_FALSE(d.isValidFile(bytes("hello world")));

    struct Case {
        std::string data;
        std::string message;
    };
    const Case cases[] = {
        {"P6 2 2 255\n\x01\x02\x03", "Truncated PNM data"},
        {"P2 2 2 255\n1 2 3", "Truncated PNM data"},
        {"P6 2", "Truncated PNM data"},
        {"P5 100000 100000 255\n", "Image dimensions 100000x100000 exceed the maximum of 268435456 pixels"},
        {"P5 0 4 255\n", "Invalid image dimensions 0x4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        try {
            img::decodeImage(bytes(c.data));
            ADD_FAILURE() << "no exception";
        } catch (const img::ImageException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PnmDecoder, PlainBitmapIsBlackOnOne) {
    // A 3×1 P1 bitmap with pixels 1, 0, 1.
    auto image = img::decodeImage(std::vector<uint8_t>{'P', '1', ' ', '3', ' ', '1', '\n', '1', '0', '1'});
    ASSERT_TRUE(image);
    const auto rgba = rgba8Bytes(*image);
    EXPECT_EQ(rgba[0], 0);
    // The second pixel starts at byte 4 of the RGBA data. Its 0 bit decodes as white.
    EXPECT_EQ(rgba[4], 255);
    EXPECT_EQ(rgba[8], 0);
}

}  // namespace
