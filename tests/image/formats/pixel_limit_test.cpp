// The pixel limit of every decoder is inclusive: a header declaring exactly 16384 x 16384 pixels
// passes the limit and, with no pixel data behind it, fails for the missing data (or yields no
// image) without allocating the picture; one column more fails for the limit.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "support/png_test_support.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

void le(Bytes& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void be(Bytes& b, uint64_t v, int n) {
    for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

Bytes pngHeader(uint32_t w, uint32_t h) {
    return png_test::png({png_test::ihdr(w, h, 8, 0), png_test::chunk("IEND", {})});
}

// One grey component, a scan header and nothing behind it.
Bytes jpegHeader(uint32_t w, uint32_t h) {
    Bytes b = {0xFF, 0xD8, 0xFF, 0xDB, 0, 67, 0};
    b.insert(b.end(), 64, 1);
    b.insert(b.end(), {0xFF, 0xC0, 0, 11, 8});
    be(b, h, 2);
    be(b, w, 2);
    b.insert(b.end(), {1, 1, 0x11, 0});
    for (uint8_t tc : {0x00, 0x10}) {
        b.insert(b.end(), {0xFF, 0xC4, 0, 20, tc, 0, 1});
        b.insert(b.end(), 14, 0);
        b.push_back(0);
    }
    b.insert(b.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0, 0, 63, 0, 0xFF, 0xD9});
    return b;
}

Bytes bmpHeader(uint32_t w, uint32_t h) {
    Bytes b = {'B', 'M'};
    le(b, 54, 4);
    le(b, 0, 4);
    le(b, 54, 4);
    for (uint64_t v : {40u, w, h}) le(b, v, 4);
    le(b, 1, 2);
    le(b, 24, 2);
    b.insert(b.end(), 24, 0);
    return b;
}

// A logical screen and one image of its size whose data stops after the LZW code size.
Bytes gifHeader(uint32_t w, uint32_t h) {
    Bytes b = {'G', 'I', 'F', '8', '9', 'a'};
    le(b, w, 2);
    le(b, h, 2);
    b.insert(b.end(), {0, 0, 0, 0x2C, 0, 0, 0, 0});
    le(b, w, 2);
    le(b, h, 2);
    b.insert(b.end(), {0, 8});
    return b;
}

// One strip whose offset lies far beyond the end of the file.
Bytes tiffHeader(uint32_t w, uint32_t h) {
    Bytes b = {'I', 'I', 42, 0, 8, 0, 0, 0};
    const uint32_t entries[][3] = {{256, 4, w},        {257, 4, h}, {258, 3, 8}, {259, 3, 1},    {262, 3, 1},
                                   {273, 4, 1u << 30}, {277, 3, 1}, {278, 4, h}, {279, 4, w * h}};
    le(b, 9, 2);
    for (const auto& e : entries) {
        le(b, e[0], 2);
        le(b, e[1], 2);
        le(b, 1, 4);
        le(b, e[2], e[1] == 3 ? 2 : 4);
        if (e[1] == 3) le(b, 0, 2);
    }
    le(b, 0, 4);
    return b;
}

Bytes psdHeader(uint32_t w, uint32_t h) {
    Bytes b = {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    be(b, h, 4);
    be(b, w, 4);
    b.insert(b.end(), {0, 8, 0, 3});
    b.insert(b.end(), 12, 0);   // colour data, resources, layers: empty
    b.insert(b.end(), {0, 0});  // raw image data follows (none does)
    return b;
}

Bytes pnmHeader(uint32_t w, uint32_t h) {
    const std::string s = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
    return Bytes(s.begin(), s.end());
}

Bytes tgaHeader(uint32_t w, uint32_t h) {
    Bytes b = {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    le(b, w, 2);
    le(b, h, 2);
    b.insert(b.end(), {24, 0x20});
    return b;
}

// Version 3 header, 8-bit RGBA.
Bytes pvrHeader(uint32_t w, uint32_t h) {
    Bytes b;
    le(b, 0x03525650, 4);
    le(b, 0, 4);
    b.insert(b.end(), {'r', 'g', 'b', 'a', 8, 8, 8, 8});
    for (uint64_t v : {0u, 0u, h, w, 1u, 1u, 1u, 1u, 0u}) le(b, v, 4);
    return b;
}

// An icon whose one entry is the header-only PNG.
Bytes icoHeader(uint32_t w, uint32_t h) {
    const Bytes p = pngHeader(w, h);
    Bytes b = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
    le(b, p.size(), 4);
    le(b, 22, 4);
    b.insert(b.end(), p.begin(), p.end());
    return b;
}

// A lossy key frame of the largest size its 14-bit fields hold: a first partition of zeros and no
// token data behind it.
Bytes vp8Header(uint32_t w, uint32_t h) {
    constexpr uint32_t kFirstPartition = 20;
    Bytes vp8;
    le(vp8, kFirstPartition << 5 | 0x10, 3);  // key frame, version 0, shown
    vp8.insert(vp8.end(), {0x9D, 0x01, 0x2A});
    le(vp8, w, 2);
    le(vp8, h, 2);
    vp8.insert(vp8.end(), kFirstPartition, 0);
    Bytes b = {'R', 'I', 'F', 'F'};
    le(b, 4 + 8 + vp8.size(), 4);
    b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', ' '});
    le(b, vp8.size(), 4);
    b.insert(b.end(), vp8.begin(), vp8.end());
    return b;
}

// A VP8L header of the largest size its 14-bit fields hold, with no image stream.
Bytes webpHeader(uint32_t w, uint32_t h) {
    Bytes vp8l = {0x2F};
    le(vp8l, (w - 1) | (h - 1) << 14, 4);
    Bytes b = {'R', 'I', 'F', 'F'};
    le(b, 4 + 8 + vp8l.size(), 4);
    b.insert(b.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'L'});
    le(b, vp8l.size(), 4);
    b.insert(b.end(), vp8l.begin(), vp8l.end());
    return b;
}

// "" when the decode yields no image; the exception's message otherwise.
std::string outcome(const Bytes& bytes) {
    try {
        return img::decodeImage(bytes).has_value() ? "an image" : "";
    } catch (const img::ImageException& e) {
        return e.what();
    }
}

// imgtool's output for a file, run with an address space of 195 MiB.
std::string infoInLittleMemory(const Bytes& bytes, std::string& path) {
    testing_support::TempDir dir;
    path = (dir.path() / "file").string();
    testing_support::writeFile(path, bytes);
    Bytes out;
    testing_support::runCommand("ulimit -v 200000; '" + std::string(PELLORAN_IMGTOOL) + "' info '" + path + "' 2>&1",
                                &out);
    std::string text(out.begin(), out.end());
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The outcome through imgtool in a process whose address space cannot hold a picture of
// 16384 x 16384 bytes: a decoder that allocates before it finds the data fails with bad_alloc.
// Where imgtool cannot start in so little memory (sanitiser builds) the decode runs here.
std::string outcomeInLittleMemory(const Bytes& bytes) {
    static const bool usable = [] {
        std::string path;
        return infoInLittleMemory(pngHeader(1, 1), path) == path + ": unsupported image";
    }();
    if (!usable) return outcome(bytes);
    std::string path;
    const std::string text = infoInLittleMemory(bytes, path);
    const std::string prefix = "ImageException: ";
    if (text.rfind(prefix, 0) == 0) return text.substr(prefix.size());
    return text == path + ": unsupported image" ? "" : text;
}

TEST(PixelLimit, HeadersAtTheLimitFailForTheMissingData) {
    const std::string over = "Image dimensions 16385x16384 exceed the maximum of 268435456 pixels";
    const struct {
        const char* format;
        std::function<Bytes(uint32_t, uint32_t)> header;
        std::string atLimit;
        std::string overLimit;
    } cases[] = {
        {"PNG", pngHeader, "", over},
        {"JPEG", jpegHeader, "Invalid image data: no scan data",
         "JPEG dimensions 16385x16384 exceed the maximum of 268435456 pixels"},
        {"BMP", bmpHeader, "Truncated BMP data", over},
        // Pages are charged to the budget before any is decoded.
        {"TIFF", tiffHeader, "Truncated TIFF data", "Animation frames exceed the maximum of 268435456 pixels"},
        {"PSD", psdHeader, "PSD data is too small for its size", over},
        {"PNM", pnmHeader, "Truncated PNM data", over},
        {"TGA", tgaHeader, "Truncated TGA data", over},
        {"PVR", pvrHeader, "Truncated PVR data", over},
        {"ICO", icoHeader, "", over},
        {"GIF", gifHeader, "", over},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.format);
        EXPECT_EQ(outcomeInLittleMemory(c.header(16384, 16384)), c.atLimit);
        EXPECT_EQ(outcome(c.header(16385, 16384)), c.overLimit);
    }
    // VP8L cannot declare more than 16384 x 16384: at that size the missing stream is the error.
    EXPECT_EQ(outcomeInLittleMemory(webpHeader(16384, 16384)), "Invalid Huffman Codes");
    EXPECT_EQ(outcomeInLittleMemory(vp8Header(16383, 16383)), "Invalid image data: VP8 data is truncated");
}

}  // namespace
