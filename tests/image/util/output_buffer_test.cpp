/*
 * Checks OutputBuffer's switch from little- to big-endian writes, its growth past a 4-byte start,
 * and overwriting a value already written.
 */
#include <gtest/gtest.h>

#include "image/util/output_buffer.h"

namespace {

TEST(OutputBuffer, ByteOrderAndGrowth) {
    img::OutputBuffer out(4);
    out.writeUint16(0x0102);
    out.writeUint32(0x03040506);
    out.setBigEndian(true);
    out.writeUint16(0x0708);
    out.writeFloat32(1.0f);
    const std::vector<uint8_t> expected = {0x02, 0x01, 0x06, 0x05, 0x04, 0x03, 0x07, 0x08, 0x3f, 0x80, 0x00, 0x00};
    EXPECT_EQ(out.takeBytes(), expected);
    // 4 bytes of room, then max(3 x 4, needed + 8192).
    EXPECT_EQ(out.capacity(), 4u + 2 + 8192);

    img::OutputBuffer le(16);
    le.writeFloat64(2.0);
    // Writes start out little-endian, so the double 2.0 puts its only nonzero byte, 0x40, last, at
    // index 7.
    EXPECT_EQ(le.bytes()[7], 0x40);
    le.setUint32At(0, 0xAABBCCDD);
    EXPECT_EQ(le.bytes()[0], 0xDD);
}

}  // namespace
