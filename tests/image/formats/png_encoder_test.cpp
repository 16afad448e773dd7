#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "image/formats/formats.h"
#include "image/formats/png/png_decoder.h"
#include "image/formats/png/png_encoder.h"
#include "support/png_test_support.h"
#include "support/test_support.h"

namespace {

using namespace png_test;
using testing_support::rgba8Bytes;

img::Image makeImage(int w, int h, img::Format format, int channels, uint32_t seed = 1) {
    img::Image::Options o;
    o.format = format;
    o.numChannels = channels;
    img::Image image(w, h, o);
    uint64_t s = seed * 0x9E3779B97F4A7C15ull;
    auto& d = *image.data();
    const double max = img::formatMaxValue(format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                const double v = img::isFloatFormat(format) ? (s >> 40) / double(1 << 24) * 1.4 - 0.2
                                                            : double((s >> 11) % (uint64_t(max) + 1));
                d.setSample(x, y, c, v);
            }
    return image;
}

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

std::vector<std::string> types(const std::vector<Chunk>& chunks) {
    std::vector<std::string> t;
    for (const auto& c : chunks) t.push_back(c.type);
    return t;
}

uint32_t u32(const std::vector<uint8_t>& d, size_t at) {
    return uint32_t(d[at]) << 24 | uint32_t(d[at + 1]) << 16 | uint32_t(d[at + 2]) << 8 | d[at + 3];
}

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
    EXPECT_EQ(chunks[0].data, (std::vector<uint8_t>{0, 0, 0, 3, 0, 0, 0, 2, 8, 2, 0, 0, 0}));
    const auto rows = imageStream(chunks);
    ASSERT_EQ(rows.size(), 20u);
    EXPECT_EQ(rows[0], 4);
    EXPECT_EQ(rows[10], 4);
}

TEST(PngEncoder, HeaderForEachKindOfFrame) {
    struct Case {
        img::Image image;
        uint8_t depth, colorType;
    };
    const Case cases[] = {
        {makeImage(2, 2, img::Format::uint8, 1), 8, 0},     {makeImage(2, 2, img::Format::uint8, 2), 8, 4},
        {makeImage(2, 2, img::Format::uint8, 4), 8, 6},     {makeImage(2, 2, img::Format::uint16, 3), 16, 2},
        {makeImage(2, 2, img::Format::uint2, 1), 2, 0},     {makeImage(2, 2, img::Format::uint4, 3), 8, 2},
        {makeImage(2, 2, img::Format::float32, 3), 8, 2},   {makeImage(2, 2, img::Format::uint32, 4), 8, 6},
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
    EXPECT_EQ(imageStream(parseChunks(img::encodePng(image))), (std::vector<uint8_t>{4, 0x12, 0x34}));
}

TEST(PngEncoder, SplitsImageDataIntoChunksOf64KiB) {
    // Noise barely compresses: a little over 2 x 65536 bytes of zlib stream.
    const auto chunks = parseChunks(img::encodePng(makeImage(240, 185, img::Format::uint8, 3)));
    std::vector<size_t> sizes;
    for (const auto& c : chunks)
        if (c.type == "IDAT") sizes.push_back(c.data.size());
    ASSERT_EQ(sizes.size(), 3u);
    EXPECT_EQ(sizes[0], 65536u);
    EXPECT_EQ(sizes[1], 65536u);
    EXPECT_GT(sizes[2], 0u);
    EXPECT_EQ(imageStream(chunks).size(), 185u * (1 + 240 * 3));
}

TEST(PngEncoder, PaletteWithAlpha) {
    const auto chunks = parseChunks(img::encodePng(makePaletteImage(5, 4, img::Format::uint8, 16, 4)));
    EXPECT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "PLTE", "tRNS", "IDAT", "IEND"}));
    EXPECT_EQ(chunks[1].data.size(), 48u);
    EXPECT_EQ(chunks[2].data.size(), 16u);
    EXPECT_EQ(chunks[2].data[1], (1 * 37 + 3 * 91 + 13) % 256);
    const auto rows = imageStream(chunks);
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
    EXPECT_EQ(chunks[1].data, (std::vector<uint8_t>{0, 0, 0, 2, 0, 0, 0, 7}));
    const auto& f0 = chunks[2].data;
    EXPECT_EQ(u32(f0, 0), 0u);
    EXPECT_EQ(u32(f0, 4), 4u);
    EXPECT_EQ(u32(f0, 8), 3u);
    EXPECT_EQ(std::vector<uint8_t>(f0.begin() + 20, f0.end()), (std::vector<uint8_t>{0, 100, 0x03, 0xE8, 1, 0}));
    EXPECT_EQ(u32(chunks[4].data, 0), 1u);
    EXPECT_EQ(chunks[4].data[20] << 8 | chunks[4].data[21], 70000 & 0xFFFF);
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
    image.iccp = img::IccProfile{"sRGB ", img::IccProfileCompression::none, profile};
    image.addTextData("Comment", "caf\xC3\xA9");
    auto chunks = parseChunks(img::encodePng(image));
    EXPECT_EQ(types(chunks), (std::vector<std::string>{"IHDR", "iCCP", "tEXt", "IDAT", "IEND"}));
    const std::string keyword = "ICC_PROFILE";
    ASSERT_GT(chunks[1].data.size(), keyword.size() + 2);
    EXPECT_EQ(std::string(chunks[1].data.begin(), chunks[1].data.begin() + 11), keyword);
    EXPECT_EQ(chunks[1].data[11], 0);
    EXPECT_EQ(chunks[1].data[12], 0);
    EXPECT_EQ(inflateAll(std::span(chunks[1].data).subspan(13)), profile);
    EXPECT_EQ(chunks[2].data, (std::vector<uint8_t>{'C', 'o', 'm', 'm', 'e', 'n', 't', 0, 'c', 'a', 'f', 0xE9}));

    for (const char* name : {"Display P3", "a  b", " lead", ""}) {
        image.iccp->name = name;
        chunks = parseChunks(img::encodePng(image));
        const bool valid = std::string(name) == "Display P3";
        EXPECT_EQ(std::string(chunks[1].data.begin(), std::find(chunks[1].data.begin(), chunks[1].data.end(), 0)),
                  valid ? std::string(name) : keyword);
    }

    // A profile that arrives compressed is written as it is.
    auto decoded = img::PngDecoder().decode(img::encodePng(image));
    ASSERT_TRUE(decoded && decoded->iccp);
    EXPECT_EQ(decoded->iccp->decompressed(), profile);
    EXPECT_EQ(decoded->textData(), image.textData());

    image.addTextData("Title", "\xCF\x80");  // U+03C0 has no Latin-1 form
    EXPECT_THROW(img::encodePng(image), img::ImageException);
}

TEST(PngEncoder, RefusesEmptyImages) {
    img::Image emptyLater(2, 2);
    emptyLater.addFrame(img::Image());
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
    EXPECT_EQ(imageStream(parseChunks(img::encodePng(image))), (std::vector<uint8_t>{4, 255, 0, 254}));
}

// Every kind of frame through libpng (ImageMagick at 16 bits, and Pillow) and our own decoder.
TEST(PngEncoder, OraclesReadWhatWeWrite) {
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
    const auto pillow = pillowFrames(paths);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        const auto magick = magickRgba16(paths[i]);
        ASSERT_TRUE(magick);
        std::vector<uint16_t> theirs(magick->rgba.size() / 2);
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

// Multi-frame palette images share one learnt palette.
TEST(PngEncoder, QuantisesAnimatedPaletteImages) {
    auto gif = img::decodeImage(testing_support::readFile(testing_support::corpusDir() / "gif/anim-local-palettes.gif"));
    ASSERT_TRUE(gif && gif->numFrames() == 3 && gif->hasPalette());
    const auto bytes = img::encodePng(*gif);
    const auto chunks = parseChunks(bytes);
    EXPECT_EQ(types(chunks)[1], "PLTE");
    EXPECT_EQ(chunks[1].data.size(), 768u);
    const auto names = types(chunks);
    EXPECT_EQ(std::count(names.begin(), names.end(), std::string("tRNS")), 0);
    EXPECT_EQ(chunks[0].data[9], 3);

    auto decoded = img::PngDecoder().decode(bytes);
    ASSERT_TRUE(decoded);
    ASSERT_EQ(decoded->numFrames(), 3);
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const auto a = rgba8Bytes(gif->frame(i));
        const auto b = rgba8Bytes(decoded->frame(i));
        ASSERT_EQ(a.size(), b.size());
        double error = 0;
        for (size_t k = 0; k < a.size(); k += 4)
            for (int c = 0; c < 3; ++c) error += std::abs(int(a[k + c]) - int(b[k + c]));
        // Each frame restarts the learning rate, so the last frame is learnt best and earlier
        // colours drift.
        EXPECT_LT(error / (a.size() / 4 * 3), i == 2 ? 2.0 : 32.0);
    }
    if (pillowAvailable()) {
        testing_support::TempDir dir;
        testing_support::writeFile(dir.path() / "q.png", bytes);
        const auto frames = pillowFrames(dir.path() / "q.png");
        ASSERT_TRUE(frames && frames->size() == 3u);
        for (int i = 0; i < 3; ++i) EXPECT_EQ((*frames)[i].rgba, rgba8Bytes(decoded->frame(i)));
    }
    // The learnt palette is ours alone: pin it so that a change to the quantiser is noticed.
    EXPECT_EQ(testing_support::sha256Hex(chunks[1].data),
              "a5641948f3ed2c9279a02cb2bcb920981fe3fbe198303ab00ac7c8306f2c0821");
}

}  // namespace
