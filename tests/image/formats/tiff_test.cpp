/*
 * Tests the TIFF decoder on corpus files, hostile files, ImageMagick output and small
 * little-endian files built here. buildTiff writes one page with its pixel data at offset 8 and
 * its directory after the data. stripFields supplies the tags for one uncompressed-layout strip,
 * and tests edit those tags one at a time to reach a single decoder rule. The corpus and
 * ImageMagick checks compare sample format, channel count or 16-bit RGBA against ImageMagick's own
 * decode. The codec test feeds hand-packed input straight to the PackBits and LZW decoders.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>

#include "image/formats/formats.h"
#include "image/formats/tiff/tiff_codecs.h"
#include "image/formats/tiff/tiff_decoder.h"
#include "image/util/inflate.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Format and channel count show what decoding keeps from the source: bilevel stays at one bit,
// this palette file comes out as three channels of uint4, and CMYK comes out as three uint8
// channels.
TEST(TiffCorpus, KeepsTheSourceDepth) {
    const struct {
        const char* file;
        img::Format format;
        int channels;
    } cases[] = {
        {"tiff/bilevel-g4.tif", img::Format::uint1, 1},    {"tiff/grey16.tif", img::Format::uint16, 1},
        {"tiff/rgb16.tif", img::Format::uint16, 3},        {"tiff/grey-float32.tif", img::Format::float32, 1},
        {"tiff/rgb-float64.tif", img::Format::float64, 3}, {"tiff/grey-alpha.tif", img::Format::uint8, 2},
        {"tiff/rgba-unassoc.tif", img::Format::uint8, 4},  {"tiff/palette.tif", img::Format::uint4, 3},
        {"tiff/cmyk.tif", img::Format::uint8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto image = img::decodeImage(readFile(corpusDir() / c.file));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->format(), c.format);
        EXPECT_EQ(image->numChannels(), c.channels);
    }
}

// The difference must be zero at 16 bits, so each sample must match ImageMagick's 16-bit decode
// exactly.
TEST(TiffCorpus, SixteenBitAtSourceDepth) {
    if (!toolAvailable("convert-im6.q16")) GTEST_SKIP();
    for (const char* file :
         {"tiff/skimage-chessboard_GRAY_U16.tif", "tiff/xi-video-001-16bit.tiff", "tiff/palette.tif"}) {
        SCOPED_TRACE(file);
        auto image = img::decodeImage(readFile(corpusDir() / file));
        ASSERT_TRUE(image);
        EXPECT_EQ(maxDiff16(rgba16Rounded(*image), imageMagickRgba(corpusDir() / file, 16)), 0);
    }
}

TEST(TiffCorpus, ExifFromTheFileDirectory) {
    auto image = img::decodeImage(readFile(corpusDir() / "tiff/exif-orientation.tif"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->exif().orientation(), 5);  // kept, since the pixels stay as stored
    const img::IfdDirectory* ifd0 = image->exif().find("ifd0");
    ASSERT_NE(ifd0, nullptr);
    EXPECT_FALSE(ifd0->has(img::exiftag::stripOffsets));  // raster layout does not travel
    // 256 is the ImageWidth tag, which is also left out of the kept directory.
    EXPECT_FALSE(ifd0->has(256));
}

// Hostile files (written by a small generator from the TIFF layout): each ends in an exception
// with the expected message, or in an image, quickly and without reading outside the data.
TEST(TiffHostile, EndCleanly) {
    const std::filesystem::path dir = std::filesystem::path(PELLORAN_SOURCE_DIR) / "tests/data/hostile";
    const struct {
        const char* file;
        const char* message;  // nullptr: an image is expected
    } cases[] = {
        {"tiff-ifd-loop2.tif", nullptr},
        {"tiff-strip-beyond-file.tif", "Truncated TIFF data"},
        {"tiff-strip-outside-16384.tif", "Truncated TIFF data"},  // at the pixel limit
        {"tiff-count-beyond-file.tif", "Invalid TIFF tag 273 count: 100000"},
        {"tiff-huge-tile.tif", "Image dimensions 100000x100000 exceed the maximum of 268435456 pixels"},
        {"tiff-lzw-garbage.tif", "Invalid LZW Data"},
        {"tiff-packbits-garbage.tif", nullptr},
        {"tiff-deflate-bomb.tif", nullptr},
        {"tiff-ccitt-garbage.tif", nullptr},
        {"tiff-pages-over-budget.tif", "Animation frames exceed the maximum of 268435456 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = readFile(dir / c.file);
        ASSERT_FALSE(bytes.empty());
        // A non-null message means the decode must throw ImageException with exactly that text. If
        // it returns an image instead, ADD_FAILURE marks the case as failed.
        if (c.message) {
            try {
                img::decodeImage(bytes);
                ADD_FAILURE() << "no exception";
            } catch (const img::ImageException& ex) {
                EXPECT_STREQ(ex.what(), c.message);
            }
        } else {
            auto image = img::decodeImage(bytes);
            ASSERT_TRUE(image);
        }
    }
    // The two directories that point at each other are two pages, not an endless list.
    EXPECT_EQ(img::decodeImage(readFile(dir / "tiff-ifd-loop2.tif"))->numFrames(), 2);
}

// ---- small files built here ----

struct Field {
    uint16_t tag;
    uint16_t type;  // 3 short, 4 long
    // Each value is written at the width its type gives: 2 bytes for type 3 and 4 bytes otherwise.
    std::vector<uint32_t> values;
};

// One page, little-endian: header, pixel data at offset 8, then the directory and its values.
std::vector<uint8_t> buildTiff(const std::vector<Field>& fields, const std::vector<uint8_t>& data) {
    // The pixel data goes right after the 8-byte header. An odd length gets one pad byte so the
    // directory starts on a word boundary.
    std::vector<uint8_t> out(8 + data.size());
    const uint8_t header[4] = {'I', 'I', 42, 0};
    std::memcpy(out.data(), header, 4);
    std::copy(data.begin(), data.end(), out.begin() + 8);
    if (out.size() % 2) out.push_back(0);
    const uint32_t ifd = static_cast<uint32_t>(out.size());
    std::memcpy(out.data() + 4, &ifd, 4);
    // Values too long for an entry go after the directory, which takes 2 bytes of entry count, 12
    // bytes per entry and a 4-byte next offset. For the nine stripFields entries and 4 bytes of
    // data, ifd = 12 and extra = 12 + 2 + 108 + 4 = 126.
    uint32_t extra = ifd + 2 + 12 * static_cast<uint32_t>(fields.size()) + 4;
    std::vector<uint8_t> body, tail;
    auto put = [](std::vector<uint8_t>& v, uint32_t x, int n) {
        for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    };
    for (const auto& f : fields) {
        const int size = f.type == 3 ? 2 : 4;
        put(body, f.tag, 2);
        put(body, f.type, 2);
        put(body, static_cast<uint32_t>(f.values.size()), 4);
        std::vector<uint8_t> raw;
        for (uint32_t v : f.values) put(raw, v, size);
        // Up to four bytes fit in the entry's own value field, left-justified and padded with
        // zeros. Longer lists get an offset into tail instead, so BitsPerSample for three 8-bit
        // samples (6 bytes) goes out of line.
        if (raw.size() <= 4) {
            raw.resize(4, 0);
            body.insert(body.end(), raw.begin(), raw.end());
        } else {
            put(body, extra + static_cast<uint32_t>(tail.size()), 4);
            tail.insert(tail.end(), raw.begin(), raw.end());
        }
    }
    put(out, static_cast<uint32_t>(fields.size()), 2);
    out.insert(out.end(), body.begin(), body.end());
    // A zero next-directory offset ends the chain after one page. tail follows it, at the offsets
    // already computed from extra.
    put(out, 0, 4);
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// The tags are 256 width, 257 height, 258 bits per sample (one value per sample), 259 compression,
// 262 photometric, 273 strip offset, 277 samples per pixel, 278 rows per strip and 279 strip byte
// count. The strip offset is 8, where buildTiff places the data. Rows per strip is the full
// height, so everything is one strip.
std::vector<Field> stripFields(int w, int h, int bps, int spp, int compression, int photometric, size_t count) {
    std::vector<uint32_t> bits(static_cast<size_t>(spp), static_cast<uint32_t>(bps));
    return {{256, 4, {uint32_t(w)}},           {257, 4, {uint32_t(h)}},           {258, 3, bits},
            {259, 3, {uint32_t(compression)}}, {262, 3, {uint32_t(photometric)}}, {273, 4, {8}},
            {277, 3, {uint32_t(spp)}},         {278, 4, {uint32_t(h)}},           {279, 4, {uint32_t(count)}}};
}

TEST(TiffDecoder, FieldErrorsHaveTheirMessages) {
    const std::vector<uint8_t> px(4, 0);
    // Starts from a 2x2 uncompressed 8-bit grey file whose four zero bytes fill its strip, then
    // replaces one tag's values, so each case changes a single field.
    auto with = [&](uint16_t tag, std::vector<uint32_t> values) {
        auto fields = stripFields(2, 2, 8, 1, 1, 1, px.size());
        for (auto& f : fields)
            if (f.tag == tag) f.values = std::move(values);
        return buildTiff(fields, px);
    };
    const struct {
        std::vector<uint8_t> file;
        const char* message;
    } cases[] = {
        {with(259, {99}), "Unsupported Compression Type: 99"},
        {with(259, {34712}), "Unsupported Compression Type: 34712"},
        {with(258, {12}), "Unsupported bitsPerSample: 12"},
        {with(262, {3}), "Missing TIFF tag 320"},
        // Within the pixel limit, but four 64-bit samples a pixel would need 8 GiB.
        {buildTiff(
             [] {
                 // 16384 * 16384 is exactly 268435456, so the pixel-count check passes and only
                 // the check on sample size can fail. Tag 339 with value 3 declares floating-point
                 // samples.
                 auto f = stripFields(16384, 16384, 64, 4, 1, 2, 4);
                 f.push_back({339, 3, {3, 3, 3, 3}});
                 return f;
             }(),
             px),
         "TIFF samples exceed the maximum of 268435456 pixels"},
    };
    for (const auto& c : cases) {
        try {
            img::decodeImage(c.file);
            ADD_FAILURE() << c.message;
        } catch (const img::ImageException& ex) {
            EXPECT_STREQ(ex.what(), c.message);
        }
    }
    // A colour map of the wrong length names its tag and count.
    auto fields = stripFields(2, 2, 8, 1, 1, 3, px.size());
    // With 8-bit samples a colour map holds 3 * 256 = 768 values, so six is rejected and reported
    // by count.
    fields.push_back({320, 3, std::vector<uint32_t>(6, 0)});
    try {
        img::decodeImage(buildTiff(fields, px));
        ADD_FAILURE();
    } catch (const img::ImageException& ex) {
        EXPECT_STREQ(ex.what(), "Invalid TIFF tag 320 count: 6");
    }
}

TEST(TiffDecoder, DetectionNeedsAReadableFirstDirectory) {
    img::TiffDecoder d;
    const auto good = buildTiff(stripFields(2, 2, 8, 1, 1, 1, 4), std::vector<uint8_t>(4, 0));
    EXPECT_TRUE(d.isValidFile(good));
    auto zeroWidth = buildTiff(stripFields(0, 2, 8, 1, 1, 1, 4), std::vector<uint8_t>(4, 0));
    EXPECT_FALSE(d.isValidFile(zeroWidth));
    auto badMagic = good;
    badMagic[2] = 43;  // BigTIFF is not read
    EXPECT_FALSE(d.isValidFile(badMagic));
    auto farIfd = good;
    // Byte 7 is the high byte of the little-endian first-directory offset, so 0x7F places the
    // directory about 2 GiB in, far past the end of the file.
    farIfd[7] = 0x7F;
    EXPECT_FALSE(d.isValidFile(farIfd));
    // Seven bytes cannot even hold the 8-byte header.
    EXPECT_FALSE(d.isValidFile(std::vector<uint8_t>(good.begin(), good.begin() + 7)));
    // A file cut anywhere before the end of its directory is not a TIFF image; cut only in the
    // next-directory offset after it, it is still the whole picture.
    const size_t directoryEnd = good.size() - 4;
    const auto whole = img::TiffDecoder().decode(good);
    ASSERT_TRUE(whole);
    for (size_t cut = 8; cut < good.size(); ++cut) {
        SCOPED_TRACE(cut);
        std::vector<uint8_t> part(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(cut));
        const auto image = img::TiffDecoder().decode(part);
        // The result must change exactly at directoryEnd. Before it, decode returns no image and
        // does not throw, since a throw would fail the test. From directoryEnd on, the missing
        // next offset is ignored and the pixels equal the whole file's.
        ASSERT_EQ(image.has_value(), cut >= directoryEnd);
        if (image) {
            EXPECT_EQ(rgba8Bytes(*image), rgba8Bytes(*whole));
        }
    }
}

TEST(TiffDecoder, ShortStripsDecodeWhatTheyHold) {
    // 4x3 grey in one Deflate strip holding a row and a half: the rest reads as zeros, also
    // under the horizontal predictor (zeros add nothing to the running sum).
    const std::vector<uint8_t> raw = {1, 2, 3, 4, 5, 6};
    // These are the horizontal-predictor differences of raw for rows of four: 1,2,3,4 becomes
    // 1,1,1,1, and 5,6 becomes 5,1. When decoding, the zeros that fill the rest of row 2 keep the
    // running sum at 6, which gives 5,6,6,6.
    const std::vector<uint8_t> diff = {1, 1, 1, 1, 5, 1};
    const auto plainZ = img::deflate(raw);
    const auto diffZ = img::deflate(diff);
    // Compression 8 is Deflate, and the strip byte count is the compressed length.
    auto plain = stripFields(4, 3, 8, 1, 8, 1, plainZ.size());
    auto predicted = stripFields(4, 3, 8, 1, 8, 1, diffZ.size());
    // Tag 317 with value 2 turns on the horizontal predictor.
    predicted.push_back({317, 3, {2}});
    // Two strips of two rows, uncompressed; the second lies beyond the end of the file.
    auto twoStrips = stripFields(4, 3, 8, 1, 1, 1, 8);
    for (auto& f : twoStrips) {
        // The second strip's offset, 100000, is past the end of the file. Only the first strip's 8
        // bytes (rows 0 and 1) are read, and row 2 reads as zeros.
        if (f.tag == 273) f.values = {8, 100000};
        if (f.tag == 278) f.values = {2};
        if (f.tag == 279) f.values = {8, 4};
    }
    const std::vector<uint8_t> twoRows = {1, 2, 3, 4, 5, 6, 7, 8};
    const struct {
        std::vector<uint8_t> file;
        std::vector<uint8_t> grey;
    } cases[] = {
        {buildTiff(plain, plainZ), {1, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0, 0}},
        {buildTiff(predicted, diffZ), {1, 2, 3, 4, 5, 6, 6, 6, 0, 0, 0, 0}},
        {buildTiff(twoStrips, twoRows), {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        auto image = img::decodeImage(c.file);
        ASSERT_TRUE(image);
        // toUint8List gives the grey samples row by row, 12 of them for this 4x3 image.
        const auto samples = image->data()->toUint8List();
        EXPECT_EQ(std::vector<uint8_t>(samples.begin(), samples.end()), c.grey);
    }
}

TEST(TiffDecoder, SubsampledYCbCrBlocks) {
    // 4x2 pixels, 2x2 subsampling: two blocks of four Y values followed by Cb and Cr.
    const std::vector<uint8_t> data = {10, 20, 30, 40, 128, 128, 50, 60, 70, 80, 128, 255};
    // Photometric 6 is YCbCr, and tag 530 sets 2x2 chroma subsampling.
    auto fields = stripFields(4, 2, 8, 3, 1, 6, data.size());
    fields.push_back({530, 3, {2, 2}});
    auto image = img::decodeImage(buildTiff(fields, data));
    ASSERT_TRUE(image);
    ASSERT_EQ(image->numChannels(), 3);
    const auto rgba = rgba8Bytes(*image);
    // Neutral chroma gives grey; the second block has red chroma (Cr at its maximum).
    EXPECT_EQ(rgba[0], 10);
    EXPECT_EQ(rgba[4], 20);
    EXPECT_EQ(rgba[16 + 0], 30);
    EXPECT_EQ(rgba[16 + 4 + 1], 40);
    // The second block has Cr = 255, so pixel (2,0) gets more red than green.
    EXPECT_GT(rgba[8], rgba[9]);  // pixel (2, 0): red above green
}

TEST(TiffDecoder, WhiteIsZeroAndSignedSamples) {
    // Photometric 0 is WhiteIsZero, so a stored 0 reads as 255 and a stored 200 reads as 255 - 200
    // = 55.
    auto image = img::decodeImage(buildTiff(stripFields(2, 1, 8, 1, 1, 0, 2), {0, 200}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->data()->getSample(0, 0, 0), 255);
    EXPECT_EQ(image->data()->getSample(1, 0, 0), 55);

    auto fields = stripFields(2, 1, 16, 1, 1, 1, 4);
    // SampleFormat 2 marks signed integers. The little-endian bytes FF FF read as -1, and 00 01
    // read as 0x0100 = 256.
    fields.push_back({339, 3, {2}});
    image = img::decodeImage(buildTiff(fields, {0xFF, 0xFF, 0x00, 0x01}));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), img::Format::int16);
    EXPECT_EQ(image->data()->getSample(0, 0, 0), -1);
    EXPECT_EQ(image->data()->getSample(1, 0, 0), 256);
}

// Files written by ImageMagick in variants the corpus lacks, compared with ImageMagick's own
// decode at 16 bits: predictors at 16 and 32 bits, big-endian samples, planes, tiles, CCITT
// on a wide random page (extended make-up codes).
TEST(TiffOracle, ImageMagickVariants) {
    if (!toolAvailable("convert-im6.q16")) GTEST_SKIP();
    TempDir dir;
    const auto photo = (corpusDir() / "tiff/rgb-none.tif").string();
    const auto alpha = (corpusDir() / "tiff/rgba-unassoc.tif").string();
    const auto wide = (dir.path() / "wide.pbm").string();
    {
        // 3000 x 24 pixels of random runs, some longer than 2560.
        std::string pbm = "P1\n3000 24\n";
        uint32_t seed = 12345;
        for (int y = 0; y < 24; ++y) {
            int color = 0, left = 0;
            for (int x = 0; x < 3000; ++x) {
                if (left == 0) {
                    // A linear congruential step sets each run length: 1 to 2800 pixels on every
                    // third row, and 1 to 70 on the others. The colour flips at the start of every
                    // run.
                    seed = seed * 1103515245 + 12345;
                    left = (seed >> 16) % (y % 3 == 0 ? 2800 : 70) + 1;
                    color ^= 1;
                }
                --left;
                pbm += color ? '1' : '0';
                pbm += ' ';
            }
            pbm += '\n';
        }
        writeFile(wide, std::span(reinterpret_cast<const uint8_t*>(pbm.data()), pbm.size()));
    }
    const struct {
        std::string input;
        std::string options;
    } variants[] = {
        {photo, "-depth 16 -compress LZW -define tiff:predictor=2"},
        {photo, "-depth 16 -endian MSB -compress Zip -define tiff:predictor=2"},
        {photo, "-define quantum:format=floating-point -depth 32 -compress Zip -define tiff:predictor=3"},
        {photo, "-depth 16 -interlace plane -compress RLE"},
        {alpha, "-depth 16 -define tiff:tile-geometry=16x16 -compress LZW"},
        {alpha, "-define tiff:alpha=associated -depth 16 -compress None"},
        {photo, "-colorspace Gray -depth 4 -compress None"},
        {photo, "-colorspace Gray -depth 2 -compress LZW"},
        {photo, "-colors 4 -type Palette -depth 2 -compress None"},
        {photo, "-colorspace Gray -define tiff:photometric=min-is-white -depth 16 -compress Zip"},
        {wide, "-compress Group4"},
        {wide, "-compress Fax"},
        {wide, "-define tiff:fill-order=lsb -compress Group4"},
    };
    int index = 0;
    for (const auto& v : variants) {
        SCOPED_TRACE(v.options);
        // Each variant is written to its own file, then decoded both here and by ImageMagick at 16
        // bits. The results may differ by at most one step.
        const auto out = dir.path() / ("v" + std::to_string(index++) + ".tif");
        ASSERT_EQ(runCommand("convert-im6.q16 '" + v.input + "' " + v.options + " '" + out.string() + "'"), 0);
        auto image = img::decodeImage(readFile(out));
        ASSERT_TRUE(image);
        const auto im = imageMagickRgba(out, 16);
        const auto ours = rgba16Rounded(*image);
        EXPECT_LE(maxDiff16(ours, im), 1);
    }
}

TEST(TiffCodecs, LzwAndPackBits) {
    // PackBits example from the TIFF 6.0 text.
    const std::vector<uint8_t> packed = {0xFE, 0xAA, 0x02, 0x80, 0x00, 0x2A, 0xFD, 0xAA,
                                         0x03, 0x80, 0x00, 0x2A, 0x22, 0xF7, 0xAA};
    const std::vector<uint8_t> unpacked = {0xAA, 0xAA, 0xAA, 0x80, 0x00, 0x2A, 0xAA, 0xAA, 0xAA, 0xAA, 0x80, 0x00,
                                           0x2A, 0x22, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(img::tiff::packBitsDecode(packed, 1000), unpacked);
    // A limit of 5 stops the output after five bytes, in the middle of the first literal packet.
    EXPECT_EQ(img::tiff::packBitsDecode(packed, 5).size(), 5u);

    // Clear, 'a', 'b', code 258 ("ab"), 260 (the KwKwK case: "aba"... built from 258), EOI; 9-bit codes.
    const uint16_t codes[] = {256, 'a', 'b', 258, 260, 257};
    std::vector<uint8_t> lzw;
    uint32_t acc = 0;
    int bits = 0;
    // The codes are packed most significant bit first, 9 bits each. Six codes make 54 bits, which
    // is six whole bytes, and the last 6 bits are flushed below with zero padding.
    for (uint16_t c : codes) {
        acc = acc << 9 | c;
        bits += 9;
        while (bits >= 8) {
            lzw.push_back(static_cast<uint8_t>(acc >> (bits - 8)));
            bits -= 8;
        }
    }
    if (bits) lzw.push_back(static_cast<uint8_t>(acc << (8 - bits)));
    // Decoding: 'a', then 'b' adds 258 = "ab". Code 258 outputs "ab" and adds 259 = "ba". Code 260
    // is the next free entry, so it is read as the previous string plus its first byte: "ab" + 'a'
    // = "aba".
    const std::string expected =
        "ab"
        "ab"
        "aba";
    const auto out = img::tiff::lzwDecode(lzw, 1000);
    EXPECT_EQ(std::string(out.begin(), out.end()), expected);
    // A limit of 3 ends the output partway through the second string.
    EXPECT_EQ(img::tiff::lzwDecode(lzw, 3).size(), 3u);
    // A code past the next free entry.
    const std::vector<uint8_t> bad = {0x80, 0x00, 0xFF, 0x80};
    EXPECT_THROW(img::tiff::lzwDecode(bad, 100), img::ImageException);
}

}  // namespace
