/*
 * Tests the BMP decoder against corpus files and against bitmaps assembled in memory. BmpSpec
 * describes the info-header fields, optional bit-field masks, the palette and the raw rows.
 * makeBmp lays these out after a 14-byte file header whose pixel offset skips both header and
 * palette, and failure returns the message a decode throws. The tests cover index depths,
 * bottom-up and top-down rows, icon mode, alpha rules by header size and mask, 16-bit scaling,
 * size and compression errors, the 12-byte core header, and detection by header size.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "image/formats/bmp/bmp_decoder.h"
#include "image/formats/formats.h"
#include "support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::rgba8Bytes;
using testing_support::sha256Hex;

// The defaults describe a 1x1, 24-bit, uncompressed bitmap with a 40-byte header. A negative
// height stores rows top-down.
struct BmpSpec {
    uint32_t headerSize = 40;
    int32_t width = 1;
    int32_t height = 1;
    uint16_t bitCount = 24;
    uint32_t compression = 0;
    std::vector<uint32_t> masks;   // written after the 40-byte fields
    std::vector<uint8_t> palette;  // B, G, R, 0 per entry
    std::vector<uint8_t> pixels;   // rows as stored
};

// Writes the value little-endian, lowest byte first, as every multi-byte field of the file is
// written here.
void put32(std::vector<uint8_t>& o, uint32_t v) {
    for (int i = 0; i < 4; ++i) o.push_back(uint8_t(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& o, uint16_t v) {
    o.push_back(uint8_t(v));
    o.push_back(uint8_t(v >> 8));
}

// The info header is built first because its final size fixes the pixel offset at 14 + info +
// palette. For example, a 40-byte header with a four-entry palette (16 bytes) puts the pixels at
// offset 70.
std::vector<uint8_t> makeBmp(const BmpSpec& s) {
    std::vector<uint8_t> info;
    put32(info, s.headerSize);
    put32(info, uint32_t(s.width));
    put32(info, uint32_t(s.height));
    put16(info, 1);
    put16(info, s.bitCount);
    put32(info, s.compression);
    // Image size, two resolutions and colours used are all left zero. Colours used sits at file
    // offset 46, which the palette-count test overwrites.
    for (int i = 0; i < 4; ++i) put32(info, 0);
    put32(info, 0);  // colours important
    for (uint32_t m : s.masks) put32(info, m);
    // Zero-pads up to headerSize. With four masks, the 56 bytes written grow to 108 or 124, so the
    // remaining header fields read as zero.
    if (info.size() < s.headerSize) info.resize(s.headerSize, 0);
    std::vector<uint8_t> out = {'B', 'M'};
    const uint32_t offset = uint32_t(14 + info.size() + s.palette.size());
    // The file-size field counts everything up to the end of the pixel rows.
    put32(out, uint32_t(offset + s.pixels.size()));
    put32(out, 0);
    put32(out, offset);
    out.insert(out.end(), info.begin(), info.end());
    out.insert(out.end(), s.palette.begin(), s.palette.end());
    out.insert(out.end(), s.pixels.begin(), s.pixels.end());
    return out;
}

// icon selects the decoder's icon mode. The decode's thrown message is captured through
// testing_support::messageOf.
std::string failure(std::span<const uint8_t> bytes, bool icon = false) {
    img::BmpDecoder decoder(icon);
    return testing_support::messageOf([&] { decoder.decode(bytes); });
}

TEST(BmpDecoder, CorpusFilesOutsideTheDecoder) {
    EXPECT_EQ(failure(readFile(testing_support::corpusDir() / "misc/bmp-truncated.bmp")), "Truncated BMP data");
    // Run-length data is not decoded.
    EXPECT_EQ(failure(readFile(testing_support::corpusDir() / "bmp/8bit-rle8.bmp")),
              "Unsupported bitsPerPixel (8) or compression (BmpCompression.rle8).");
    // The 2-bit file no oracle reads: four-level indices with their palette.
    auto image = img::decodeImage(readFile(testing_support::corpusDir() / "bmp/2bit.bmp"));
    ASSERT_TRUE(image);
    // Four-level indices keep their 2-bit format and their palette rather than being expanded to
    // colour.
    EXPECT_EQ(image->format(), img::Format::uint2);
    ASSERT_TRUE(image->hasPalette());
    EXPECT_EQ(image->width(), 161);
    EXPECT_EQ(image->height(), 107);
}

// Four 2-bit pixels fill one byte, and each row is padded to 4 bytes. Read bottom-up, 0b00011011
// gives indices 0, 1, 2, 3 in row 1, and 0b11100100 gives 3, 2, 1, 0 in row 0.
TEST(BmpDecoder, IndexDepthsAndRowOrder) {
    // 2 bits: four pixels 0, 1, 2, 3 in one byte, high bits first.
    BmpSpec s;
    s.width = 4;
    s.height = 2;
    s.bitCount = 2;
    s.palette = {0, 0, 0, 0, 85, 85, 85, 0, 170, 170, 170, 0, 255, 255, 255, 0};
    s.pixels = {0b00011011, 0, 0, 0, 0b11100100, 0, 0, 0};  // bottom row first
    auto image = img::decodeImage(makeBmp(s));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), img::Format::uint2);
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(image->data()->getSample(x, 1, 0), x);
        EXPECT_EQ(image->data()->getSample(x, 0, 0), 3 - x);
    }
    // With height -2 the first stored row becomes y = 0, so pixel 1 of row 0 is index 1.
    s.height = -2;  // top-down
    image = img::decodeImage(makeBmp(s));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data()->getSample(1, 0, 0), 1);

    // An icon bitmap: four channels, the declared height covers the AND mask too.
    s.height = 4;
    s.pixels.resize(16, 0);
    img::BmpDecoder icon(true);
    image = icon.decode(makeBmp(s));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->numChannels(), 4);
    EXPECT_FALSE(image->hasPalette());
    EXPECT_EQ(image->height(), 2);
    // Index 4 * 4 + 4 + 3 is the alpha byte of pixel x = 1 in row 1, since each RGBA row of width
    // 4 is 16 bytes.
    EXPECT_EQ(rgba8Bytes(*image)[4 * 4 + 4 + 3], 255);
}

TEST(BmpDecoder, AlphaRules) {
    BmpSpec s;
    s.width = 1;
    s.bitCount = 32;
    // Stored as B, G, R, X, so RGBA comes out as 30, 20, 10.
    s.pixels = {10, 20, 30, 40};
    // 40-byte header: the fourth byte is padding.
    EXPECT_EQ(rgba8Bytes(*img::decodeImage(makeBmp(s))), (std::vector<uint8_t>{30, 20, 10, 255}));
    // ... except in an icon.
    img::BmpDecoder icon(true);
    // Height 2 in icon mode means one colour row followed by one mask row.
    s.height = 2;
    s.pixels = {10, 20, 30, 40, 0, 0, 0, 0};
    EXPECT_EQ(rgba8Bytes(*icon.decode(makeBmp(s))), (std::vector<uint8_t>{30, 20, 10, 40}));
    // A V5 header with an alpha mask keeps alpha; without one the pixel is opaque.
    s.height = 1;
    s.pixels = {10, 20, 30, 40};
    s.headerSize = 124;
    s.compression = 3;
    s.masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    EXPECT_EQ(rgba8Bytes(*img::decodeImage(makeBmp(s))), (std::vector<uint8_t>{30, 20, 10, 40}));
    s.masks[3] = 0;
    EXPECT_EQ(rgba8Bytes(*img::decodeImage(makeBmp(s))), (std::vector<uint8_t>{30, 20, 10, 255}));
    // The alpha mask is still zero from the line above, so the 108-byte header also yields an
    // opaque pixel.
    s.headerSize = 108;
    EXPECT_EQ(rgba8Bytes(*img::decodeImage(makeBmp(s))), (std::vector<uint8_t>{30, 20, 10, 255}));

    // 16-bit 5-5-5 without masks: scale 255 / 31, truncated.
    BmpSpec h;
    h.bitCount = 16;
    h.pixels = {0xFF, 0x7F, 0, 0};  // all ones
    EXPECT_EQ(rgba8Bytes(*img::decodeImage(makeBmp(h))), (std::vector<uint8_t>{255, 255, 255, 255}));
    // 0x4001 has red bits 10000 (16) and blue bit 1. These scale to 16 * 255 / 31 = 131.6,
    // truncated to 131, and 255 / 31 = 8.2, truncated to 8.
    h.pixels = {0x01, 0x40, 0, 0};  // r = 16, b = 1
    EXPECT_EQ(rgba8Bytes(*img::decodeImage(makeBmp(h))), (std::vector<uint8_t>{131, 0, 8, 255}));
}

TEST(BmpDecoder, SixteenBitAlphaMasks) {
    // Two 16-bit pixels through bit-field masks; every channel scales by 255 / (2^bits - 1).
    const std::vector<uint32_t> argb4444 = {0x0F00, 0x00F0, 0x000F, 0xF000};
    const std::vector<uint32_t> argb1555 = {0x7C00, 0x03E0, 0x001F, 0x8000};
    // Scaled by 17, the first pixel's 15, 4, 12 and alpha 8 become 255, 68, 204 and 136.
    const std::vector<uint8_t> pixels4444 = {0x4C, 0x8F, 0x21, 0x30};  // a=8 r=15 g=4 b=12; a=3 r=0 g=2 b=1
    // A 1-bit alpha scales to 0 or 255. The 5-bit 31s become 255.
    const std::vector<uint8_t> pixels1555 = {0x1F, 0x80, 0xE0, 0x03};  // a=1 b=31; a=0 g=31
    const struct {
        const char* name;
        uint32_t headerSize;
        uint32_t compression;
        std::vector<uint32_t> masks;
        std::vector<uint8_t> pixels;
        std::vector<uint8_t> rgba;
        int channels;
    } cases[] = {
        {"ARGB4444, 124-byte header", 124, 3, argb4444, pixels4444, {255, 68, 204, 136, 0, 34, 17, 51}, 4},
        {"ARGB4444, 108-byte header", 108, 3, argb4444, pixels4444, {255, 68, 204, 136, 0, 34, 17, 51}, 4},
        {"ARGB1555, 124-byte header", 124, 3, argb1555, pixels1555, {0, 0, 255, 255, 0, 255, 0, 0}, 4},
        {"zero alpha mask", 124, 3, {0x0F00, 0x00F0, 0x000F, 0}, pixels4444, {255, 68, 204, 255, 0, 34, 17, 255}, 3},
        {"40-byte header", 40, 6, argb4444, pixels4444, {255, 68, 204, 255, 0, 34, 17, 255}, 3},
    };
    // In these cases a fourth channel appears only for 108- or 124-byte headers with a non-zero
    // alpha mask. A 40-byte header with compression 6 still decodes opaque.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        BmpSpec s;
        s.headerSize = c.headerSize;
        s.width = 2;
        s.bitCount = 16;
        s.compression = c.compression;
        s.masks = c.masks;
        s.pixels = c.pixels;
        auto image = img::decodeImage(makeBmp(s));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->numChannels(), c.channels);
        EXPECT_EQ(rgba8Bytes(*image), c.rgba);
    }
}

TEST(BmpDecoder, Messages) {
    BmpSpec s;
    s.compression = 14;
    EXPECT_EQ(failure(makeBmp(s)), "Unsupported BMP compression type: 14");
    s.compression = 0;
    s.bitCount = 64;
    s.pixels.assign(8, 0);
    EXPECT_EQ(failure(makeBmp(s)), "Unsupported bitsPerPixel (64) or compression (BmpCompression.none).");
    s.bitCount = 24;
    s.compression = 4;
    s.pixels.assign(4, 0);
    EXPECT_EQ(failure(makeBmp(s)), "Unsupported bitsPerPixel (24) or compression (BmpCompression.jpeg).");
    // An RLE8 bitmap shorter than its plain size.
    s = BmpSpec{};
    s.width = 8;
    s.height = 8;
    s.bitCount = 8;
    s.compression = 1;
    s.palette.assign(256 * 4, 0);
    s.pixels = {8, 1, 0, 1};
    EXPECT_EQ(failure(makeBmp(s)), "Truncated BMP data");
    // Huge declared sizes fail before anything is allocated.
    s = BmpSpec{};
    // 100000 x 100000 is 10^10 pixels, far past 268435456 (16384 squared). The negative height is
    // reported as its magnitude.
    s.width = 100000;
    s.height = -100000;
    EXPECT_EQ(failure(makeBmp(s)), "Image dimensions 100000x100000 exceed the maximum of 268435456 pixels");
    // 16384 x 16384 is exactly the limit, so the size check passes and the missing rows are
    // reported instead.
    s.width = 16384;
    s.height = 16384;
    EXPECT_EQ(failure(makeBmp(s)), "Truncated BMP data");
    // A negative width is rejected rather than treated as a flip.
    s.width = -3;
    EXPECT_EQ(failure(makeBmp(s)), "Invalid image dimensions -3x16384");
    // A palette count past the end of the file.
    s = BmpSpec{};
    s.bitCount = 8;
    auto bytes = makeBmp(s);
    // Bytes 46 to 48 are the low three bytes of the colours-used field (14-byte file header plus
    // 32), so the palette count runs far past the end of the file.
    bytes[46] = 0xFF;
    bytes[47] = 0xFF;
    bytes[48] = 0xFF;
    EXPECT_EQ(failure(bytes).rfind("Invalid image data: ", 0), 0u);
}

TEST(BmpDecoder, CoreHeaderAndDetection) {
    // OS/2 1.x header: 16-bit sizes, 3-byte palette entries.
    std::vector<uint8_t> core = {'B', 'M'};
    put32(core, 0);
    put32(core, 0);
    put32(core, 14 + 12 + 6);
    put32(core, 12);
    put16(core, 2);
    put16(core, 1);
    put16(core, 1);
    put16(core, 1);
    core.insert(core.end(), {0, 0, 255, 255, 0, 0});  // red, blue
    // 0b01000000 holds indices 0 and 1 in its top two bits, which select red and then blue.
    core.insert(core.end(), {0b01000000, 0, 0, 0});
    auto image = img::decodeImage(core);
    ASSERT_TRUE(image);
    EXPECT_EQ(rgba8Bytes(*image), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));

    // Detection looks at the header-size word at byte 14. Here 11 and 125 are rejected and 124 is
    // accepted, and 17 bytes cannot hold that word at all.
    auto header = core;
    header[14] = 11;
    EXPECT_STRNE(img::detectFormatName(header), "bmp");
    header[14] = 125;
    EXPECT_STRNE(img::detectFormatName(header), "bmp");
    header[14] = 124;
    EXPECT_STREQ(img::detectFormatName(header), "bmp");
    header.resize(17);
    EXPECT_STRNE(img::detectFormatName(header), "bmp");
}

}  // namespace
