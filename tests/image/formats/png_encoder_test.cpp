/*
 * Checks the PNG encoder by encoding seeded synthetic images and corpus files, splitting the
 * output into chunks with the png_test helpers, and asserting on IHDR bytes, chunk order and
 * sizes, and the inflated scanlines. Several tests also write the files to a temporary directory
 * and read them back with ImageMagick, Pillow, dwebp on the WebP encoder's output for the same
 * image, and this project's PngDecoder, then compare the pixels. makeImage and makePaletteImage
 * return the same pixels for the same seed, so exact expectations hold across runs. Tests that
 * need an external reader skip when it is not installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/formats/formats.h"
#include "image/formats/png/png_decoder.h"
#include "image/formats/png/png_encoder.h"
#include "image/webp/webp_encode_oracle.h"
#include "support/png_test_support.h"
#include "support/test_support.h"

namespace {

using namespace png_test;
using testing_support::rgba8Bytes;

// Fills each sample from an xorshift64 state. Float formats get values in [-0.2, 1.2), so some
// fall outside [0, 1] and exercise clamping. Integer formats get values 0..formatMaxValue; for
// uint8 that is (s >> 11) % 256.
img::Image makeImage(int w, int h, img::Format format, int channels, uint32_t seed = 1) {
    img::Image::Options o;
    o.format = format;
    o.numChannels = channels;
    img::Image image(w, h, o);
    // Multiplying by an odd constant spreads small seeds across the state. A seed of 0 leaves the
    // state at zero, which gives an all-zero image.
    uint64_t s = seed * 0x9E3779B97F4A7C15ull;
    auto& d = *image.data();
    const double max = img::formatMaxValue(format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                // (s >> 40) keeps 24 bits, and dividing by 2^24 gives [0, 1), which is then
                // stretched to [-0.2, 1.2).
                const double v = img::isFloatFormat(format) ? (s >> 40) / double(1 << 24) * 1.4 - 0.2
                                                            : double((s >> 11) % (uint64_t(max) + 1));
                d.setSample(x, y, c, v);
            }
    return image;
}

// Palette entry i, channel c holds (i*37 + c*91 + 13) % 256; for example entry 1, channel 3 is 323
// % 256 = 67. Indices come from a linear congruential step, reduced modulo colors so each stays
// inside the palette.
img::Image makePaletteImage(int w, int h, img::Format indexFormat, int colors, int paletteChannels, uint32_t seed = 3) {
    auto palette = std::make_shared<img::Palette>(colors, paletteChannels);
    for (int i = 0; i < colors; ++i)
        for (int c = 0; c < paletteChannels; ++c) palette->set(i, c, (i * 37 + c * 91 + 13) % 256);
    img::ImageData data(w, h, indexFormat, 1, palette);
    uint32_t s = seed;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            data.setSample(x, y, 0, (s >> 8) % colors);
        }
    return img::Image(std::move(data));
}

// Lists chunk types in file order, so whole layouts can be compared in one expectation.
std::vector<std::string> types(const std::vector<Chunk>& chunks) {
    std::vector<std::string> t;
    for (const auto& c : chunks) t.push_back(c.type);
    return t;
}

// Reads a big-endian 32-bit field, the byte order PNG uses for lengths, sizes and sequence
// numbers.
uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

// Joins only IDAT payloads before inflating, so fdAT frames of an animation are left out. The
// result is the first frame's scanlines, each led by its filter-type byte.
std::vector<uint8_t> imageStream(const std::vector<Chunk>& chunks) {
    std::vector<uint8_t> z;
    for (const auto& c : chunks)
        if (c.type == "IDAT") z.insert(z.end(), c.data.begin(), c.data.end());
    return inflateAll(z);
}

TEST(PngEncoder, SmallRgbLayout) {
    const auto file = img::encodePng(makeImage(3, 2, img::Format::uint8, 3));
    const auto chunks = parseChunks(file);
    EXPECT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
    // IHDR bytes: width 3 and height 2 as big-endian u32, bit depth 8, colour type 2 (truecolour),
    // and zero compression, filter and interlace methods.
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}));
    const auto rows = imageStream(chunks);
    // Two rows of 1 filter byte plus 3 pixels × 3 bytes make 2 × 10 = 20 bytes.
    ASSERT_EQ(rows.size(), 20u);
    // Rows start at offsets 0 and 10, and both use filter type 4 (Paeth).
    EXPECT_EQ(rows[0], 4);
    EXPECT_EQ(rows[10], 4);
}

TEST(PngEncoder, HeaderForEachKindOfFrame) {
    struct Case {
        img::Image image;
        uint8_t depth, colorType;
    };
    // Formats PNG cannot store directly land on 8 bits: uint4 RGB, float32 and uint32.
    // Single-channel uint2 keeps depth 2, and uint4 indices keep depth 4 with colour type 3.
    const Case cases[] = {
        {makeImage(2, 2, img::Format::uint8, 1), 8, 0},
        {makeImage(2, 2, img::Format::uint8, 2), 8, 4},
        {makeImage(2, 2, img::Format::uint8, 4), 8, 6},
        {makeImage(2, 2, img::Format::uint16, 3), 16, 2},
        {makeImage(2, 2, img::Format::uint2, 1), 2, 0},
        {makeImage(2, 2, img::Format::uint4, 3), 8, 2},
        {makeImage(2, 2, img::Format::float32, 3), 8, 2},
        {makeImage(2, 2, img::Format::uint32, 4), 8, 6},
        {makePaletteImage(2, 2, img::Format::uint4, 16, 3), 4, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(img::formatName(c.image.format()));
        const auto chunks = parseChunks(img::encodePng(c.image));
        EXPECT_EQ(chunks[0].data[8], c.depth);
        EXPECT_EQ(chunks[0].data[9], c.colorType);
    }
}

TEST(PngEncoder, SixteenBitSamplesAreBigEndian) {
    img::Image::Options o;
    o.format = img::Format::uint16;
    o.numChannels = 1;
    img::Image image(1, 1, o);
    image.data()->setSample(0, 0, 0, 0x1234);
    // The row holds filter byte 4, then the high byte 0x12 before the low byte 0x34.
    EXPECT_EQ(imageStream(parseChunks(img::encodePng(image))), (std::vector<uint8_t>{4, 0x12, 0x34}));
}

TEST(PngEncoder, SplitsImageDataIntoChunksOf64KiB) {
    // Noise barely compresses: a little over 2 x 65536 bytes of zlib stream.
    const auto chunks = parseChunks(img::encodePng(makeImage(240, 185, img::Format::uint8, 3)));
    std::vector<size_t> sizes;
    for (const auto& c : chunks)
        if (c.type == "IDAT") sizes.push_back(c.data.size());
    // The scanlines come to 185 × 721 = 133385 bytes. Full 65536-byte chunks are followed by one
    // chunk with the remainder.
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 65536u);
    EXPECT_EQ(sizes[1], 65536u);
    EXPECT_GT(sizes[2], 0u);
    EXPECT_EQ(imageStream(chunks).size(), 185u * (1 + 240 * 3));
}

TEST(PngEncoder, PaletteWithAlpha) {
    const auto chunks = parseChunks(img::encodePng(makePaletteImage(5, 4, img::Format::uint8, 16, 4)));
    EXPECT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    // PLTE holds 3 bytes per entry: 16 × 3 = 48.
    EXPECT_EQ(chunks[1].data.size(), 48u);
    // tRNS holds one alpha byte per entry, taken from palette channel 3.
    EXPECT_EQ(chunks[2].data.size(), 16u);
    // Entry 1's alpha is (37 + 273 + 13) % 256 = 67.
    EXPECT_EQ(chunks[2].data[1], (1 * 37 + 3 * 91 + 13) % 256);
    const auto rows = imageStream(chunks);
    // Each row is 1 filter byte plus 5 one-byte indices, so rows start every 6 bytes. Palette rows
    // use filter 0 (none).
    for (size_t y = 0; y < 4; ++y) EXPECT_EQ(rows[y * 6], 0);
}

TEST(PngEncoder, TwoFrameAnimation) {
    img::Image image = makeImage(4, 3, img::Format::uint8, 4, 1);
    image.frameDuration = 100;
    image.loopCount = 7;
    img::Image second = makeImage(4, 3, img::Format::uint8, 4, 2);
    second.frameDuration = 70000;  // keeps the low 16 bits
    image.addFrame(std::move(second));
    const auto chunks = parseChunks(img::encodePng(image));
    EXPECT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "acTL", "fcTL", "IDAT", "fcTL", "fdAT", "IEND"}));
    // acTL holds the frame count 2, then the loop count 7.
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 7}));
    const auto& f0 = chunks[2].data;
    // fcTL begins with sequence number 0, then the frame width 4 and height 3 at offsets 4 and 8.
    EXPECT_EQ(u32(f0, 0), 0u);
    EXPECT_EQ(u32(f0, 4), 4u);
    EXPECT_EQ(u32(f0, 8), 3u);
    // Bytes 20–25 are the delay numerator 100 over denominator 1000 (0x03E8), so frameDuration is
    // in milliseconds, followed by dispose op 1 and blend op 0.
    EXPECT_EQ(std::vector<uint8_t>(f0.begin() + 20, f0.end()), (std::vector<uint8_t>{0, 100, 0x03, 0xE8, 1, 0}));
    EXPECT_EQ(u32(chunks[4].data, 0), 1u);
    // 70000 & 0xFFFF is 4464, the numerator written for the second frame.
    EXPECT_EQ(chunks[4].data[20] << 8 | chunks[4].data[21], 70000 & 0xFFFF);
    // Sequence numbers run across fcTL and fdAT alike: fcTL 0, IDAT (unnumbered), fcTL 1, fdAT 2.
    EXPECT_EQ(u32(chunks[5].data, 0), 2u);

    // Several fdAT chunks count on from there.
    img::Image big = makeImage(300, 300, img::Format::uint8, 3, 1);
    big.addFrame(makeImage(300, 300, img::Format::uint8, 3, 2));
    uint32_t expected = 2;
    int fdats = 0;
    for (const auto& c : parseChunks(img::encodePng(big)))
        if (c.type == "fdAT") {
            EXPECT_EQ(u32(c.data, 0), expected++);
            ++fdats;
        }
    EXPECT_GT(fdats, 1);
}

TEST(PngEncoder, ProfileKeywordAndText) {
    img::Image image = makeImage(2, 2, img::Format::uint8, 3);
    const std::vector<uint8_t> profile(500, 42);
    // The name ends in a space, which makes it an invalid PNG keyword, and the profile is handed
    // over uncompressed.
    image.iccp = img::IccProfile{"sRGB ", img::IccProfileCompression::none, profile};
    image.addTextData("Comment", "caf\xC3\xA9");
    auto chunks = parseChunks(img::encodePng(image));
    EXPECT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "iCCP", "tEXt", "IDAT", "IEND"}));
    const std::string keyword = "ICC_PROFILE";
    ASSERT_GT(chunks[1].data.size(), keyword.size() + 2);
    // The invalid name is replaced by ICC_PROFILE. It is followed by a null separator and
    // compression method 0, and the zlib stream starts at byte 13.
    EXPECT_EQ(std::string(chunks[1].data.begin(), chunks[1].data.begin() + 11), keyword);
    EXPECT_EQ(chunks[1].data[11], 0);
    EXPECT_EQ(chunks[1].data[12], 0);
    EXPECT_EQ(inflateAll(std::span(chunks[1].data).subspan(13)), profile);
    // The tEXt value is Latin-1: the UTF-8 pair C3 A9 becomes the single byte 0xE9.
    EXPECT_EQ(chunks[2].data, (std::vector<uint8_t>{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'c', 'a', 'f', 0xE9}));

    // A doubled inner space, a leading space and an empty name are all rejected. Only "Display P3"
    // is written as given.
    for (const char* name : {"Display P3", "a  b", " lead", ""}) {
        image.iccp->name = name;
        chunks = parseChunks(img::encodePng(image));
        const bool valid = std::string(name) == "Display P3";
        // The keyword is read up to its first null byte.
        EXPECT_EQ(std::string(chunks[1].data.begin(), std::find(chunks[1].data.begin(), chunks[1].data.end(), 0)),
                  valid ? std::string(name) : keyword);
    }

    // A profile that arrives compressed is written as it is.
    auto decoded = img::PngDecoder().decode(img::encodePng(image));
    ASSERT_TRUE(decoded && decoded->iccp);
    // The decoder inflates the profile back to the original 500 bytes.
    EXPECT_EQ(decoded->iccp->decompressed(), profile);
    // The text entries round-trip, including the non-ASCII character.
    EXPECT_EQ(decoded->textData(), image.textData());

    image.addTextData("Title", "\xCF\x80");  // U+03C0 has no Latin-1 form
    // A text value that cannot be written as Latin-1 makes encoding throw, so the entry is not
    // written in any other form.
    EXPECT_THROW(img::encodePng(image), img::ImageException);
}

TEST(PngEncoder, RefusesEmptyImages) {
    img::Image emptyLater(2, 2);
    emptyLater.addFrame(img::Image());
    // An image with no data, one of width 0, and one whose later frame is empty all raise the same
    // message.
    for (img::Image image : {img::Image(), img::Image(0, 5), emptyLater}) {
        try {
            img::encodePng(image);
            FAIL();
        } catch (const img::ImageException& e) {
            EXPECT_STREQ(e.what(), "Cannot encode an empty image");
        }
    }
}

TEST(PngEncoder, FloatSamplesAreClampedAndScaled) {
    img::Image::Options o;
    o.format = img::Format::float32;
    o.numChannels = 3;
    img::Image image(1, 1, o);
    image.data()->setSample(0, 0, 0, 1.5);
    image.data()->setSample(0, 0, 1, -0.2);
    image.data()->setSample(0, 0, 2, 0.999);
    // 1.5 clamps to 255 and -0.2 clamps to 0. 0.999 scales to 254.745 and is written as 254, so
    // the scaled value is not rounded up.
    EXPECT_EQ(imageStream(parseChunks(img::encodePng(image))), (std::vector<uint8_t>{4, 255, 0, 254}));
}

// Every kind of frame through libpng (ImageMagick at 16 bits, and Pillow) and our own decoder.
TEST(PngEncoder, OraclesReadWhatWeWrite) {
    // Covers every grey, grey-alpha, RGB and RGBA depth, sub-byte grey, float, signed and palette
    // frame. Each is checked against 16-bit RGBA from ImageMagick, 8-bit RGBA from Pillow, and
    // this project's decoder.
    if (!magickAvailable() || !pillowAvailable()) GTEST_SKIP() << "ImageMagick or Pillow missing";
    struct Case {
        const char* name;
        img::Image image;
    };
    const Case cases[] = {
        {"rgb8", makeImage(37, 23, img::Format::uint8, 3)},
        {"rgba8", makeImage(37, 23, img::Format::uint8, 4)},
        {"grey8", makeImage(37, 23, img::Format::uint8, 1)},
        {"greyalpha8", makeImage(37, 23, img::Format::uint8, 2)},
        {"rgb16", makeImage(37, 23, img::Format::uint16, 3)},
        {"rgba16", makeImage(37, 23, img::Format::uint16, 4)},
        {"grey16", makeImage(37, 23, img::Format::uint16, 1)},
        {"greyalpha16", makeImage(37, 23, img::Format::uint16, 2)},
        {"grey1", makeImage(37, 23, img::Format::uint1, 1)},
        {"grey2", makeImage(37, 23, img::Format::uint2, 1)},
        {"grey4", makeImage(37, 23, img::Format::uint4, 1)},
        {"rgba4", makeImage(37, 23, img::Format::uint4, 4)},
        {"float", makeImage(37, 23, img::Format::float32, 3)},
        {"int16", makeImage(37, 23, img::Format::int16, 3)},
        {"palette8", makePaletteImage(37, 23, img::Format::uint8, 200, 3)},
        {"palette8alpha", makePaletteImage(37, 23, img::Format::uint8, 256, 4)},
        {"palette4", makePaletteImage(37, 23, img::Format::uint4, 16, 4)},
        {"palette2", makePaletteImage(37, 23, img::Format::uint2, 4, 3)},
        {"palette1", makePaletteImage(37, 23, img::Format::uint1, 2, 3)},
    };
    testing_support::TempDir dir;
    std::vector<std::filesystem::path> paths;
    std::vector<img::Image> expected;
    for (const auto& c : cases) {
        paths.push_back(dir.path() / (std::string(c.name) + ".png"));
        testing_support::writeFile(paths.back(), img::encodePng(c.image));
        // What the file should hold: the frame after the writer's own conversion.
        const bool converted = (c.image.isHdrFormat() && c.image.format() != img::Format::uint16) ||
                               (c.image.bitsPerChannel() < 8 && !c.image.hasPalette() && c.image.numChannels() > 1);
        expected.push_back(converted ? c.image.convert(img::Format::uint8) : c.image);
    }
    // Pillow reads all the paths in one call, and the result is indexed like cases.
    const auto pillow = pillowFrames(paths);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto magick = magickRgba16(paths[i]);
        ASSERT_TRUE(magick);
        std::vector<uint16_t> theirs(magick->rgba.size() / 2);
        // Reinterprets ImageMagick's byte buffer as uint16 samples in host byte order so that it
        // lines up with rgba16.
        std::memcpy(theirs.data(), magick->rgba.data(), magick->rgba.size());
        EXPECT_EQ(theirs, rgba16(expected[i]));

        if (!(expected[i].format() == img::Format::uint16 && expected[i].numChannels() <= 2)) {
            // Pillow narrows 16-bit grey its own way; the 16-bit check above covers those.
            ASSERT_TRUE(pillow[i] && pillow[i]->size() == 1u);
            EXPECT_EQ((*pillow[i])[0].rgba, rgba8Bytes(expected[i]));
        }

        auto ours = img::PngDecoder().decode(testing_support::readFile(paths[i]));
        ASSERT_TRUE(ours);
        EXPECT_EQ(rgba16(*ours), rgba16(expected[i]));
    }
}

TEST(PngEncoder, AnimationReadByPillow) {
    if (!pillowAvailable()) GTEST_SKIP() << "Pillow missing";
    img::Image image = makeImage(19, 11, img::Format::uint8, 4, 1);
    image.frameDuration = 40;
    for (uint32_t seed = 2; seed <= 3; ++seed) {
        img::Image f = makeImage(19, 11, img::Format::uint8, 4, seed);
        f.frameDuration = 40;
        image.addFrame(std::move(f));
    }
    testing_support::TempDir dir;
    const auto path = dir.path() / "anim.png";
    testing_support::writeFile(path, img::encodePng(image));
    const auto frames = pillowFrames(path);
    ASSERT_TRUE(frames);
    ASSERT_EQ(frames->size(), 3u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ((*frames)[i].rgba, rgba8Bytes(image.frame(i))) << "frame " << i;
}

// Palettes of every sample format: PLTE and tRNS hold each entry scaled to 8 bits and rounded, as
// the WebP encoder writes the same picture (dwebp reads it); a grey palette stays grey. Indices
// wider than 8 bits are written as truecolour in the palette's format.
TEST(PngEncoder, PalettesOfEveryFormat) {
    if (!pillowAvailable() || !magickAvailable() || !img::webp_test::haveOracle())
        GTEST_SKIP() << "Pillow, ImageMagick or dwebp missing";
    using img::Format;
    struct Case {
        std::string name;
        img::Image image;
    };
    std::vector<Case> cases;
    // Builds a 13×7 image whose index at (x, y) is (x*7 + y*3) % colors, over a palette of the
    // given sample format and channel count.
    auto paletteImage = [](Format indexFormat, int colors, Format paletteFormat, int channels) {
        auto palette = std::make_shared<img::Palette>(colors, channels, paletteFormat);
        const double max = img::formatMaxValue(paletteFormat);
        const bool isFloat = img::isFloatFormat(paletteFormat);
        const bool isSigned =
            paletteFormat == Format::int8 || paletteFormat == Format::int16 || paletteFormat == Format::int32;
        for (int i = 0; i < colors; ++i)
            for (int c = 0; c < channels; ++c) {
                // Spread over the range, off the multiples of 257, with some values out of range.
                const double t = double((i * 37 + c * 91 + 13) % 101) / 100.0;
                double v =
                    isFloat ? t * 1.3 - 0.15 : std::floor(t * max * 0.999) + (isSigned && i % 5 == 0 ? -max / 3 : 0);
                if (c == 3 && i == 1) v = 0;  // one fully transparent entry
                palette->set(i, c, v);
            }
        img::ImageData data(13, 7, indexFormat, 1, palette);
        for (int y = 0; y < 7; ++y)
            for (int x = 0; x < 13; ++x) data.setSample(x, y, 0, (x * 7 + y * 3) % colors);
        return img::Image(std::move(data));
    };
    // Nine palette formats with 1 to 4 channels each give 36 cases, all with uint8 indices and 40
    // colours.
    for (Format pf : {Format::uint8, Format::uint16, Format::uint32, Format::int8, Format::int16, Format::int32,
                      Format::float16, Format::float32, Format::float64})
        for (int channels = 1; channels <= 4; ++channels)
            cases.push_back({std::string(img::formatName(pf)) + "x" + std::to_string(channels),
                             paletteImage(Format::uint8, 40, pf, channels)});
    cases.push_back({"uint4 indices, uint16", paletteImage(Format::uint4, 16, Format::uint16, 3)});
    // Only 4 of the 256 entries can be addressed by 2-bit indices.
    cases.push_back({"uint2 indices, 256 entries", paletteImage(Format::uint2, 256, Format::uint8, 3)});
    // Remembers the position of the one case whose indices are wider than 8 bits.
    const size_t wideIndices = cases.size();
    cases.push_back({"uint16 indices, uint16", paletteImage(Format::uint16, 300, Format::uint16, 4)});

    testing_support::TempDir dir;
    std::vector<std::filesystem::path> paths;
    for (const auto& c : cases) {
        paths.push_back(dir.path() / (std::to_string(paths.size()) + ".png"));
        testing_support::writeFile(paths.back(), img::encodePng(c.image));
    }
    const auto pillow = pillowFrames(paths);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto chunks = parseChunks(testing_support::readFile(paths[i]));
        const int channels = cases[i].image.numChannels();
        if (i == wideIndices) {
            // 16-bit RGBA with the entries' exact values.
            EXPECT_EQ(chunks[0].data[8], 16);
            EXPECT_EQ(chunks[0].data[9], 6);
            const auto magick = magickRgba16(paths[i]);
            ASSERT_TRUE(magick);
            std::vector<uint16_t> theirs(magick->rgba.size() / 2);
            std::memcpy(theirs.data(), magick->rgba.data(), magick->rgba.size());
            EXPECT_EQ(theirs, rgba16(cases[i].image));
            continue;
        }
        // Palette images keep their index width as the bit depth, with colour type 3.
        EXPECT_EQ(chunks[0].data[8], cases[i].image.bitsPerChannel());
        EXPECT_EQ(chunks[0].data[9], 3);
        // PLTE cannot hold more entries than the indices can address. For example, uint2 indices
        // with 256 colours give min(256, 4) = 4 entries, or 12 PLTE bytes.
        const size_t entries =
            std::min<size_t>(cases[i].image.palette()->numColors(), 1u << cases[i].image.bitsPerChannel());
        EXPECT_EQ(chunks[1].type, "PLTE");
        EXPECT_EQ(chunks[1].data.size(), entries * 3);
        // Only grey-alpha and RGBA palettes bring alpha, and only they add a tRNS chunk with one
        // byte per written entry.
        const bool alpha = channels == 2 || channels == 4;
        EXPECT_EQ(chunks[2].type == "tRNS", alpha);
        if (alpha) {
            EXPECT_EQ(chunks[2].data.size(), entries);
        }

        const auto webp = img::webp_test::oracleDecode(img::encodeWebP(cases[i].image));
        ASSERT_TRUE(webp && pillow[i] && pillow[i]->size() == 1u);
        // Pillow's reading of the PNG must match dwebp's reading of the WebP made from the same
        // image, byte for byte.
        EXPECT_EQ((*pillow[i])[0].rgba, webp->rgba);
    }
}

// The corpus' TIFF palette (16-bit entries) reads back from PNG as from our WebP, and within the
// rounding of ImageMagick's reading of the TIFF (which truncates, where Pillow shifts right by 8).
TEST(PngEncoder, SixteenBitPaletteOfTiff) {
    if (!pillowAvailable() || !magickAvailable() || !img::webp_test::haveOracle())
        GTEST_SKIP() << "Pillow, ImageMagick or dwebp missing";
    const auto path = testing_support::corpusDir() / "tiff/palette.tif";
    auto image = img::decodeImage(testing_support::readFile(path));
    ASSERT_TRUE(image && image->hasPalette());
    ASSERT_EQ(image->palette()->format(), img::Format::uint16);
    testing_support::TempDir dir;
    testing_support::writeFile(dir.path() / "p.png", img::encodePng(*image));
    const auto ours = pillowFrames(dir.path() / "p.png");
    const auto webp = img::webp_test::oracleDecode(img::encodeWebP(*image));
    const auto magick = magickRgba16(path);
    ASSERT_TRUE(ours && ours->size() == 1u && webp && magick);
    const auto& rgba = (*ours)[0].rgba;
    EXPECT_EQ(rgba, webp->rgba);
    // ImageMagick returns 2 bytes per sample, against Pillow's 1.
    ASSERT_EQ(magick->rgba.size(), rgba.size() * 2);
    int worst = 0;
    for (size_t i = 0; i < rgba.size(); ++i) {
        uint16_t v;
        std::memcpy(&v, &magick->rgba[2 * i], 2);
        // The int conversion truncates the 16-bit value scaled to 255, as the test's leading
        // comment states for ImageMagick's reading of the TIFF. The two results may differ by at
        // most 1.
        worst = std::max(worst, std::abs(int(rgba[i]) - int(v * 255.0 / 65535.0)));
    }
    EXPECT_LE(worst, 1);
}

// Every frame of every GIF and APNG of the corpus, written as PNG, reads back in Pillow exactly as
// we decoded it: one palette of the exact colours with their alpha when they fit 256 entries.
TEST(PngEncoder, AnimationsStayExact) {
    if (!pillowAvailable()) GTEST_SKIP() << "Pillow missing";
    // Collects every GIF and, from the PNG folder, only the files the manifest tags as APNG.
    std::vector<testing_support::ManifestEntry> files = testing_support::manifestFolder("gif");
    for (const auto& e : testing_support::manifestFolder("png"))
        if (e.format == "apng") files.push_back(e);
    testing_support::TempDir dir;
    std::vector<std::filesystem::path> paths;
    std::vector<img::Image> decoded;
    for (const auto& e : files) {
        auto image = img::decodeImage(testing_support::readFile(e.fullPath()));
        ASSERT_TRUE(image) << e.path;
        paths.push_back(dir.path() / (std::to_string(paths.size()) + ".png"));
        testing_support::writeFile(paths.back(), img::encodePng(*image));
        decoded.push_back(std::move(*image));
    }
    const auto pillow = pillowFrames(paths);
    int animatedGifs = 0;
    for (size_t i = 0; i < files.size(); ++i) {
        SCOPED_TRACE(files[i].path);
        ASSERT_TRUE(pillow[i]);
        // Pillow must see as many frames as the decoder produced.
        ASSERT_EQ(pillow[i]->size(), size_t(decoded[i].numFrames()));
        for (int f = 0; f < decoded[i].numFrames(); ++f)
            EXPECT_EQ((*pillow[i])[size_t(f)].rgba, rgba8Bytes(decoded[i].frame(f))) << "frame " << f;
        // Animated GIFs must be written as a single palette image, colour type 3.
        if (files[i].format == "gif" && decoded[i].numFrames() > 1) {
            ++animatedGifs;
            // The GIFs' colours all fit one palette.
            const auto chunks = parseChunks(testing_support::readFile(paths[i]));
            EXPECT_EQ(chunks[0].data[9], 3);
            bool transparent = false;
            for (int f = 0; f < decoded[i].numFrames(); ++f) {
                const auto rgba = rgba8Bytes(decoded[i].frame(f));
                // Alpha sits at every fourth byte starting at 3. Any value below 255 in any frame
                // means the palette needs a tRNS chunk.
                for (size_t k = 3; k < rgba.size(); k += 4) transparent = transparent || rgba[k] != 255;
            }
            const auto names = types(chunks);
            // tRNS appears once when some pixel is not fully opaque, and not at all otherwise.
            EXPECT_EQ(std::count(names.begin(), names.end(), std::string("tRNS")), transparent ? 1 : 0);
        }
    }
    // Makes sure the palette checks above ran on enough animated GIFs.
    EXPECT_GE(animatedGifs, 7);
}

// Frames whose colours do not fit one palette, or that differ in layout, share one truecolour
// format that holds each of them unchanged.
TEST(PngEncoder, AnimationsBeyondOnePalette) {
    // The first frame becomes the image and the rest are appended in order.
    auto withFrames = [](std::vector<img::Image> frames) {
        img::Image image = std::move(frames[0]);
        for (size_t i = 1; i < frames.size(); ++i) image.addFrame(std::move(frames[i]));
        return image;
    };
    struct Case {
        const char* name;
        img::Image image;
        uint8_t depth, colorType;
    };
    img::Image opaque200a = makePaletteImage(16, 16, img::Format::uint8, 200, 3, 3);
    img::Image opaque200b = makePaletteImage(16, 16, img::Format::uint8, 200, 3, 4);
    // Setting green to 255 - i makes the second palette's colours differ from the first, so
    // together they exceed 256.
    for (int i = 0; i < 200; ++i) opaque200b.palette()->set(i, 1, 255 - i);  // other colours
    img::Image alpha = makePaletteImage(16, 16, img::Format::uint8, 200, 4, 5);
    img::Image sixteen = makeImage(16, 16, img::Format::uint16, 3, 6);
    img::Image grey8 = makeImage(16, 16, img::Format::uint8, 1, 7);
    img::Image grey16 = makeImage(16, 16, img::Format::uint16, 1, 8);
    const Case cases[] = {
        {"400 opaque colours", withFrames({opaque200a, opaque200b}), 8, 2},
        {"with alpha", withFrames({opaque200a, opaque200b, alpha}), 8, 6},
        {"a 16-bit frame", withFrames({opaque200a, sixteen}), 16, 2},
        {"grey of two depths", withFrames({grey8, grey16}), 16, 0},
        {"RGB and RGBA",
         withFrames({makeImage(16, 16, img::Format::uint8, 3, 10), makeImage(16, 16, img::Format::uint8, 4, 11)}), 8,
         6},
        {"few colours, palette and RGB",
         withFrames({makePaletteImage(16, 16, img::Format::uint4, 16, 3, 9), opaque200a.convert()}), 8, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto bytes = img::encodePng(c.image);
        const auto chunks = parseChunks(bytes);
        EXPECT_EQ(chunks[0].data[8], c.depth);
        EXPECT_EQ(chunks[0].data[9], c.colorType);
        auto decoded = img::PngDecoder().decode(bytes);
        ASSERT_TRUE(decoded);
        ASSERT_EQ(decoded->numFrames(), c.image.numFrames());
        for (int f = 0; f < c.image.numFrames(); ++f)
            EXPECT_EQ(rgba16(decoded->frame(f)), rgba16(c.image.frame(f))) << "frame " << f;
    }
}

}  // namespace
