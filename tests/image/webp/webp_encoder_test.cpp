// The lossless WebP writer: file layout, messages, clamps, and lossless round trips checked
// with dwebp / webpmux as independent decoders.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/vp8l_encoder/vp8l_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_palette.h"
#include "image/util/inflate.h"
#include "webp_encode_oracle.h"

namespace img {
namespace {

using webp_test::expectedRgba;
using webp_test::haveOracle;
using webp_test::oracleDecode;

// One RIFF chunk: its four-character tag and its payload, without the padding byte.
struct Chunk {
    std::string tag;
    std::vector<uint8_t> payload;
};

uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    // The top byte is cast before the shift because an unsigned byte promotes to int. Shifting a
    // value of 0x80 or more by 24 would then go past int's range.
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
// Three bytes reach at most 0xffffff, so int arithmetic is enough here without a cast.
uint32_t le24(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16; }

// The RIFF size field must equal the file size minus 8. EXPECT is used rather than ASSERT, so the
// parse still returns its chunks after a header mismatch.
std::vector<Chunk> parseChunks(const std::vector<uint8_t>& file) {
    std::vector<Chunk> chunks;
    EXPECT_GE(file.size(), 12u);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 12), "WEBP");
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t len = le32(file, pos + 4);
        chunks.push_back({std::string(file.begin() + pos, file.begin() + pos + 4),
                          std::vector<uint8_t>(file.begin() + pos + 8, file.begin() + pos + 8 + len)});
        // An odd-length payload is followed by one pad byte. For example, len 7 moves pos on by 8
        // + 7 + 1 = 16.
        pos += 8 + len + (len & 1);
    }
    // The walk has to land exactly on the end of the file, so trailing bytes or a last chunk
    // longer than the file both fail here.
    EXPECT_EQ(pos, file.size());
    return chunks;
}

std::vector<std::string> tags(const std::vector<Chunk>& chunks) {
    std::vector<std::string> out;
    for (const Chunk& c : chunks) out.push_back(c.tag);
    return out;
}

using Fill = std::function<double(int x, int y, int c)>;

// fill is called once per sample, in row order, with x inner and the channel innermost. Fills that
// draw from a captured rng therefore give the same image on each run.
Image makeImage(int w, int h, int channels, Format format, const Fill& fill) {
    Image::Options o;
    o.format = format;
    o.numChannels = channels;
    Image image(w, h, o);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < channels; ++c) image.data()->setSample(x, y, c, fill(x, y, c));
    return image;
}

Image rgbGradient(int w, int h) {
    // For example, the sample at x = 4, y = 2, c = 1 is 4 * 2 + 2 * 3 = 14.
    return makeImage(w, h, 3, Format::uint8, [](int x, int y, int c) { return (x * (c + 1) + y * 3) & 255; });
}

// ---------------------------------------------------------------- layout

TEST(WebPEncoder, PlainStillImageUsesTheSimpleLayout) {
    Image image = rgbGradient(5, 3);
    const std::vector<Chunk> chunks = parseChunks(encodeWebP(image));
    ASSERT_EQ(tags(chunks), std::vector<std::string>{"VP8L"});
    const std::vector<uint8_t>& p = chunks[0].payload;
    ASSERT_GE(p.size(), 5u);
    // 0x2f is the VP8L signature byte. The 32-bit word after it holds width - 1 and height - 1 in
    // 14 bits each, then the alpha bit and a 3-bit version.
    EXPECT_EQ(p[0], 0x2f);
    const uint32_t header = le32(p, 1);
    EXPECT_EQ(header & 0x3fff, 4u);
    EXPECT_EQ((header >> 14) & 0x3fff, 2u);
    EXPECT_EQ(header >> 28, 0u);  // opaque: alpha bit clear, version 0

    Image rgba =
        makeImage(5, 3, 4, Format::uint8, [](int x, int y, int c) { return c < 3 ? x * 9 : 255 - (x == 4 && y == 2); });
    const std::vector<Chunk> withAlpha = parseChunks(encodeWebP(rgba));
    ASSERT_EQ(tags(withAlpha), std::vector<std::string>{"VP8L"});
    EXPECT_EQ(le32(withAlpha[0].payload, 1) >> 28, 1u);  // one pixel with alpha 254 sets it
}

TEST(WebPEncoder, SizeLimits) {
    struct Case {
        int w, h;
        const char* message;
    };
    // The messages are compared in full, so any change to their wording fails this test.
    for (const Case& c : {Case{16384, 1, "WebP images must be between 1x1 and 16383x16383, got 16384x1"},
                          Case{1, 16384, "WebP images must be between 1x1 and 16383x16383, got 1x16384"},
                          Case{0, 5, "Cannot encode an empty image"}, Case{5, 0, "Cannot encode an empty image"}}) {
        Image image(c.w, c.h);
        try {
            encodeWebP(image);
            ADD_FAILURE() << c.w << "x" << c.h << " was accepted";
        } catch (const ImageException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
    // A default-constructed Image is also rejected, but its message is not checked.
    EXPECT_THROW(encodeWebP(Image()), ImageException);
    // The largest accepted sides are always encoded. Dwebp checks the pixels only when it is
    // installed.
    for (auto [w, h] : {std::pair{16383, 1}, std::pair{1, 16383}}) {
        Image image = makeImage(w, h, 3, Format::uint8, [](int x, int y, int c) { return (x + y) * (c + 1) % 251; });
        const std::vector<uint8_t> file = encodeWebP(image);
        if (!haveOracle()) continue;
        auto decoded = oracleDecode(file);
        ASSERT_TRUE(decoded);
        EXPECT_EQ(decoded->rgba, expectedRgba(image));
    }
}

TEST(WebPEncoder, IccProfileSelectsTheExtendedLayout) {
    IccProfile icc;
    icc.name = "test";
    // The values i * 7 wrap modulo 256, which gives 300 profile bytes that are not all equal.
    for (int i = 0; i < 300; ++i) icc.data.push_back(static_cast<uint8_t>(i * 7));
    const std::vector<uint8_t> plain = icc.data;

    Image opaque = rgbGradient(4, 4);
    opaque.iccp = icc;
    std::vector<Chunk> chunks = parseChunks(encodeWebP(opaque));
    ASSERT_EQ(tags(chunks), (std::vector<std::string>{"VP8X", "ICCP", "VP8L"}));
    // 0x20 is the ICC flag alone. The alpha flag stays clear because the gradient has no alpha
    // channel. The canvas fields store 4 - 1 = 3.
    EXPECT_EQ(chunks[0].payload[0], 0x20);
    EXPECT_EQ(le24(chunks[0].payload, 4), 3u);
    EXPECT_EQ(le24(chunks[0].payload, 7), 3u);
    EXPECT_EQ(chunks[1].payload, plain);

    // A deflated profile is written inflated; the image keeps its compressed copy.
    Image transparent = makeImage(4, 4, 2, Format::uint8, [](int x, int, int c) { return c == 0 ? x * 50 : 100; });
    transparent.iccp = icc;
    transparent.iccp->data = deflate(plain);
    transparent.iccp->compression = IccProfileCompression::deflate;
    chunks = parseChunks(encodeWebP(transparent));
    ASSERT_EQ(tags(chunks), (std::vector<std::string>{"VP8X", "ICCP", "VP8L"}));
    // 0x30 is ICC (0x20) together with alpha (0x10). The ICCP payload still equals the inflated
    // bytes.
    EXPECT_EQ(chunks[0].payload[0], 0x30);
    EXPECT_EQ(chunks[1].payload, plain);
    EXPECT_EQ(transparent.iccp->compression, IccProfileCompression::deflate);
}

TEST(WebPEncoder, ExifChunkComesLastAndEmptyExifIsDropped) {
    Image image = rgbGradient(3, 3);
    // operator[] creates empty IFDs. With no tags in them, no EXIF chunk is written and the simple
    // layout stays.
    image.exif()["ifd0"];
    image.exif()["ifd1"].sub["exif"];
    EXPECT_EQ(tags(parseChunks(encodeWebP(image))), std::vector<std::string>{"VP8L"});

    image.exif()["ifd0"].set(exiftag::orientation, IfdValueShort(uint16_t{1}));
    const std::vector<Chunk> chunks = parseChunks(encodeWebP(image));
    ASSERT_EQ(tags(chunks), (std::vector<std::string>{"VP8X", "VP8L", "EXIF"}));
    // 0x08 is the EXIF flag alone. The chunk must hold exactly what toBytes serialises for the
    // same data.
    EXPECT_EQ(chunks[0].payload[0], 0x08);
    ExifData copy = image.exif();
    EXPECT_EQ(chunks[2].payload, copy.toBytes());
}

Image threeFrameAnimation() {
    Image anim = rgbGradient(20, 10);
    // Each value here is out of range for its field. 20000000 is above the 24-bit duration limit,
    // 70000 is above the 16-bit loop count, and the second frame's duration is -5.
    anim.frameDuration = 20000000;
    anim.loopCount = 70000;
    // The second frame is narrower (12x10) and has alpha 128, which makes the file translucent.
    Image second = makeImage(12, 10, 4, Format::uint8, [](int x, int y, int c) { return c == 3 ? 128 : x * 10 + y; });
    second.frameDuration = -5;
    anim.addFrame(std::move(second));
    Image third = rgbGradient(20, 10);
    third.frameDuration = 100;
    anim.addFrame(std::move(third));
    return anim;
}

TEST(WebPEncoder, AnimationLayoutAndClamps) {
    Image anim = threeFrameAnimation();
    // The channels are red, green, blue, alpha, and each one needs clamping or rounding.
    anim.backgroundColor = Color(Format::uint8, 4, {300, 2.5, -4, 254.49});
    const std::vector<uint8_t> file = encodeWebP(anim);
    const std::vector<Chunk> chunks = parseChunks(file);
    ASSERT_EQ(tags(chunks), (std::vector<std::string>{"VP8X", "ANIM", "ANMF", "ANMF", "ANMF"}));
    // The flags combine animation (0x02) and alpha (0x10). The canvas is 20x10, stored as 19 and
    // 9.
    EXPECT_EQ(chunks[0].payload[0], 0x02 | 0x10);  // the second frame is translucent
    EXPECT_EQ(le24(chunks[0].payload, 4), 19u);
    EXPECT_EQ(le24(chunks[0].payload, 7), 9u);
    // Blue, green, red, alpha: -4 -> 0, 2.5 -> 3, 300 -> 255, 254.49 -> 254; loop count 65535.
    EXPECT_EQ(chunks[1].payload, (std::vector<uint8_t>{0, 3, 255, 254, 0xff, 0xff}));
    // The clamped durations are 20000000 -> 16777215 (the 24-bit maximum) and -5 -> 0.
    const uint32_t durations[] = {16777215, 0, 100};
    const uint32_t widths[] = {20, 12, 20};
    for (int i = 0; i < 3; ++i) {
        const std::vector<uint8_t>& f = chunks[2 + i].payload;
        SCOPED_TRACE(i);
        // Every frame sits at offset 0, 0. Its width and height are stored minus one.
        EXPECT_EQ(le24(f, 0), 0u);
        EXPECT_EQ(le24(f, 3), 0u);
        EXPECT_EQ(le24(f, 6), widths[i] - 1);
        EXPECT_EQ(le24(f, 9), 9u);
        EXPECT_EQ(le24(f, 12), durations[i]);
        // In the bit layout that anmf in webp_test_util.h builds, 0x03 means dispose set and no
        // blending.
        EXPECT_EQ(f[15], 0x03);
        EXPECT_EQ(std::string(f.begin() + 16, f.begin() + 20), "VP8L");
        // A frame payload is a 16-byte header, an 8-byte VP8L chunk header, the VP8L data and a
        // pad byte when that data has odd length.
        EXPECT_EQ(le32(f, 20) + 24 + (le32(f, 20) & 1), f.size());
    }

    // The layout checks above run without the oracle. Only the pixel comparison needs dwebp.
    if (!haveOracle()) GTEST_SKIP() << "dwebp/webpmux not installed";
    for (int i = 0; i < 3; ++i) {
        auto decoded = oracleDecode(file, i);
        ASSERT_TRUE(decoded) << "frame " << i;
        EXPECT_EQ(decoded->rgba, expectedRgba(anim.frame(i))) << "frame " << i;
    }
}

TEST(WebPEncoder, AnimationWithoutBackgroundAndWithMetadata) {
    Image anim = threeFrameAnimation();
    anim.loopCount = -3;
    anim.iccp = IccProfile{"p", IccProfileCompression::none, {1, 2, 3}};
    anim.exif()["ifd0"].set(exiftag::orientation, IfdValueShort(uint16_t{6}));
    const std::vector<Chunk> chunks = parseChunks(encodeWebP(anim));
    ASSERT_EQ(tags(chunks), (std::vector<std::string>{"VP8X", "ICCP", "ANIM", "ANMF", "ANMF", "ANMF", "EXIF"}));
    // The flags are ICC | alpha | EXIF | animation. ICCP comes before ANIM, and EXIF comes after
    // the last frame.
    EXPECT_EQ(chunks[0].payload[0], 0x20 | 0x10 | 0x08 | 0x02);
    // With no background, the ANIM background bytes are written as zeros, and a negative loop
    // count (-3) is written as 0.
    EXPECT_EQ(chunks[2].payload, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0}));
}

TEST(WebPEncoder, PaletteFramesSetTheAlphaFlagOnlyWhenAUsedEntryIsTranslucent) {
    struct Case {
        const char* name;
        int channels;
        int translucentEntry;  // -1: none
        int lastPixel;         // index of the second frame's last pixel, -1: an opaque one
        bool expectAlpha;
    };
    const Case cases[] = {
        {"opaque rgba palette", 4, -1, -1, false},         {"translucent entry in use", 4, 2, 2, true},
        {"translucent entry never used", 4, 2, -1, false}, {"entry never set reads alpha 0", 4, -1, 200, true},
        {"grey + alpha palette", 2, 1, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Image::Options o;
        o.format = Format::uint8;
        o.numChannels = c.channels;
        o.withPalette = true;
        Image anim(9, 5, o);
        // Entries 0 to 3 get colour 60 * i in each channel except the last, which is alpha 255.
        for (int i = 0; i < 4; ++i) {
            for (int ch = 0; ch < c.channels; ++ch) anim.palette()->set(i, ch, ch + 1 == c.channels ? 255 : 60 * i);
        }
        // This lowers the alpha of one entry to 100.
        if (c.translucentEntry >= 0) anim.palette()->set(c.translucentEntry, c.channels - 1, 100);
        // The copy takes the palette with it, so both frames share the same entries.
        Image second = anim;
        for (int y = 0; y < 5; ++y) {
            for (int x = 0; x < 9; ++x) {
                // The first frame uses only indices 0 and 3.
                anim.data()->setSample(x, y, 0, (x + y) % 2 == 0 ? 0 : 3);
                const bool last = x == 8 && y == 4;
                // (x * y) % 2 uses indices 0 and 1, and then only the last pixel may change. Entry
                // 2 being translucent but never used leaves the flag clear, while index 200 points
                // at an entry that was never set, which reads as alpha 0 and sets the flag.
                second.data()->setSample(x, y, 0, last && c.lastPixel >= 0 ? c.lastPixel : (x * y) % 2);
            }
        }
        anim.addFrame(std::move(second));
        const std::vector<Chunk> chunks = parseChunks(encodeWebP(anim));
        ASSERT_EQ(tags(chunks)[0], "VP8X");
        EXPECT_EQ((chunks[0].payload[0] & 0x10) != 0, c.expectAlpha);
    }
}

TEST(WebPEncoder, FramesMustFitTheCanvas) {
    // The 100x80 canvas comes from the first frame. Frame 2, counted from zero, is the first one
    // that does not fit, so it is reported rather than frame 3 (130x90).
    Image anim = rgbGradient(100, 80);
    anim.addFrame(rgbGradient(100, 80));
    anim.addFrame(rgbGradient(120, 80));
    anim.addFrame(rgbGradient(130, 90));
    try {
        encodeWebP(anim);
        FAIL() << "accepted";
    } catch (const ImageException& e) {
        EXPECT_EQ(std::string(e.what()), "WebP animation frames must fit the 100x80 canvas, but frame 2 is 120x80.");
    }
}

// First bits of the VP8L stream after the five header bytes.
int streamBits(const std::vector<uint8_t>& file, int n) {
    // The payload's bytes 0 to 4 are the header, so byte 5 holds the first stream bits. Bits are
    // read least significant first, which only works for n of at most 8.
    const std::vector<Chunk> chunks = parseChunks(file);
    return chunks.back().payload[5] & ((1 << n) - 1);
}

TEST(WebPEncoder, UpTo256ColoursAlwaysUseThePalette) {
    std::mt19937 rng(3);
    // A smooth gradient of 256 grey levels would suit the predictor, but takes the palette.
    Image grey = makeImage(256, 8, 1, Format::uint8, [](int x, int, int) { return x; });
    // 1 | 3 << 1 = 7: a transform follows (bit 1), and its 2-bit type is 3, the colour-indexing
    // transform.
    EXPECT_EQ(streamBits(encodeWebP(grey), 3), 1 | 3 << 1);
    Image two = makeImage(30, 30, 4, Format::uint8, [&](int x, int y, int c) { return ((x ^ y) & 1) * (c + 60); });
    EXPECT_EQ(streamBits(encodeWebP(two), 3), 1 | 3 << 1);
    // Red/blue noise with constant green: the analysis keeps the direct coding, so the whole
    // transform list is the single bit 0.
    Image noise = makeImage(64, 64, 3, Format::uint8, [&](int, int, int c) { return c == 1 ? 0.0 : rng() & 255; });
    // A single 0 bit means no transform at all.
    EXPECT_EQ(streamBits(encodeWebP(noise), 1), 0);
}

// ---------------------------------------------------------------- round trips

struct RoundTrip {
    const char* name;
    std::function<Image()> make;
};

Image paletteImage(int w, int h, int colours, Format paletteFormat, int paletteChannels, uint32_t seed,
                   Format indexFormat = Format::uint8) {
    Image::Options o;
    o.format = indexFormat;
    o.numChannels = paletteChannels;
    o.withPalette = true;
    o.paletteFormat = paletteFormat;
    Image image(w, h, o);
    std::mt19937 rng(seed);
    // Entries are spread over 0..max in 1000 steps. Indices are drawn below colours, and
    // indexFormat lets them be packed below 8 bits.
    const double max = paletteFormat == Format::uint16 ? 65535 : 255;
    for (int i = 0; i < colours; ++i)
        for (int c = 0; c < paletteChannels; ++c) image.palette()->set(i, c, std::floor(max * (rng() % 1000) / 999.0));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.data()->setSample(x, y, 0, rng() % colours);
    return image;
}

Image nColours(int w, int h, int n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<std::array<int, 4>> colours(n);
    // Alpha cycles through 255, 155 and 55. (i >> 8) * 91 is 0 below 256, so colour 256 still
    // differs from colour 0, by its blue and alpha.
    for (int i = 0; i < n; ++i) colours[i] = {i & 255, (i * 37) & 255, (i >> 8) * 91, 255 - (i % 3) * 100};
    Image image = makeImage(w, h, 4, Format::uint8, [&](int, int, int) { return 0; });
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Every colour appears at least once, the rest at random.
            const int pick = y * w + x < n ? y * w + x : static_cast<int>(rng() % n);
            for (int c = 0; c < 4; ++c) image.data()->setSample(x, y, c, colours[pick][c]);
        }
    return image;
}

Image photoLike(int w, int h, int channels, Format format, uint32_t seed) {
    std::mt19937 rng(seed);
    const double max = formatMaxValue(format);
    return makeImage(w, h, channels, format, [&](int x, int y, int c) {
        const double base = 0.5 + 0.35 * std::sin(x * 0.05 + c) * std::cos(y * 0.07 - c * 0.5);
        const double noise = (static_cast<int>(rng() % 9) - 4) / 255.0;
        // Each sample adds its own noise draw. Flooring keeps the values whole in every format.
        return std::floor(std::clamp(base + noise, 0.0, 1.0) * max);
    });
}

TEST(WebPEncoder, LosslessRoundTripsThroughDwebp) {
    if (!haveOracle()) GTEST_SKIP() << "dwebp/webpmux not installed";
    // The lambdas below capture rng by reference, so each case draws from it only when it is built
    // inside the loop.
    std::mt19937 rng(11);
    const std::vector<RoundTrip> cases = {
        {"1x1", [] { return rgbGradient(1, 1); }},
        {"gradient 300x200", [] { return rgbGradient(300, 200); }},
        {"photo-like 160x120", [] { return photoLike(160, 120, 3, Format::uint8, 1); }},
        {"photo-like rgba 97x61", [] { return photoLike(97, 61, 4, Format::uint8, 2); }},
        {"noise rgba 64x48",
         [&] { return makeImage(64, 48, 4, Format::uint8, [&](int, int, int) { return rng() & 255; }); }},
        {"strip 1x300", [] { return photoLike(1, 300, 3, Format::uint8, 3); }},
        {"strip 300x1", [] { return photoLike(300, 1, 3, Format::uint8, 4); }},
        {"strip 1x37 rgba", [] { return photoLike(1, 37, 4, Format::uint8, 5); }},
        {"2 colours", [] { return nColours(37, 11, 2, 1); }},
        {"3 colours", [] { return nColours(37, 11, 3, 2); }},
        {"4 colours", [] { return nColours(37, 11, 4, 3); }},
        {"5 colours", [] { return nColours(37, 11, 5, 4); }},
        {"16 colours", [] { return nColours(37, 11, 16, 5); }},
        {"17 colours", [] { return nColours(37, 11, 17, 6); }},
        {"256 colours", [] { return nColours(40, 40, 256, 7); }},
        {"257 colours", [] { return nColours(40, 40, 257, 8); }},
        {"transparent with hidden colours",
         [&] {
             // Alpha is 0 everywhere, while RGB varies by column.
             return makeImage(33, 17, 4, Format::uint8,
                              [&](int x, int, int c) { return c == 3 ? 0 : (x * 8 + c * 50) & 255; });
         }},
        {"alpha 0 and 255 mix",
         [&] {
             return makeImage(33, 17, 4, Format::uint8,
                              [&](int x, int y, int c) { return c == 3 ? ((x + y) % 3 ? 255 : 0) : rng() & 255; });
         }},
        {"grey", [] { return photoLike(70, 50, 1, Format::uint8, 9); }},
        {"grey + alpha", [] { return photoLike(70, 50, 2, Format::uint8, 10); }},
        {"16-bit rgb", [] { return photoLike(70, 50, 3, Format::uint16, 11); }},
        {"16-bit rgba noise",
         [&] { return makeImage(40, 30, 4, Format::uint16, [&](int, int, int) { return rng() & 65535; }); }},
        {"16-bit grey", [] { return photoLike(70, 50, 1, Format::uint16, 12); }},
        {"16-bit grey + alpha", [] { return photoLike(70, 50, 2, Format::uint16, 13); }},
        {"palette rgb", [] { return paletteImage(45, 21, 40, Format::uint8, 3, 14); }},
        {"palette rgba 16-bit entries", [] { return paletteImage(45, 21, 7, Format::uint16, 4, 15); }},
        {"palette grey", [] { return paletteImage(45, 21, 5, Format::uint8, 1, 16); }},
        // Packed indices, rows ending inside a byte.
        {"palette 4-bit indices", [] { return paletteImage(45, 21, 16, Format::uint8, 3, 17, Format::uint4); }},
        {"palette 2-bit indices", [] { return paletteImage(45, 21, 4, Format::uint8, 4, 18, Format::uint2); }},
        {"palette 1-bit indices", [] { return paletteImage(45, 21, 2, Format::uint8, 3, 19, Format::uint1); }},
        {"1-bit", [] { return makeImage(35, 9, 1, Format::uint1, [](int x, int y, int) { return (x * y) & 1; }); }},
        {"4-bit rgb",
         [] { return makeImage(35, 9, 3, Format::uint4, [](int x, int y, int c) { return (x + y + c) & 15; }); }},
        {"float rgb out of range",
         [] {
             // The values range from about -0.55 to 1.17, so they fall outside 0..1 at both ends.
             return makeImage(20, 20, 3, Format::float32,
                              [](int x, int y, int c) { return (x - 5) * 0.07 + y * 0.01 - c * 0.1; });
         }},
        {"int16 rgba",
         [] {
             return makeImage(20, 20, 4, Format::int16,
                              [](int x, int y, int c) { return (x * 1500 - y * 900 + c * 7000) % 32768; });
         }},
    };
    for (const RoundTrip& c : cases) {
        SCOPED_TRACE(c.name);
        const Image image = c.make();
        auto decoded = oracleDecode(encodeWebP(image));
        ASSERT_TRUE(decoded) << "dwebp rejected the file";
        EXPECT_EQ(decoded->width, image.width());
        EXPECT_EQ(decoded->height, image.height());
        EXPECT_TRUE(decoded->rgba == expectedRgba(image));
    }
}

TEST(WebPEncoder, SixteenBitSamplesAreScaledAndRounded) {
    // 128 * 255 / 65535 = 0.498 -> 0; 129 -> 0.502 -> 1; 65535 -> 255. Eight-bit input is copied.
    Image wide = makeImage(3, 1, 1, Format::uint16, [](int x, int, int) {
        return x == 0 ? 128 : x == 1 ? 129 : 65535;
    });
    const VP8LPlanes p = toVP8LPlanes(wide);
    EXPECT_EQ(p.red, (std::vector<uint8_t>{0, 1, 255}));
    EXPECT_EQ(p.blue, p.red);  // grey fills all three
    EXPECT_EQ(p.alpha, (std::vector<uint8_t>{255, 255, 255}));
    Image ga = makeImage(2, 1, 2, Format::uint8, [](int x, int, int c) { return c ? 7 : x + 200; });
    const VP8LPlanes q = toVP8LPlanes(ga);
    // With grey + alpha, the second channel becomes alpha and the first becomes the colour.
    EXPECT_EQ(q.green, (std::vector<uint8_t>{200, 201}));
    EXPECT_EQ(q.alpha, (std::vector<uint8_t>{7, 7}));
}

TEST(WebPEncoder, IndexedFramesCarryTheirPaletteToTheEncoder) {
    // What the frame's palette tells must be exactly what a scan of the planes finds: here with
    // colours repeated under several indices, unused entries and indices of every width.
    struct Case {
        const char* name;
        Image image;
        bool carried;
    };
    Image repeated = paletteImage(37, 11, 40, Format::uint8, 4, 21);
    // Every third entry is given entry 0's colour, so the same colour appears under several
    // indices.
    for (int i = 0; i < 40; i += 3) {
        for (int c = 0; c < 4; ++c) repeated.palette()->set(i, c, repeated.palette()->get(0, c));
    }
    std::vector<Case> cases;
    cases.push_back({"repeated colours", std::move(repeated), true});
    cases.push_back({"16-bit palette", paletteImage(30, 9, 200, Format::uint16, 3, 22), true});
    cases.push_back({"2-bit indices", paletteImage(45, 21, 4, Format::uint8, 4, 23, Format::uint2), true});
    cases.push_back({"not indexed", makeImage(9, 9, 3, Format::uint8, [](int x, int y, int) { return x * y; }), false});
    {
        // An index past the palette's end takes whatever colour the pixel cursor gives it.
        Image outside = paletteImage(20, 5, 10, Format::uint8, 3, 24);
        // Index 200 lies far past the 10 entries that were set.
        outside.data()->setSample(3, 2, 0, 200);
        cases.push_back({"index past the end", std::move(outside), true});
    }
    // More than 256 entries, with 16-bit indices, so no palette is carried.
    cases.push_back({"300 colours", paletteImage(30, 20, 300, Format::uint8, 3, 25, Format::uint16), false});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const VP8LPlanes planes = toVP8LPlanes(c.image);
        ASSERT_EQ(planes.palette.has_value(), c.carried);
        if (c.carried) {
            // A carried palette must match exactly what buildPalette finds in the planes.
            EXPECT_EQ(*planes.palette, buildPalette(planes.view()).value());
        } else {
            // When no palette is carried, the image is either not indexed or the scan finds no
            // palette either.
            EXPECT_FALSE(c.image.hasPalette() && buildPalette(planes.view()).has_value());
        }
    }
}

}  // namespace
}  // namespace img
