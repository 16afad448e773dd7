/*
 * Tests the PNG decoder on corpus files and on files built here from chunks, covering broken
 * streams, header checks, transparency keys, text and ICC chunks, APNG frames and Adam7
 * interlacing. The helpers deflate raw scanlines into IDAT or fdAT chunks and wrap them with
 * png_test's chunk, ihdr and png builders. For animations, composeApng builds an independent
 * reference: each frame's compressed data is rewrapped as a standalone PNG, decoded by Pillow and
 * composited by the APNG blend and dispose rules. AnimationFollowsTheApngRules compares that
 * reference with the decoder's frames.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>

#include "image/formats/formats.h"
#include "image/formats/png/png_decoder.h"
#include "image/util/inflate.h"
#include "support/png_test_support.h"
#include "support/test_support.h"

namespace {

using namespace png_test;
using testing_support::readFile;
using testing_support::sha256Hex;

// A fresh decoder per call, so every decode runs with the decoder's default pixel limit.
std::optional<img::Image> decodePng(std::span<const uint8_t> bytes) {
    img::PngDecoder decoder;
    return decoder.decode(bytes);
}

// Yields the ImageException message the decode raises; a decode that returns normally, with or
// without an image, is not an error here.
std::string messageOf(std::span<const uint8_t> bytes) {
    return testing_support::messageOf([&] { decodePng(bytes); });
}

// Each row of raw must already start with its filter byte, since only deflate is applied here.
std::vector<uint8_t> idat(std::span<const uint8_t> raw) { return chunk("IDAT", img::deflate(raw)); }
std::vector<uint8_t> iend() { return chunk("IEND", {}); }

TEST(PngDecoder, InflateHeavyFileDecodes) {
    // 16384x4000 zero grey from a small IDAT: decoded row by row, checked on the raw samples.
    auto image = decodePng(readFile(testing_support::corpusDir() / "misc/png-inflate-bomb.png"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 16384);
    EXPECT_EQ(image->height(), 4000);
    const auto samples = image->data()->toUint8List();
    EXPECT_TRUE(std::all_of(samples.begin(), samples.end(), [](uint8_t v) { return v == 0; }));
}

TEST(PngDecoder, HostileCorpusFiles) {
    struct Case {
        const char* path;
        const char* message;  // empty: no image
    };
    const Case cases[] = {
        {"misc/png-no-iend.png", ""},
        {"misc/go-invalid-noend.png", ""},
        {"misc/png-bad-idat-crc.png", "Invalid IDAT checksum"},
        {"misc/go-invalid-crc32.png", "Invalid IHDR checksum"},
        {"misc/png-huge-dims.png", "Image dimensions 100000x90000 exceed the maximum of 268435456 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const auto bytes = readFile(testing_support::corpusDir() / c.path);
        if (*c.message) {
            EXPECT_EQ(messageOf(bytes), c.message);
        } else {
            EXPECT_FALSE(decodePng(bytes).has_value());
        }
    }
}

TEST(PngDecoder, BrokenStreamsGiveNoImage) {
    // Each row is a filter byte plus three samples: 2 rows x (1 + 3) = 8 bytes.
    const std::vector<uint8_t> raw = {0, 1, 2, 3, 0, 4, 5, 6};  // 3x2 grey, filter none
    const auto good = img::deflate(raw);
    EXPECT_TRUE(decodePng(png({ihdr(3, 2, 8, 0), chunk("IDAT", good), iend()})).has_value());

    // Dropping six bytes removes the 4-byte Adler-32 trailer and the end of the deflate data, so
    // inflation cannot finish.
    const std::vector<uint8_t> cut(good.begin(), good.end() - 6);
    EXPECT_FALSE(decodePng(png({ihdr(3, 2, 8, 0), chunk("IDAT", cut), iend()})).has_value());
    auto damaged = good;
    // 0x7F has compression method 15 in its low nibble, where zlib requires 8.
    damaged[0] = 0x7F;  // not a zlib header
    EXPECT_FALSE(decodePng(png({ihdr(3, 2, 8, 0), chunk("IDAT", damaged), iend()})).has_value());
    // Only the first row's four bytes: the stream ends before the second row.
    const std::vector<uint8_t> shortRows = {0, 1, 2, 3};
    EXPECT_FALSE(decodePng(png({ihdr(3, 2, 8, 0), idat(shortRows), iend()})).has_value());
    // PNG filter types run from 0 to 4, so 7 is undefined.
    const std::vector<uint8_t> badFilter = {7, 1, 2, 3, 0, 4, 5, 6};
    EXPECT_FALSE(decodePng(png({ihdr(3, 2, 8, 0), idat(badFilter), iend()})).has_value());
    // Cut before IEND.
    auto file = png({ihdr(3, 2, 8, 0), chunk("IDAT", good), iend()});
    // An empty IEND chunk is exactly 12 bytes (length, type, CRC), so this cut removes it whole.
    file.resize(file.size() - 12);
    EXPECT_FALSE(decodePng(file).has_value());
}

// The IHDR check alone, without a file around it.
TEST(PngHeader, CheckIhdrAcceptsOnlyUsableHeaders) {
    // Builds the bare 13-byte IHDR payload with no chunk framing: big-endian width and height,
    // then depth, colour type, compression 0, filter method and interlace.
    auto ihdr = [](uint32_t w, uint32_t h, uint8_t depth, uint8_t colour, uint8_t filter, uint8_t interlace) {
        std::vector<uint8_t> d;
        for (uint32_t v : {w, h})
            for (int shift = 24; shift >= 0; shift -= 8) d.push_back(static_cast<uint8_t>(v >> shift));
        for (uint8_t b : {depth, colour, uint8_t(0), filter, interlace}) d.push_back(b);
        return d;
    };
    // 16-bit RGBA with Adam7 is a valid combination, so every field must come back unchanged.
    const auto header = img::checkIhdr(ihdr(3, 2, 16, 6, 0, 1), img::Decoder::defaultMaxPixels);
    ASSERT_TRUE(header.has_value());
    EXPECT_EQ(header->width, 3u);
    EXPECT_EQ(header->height, 2u);
    EXPECT_EQ(header->bitDepth, 16);
    EXPECT_EQ(header->colorType, 6);
    EXPECT_TRUE(header->interlaced);

    const struct {
        const char* name;
        std::vector<uint8_t> data;
    } unusable[] = {
        {"short",
         [&] {
             auto d = ihdr(1, 1, 8, 2, 0, 0);
             // Removing the interlace byte leaves 12 bytes, one short of a full header.
             d.pop_back();
             return d;
         }()},
        {"depth 4 with RGB", ihdr(1, 1, 4, 2, 0, 0)},
        {"colour type 5", ihdr(1, 1, 8, 5, 0, 0)},
        {"filter method 1", ihdr(1, 1, 8, 2, 1, 0)},
    };
    for (const auto& c : unusable) EXPECT_FALSE(img::checkIhdr(c.data, img::Decoder::defaultMaxPixels)) << c.name;

    // Bad dimensions throw instead of returning no header: a zero side is invalid, and 20 x 6 =
    // 120 pixels exceeds the limit of 100.
    EXPECT_EQ(testing_support::messageOf([&] { img::checkIhdr(ihdr(0, 5, 8, 2, 0, 0), 100); }),
              "Invalid image dimensions 0x5");
    EXPECT_EQ(testing_support::messageOf([&] { img::checkIhdr(ihdr(20, 6, 8, 2, 0, 0), 100); }),
              "Image dimensions 20x6 exceed the maximum of 100 pixels");
}

TEST(PngDecoder, HeaderValuesOutsideTheStandardGiveNoImage) {
    const std::vector<uint8_t> raw = {0, 0};
    // Depth and colour pairs the standard forbids: 16-bit palette, 4-bit RGB, 1-bit RGBA, the
    // undefined type 5, and depth 3.
    for (auto [depth, type] : {std::pair{16, 3}, {4, 2}, {1, 6}, {8, 5}, {3, 0}}) {
        SCOPED_TRACE(std::to_string(depth) + "/" + std::to_string(type));
        EXPECT_FALSE(decodePng(png({ihdr(1, 1, uint8_t(depth), uint8_t(type)), idat(raw), iend()})).has_value());
    }
    auto header = ihdr(1, 1, 8, 0);
    // ihdr returns a framed chunk, so the payload starts after the 8 bytes of length and type;
    // payload offset 11 is the filter method.
    header[8 + 11] = 1;  // filter method
    // Rewrapping the 13 payload bytes gives a chunk whose checksum covers the change, so the
    // failure comes from the filter method and not the CRC.
    header = chunk("IHDR", std::span(header).subspan(8, 13));
    EXPECT_FALSE(decodePng(png({header, idat(raw), iend()})).has_value());
    EXPECT_EQ(messageOf(png({ihdr(0, 10, 8, 0), idat(raw), iend()})), "Invalid image dimensions 0x10");
    // gAMA carries a 4-byte value; three bytes make the chunk malformed and raise an error instead
    // of being skipped.
    const std::vector<uint8_t> gama = {0, 0, 1};
    EXPECT_EQ(messageOf(png({ihdr(1, 1, 8, 0), chunk("gAMA", gama), idat(raw), iend()})), "Invalid gAMA chunk");
    auto badPlte = chunk("PLTE", std::vector<uint8_t>{1, 2, 3});
    // Flipping a bit in the last byte corrupts the stored CRC while the data stays intact.
    badPlte.back() ^= 1;
    EXPECT_EQ(messageOf(png({ihdr(1, 1, 8, 3), badPlte, idat(raw), iend()})), "Invalid PLTE checksum");
}

TEST(PngDecoder, TransparencyRules) {
    // 8-bit grey with a key becomes a palette of grey levels, transparent at the key.
    const std::vector<uint8_t> grey = {0, 10, 200, 255};
    auto image = decodePng(png({ihdr(3, 1, 8, 0), chunk("tRNS", std::vector<uint8_t>{0, 200}), idat(grey), iend()}));
    ASSERT_TRUE(image);
    ASSERT_TRUE(image->hasPalette());
    EXPECT_EQ(image->numChannels(), 4);
    // The palette covers all 256 levels, so a sample indexes its own grey, and only entry 200, the
    // key, has alpha 0.
    EXPECT_EQ(image->palette()->numColors(), 256);
    EXPECT_EQ(image->palette()->get(200, 3), 0);
    EXPECT_EQ(image->palette()->get(10, 3), 255);
    EXPECT_EQ(testing_support::rgba8Bytes(*image),
              (std::vector<uint8_t>{10, 10, 10, 255, 200, 200, 200, 0, 255, 255, 255, 255}));

    // 2-bit grey: four levels in steps of 85.
    const std::vector<uint8_t> grey2 = {0, 0b00011011};
    image = decodePng(png({ihdr(4, 1, 2, 0), chunk("tRNS", std::vector<uint8_t>{0, 2}), idat(grey2), iend()}));
    ASSERT_TRUE(image);
    EXPECT_EQ(testing_support::rgba8Bytes(*image),
              (std::vector<uint8_t>{0, 0, 0, 255, 85, 85, 85, 255, 170, 170, 170, 0, 255, 255, 255, 255}));

    // RGB and 16-bit grey get an alpha channel from the key.
    const std::vector<uint8_t> rgb = {0, 1, 2, 3, 4, 5, 6};
    image =
        decodePng(png({ihdr(2, 1, 8, 2), chunk("tRNS", std::vector<uint8_t>{0, 4, 0, 5, 0, 6}), idat(rgb), iend()}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->numChannels(), 4);
    EXPECT_EQ(testing_support::rgba8Bytes(*image), (std::vector<uint8_t>{1, 2, 3, 255, 4, 5, 6, 0}));
    // Two 16-bit samples, 0x1234 and 0xABCD; the second matches the key, so its alpha is 0 while
    // the first gets the full 65535.
    const std::vector<uint8_t> grey16 = {0, 0x12, 0x34, 0xAB, 0xCD};
    image = decodePng(png({ihdr(2, 1, 16, 0), chunk("tRNS", std::vector<uint8_t>{0xAB, 0xCD}), idat(grey16), iend()}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), img::Format::uint16);
    EXPECT_EQ(image->numChannels(), 4);
    EXPECT_EQ(image->data()->getSample(0, 0, 0), 0x1234);
    EXPECT_EQ(image->data()->getSample(0, 0, 3), 65535);
    EXPECT_EQ(image->data()->getSample(1, 0, 2), 0xABCD);
    EXPECT_EQ(image->data()->getSample(1, 0, 3), 0);
}

TEST(PngDecoder, KeepsTextAndCompressedProfile) {
    const std::vector<uint8_t> raw = {0, 9};
    // tEXt is keyword, NUL, then Latin-1 text; the 0xE9 byte must come back as its UTF-8 form C3
    // A9.
    const std::string text = std::string("Title") + '\0' + "caf\xE9";
    // iCCP payload: profile name, NUL separator, compression method 0, then the deflated profile,
    // which the image keeps compressed and inflates on request.
    std::vector<uint8_t> icc = {'m', 'y', ' ', 'p', 'r', 'o', 'f', 0, 0};
    const std::vector<uint8_t> profile(300, 7);
    const auto z = img::deflate(profile);
    icc.insert(icc.end(), z.begin(), z.end());
    auto image = decodePng(
        png({ihdr(1, 1, 8, 0), chunk("tEXt", std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size())),
             chunk("iCCP", icc), idat(raw), iend()}));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->textData().size(), 1u);
    EXPECT_EQ(image->textData()[0].first, "Title");
    EXPECT_EQ(image->textData()[0].second, "caf\xC3\xA9");
    ASSERT_TRUE(image->iccp);
    EXPECT_EQ(image->iccp->name, "my prof");
    EXPECT_EQ(image->iccp->compression, img::IccProfileCompression::deflate);
    EXPECT_EQ(image->iccp->data, z);
    EXPECT_EQ(image->iccp->decompressed(), profile);
}

// acTL payload: frame count, then play count, both big-endian.
std::vector<uint8_t> actl(uint32_t frames, uint32_t plays) {
    auto d = be32(frames);
    auto p = be32(plays);
    d.insert(d.end(), p.begin(), p.end());
    return chunk("acTL", d);
}

// fcTL payload of 26 bytes: sequence number, width, height, x and y offsets, 16-bit delay
// numerator and denominator, dispose op, blend op.
std::vector<uint8_t> fctl(uint32_t seq, uint32_t w, uint32_t h, uint32_t x, uint32_t y, uint16_t num, uint16_t den,
                          uint8_t dispose, uint8_t blend) {
    std::vector<uint8_t> d;
    for (uint32_t v : {seq, w, h, x, y}) {
        auto b = be32(v);
        d.insert(d.end(), b.begin(), b.end());
    }
    d.insert(d.end(), {uint8_t(num >> 8), uint8_t(num), uint8_t(den >> 8), uint8_t(den), dispose, blend});
    return chunk("fcTL", d);
}

// fdAT is a sequence number followed by compressed data, the same data an IDAT would carry.
std::vector<uint8_t> fdat(uint32_t seq, std::span<const uint8_t> raw) {
    auto d = be32(seq);
    auto z = img::deflate(raw);
    d.insert(d.end(), z.begin(), z.end());
    return chunk("fdAT", d);
}

TEST(PngDecoder, AnimationFramesDurationsAndComposition) {
    // 2x2 RGBA canvas; acTL announces 5 frames but only 3 are present.
    const std::vector<uint8_t> base = {0, 10, 10, 10, 255, 20, 20, 20, 255, 0, 30, 30, 30, 255, 40, 40, 40, 255};
    const std::vector<uint8_t> dot = {0, 200, 0, 0, 255};  // 1x1 red
    const std::vector<uint8_t> clear = {0, 0, 0, 255, 0};  // 1x1 transparent
    // The sequence numbers run 0 to 4 over fcTL and fdAT together. Delays are 1/0 (reported as 0),
    // 100/1000 s = 100 ms and 7/100 s = 70 ms. The first frame is disposed to background and the
    // third blends over.
    auto file = png({ihdr(2, 2, 8, 6), actl(5, 3), fctl(0, 2, 2, 0, 0, 1, 0, 1, 0), idat(base),
                     fctl(1, 1, 1, 1, 1, 100, 1000, 0, 0), fdat(2, dot), fctl(3, 1, 1, 0, 0, 7, 100, 0, 1),
                     fdat(4, clear), iend()});
    auto image = decodePng(file);
    ASSERT_TRUE(image);
    ASSERT_EQ(image->numFrames(), 3);
    EXPECT_EQ(image->loopCount, 3);
    EXPECT_EQ(image->frame(0).frameDuration, 0);  // delay 1/0
    EXPECT_EQ(image->frame(1).frameDuration, 100);
    EXPECT_EQ(image->frame(2).frameDuration, 70);
    // Frame 1: frame 0 disposed to background (transparent black), the dot drawn at (1, 1).
    EXPECT_EQ(testing_support::rgba8Bytes(image->frame(1)),
              (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 200, 0, 0, 255}));
    // Frame 2 blends a transparent pixel over: nothing changes.
    EXPECT_EQ(testing_support::rgba8Bytes(image->frame(2)), testing_support::rgba8Bytes(image->frame(1)));

    img::PngDecoder decoder;
    // startDecode reads the structure; decodeFrame then decodes one frame at a time by index.
    ASSERT_TRUE(decoder.startDecode(file));
    EXPECT_EQ(decoder.numFrames(), 3);
    auto single = decoder.decodeFrame(1);
    ASSERT_TRUE(single);
    EXPECT_EQ(single->width(), 1);
    try {
        // With three frames present, index 3 is one past the end; the announced five are not
        // counted.
        decoder.decodeFrame(3);
        FAIL();
    } catch (const img::ImageException& e) {
        EXPECT_STREQ(e.what(), "Invalid Frame Number: 3");
    }

    // The budget is charged before any frame is decoded.
    img::PngDecoder small;
    // Every frame's region fits under 10 pixels on its own, so the error comes from charging all
    // frames together; three frames of the 2x2 canvas come to 12.
    small.maxPixels = 10;
    try {
        small.decode(file);
        FAIL();
    } catch (const img::ImageException& e) {
        EXPECT_STREQ(e.what(), "Animation frames exceed the maximum of 10 pixels");
    }
}

// ---- APNG frames against a compositor written from the APNG rules ----

struct ApngFrame {
    // Region size and offset on the canvas, plus the fcTL dispose and blend ops.
    uint32_t w, h, x, y;
    uint8_t dispose, blend;
    std::vector<uint8_t> pixels;  // w x h pixels of the file's colour type, unfiltered
};

// Scanlines with filter type 0 for 8-bit samples of `channels` per pixel.
std::vector<uint8_t> scanlines(const ApngFrame& f, int channels) {
    std::vector<uint8_t> raw;
    // pixels must hold w x h x channels bytes, or the row copies run past its end.
    const size_t row = static_cast<size_t>(f.w) * channels;
    for (uint32_t y = 0; y < f.h; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), f.pixels.begin() + y * row, f.pixels.begin() + (y + 1) * row);
    }
    return raw;
}

// An 8-bit APNG of colour type 6 (RGBA) or 2 (RGB). With `defaultImage`, that image is stored in
// IDAT before the first fcTL and is not part of the animation; otherwise frame 0 is the IDAT.
std::vector<uint8_t> buildApng(uint32_t w, uint32_t h, uint8_t colorType, const std::vector<ApngFrame>& frames,
                               const std::vector<uint8_t>* defaultImage) {
    // Only colour types 6 and 2 are handled; anything other than 6 is treated as three channels.
    const int channels = colorType == 6 ? 4 : 3;
    std::vector<std::vector<uint8_t>> chunks = {ihdr(w, h, 8, colorType), actl(uint32_t(frames.size()), 0)};
    // fcTL and fdAT share one sequence counter, as APNG requires, so each increment serves
    // whichever chunk comes next.
    uint32_t seq = 0;
    // The default image always covers the whole canvas and needs no fcTL.
    if (defaultImage) chunks.push_back(idat(scanlines({w, h, 0, 0, 0, 0, *defaultImage}, channels)));
    for (size_t i = 0; i < frames.size(); ++i) {
        const ApngFrame& f = frames[i];
        chunks.push_back(fctl(seq++, f.w, f.h, f.x, f.y, 1, 10, f.dispose, f.blend));
        // When frame 0 is the IDAT, it takes no sequence number; only its fcTL does.
        if (i == 0 && !defaultImage) {
            chunks.push_back(idat(scanlines(f, channels)));
        } else {
            chunks.push_back(fdat(seq++, scanlines(f, channels)));
        }
    }
    chunks.push_back(iend());
    return png(chunks);
}

// Every frame of an APNG as the APNG rules compose it. Each frame is rebuilt as a standalone PNG
// (IHDR of the frame's size, its IDAT or fdAT data) and decoded by Pillow; the output buffer
// starts fully transparent black, a frame is blended into its region by its blend op (over in
// floating point, rounded), and its dispose op is applied before the next frame is drawn.
std::optional<std::vector<std::vector<uint8_t>>> composeApng(std::span<const uint8_t> file) {
    struct Record {
        uint32_t w, h, x, y;
        uint8_t dispose, blend;
        std::vector<uint8_t> data;
    };
    std::vector<uint8_t> header;
    std::vector<Record> records;
    uint32_t count = 0;
    for (const Chunk& c : parseChunks(file)) {
        // Reads a big-endian 32-bit value at offset o of the current chunk's payload.
        auto be = [&](size_t o) {
            return uint32_t(c.data[o]) << 24 | uint32_t(c.data[o + 1]) << 16 | uint32_t(c.data[o + 2]) << 8 |
                   c.data[o + 3];
        };
        if (c.type == "IHDR") header = c.data;
        if (c.type == "acTL") count = be(0);
        // fcTL offsets: 4 width, 8 height, 12 x, 16 y, 24 dispose, 25 blend; the sequence at 0 and
        // the delay at 20 are not needed.
        if (c.type == "fcTL") records.push_back({be(4), be(8), be(12), be(16), c.data[24], c.data[25], {}});
        // IDAT belongs to a frame only when an fcTL came first.
        if (c.type == "IDAT" && !records.empty())
            records.back().data.insert(records.back().data.end(), c.data.begin(), c.data.end());
        // Skips the 4-byte sequence number, so the concatenated data matches what an IDAT would
        // hold.
        if (c.type == "fdAT") records.back().data.insert(records.back().data.end(), c.data.begin() + 4, c.data.end());
    }
    // Frames beyond the acTL count are dropped, following the count the file announces.
    records.resize(std::min<size_t>(records.size(), count));
    testing_support::TempDir dir;
    std::vector<std::filesystem::path> paths;
    for (size_t i = 0; i < records.size(); ++i) {
        // Keeps depth, colour type and interlace from the real IHDR and swaps in the frame's own
        // width and height.
        auto h = header;
        std::memcpy(h.data(), be32(records[i].w).data(), 4);
        std::memcpy(h.data() + 4, be32(records[i].h).data(), 4);
        paths.push_back(dir.path() / ("frame" + std::to_string(i) + ".png"));
        testing_support::writeFile(paths.back(), png({chunk("IHDR", h), chunk("IDAT", records[i].data), iend()}));
    }
    // Pillow decodes every frame file; the result lines up with records index by index.
    const auto decoded = pillowFrames(paths);
    const uint32_t cw = uint32_t(header[0]) << 24 | uint32_t(header[1]) << 16 | uint32_t(header[2]) << 8 | header[3];
    const uint32_t ch = uint32_t(header[4]) << 24 | uint32_t(header[5]) << 16 | uint32_t(header[6]) << 8 | header[7];
    std::vector<uint8_t> canvas(size_t(cw) * ch * 4, 0);
    std::vector<std::vector<uint8_t>> out;
    for (size_t i = 0; i < records.size(); ++i) {
        // Each standalone file must decode to exactly one frame; anything else abandons the
        // reference.
        if (!decoded[i] || decoded[i]->size() != 1) return std::nullopt;
        const Record& r = records[i];
        const std::vector<uint8_t>& src = (*decoded[i])[0].rgba;
        // Snapshot for a "previous" dispose, taken before this frame is drawn.
        const std::vector<uint8_t> before = canvas;
        for (uint32_t y = 0; y < r.h; ++y)
            for (uint32_t x = 0; x < r.w; ++x) {
                const uint8_t* s = &src[(size_t(y) * r.w + x) * 4];
                uint8_t* d = &canvas[(size_t(r.y + y) * cw + r.x + x) * 4];
                // Blend op 0 (source) replaces all four bytes, alpha included, even where the
                // frame is transparent.
                if (r.blend == 0) {
                    std::memcpy(d, s, 4);
                    continue;
                }
                // Porter-Duff over: alpha 128 drawn over an opaque pixel gives a = 0.502 + 1 x
                // 0.498 = 1, with colour weighted by about one half each.
                const double sa = s[3] / 255.0, da = d[3] / 255.0;
                const double a = sa + da * (1 - sa);
                for (int c = 0; c < 3; ++c)
                    d[c] = a == 0 ? 0 : uint8_t(std::lround((s[c] * sa + d[c] * da * (1 - sa)) / a));
                d[3] = uint8_t(std::lround(a * 255));
            }
        // The frame is recorded before disposal, because a dispose op only changes what the next
        // frame is drawn over.
        out.push_back(canvas);
        // "previous" on the first frame is "background".
        const int dispose = (i == 0 && r.dispose == 2) ? 1 : r.dispose;
        for (uint32_t y = 0; y < r.h; ++y) {
            const size_t at = (size_t(r.y + y) * cw + r.x) * 4;
            // Background disposal clears the frame's region to transparent black; previous copies
            // the region back from the snapshot.
            if (dispose == 1) std::fill_n(canvas.begin() + at, r.w * 4, 0);
            if (dispose == 2) std::copy_n(before.begin() + at, r.w * 4, canvas.begin() + at);
        }
    }
    return out;
}

// Pixels with every kind of alpha: opaque, half, faint and fully transparent with colour.
std::vector<uint8_t> pattern(uint32_t w, uint32_t h, int channels, int seed) {
    std::vector<uint8_t> p;
    // Five alphas cycle across pixels, so a frame of five or more pixels holds each one, including
    // 0 with a non-zero colour.
    const uint8_t alphas[] = {255, 128, 30, 0, 200};
    for (uint32_t i = 0; i < w * h; ++i) {
        // The arithmetic wraps in uint8_t, giving varied colours without range checks.
        p.push_back(uint8_t(seed * 70 + i * 13));
        p.push_back(uint8_t(seed * 40 + i * 29));
        p.push_back(uint8_t(255 - seed * 50 - i * 7));
        if (channels == 4) p.push_back(alphas[(i + seed) % 5]);
    }
    return p;
}

TEST(PngDecoder, AnimationFollowsTheApngRules) {
    if (!pillowAvailable()) GTEST_SKIP() << "Pillow missing";
    // Twenty magenta pixels fill the 5x4 canvas used by every case.
    const std::vector<uint8_t> magenta = [] {
        std::vector<uint8_t> v;
        for (int i = 0; i < 20; ++i) v.insert(v.end(), {255, 0, 255, 255});
        return v;
    }();
    // none and source share the value 0 because they belong to different fcTL fields.
    enum : uint8_t { none = 0, background = 1, previous = 2, source = 0, over = 1 };
    struct Case {
        const char* name;
        uint8_t colorType;
        bool separateDefault;
        std::vector<ApngFrame> frames;
    };
    const Case cases[] = {
        // IDAT before the first fcTL: the magenta default image is no frame; the three fcTL
        // frames are the animation.
        {"default image outside the animation",
         6,
         true,
         {{5, 4, 0, 0, none, source, pattern(5, 4, 4, 0)},
          {3, 2, 1, 1, background, over, pattern(3, 2, 4, 1)},
          {2, 3, 3, 1, none, over, pattern(2, 3, 4, 2)}}},
        // A first frame disposed to "previous" is cleared like "background".
        {"first frame disposed to previous",
         6,
         false,
         {{5, 4, 0, 0, previous, source, pattern(5, 4, 4, 3)},
          {2, 2, 0, 0, previous, over, pattern(2, 2, 4, 4)},
          {3, 3, 2, 1, none, over, pattern(3, 3, 4, 0)}}},
        // Both at once, with a first frame smaller than the canvas: the rest stays transparent.
        {"separate default image, first frame a corner",
         6,
         true,
         {{3, 2, 1, 1, previous, over, pattern(3, 2, 4, 2)}, {4, 3, 0, 1, none, source, pattern(4, 3, 4, 1)}}},
        // Opaque RGB frames disposed to background leave transparent black.
        {"RGB disposed to background",
         2,
         false,
         {{5, 4, 0, 0, background, source, pattern(5, 4, 3, 1)}, {2, 2, 3, 2, none, source, pattern(2, 2, 3, 2)}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto file = buildApng(5, 4, c.colorType, c.frames, c.separateDefault ? &magenta : nullptr);
        const auto expected = composeApng(file);
        ASSERT_TRUE(expected.has_value());
        auto image = decodePng(file);
        ASSERT_TRUE(image);
        ASSERT_EQ(image->numFrames(), static_cast<int>(c.frames.size()));
        for (int i = 0; i < image->numFrames(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const auto got = testing_support::rgba8Bytes(image->frame(i));
            const auto& want = (*expected)[static_cast<size_t>(i)];
            ASSERT_EQ(got.size(), want.size());
            // Over blending rounds in the oracle and truncates here; a fully transparent pixel
            // has no colour to compare.
            int diff = 0;
            // k | 3 is the alpha byte of k's pixel: colour bytes are compared only where the
            // reference alpha is non-zero, and alpha bytes always.
            for (size_t k = 0; k < got.size(); ++k)
                if (want[k | 3] != 0 || k % 4 == 3) diff = std::max(diff, std::abs(int(got[k]) - int(want[k])));
            EXPECT_LE(diff, 1);
        }
    }
}

TEST(PngDecoder, StopsInflatingAtTheLastRow) {
    // A 2x1 image whose stream carries 16 MiB of surplus zeros: the decoder never inflates them.
    std::vector<uint8_t> raw(16 << 20, 0);
    raw[1] = 77;
    auto image = decodePng(png({ihdr(2, 1, 8, 0), idat(raw), iend()}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data()->getSample(0, 0, 0), 77);
}

TEST(PngDecoder, Adam7SmallSizes) {
    // Every size up to 9x9 through all seven passes, against the same pixels stored plainly.
    for (int w = 1; w <= 9; ++w)
        for (int h = 1; h <= 9; ++h) {
            SCOPED_TRACE(std::to_string(w) + "x" + std::to_string(h));
            std::vector<uint8_t> plain;
            auto value = [&](int x, int y) { return uint8_t(x * 16 + y); };
            for (int y = 0; y < h; ++y) {
                plain.push_back(0);
                for (int x = 0; x < w; ++x) plain.push_back(value(x, y));
            }
            // Each pass as x start, y start, x step and y step over the Adam7 grid.
            const int passes[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                      {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
            std::vector<uint8_t> interlaced;
            for (const auto& p : passes) {
                // A pass with no pixels in the image contributes no rows at all, not even filter
                // bytes; at width 1, for instance, the pass starting at x = 4 is skipped.
                if (p[0] >= w || p[1] >= h) continue;
                for (int y = p[1]; y < h; y += p[3]) {
                    interlaced.push_back(0);
                    for (int x = p[0]; x < w; x += p[2]) interlaced.push_back(value(x, y));
                }
            }
            auto a = decodePng(png({ihdr(w, h, 8, 0), idat(plain), iend()}));
            // Same pixels with the interlace flag set; the two decodes must agree byte for byte.
            auto b = decodePng(png({ihdr(w, h, 8, 0, 1), idat(interlaced), iend()}));
            ASSERT_TRUE(a && b);
            EXPECT_EQ(testing_support::rgba8Bytes(*a), testing_support::rgba8Bytes(*b));
        }
}

}  // namespace
