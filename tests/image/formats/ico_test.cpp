#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "image/formats/formats.h"
#include "image/formats/ico/ico_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

std::vector<uint8_t> le16(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8)}; }
std::vector<uint8_t> le32(uint32_t v) { return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}; }

void append(std::vector<uint8_t>& out, const std::vector<uint8_t>& part) {
    out.insert(out.end(), part.begin(), part.end());
}

// One 32-bit-per-pixel or 24-bit bitmap entry of w x h with a given AND mask row pattern.
std::vector<uint8_t> bitmapEntry(int w, int h, int bits, uint8_t maskByte, bool withMask = true) {
    std::vector<uint8_t> d;
    append(d, le32(40));
    append(d, le32(uint32_t(w)));
    append(d, le32(uint32_t(h * 2)));
    append(d, le16(1));
    append(d, le16(uint32_t(bits)));
    for (int i = 0; i < 6; ++i) append(d, le32(0));
    const int stride = ((w * bits + 31) / 32) * 4;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < stride; ++i) d.push_back(uint8_t(0x40 + y));
    if (withMask) {
        const int maskStride = ((w + 31) / 32) * 4;
        for (int y = 0; y < h; ++y)
            for (int i = 0; i < maskStride; ++i) d.push_back(y == 0 ? maskByte : 0);  // bottom row first
    }
    return d;
}

std::vector<uint8_t> icoFile(const std::vector<std::vector<uint8_t>>& entries, int type = 1) {
    std::vector<uint8_t> f;
    append(f, le16(0));
    append(f, le16(uint32_t(type)));
    append(f, le16(uint32_t(entries.size())));
    uint32_t offset = 6 + 16 * uint32_t(entries.size());
    for (const auto& e : entries) {
        f.insert(f.end(), {4, 4, 0, 0});
        append(f, le16(1));
        append(f, le16(32));
        append(f, le32(uint32_t(e.size())));
        append(f, le32(offset));
        offset += uint32_t(e.size());
    }
    for (const auto& e : entries) append(f, e);
    return f;
}

TEST(IcoDecoder, AndMaskClearsAlphaBelow32BitsOnly) {
    // Mask rows run bottom-up like the colour rows: bit 0x80 of the first mask row marks the
    // first pixel of the image's last row.
    const size_t lastRowFirstAlpha = 3 * 4 * 4 + 3;
    for (int bits : {24, 32}) {
        SCOPED_TRACE(bits);
        auto image = img::IcoDecoder().decode(icoFile({bitmapEntry(4, 4, bits, 0x80)}));
        ASSERT_TRUE(image.has_value());
        ASSERT_EQ(image->width(), 4);
        ASSERT_EQ(image->height(), 4);
        const auto rgba = rgba8Bytes(*image);
        for (size_t i = 3; i < rgba.size(); i += 4) {
            // 32-bit entries keep their fourth byte (here the row's fill byte) and ignore the mask.
            const uint8_t expected = bits == 32 ? uint8_t(0x40 + 3 - (i / 16)) : i == lastRowFirstAlpha ? 0 : 255;
            EXPECT_EQ(rgba[i], expected) << "byte " << i;
        }
    }
}

TEST(IcoDecoder, MaskCutShortLeavesPixelsOpaque) {
    const auto file = icoFile({bitmapEntry(4, 4, 24, 0xFF, false)});
    auto image = img::IcoDecoder().decode(file);
    ASSERT_TRUE(image.has_value());
    for (size_t i = 3; i < 64; i += 4) EXPECT_EQ(rgba8Bytes(*image)[i], 255);
}

TEST(IcoDecoder, SeveralEntriesBecomeFramesAndFrameIndexPicksOne) {
    const auto file = icoFile({bitmapEntry(4, 4, 24, 0), bitmapEntry(8, 2, 24, 0)});
    auto all = img::IcoDecoder().decode(file);
    ASSERT_TRUE(all.has_value());
    ASSERT_EQ(all->numFrames(), 2);
    EXPECT_EQ(all->frame(1).width(), 8);
    EXPECT_EQ(all->frame(1).height(), 2);
    auto second = img::IcoDecoder().decode(file, 1);
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second->numFrames(), 1);
    EXPECT_EQ(second->width(), 8);
}

TEST(IcoDecoder, HostileFiles) {
    // Entry data beyond the end of the file.
    auto outside = icoFile({bitmapEntry(4, 4, 24, 0)});
    outside[6 + 12] = 0xF0;
    EXPECT_THROW(img::IcoDecoder().decode(outside), img::ImageException);

    // Entries whose sum passes the budget although each fits.
    img::IcoDecoder small;
    small.maxPixels = 20;
    try {
        small.decode(icoFile({bitmapEntry(4, 4, 24, 0), bitmapEntry(4, 4, 24, 0)}));
        ADD_FAILURE() << "no exception";
    } catch (const img::ImageException& e) {
        EXPECT_STREQ(e.what(), "Animation frames exceed the maximum of 20 pixels");
    }

    // A bitmap header larger than its entry, and a bitmap header of a bad size.
    auto bigHeader = icoFile({bitmapEntry(4, 4, 24, 0)});
    bigHeader[22] = 0x7C;
    bigHeader[23] = 0x7F;
    EXPECT_THROW(img::IcoDecoder().decode(bigHeader), img::ImageException);
}

TEST(IcoDetection, CursorsAndShortDirectoriesAreNotIcons) {
    EXPECT_STREQ(
        img::detectFormatName(readFile(manifestFolder("misc").front().fullPath().parent_path() / "cursor.cur")), "");
    auto cursor = icoFile({bitmapEntry(4, 4, 24, 0)}, 2);
    EXPECT_STREQ(img::detectFormatName(cursor), "");
    auto shortDir = icoFile({bitmapEntry(4, 4, 24, 0)});
    shortDir[4] = 9;  // nine entries announced, one present... and the file is long enough for none of them
    shortDir.resize(6 + 16 * 3);
    EXPECT_STREQ(img::detectFormatName(shortDir), "");
}

}  // namespace
