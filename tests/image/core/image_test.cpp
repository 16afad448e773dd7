/*
 * Tests the image core library. A parameterised table pins how single samples convert between
 * every format and 8-bit, in both directions. The other tests cover how pixels map onto one to
 * four channels, how convert changes channel count, format and palettes, the row sizes of packed
 * bit formats, clamping and truncation on write, frame lists and copies, errors for bad sizes and
 * indices, and the half-float helpers.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "image/core/image.h"

namespace {

using img::Format;
using img::Image;

// One row of the table: value in format from must become exactly expected in format to.
struct SampleCase {
    Format from;
    double value;
    Format to;
    double expected;
};

class SampleConversion : public ::testing::TestWithParam<SampleCase> {};

// EXPECT_DOUBLE_EQ because the table values are exact; the message names both formats and the
// input.
TEST_P(SampleConversion, FollowsTheFixedTable) {
    const auto& c = GetParam();
    EXPECT_DOUBLE_EQ(img::convertSample(c.value, c.from, c.to), c.expected)
        << img::formatName(c.from) << " " << c.value << " -> " << img::formatName(c.to);
}

// The rows are consistent with scaling by the ratio of the formats' maxima, then flooring: uint4 1
// gives 255/15 = 17, uint16 257 gives 257/257 = 1, uint8 1 gives uint32 4294967295/255 = 16843009,
// uint8 51 gives float 51/255 = 0.2, float32 0.999 gives 254.745 floored to 254, float64 0.5 gives
// 127. Negative values and floats above 1 saturate to 0 and 255.
INSTANTIATE_TEST_SUITE_P(
    ToAndFromUint8, SampleConversion,
    ::testing::Values(
        SampleCase{Format::uint1, 0, Format::uint8, 0}, SampleCase{Format::uint1, 1, Format::uint8, 255},
        SampleCase{Format::uint2, 3, Format::uint8, 255}, SampleCase{Format::uint2, 2, Format::uint8, 170},
        SampleCase{Format::uint4, 15, Format::uint8, 255}, SampleCase{Format::uint4, 1, Format::uint8, 17},
        SampleCase{Format::uint16, 65535, Format::uint8, 255}, SampleCase{Format::uint16, 257, Format::uint8, 1},
        SampleCase{Format::uint32, 4294967295.0, Format::uint8, 255}, SampleCase{Format::int8, 127, Format::uint8, 254},
        SampleCase{Format::int8, -5, Format::uint8, 0}, SampleCase{Format::int16, 32767, Format::uint8, 255},
        SampleCase{Format::int16, -1, Format::uint8, 0}, SampleCase{Format::int32, 2147483647.0, Format::uint8, 255},
        SampleCase{Format::float32, 1.5, Format::uint8, 255}, SampleCase{Format::float32, -0.2, Format::uint8, 0},
        SampleCase{Format::float32, 0.999, Format::uint8, 254}, SampleCase{Format::float64, 0.5, Format::uint8, 127},
        SampleCase{Format::uint8, 0, Format::uint1, 0}, SampleCase{Format::uint8, 7, Format::uint1, 1},
        SampleCase{Format::uint8, 200, Format::uint2, 3}, SampleCase{Format::uint8, 200, Format::uint4, 12},
        SampleCase{Format::uint8, 255, Format::uint16, 65535}, SampleCase{Format::uint8, 1, Format::uint32, 16843009},
        SampleCase{Format::uint8, 255, Format::int8, 127}, SampleCase{Format::uint8, 255, Format::int16, 32640},
        SampleCase{Format::uint8, 1, Format::int32, 8421504}, SampleCase{Format::uint8, 51, Format::float32, 0.2}));

TEST(PixelChannels, MappingByChannelCount) {
    // With one channel only red is stored; reading back gives 0 for green and blue and an opaque
    // alpha of 255.
    Image grey(1, 1, {.numChannels = 1});
    grey.setPixelRgba(0, 0, 200, 0, 0, 0);
    auto p = grey.getPixel(0, 0);
    EXPECT_EQ(p.r(), 200);
    EXPECT_EQ(p.g(), 0);
    EXPECT_EQ(p.b(), 0);
    EXPECT_EQ(p.a(), 255);

    // With two channels the first is grey, shown in r, g and b, and the second is alpha.
    Image ga(1, 1, {.numChannels = 2});
    ga.setPixelRgba(0, 0, 90, 1, 2, 128);
    auto q = ga.getPixel(0, 0);
    EXPECT_EQ(q.r(), 90);
    EXPECT_EQ(q.g(), 90);
    EXPECT_EQ(q.b(), 90);
    EXPECT_EQ(q.a(), 128);
    // Reading a channel index past the count returns 0 rather than throwing.
    EXPECT_EQ(q.get(2), 0);  // past the channel count
}

TEST(ImageConvert, ChannelRules) {
    Image grey(1, 1, {.numChannels = 1});
    grey.setPixelRgba(0, 0, 200, 0, 0, 0);
    // convert with no format keeps uint8 and only changes the channel count: grey is copied into
    // r, g and b, and an added alpha is opaque.
    auto rgb = grey.convert(std::nullopt, 3);
    auto rgba = grey.convert(std::nullopt, 4);
    EXPECT_EQ(rgb.getPixel(0, 0).r(), 200);
    EXPECT_EQ(rgb.getPixel(0, 0).g(), 200);
    EXPECT_EQ(rgb.getPixel(0, 0).b(), 200);
    EXPECT_EQ(rgba.getPixel(0, 0).a(), 255);

    Image red(1, 1);
    red.setPixelRgba(0, 0, 255, 0, 0, 255);
    // 0.299 × 255 = 76.245, so one-channel conversion uses a weighted luminance, not the red
    // value.
    EXPECT_EQ(red.convert(std::nullopt, 1).getPixel(0, 0).r(), 76);  // luminance 76.245 floored

    // Converting to uint8 with four channels: 65535 → 255, 257 → 1, and the added alpha becomes
    // 255.
    Image wide(1, 1, {.format = Format::uint16, .numChannels = 3});
    wide.setPixelRgba(0, 0, 65535, 257, 0, 0);
    auto narrow = wide.convert(Format::uint8, 4);
    EXPECT_EQ(narrow.getPixel(0, 0).r(), 255);
    EXPECT_EQ(narrow.getPixel(0, 0).g(), 1);
    EXPECT_EQ(narrow.getPixel(0, 0).a(), 255);
}

TEST(ImageConvert, PaletteBecomesDirectColour) {
    // A palette image reports the palette's channel count; its data holds index 1 for pixel 1,
    // which looks up (10, 20, 30), while pixel 0 keeps index 0, which is unset and reads 0.
    Image pal(2, 1, {.numChannels = 3, .withPalette = true});
    pal.palette()->setRgba(1, 10, 20, 30);
    pal.data()->setSample(1, 0, 0, 1);
    EXPECT_EQ(pal.numChannels(), 3);
    EXPECT_EQ(pal.getPixel(1, 0).g(), 20);
    auto direct = pal.convert();
    EXPECT_FALSE(direct.hasPalette());
    EXPECT_EQ(direct.numChannels(), 3);
    EXPECT_EQ(direct.getPixel(1, 0).b(), 30);
    EXPECT_EQ(direct.getPixel(0, 0).r(), 0);
}

TEST(ImageData, PackedRowStrideAndClamping) {
    // Rows are padded to whole bytes: ten 1-bit samples need 10 bits → 2 bytes, and three channels
    // need 30 bits → 4 bytes. An empty image still has at least one byte of storage.
    EXPECT_EQ(Image(10, 1, {.format = Format::uint1, .numChannels = 1}).rowStride(), 2u);
    EXPECT_EQ(Image(10, 1, {.format = Format::uint1, .numChannels = 3}).rowStride(), 4u);
    EXPECT_GE(Image(0, 0, {.format = Format::uint1, .numChannels = 1}).data()->byteSize(), 1u);

    // uint2 holds 0–3, so the 9 written to (2, 1) is clamped to 3.
    Image two(3, 2, {.format = Format::uint2, .numChannels = 1});
    two.setPixelRgba(2, 1, 9, 0, 0, 0);  // clamped to 3
    two.setPixelRgba(1, 1, 2, 0, 0, 0);
    EXPECT_EQ(two.getPixel(2, 1).r(), 3);
    EXPECT_EQ(two.getPixel(1, 1).r(), 2);
    EXPECT_EQ(two.getPixel(0, 1).r(), 0);

    Image bytes(1, 1, {.numChannels = 1});
    // 300.7 truncates to 300, and 300 mod 256 = 44.
    bytes.setPixelRgba(0, 0, 300.7, 0, 0, 0);  // truncated, low bits kept
    EXPECT_EQ(bytes.getPixel(0, 0).r(), 44);

    Image half(1, 1, {.format = Format::float16, .numChannels = 1});
    half.setPixelRgba(0, 0, 0.1, 0, 0, 0);
    // float16 cannot store 0.1 exactly, so the read-back is compared within 1e-4.
    EXPECT_NEAR(half.getPixel(0, 0).r(), 0.1, 1e-4);
}

TEST(ImageFrames, AddFrameIndexAndIdentity) {
    Image first(2, 2);
    // addFrame with no argument appends a blank frame the same size as the first and returns it;
    // the first image is frame 0, so the blank one has frameIndex 1.
    Image& blank = first.addFrame();
    EXPECT_EQ(blank.frameIndex, 1);
    auto shared = std::make_shared<Image>(2, 2);
    first.addFrame(shared);
    // Adding the same shared image twice still makes two separate frames, and each frame's
    // frameIndex follows its position.
    first.addFrame(shared);
    EXPECT_EQ(first.numFrames(), 3);
    EXPECT_EQ(first.frame(2).frameIndex, 2);

    Image copy = first;  // deep copy of every frame
    copy.frame(1).setPixelRgba(0, 0, 9, 9, 9, 0);
    EXPECT_EQ(first.frame(1).getPixel(0, 0).r(), 0);
    EXPECT_EQ(copy.numFrames(), 3);
}

TEST(ImageConstruction, NegativeSizeIsRejected) {
    try {
        // A negative width throws std::invalid_argument whose message states both dimensions.
        Image bad(-1, 4);
        FAIL();
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Invalid image dimensions -1x4");
    }
    // Sample access outside the image throws std::out_of_range instead of reading past the buffer.
    EXPECT_THROW(Image(2, 2).data()->getSample(5, 5, 0), std::out_of_range);
}

TEST(Half, RoundTripsAndRounds) {
    // Each value is exactly representable in half precision: 65504 is the largest finite value,
    // 2^-14 the smallest normal and 2^-24 the smallest subnormal, so the round trip must give the
    // same float.
    for (float f : {0.0f, 1.0f, -2.5f, 65504.0f, 6.1035156e-05f, 5.9604645e-08f})
        EXPECT_EQ(img::halfToFloat(img::floatToHalf(f)), f) << f;
    // 1e6 is beyond the half range and becomes positive infinity, 0x7C00; NaN must still come back
    // as NaN.
    EXPECT_EQ(img::floatToHalf(1e6f), 0x7C00);
    EXPECT_TRUE(std::isnan(img::halfToFloat(img::floatToHalf(NAN))));
}

}  // namespace
