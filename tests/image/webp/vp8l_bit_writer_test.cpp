/*
 * Checks the VP8L bit writer. Each writeBits call appends a field least significant bit first.
 * Completed bytes show up in getBytes, while a partial byte stays pending until flush pads it with
 * zeros. The buffer starts at 4096 bytes and doubles when the next byte no longer fits.
 */
#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using img::VP8LBitWriter;

TEST(VP8LBitWriter, PacksFieldsLeastSignificantBitFirst) {
    VP8LBitWriter w;
    // Trace: the 1 fills bit 0, 0b10 fills bits 1 and 2, and the 0 fills bit 3, so the padded byte
    // is 0b0101 = 0x05.
    w.writeBits(1, 1);
    w.writeBits(2, 2);
    w.writeBits(0, 1);
    w.flush();
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>({0x05}));
}

TEST(VP8LBitWriter, FieldCrossingAByteKeepsTheRestPending) {
    VP8LBitWriter w;
    // The low eight bits, 0xF3, complete a byte at once; the top 0x2 waits in four pending bits
    // until flush.
    w.writeBits(0x2F3, 12);
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>({0xF3}));
    EXPECT_EQ(w.pendingBits(), 4);
    w.flush();
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>({0xF3, 0x02}));
}

TEST(VP8LBitWriter, IgnoresBitsAboveTheFieldAndEmptyFields) {
    VP8LBitWriter w;
    w.writeBits(0xFFFF, 0);
    w.writeBits(-1, -3);
    EXPECT_EQ(w.bitCount(), 0u);
    w.writeBits(0xF0 | 0x5, 3);  // only 0b101
    w.writeBits(-2, 5);          // two's complement low bits: 0b11110
    // 0b101 in bits 0 to 2 and 0b11110 in bits 3 to 7 make 0b11110101 = 0xF5.
    w.flush();
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>({0xF5}));
}

TEST(VP8LBitWriter, WideFieldsSignExtendNegativeValues) {
    VP8LBitWriter w;
    // Seventy-two bits of -1 give nine 0xFF bytes, so a field wider than 64 bits is filled with
    // the sign; the 40-bit value then follows low byte first.
    w.writeBits(-1, 72);
    w.writeBits(0x123456789ALL, 40);
    w.flush();
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>(
                                {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x9A, 0x78, 0x56, 0x34, 0x12}));
}

TEST(VP8LBitWriter, FlushIsIdempotentAtAByteBoundary) {
    VP8LBitWriter w;
    w.writeBits(0xAB, 8);
    w.flush();
    w.flush();
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>({0xAB}));
    w.writeBits(1, 1);
    w.flush();
    w.flush();
    EXPECT_EQ(w.getBytes(), std::vector<uint8_t>({0xAB, 0x01}));
}

TEST(VP8LBitWriter, GrowsByDoublingAndKeepsEveryByte) {
    VP8LBitWriter w;
    ASSERT_EQ(w.capacity(), 4096u);
    // 5000 bytes pass 4096 once, so the capacity doubles exactly once.
    for (int i = 0; i < 5000; ++i) w.writeBits(i & 0xFF, 8);
    EXPECT_EQ(w.capacity(), 8192u);
    const std::vector<uint8_t> bytes = w.getBytes();
    ASSERT_EQ(bytes.size(), 5000u);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(bytes[static_cast<size_t>(i)], i & 0xFF) << i;

    VP8LBitWriter exact;
    for (int i = 0; i < 4096; ++i) exact.writeBits(7, 8);
    EXPECT_EQ(exact.capacity(), 4096u);  // a full buffer does not grow until the next byte
    exact.writeBits(1, 1);
    exact.flush();
    EXPECT_EQ(exact.capacity(), 8192u);
    EXPECT_EQ(exact.getBytes().size(), 4097u);
}

}  // namespace
