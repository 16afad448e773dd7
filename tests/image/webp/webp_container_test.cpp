// RIFF chunk layout of the WebP writer (RFC 9649 section 2).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "image/formats/webp/webp_container.h"

namespace img {
namespace {

// Reads four bytes as a little-endian value; the top byte is cast first because otherwise it would
// be shifted as a signed int into bit 31.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint32_t le24(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16; }

TEST(WebPContainer, OddPayloadsArePaddedAndCountedInTheRiffSize) {
    // The RIFF size is 26: 4 for WEBP, plus 8+3+1 for VP8L with its pad byte, plus 8+2 for EXIF.
    // The even EXIF payload at the end gets no pad.
    const std::vector<uint8_t> file = buildRiff({WebPChunk("VP8L", {1, 2, 3}), WebPChunk("EXIF", {9, 9})});
    const std::vector<uint8_t> expected = {'R', 'I', 'F', 'F', 26, 0, 0, 0, 'W', 'E', 'B', 'P',  //
                                           'V', 'P', '8', 'L', 3,  0, 0, 0, 1,   2,   3,   0,    //
                                           'E', 'X', 'I', 'F', 2,  0, 0, 0, 9,   9};
    EXPECT_EQ(file, expected);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
}

TEST(WebPContainer, Vp8xAnimAndAnmfPayloads) {
    // VP8X stores the canvas width and height minus one in 24 bits each, so 16383 and 70000 come
    // back as 16382 and 69999; bytes 1–3 read zero here.
    const std::vector<uint8_t> vp8x = vp8xChunkData(0x32, 16383, 70000);
    EXPECT_EQ(vp8x.size(), 10u);
    EXPECT_EQ(vp8x[0], 0x32);
    EXPECT_EQ(le24(vp8x, 1), 0u);
    EXPECT_EQ(le24(vp8x, 4), 16382u);
    EXPECT_EQ(le24(vp8x, 7), 69999u);

    // The first three values come out in reverse order, then the fourth, then the last as a 16-bit
    // little-endian count.
    EXPECT_EQ(animChunkData(1, 2, 3, 4, 0x1234), (std::vector<uint8_t>{3, 2, 1, 4, 0x34, 0x12}));

    const std::vector<uint8_t> anmf = anmfChunkData(300, 2, 0xabcdef, {WebPChunk("VP8L", {7})});
    ASSERT_EQ(anmf.size(), 16u + 8 + 2);  // the frame's odd chunk is padded inside ANMF
    EXPECT_EQ(le24(anmf, 0), 0u);
    EXPECT_EQ(le24(anmf, 3), 0u);
    EXPECT_EQ(le24(anmf, 6), 299u);
    EXPECT_EQ(le24(anmf, 9), 1u);
    EXPECT_EQ(le24(anmf, 12), 0xabcdefu);
    EXPECT_EQ(anmf[15], 0x03);
    EXPECT_EQ(std::string(anmf.begin() + 16, anmf.begin() + 20), "VP8L");
    EXPECT_EQ(le32(anmf, 20), 1u);
    EXPECT_EQ(anmf[24], 7);
    EXPECT_EQ(anmf[25], 0);
}

}  // namespace
}  // namespace img
