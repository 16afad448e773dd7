/*
 * Tests for the EXIF writer and reader. Most tests build an ExifData through its named
 * directories, serialise it with toBytes or write, and then check three things: the exact byte
 * layout, the offsets that serialisation writes back into the directories, and that readExif
 * recovers the same structure. The reading tests feed hand-made big- and little-endian blocks,
 * including a directory chain that points back at itself, an oversized count, an out-of-range
 * offset and every truncation of a valid block. For all of these, readExif is expected to return a
 * partial result rather than throw.
 */
#include <gtest/gtest.h>

#include "image/exif/exif.h"
#include "image/util/byte_reader.h"
#include "image/util/output_buffer.h"

namespace {

using namespace img;

std::vector<uint8_t> bytesOf(ExifData& exif) { return exif.toBytes(); }

// Reads four bytes at `at` as an unsigned big-endian value, matching the 'MM' order the writer
// emits in these tests. The caller must keep at + 3 inside b.
uint32_t be32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | b[at + 3];
}

// The 26 bytes are an 8-byte header, a 2-byte entry count, one 12-byte entry and a 4-byte
// next-directory offset. A single short fits in the 4-byte value field, so nothing follows the
// directory.
TEST(ExifWrite, OneShortEntryIs26Bytes) {
    ExifData exif;
    exif["ifd0"].set(exiftag::orientation, IfdValueShort(uint16_t{6}));
    const auto b = bytesOf(exif);
    const std::vector<uint8_t> expected = {'M',  'M',  0, 42, 0, 0, 0, 8,  // header
                                           0,    1,                        // one entry
                                           0x01, 0x12, 0, 3,  0, 0, 0, 1,  // tag 274, short, count 1
                                           0,    6,    0, 0,               // value left-aligned
                                           0,    0,    0, 0};              // no next directory
    EXPECT_EQ(b, expected);
}

// The value field holds at most 4 bytes. "abc" plus its terminator is exactly 4 and stays inline.
// "abcd" needs 5, so it is stored after the directory, the field holds its offset 26, and the
// block grows by exactly 5 bytes.
TEST(ExifWrite, AsciiOfFourCharactersBecomesLarge) {
    ExifData small;
    small["ifd0"].set(271, IfdValueAscii("abc"));
    auto s = bytesOf(small);
    ASSERT_EQ(s.size(), 26u);
    EXPECT_EQ(be32(s, 14), 4u);  // count includes the terminator
    EXPECT_EQ(s[18], 'a');

    ExifData large;
    large["ifd0"].set(271, IfdValueAscii("abcd"));
    auto l = bytesOf(large);
    ASSERT_EQ(l.size(), 26u + 5);
    EXPECT_EQ(be32(l, 14), 5u);
    EXPECT_EQ(be32(l, 18), 26u);  // offset of the value after the directory
    EXPECT_EQ(std::string(l.begin() + 26, l.end()), std::string("abcd\0", 5));
}

// toBytes also edits the directories in place. A pointer tag with no matching sub-directory is
// dropped, the exif pointer gets the real offset of its directory, and ifd1 receives the
// thumbnail's offset and length.
TEST(ExifWrite, SubDirectoryPointersAndThumbnail) {
    ExifData exif;
    auto& ifd0 = exif["ifd0"];
    ifd0.set(exiftag::gpsOffset, IfdValueLong(999u));  // stale: no gps directory
    ifd0.sub["exif"].set(36867, IfdValueAscii("2024:01:01 00:00:00"));
    exif["ifd1"].set(259, IfdValueShort(uint16_t{6}));
    exif.thumbnail.assign(5000, 0xAB);
    auto b = exif.toBytes();

    // These lookups come after toBytes because the pointer and thumbnail tags checked below are
    // produced by serialisation, not by the test.
    const IfdDirectory& d0 = *exif.find("ifd0");
    EXPECT_FALSE(d0.has(exiftag::gpsOffset));
    ASSERT_TRUE(d0.has(exiftag::exifOffset));
    // ifd0: 2 + 12 + 4 = 18 bytes from 8; the exif directory follows at 26.
    EXPECT_EQ(d0.find(exiftag::exifOffset)->toInt(), 26);
    const IfdDirectory& d1 = *exif.find("ifd1");
    EXPECT_EQ(d1.find(exiftag::jpegInterchangeFormatLength)->toInt(), 5000);
    // The thumbnail offset equals the block size minus 5000, so the thumbnail bytes are the last
    // thing in the block.
    EXPECT_EQ(static_cast<size_t>(d1.find(exiftag::jpegInterchangeFormat)->toInt()), b.size() - 5000);
    EXPECT_EQ(b.back(), 0xAB);

    // The reader gets the same structure back.
    ExifData back = readExif(b);
    ASSERT_TRUE(back.find("ifd0"));
    ASSERT_TRUE(back.find("ifd0")->sub.find("exif"));
    EXPECT_EQ(back.find("ifd0")->sub.find("exif")->find(36867)->toAscii(), "2024:01:01 00:00:00");
    EXPECT_EQ(back.thumbnail.size(), 5000u);
}

// The EXIF block is written big-endian, yet the buffer is expected not to be big-endian
// afterwards. write must therefore switch the buffer's byte order back when it finishes.
TEST(ExifWrite, RestoresTheBufferByteOrder) {
    OutputBuffer out;
    ExifData exif;
    exif["ifd0"].set(274, IfdValueShort(uint16_t{1}));
    exif.write(out);
    EXPECT_FALSE(out.bigEndian());
    EXPECT_TRUE(ExifData().isEmpty());
}

// One tag per value type, round-tripped through readExif. The two bytes stay inline, while the
// rationals, the double, the two longs and the five undefined bytes exceed 4 bytes and go after
// the directory.
TEST(ExifWrite, EveryValueType) {
    ExifData exif;
    auto& d = exif["ifd0"];
    d.set(1, IfdValueByte({1, 2}));
    d.set(2, IfdValueRational(1, 3));
    d.set(3, IfdValueSByte({0xFF}));
    d.set(4, IfdValueUndefined({9, 9, 9, 9, 9}));
    d.set(5, IfdValueSShort({-2}));
    d.set(6, IfdValueSLong({-3}));
    d.set(7, IfdValueSRational(-1, 2));
    d.set(8, IfdValueSingle({1.5}));
    d.set(9, IfdValueDouble({2.25}));
    d.set(10, IfdValueIfd({77}));
    d.set(11, IfdValueLong({1, 2}));
    auto b = exif.toBytes();
    ExifData back = readExif(b);
    const IfdDirectory& r = *back.find("ifd0");
    EXPECT_DOUBLE_EQ(r.find(2)->toDouble(), 1.0 / 3);
    // The signed byte 0xFF reads back as -1, so SByte values are sign-extended.
    EXPECT_EQ(r.find(3)->toInt(), -1);
    EXPECT_EQ(r.find(4)->bytes().size(), 5u);
    EXPECT_EQ(r.find(5)->toInt(), -2);
    EXPECT_EQ(r.find(6)->toInt(), -3);
    EXPECT_DOUBLE_EQ(r.find(7)->toDouble(), -0.5);
    EXPECT_DOUBLE_EQ(r.find(8)->toDouble(), 1.5);
    EXPECT_DOUBLE_EQ(r.find(9)->toDouble(), 2.25);
    // A value written as the ifd type keeps that type on reading instead of becoming a plain long.
    EXPECT_EQ(r.find(10)->type(), IfdValueType::ifd);
    // toInt(1) reads the second element of the count-2 long.
    EXPECT_EQ(r.find(11)->toInt(1), 2);
}

TEST(ExifRead, LittleEndianAndHostileBlocks) {
    // II block: one directory with orientation 3, then a directory pointing back at itself.
    std::vector<uint8_t> b = {'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 3, 0, 0, 0, 8, 0, 0, 0};
    ExifData e = readExif(b);
    // The entry is tag 0x0112 (orientation), type short, count 1, with inline value 3.
    EXPECT_EQ(e.orientation(), 3);
    EXPECT_EQ(e.count(), 1u);  // the loop back to offset 8 is not followed

    // A count far larger than the block, and an offset out of range: skipped, no allocation.
    std::vector<uint8_t> h = {'M', 'M', 0,  42,   0,    0, 0, 8, 0, 2, 0x01, 0x0F, 0, 2, 0x7F, 0xFF, 0xFF, 0xFF, 0,
                              0,   0,   26, 0x01, 0x10, 0, 7, 0, 0, 0, 9,    0xFF, 0, 0, 0,    0,    0,    0,    0};
    // Both bad entries are dropped, but ifd0 itself is still created, only empty.
    ExifData bad = readExif(h);
    ASSERT_TRUE(bad.find("ifd0"));
    EXPECT_EQ(bad.find("ifd0")->size(), 0u);

    // Truncations of a valid block never throw.
    ExifData full;
    full["ifd0"].set(271, IfdValueAscii("camera maker"));
    full["ifd0"].sub["exif"].set(1, IfdValueLong({1, 2, 3}));
    auto fb = full.toBytes();
    // Tries every prefix length from 0 to the full size, the empty span included. The test passes
    // as long as none of these calls throws.
    for (size_t n = 0; n <= fb.size(); ++n) readExif(std::span(fb.data(), n));
    // readExifApp1 takes the APP1 payload, which begins with "Exif" and two zero bytes, followed
    // by an II block whose orientation is 6.
    EXPECT_EQ(readExifApp1([] {
                  std::vector<uint8_t> a = {'E',  'x',  'i', 'f', 0, 0, 'I', 'I', 42, 0, 8, 0, 0, 0, 1, 0,
                                            0x12, 0x01, 3,   0,   1, 0, 0,   0,   6,  0, 0, 0, 0, 0, 0, 0};
                  return a;
              }())
                  .orientation(),
              6);
}

}  // namespace
