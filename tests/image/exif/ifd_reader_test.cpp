#include <gtest/gtest.h>

#include "image/exif/ifd_reader.h"

namespace {

using namespace img;

// A little-endian file whose first directory (at 8) holds `entries` of 12 bytes each, then the
// offset of the next directory and `tail` bytes of values.
struct File {
    std::vector<uint8_t> bytes = {'I', 'I', 42, 0, 8, 0, 0, 0};
    void u16(uint16_t v) {
        bytes.push_back(static_cast<uint8_t>(v));
        bytes.push_back(static_cast<uint8_t>(v >> 8));
    }
    void u32(uint32_t v) {
        u16(static_cast<uint16_t>(v));
        u16(static_cast<uint16_t>(v >> 16));
    }
    void entry(uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
        u16(tag);
        u16(type);
        u32(count);
        u32(value);
    }
};

TEST(ExifIfdReader, ChecksEveryCountAndOffsetAgainstTheFile) {
    File f;
    f.u16(6);
    const uint32_t values = 8 + 2 + 6 * 12 + 4;
    f.entry(256, 3, 1, 640);               // inline short
    f.entry(273, 4, 2, values);            // two longs after the directory
    f.entry(700, 12, 0xFFFFFFFF, values);  // 32 GiB of doubles: never read nor allocated
    f.entry(701, 99, 1, 0);                // unknown type
    f.entry(702, 4, 2, 0xFFFFFFF0);        // value offset past the end
    f.entry(703, 2, 5, values + 4);        // ascii running past the end of the file
    f.u32(0x12345678);                     // the next directory, as stored
    f.u32(100);
    f.u32(200);

    const auto dir = readIfdEntries(f.bytes, false, 8);
    ASSERT_TRUE(dir);
    EXPECT_FALSE(dir->cutShort);
    EXPECT_EQ(dir->next, 0x12345678u);
    ASSERT_EQ(dir->entries.size(), 6u);
    const auto value = [&](size_t i) { return readIfdValue(f.bytes, false, dir->entries[i]); };
    EXPECT_EQ(dir->entries[0].valuePos, 18u);
    ASSERT_TRUE(value(0));
    EXPECT_EQ(value(0)->toInt(), 640);
    ASSERT_TRUE(value(1));
    EXPECT_EQ(value(1)->ints(), (std::vector<int64_t>{100, 200}));
    for (size_t i = 2; i < 6; ++i) {
        EXPECT_FALSE(ifdValueBytes(f.bytes, dir->entries[i])) << "entry " << i;
        EXPECT_FALSE(value(i)) << "entry " << i;
    }

    // Cut inside the third entry: the first two stand, and no next directory is followed.
    const std::span<const uint8_t> cut(f.bytes.data(), 8 + 2 + 2 * 12 + 5);
    const auto part = readIfdEntries(cut, false, 8);
    ASSERT_TRUE(part);
    EXPECT_TRUE(part->cutShort);
    EXPECT_EQ(part->entries.size(), 2u);
    EXPECT_EQ(part->next, 0u);

    // No room for the entry count.
    EXPECT_FALSE(readIfdEntries(f.bytes, false, static_cast<uint32_t>(f.bytes.size() - 1)));
    EXPECT_FALSE(readIfdEntries(f.bytes, false, 0xFFFFFFFF));
}

}  // namespace
