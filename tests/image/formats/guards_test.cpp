/*
 * Checks the shared decoding guards: pixel limits for single images and for whole animations,
 * wrapping of failures that are not ImageException, refusal to encode empty images, bytes per
 * pixel, bounded inflation, and ByteReader bounds and byte order. Most cases compare the message
 * collected by messageOf with the expected text, where an empty string stands for no throw.
 */
#include <gtest/gtest.h>

#include <zlib.h>

#include "image/core/decoder.h"
#include "image/util/byte_reader.h"
#include "image/util/inflate.h"
#include "support/test_support.h"

namespace {

using img::ImageException;

using testing_support::messageOf;

TEST(CheckPixels, MessagesAndLimits) {
    struct Case {
        int64_t w, h, max;
        bool allowEmpty;
        std::string message;
    };
    // 16384x16384 is exactly 268435456, so it passes and one more column fails; zero sizes pass
    // only with allowEmpty, and negative ones never; 10x10 equals the limit of 100 while 10x11
    // gives 110.
    const Case cases[] = {
        {16384, 16384, img::Decoder::defaultMaxPixels, false, ""},
        {16385, 16384, img::Decoder::defaultMaxPixels, false,
         "Image dimensions 16385x16384 exceed the maximum of 268435456 pixels"},
        {0, 10, img::Decoder::defaultMaxPixels, false, "Invalid image dimensions 0x10"},
        {0, 0, img::Decoder::defaultMaxPixels, true, ""},
        {-1, 0, img::Decoder::defaultMaxPixels, true, "Invalid image dimensions -1x0"},
        {100000, 100000, 0, false, ""},  // a limit below 1 switches the check off
        {10, 10, 100, false, ""},
        {10, 11, 100, false, "Image dimensions 10x11 exceed the maximum of 100 pixels"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf([&] { img::checkPixels(c.w, c.h, c.max, c.allowEmpty); }), c.message) << c.w << "x" << c.h;
    }
}

TEST(PixelBudget, ChargesFramesUntilTheLimit) {
    img::PixelBudget budget;
    // The budget adds up across calls: 67 frames of 4,000,000 pixels make 268,000,000, under
    // 268435456, and the 68th brings 272,000,000.
    for (int i = 0; i < 67; ++i) budget.add(2000, 2000);  // 268 million: still inside
    EXPECT_EQ(messageOf([&] { budget.add(2000, 2000); }), "Animation frames exceed the maximum of 268435456 pixels");
}

TEST(GuardDecode, WrapsForeignFailuresOnly) {
    // An ImageException keeps its own message, while a read of four bytes from a two-byte buffer
    // fails inside ByteReader and comes back prefixed.
    EXPECT_EQ(messageOf([] { img::guardDecode([]() -> int { throw ImageException("own message"); }); }), "own message");
    const std::string wrapped = messageOf([] {
        img::guardDecode([] {
            const uint8_t two[2] = {1, 2};
            img::ByteReader r(two);
            return r.readUint32();
        });
    });
    EXPECT_EQ(wrapped.rfind("Invalid image data: ", 0), 0u) << wrapped;
    EXPECT_EQ(ImageException("x").toString(), "ImageException: x");
}

TEST(CheckEncode, RefusesEmptyImages) {
    EXPECT_EQ(messageOf([] { img::checkEncode(img::Image()); }), "Cannot encode an empty image");
    EXPECT_EQ(messageOf([] { img::checkEncode(img::Image(0, 4)); }), "Cannot encode an empty image");
    EXPECT_EQ(messageOf([] { img::checkEncode(img::Image(1, 1)); }), "");
}

TEST(BytesPerPixel, OnlyForWholeBytePixels) {
    EXPECT_EQ(img::bytesPerPixel(img::Image()), 0);
    EXPECT_EQ(img::bytesPerPixel(img::Image(3, 3)), 3);
    // uint16 with 4 channels gives 8 bytes; two uint4 channels fill one byte, while a single one
    // is half a byte and gives 0.
    EXPECT_EQ(img::bytesPerPixel(img::Image(3, 3, {.format = img::Format::uint16, .numChannels = 4})), 8);
    EXPECT_EQ(img::bytesPerPixel(img::Image(3, 3, {.format = img::Format::uint4, .numChannels = 2})), 1);
    EXPECT_EQ(img::bytesPerPixel(img::Image(3, 3, {.format = img::Format::uint4, .numChannels = 1})), 0);
}

TEST(BoundedInflate, StopsAtTheBound) {
    // 64 MiB of zeros compress to ~64 KiB; inflating must stop at the bound.
    std::vector<uint8_t> zeros(64u << 20, 0);
    const auto packed = img::deflate(zeros, 9);
    ASSERT_LT(packed.size(), 100000u);
    // The 64 MiB stream is cut at the 16 MiB bound instead of failing; the bound of 3 below also
    // truncates.
    const auto out = img::inflate(packed, 16777216);
    EXPECT_EQ(out.size(), 16777216u);

    const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
    EXPECT_EQ(img::inflate(img::deflate(text), 1000), text);
    EXPECT_EQ(img::inflate(img::deflate(text), 3), std::vector<uint8_t>({'h', 'e', 'l'}));

    std::vector<uint8_t> garbage = {0x78, 0x9c, 0xff, 0xff, 0xff, 0xff};
    EXPECT_THROW(img::inflate(garbage, 100), std::runtime_error);
}

TEST(IccProfile, DecompressedIsBounded) {
    std::vector<uint8_t> zeros(20u << 20, 7);
    img::IccProfile icc{"big", img::IccProfileCompression::deflate, img::deflate(zeros, 9)};
    // Decompressing stops at the same 16 MiB bound and switches the compression field to none;
    // compressed() switches it back.
    EXPECT_EQ(icc.decompressed().size(), 16777216u);
    EXPECT_EQ(icc.compression, img::IccProfileCompression::none);
    icc.compressed();
    EXPECT_EQ(icc.compression, img::IccProfileCompression::deflate);
}

TEST(ByteReader, BoundsAndOrder) {
    const uint8_t b[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08};
    img::ByteReader le(b);
    EXPECT_EQ(le.readUint16(), 0x0201);
    EXPECT_EQ(le.readUint24(), 0x050403u);
    // The second argument selects big-endian order.
    img::ByteReader be(b, true);
    EXPECT_EQ(be.readUint32(), 0x01020304u);
    EXPECT_EQ(img::ByteReader(b, true).readUint64(), 0x0102030405060708ull);
    // be has already read four bytes, so the sub-reader takes bytes 5 and 6 and is then exhausted.
    auto sub = be.readSubReader(2);
    EXPECT_EQ(sub.readUint16(), 0x0506);
    EXPECT_THROW(sub.readByte(), std::out_of_range);
    // be now sits at offset 6 of 8, so both a three-byte sub-reader and a skip of 3 would reach
    // past the end.
    EXPECT_THROW(be.subReader(6, 3), std::out_of_range);
    EXPECT_THROW(be.skip(3), std::out_of_range);
}

}  // namespace
