#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/formats/formats.h"
#include "image/formats/psd/psd_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

std::filesystem::path hostileDir() { return std::filesystem::path(PELLORAN_SOURCE_DIR) / "tests/data/hostile"; }

// Big-endian writer for hand-made documents.
struct Bytes {
    std::vector<uint8_t> b;
    Bytes& u8(int v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Bytes& u16(int v) { return u8(v >> 8).u8(v); }
    Bytes& u32(int64_t v) { return u16(static_cast<int>(v >> 16) & 0xFFFF).u16(static_cast<int>(v) & 0xFFFF); }
    Bytes& raw(std::span<const uint8_t> s) {
        b.insert(b.end(), s.begin(), s.end());
        return *this;
    }
    Bytes& str(const char* s) { return raw(std::span(reinterpret_cast<const uint8_t*>(s), std::strlen(s))); }
};

struct TestLayer {
    int top = 0, left = 0, bottom = 1, right = 1;
    const char* key = "norm";
    int opacity = 255;
    int flags = 0;
    std::vector<std::pair<int, std::vector<uint8_t>>> channels;  // id, raw samples
};

Bytes header(int channels, int height, int width, int depth, int mode, int version = 1) {
    Bytes h;
    h.str("8BPS").u16(version).u32(0).u16(0).u16(channels).u32(height).u32(width).u16(depth).u16(mode);
    return h;
}

// Header, empty colour data and resources, the layers with raw channel data, and the merged image
// (`merged` holds compression word and data; empty leaves the section out).
std::vector<uint8_t> document(Bytes h, const std::vector<TestLayer>& layers, const std::vector<uint8_t>& merged) {
    Bytes info;
    info.u16(static_cast<int>(layers.size()));
    for (const auto& l : layers) {
        info.u32(l.top).u32(l.left).u32(l.bottom).u32(l.right).u16(static_cast<int>(l.channels.size()));
        for (const auto& [id, data] : l.channels) info.u16(id & 0xFFFF).u32(static_cast<int64_t>(data.size()) + 2);
        info.str("8BIM").str(l.key).u8(l.opacity).u8(0).u8(l.flags).u8(0);
        info.u32(12).u32(0).u32(0).u8(3).str("abc");  // no mask, no ranges, name "abc"
    }
    for (const auto& l : layers)
        for (const auto& [id, data] : l.channels) info.u16(0).raw(data);
    if (info.b.size() % 2) info.u8(0);
    Bytes section;
    section.u32(static_cast<int64_t>(info.b.size())).raw(info.b).u32(0);
    h.u32(0).u32(0).u32(static_cast<int64_t>(section.b.size())).raw(section.b).raw(merged);
    return h.b;
}

std::vector<uint8_t> rgbaOf(const std::vector<uint8_t>& file) {
    auto image = img::decodeImage(file);
    if (!image) return {};
    return rgba8Bytes(*image);
}

std::string messageOf(const std::vector<uint8_t>& file) {
    return testing_support::messageOf([&] { img::decodeImage(file); });
}

TEST(PsdCorpus, KeepsSourceDepth) {
    const auto image = img::decodeImage(readFile(corpusDir() / "psd/rgb16.psd"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->format(), img::Format::uint16);
    EXPECT_EQ(image->numChannels(), 3);
    const auto grey = img::decodeImage(readFile(corpusDir() / "psd/grey.psd"));
    ASSERT_TRUE(grey);
    EXPECT_EQ(grey->numChannels(), 1);
    const auto indexed = img::decodeImage(readFile(corpusDir() / "psd/indexed.psd"));
    ASSERT_TRUE(indexed);
    EXPECT_TRUE(indexed->hasPalette());
}

// Prefix of a corpus file up to its merged image data, which leaves the layers as the picture.
std::vector<uint8_t> withoutMergedImage(const std::vector<uint8_t>& file) {
    auto be32 = [&](size_t at) {
        return size_t(file[at]) << 24 | size_t(file[at + 1]) << 16 | size_t(file[at + 2]) << 8 | file[at + 3];
    };
    size_t p = 26;
    p += 4 + be32(p);  // colour mode data
    p += 4 + be32(p);  // resources
    p += 4 + be32(p);  // layers and masks
    return {file.begin(), file.begin() + static_cast<std::ptrdiff_t>(p)};
}

int maxDiff(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    if (a.size() != b.size()) return 256;
    int m = 0;
    for (size_t i = 0; i < a.size(); ++i) m = std::max(m, std::abs(int(a[i]) - int(b[i])));
    return m;
}

TEST(PsdLayers, CompositeMatchesImageMagickWithoutMergedImage) {
    if (!toolAvailable("convert-im6.q16")) GTEST_SKIP() << "ImageMagick not installed";
    // ImageMagick writes PackBits layers with -compress RLE (the corpus files hold ZIP layers, which
    // we do not read): a half-transparent layer and a multiply layer over part of it, partly off
    // any layer. It also writes "mron" as the first key, which blends normally.
    TempDir dir;
    const auto path = dir.path() / "layers.psd";
    ASSERT_EQ(runCommand("convert-im6.q16 -size 40x30 gradient:red-blue "
                         "\\( -size 20x10 xc:'rgba(0,255,0,0.5)' -repage +5+4 \\) "
                         "\\( -size 16x12 gradient:white-black -repage +12+10 -set compose Multiply \\) "
                         "-depth 8 -compress RLE '" +
                         path.string() + "'"),
              0);
    const auto cut = withoutMergedImage(readFile(path));
    writeFile(path, cut);
    std::vector<uint8_t> im;
    ASSERT_EQ(runCommand("convert-im6.q16 '" + path.string() + "[0]' -depth 8 rgba:-", &im), 0);
    // ImageMagick rounds its blend differently by one step.
    EXPECT_LE(maxDiff(rgbaOf(cut), im), 1);
}

TEST(PsdLayers, ZipLayersAreRefusedOnlyWhenNeeded) {
    // The corpus files carry ZIP layer channels next to a PackBits merged image.
    const auto file = readFile(corpusDir() / "psd/layered-2.psd");
    EXPECT_TRUE(img::decodeImage(file));
    EXPECT_EQ(messageOf(withoutMergedImage(file)), "Unsupported compression: 2");
}

// One grey pixel of value `cb` under a layer of `cs` blended with `key`; the output grey level.
int blendOnePixel(const char* key, int cb, int cs, int opacity = 255, int flags = 0) {
    const std::vector<TestLayer> layers = {
        {.channels = {{0, {uint8_t(cb)}}}},
        {.key = key, .opacity = opacity, .flags = flags, .channels = {{0, {uint8_t(cs)}}}},
    };
    const auto rgba = rgbaOf(document(header(1, 1, 1, 8, 1), layers, {}));
    return rgba.size() == 4 ? rgba[0] : -1;
}

TEST(PsdLayers, BlendModes) {
    // Expected levels worked out by hand from the published formulas, for backdrop 0.2 under
    // source 0.6 and backdrop 0.8 under source 0.4 (both branches of the split modes).
    struct Case {
        const char* key;
        double low;   // cb 51, cs 153
        double high;  // cb 204, cs 102
    };
    const Case cases[] = {
        {"norm", 153, 102},     {"pass", 153, 102},    {"hue ", 153, 102},      {"dark", 51, 102},
        {"lite", 153, 204},     {"diff", 102, 102},    {"mul ", 30.6, 81.6},    {"scrn", 173.4, 224.4},
        {"smud", 142.8, 142.8}, {"over", 61.2, 193.8}, {"hLit", 91.8, 163.2},   {"sLit", 63.648, 195.84},
        {"idiv", 0, 127.5},     {"div ", 127.5, 255},  {"fdiv", 85, 255},       {"lbrn", 0, 51},
        {"lddg", 204, 255},     {"lLit", 102, 153},    {"vLit", 63.75, 191.25}, {"pLit", 51, 204},
        {"hMix", 0, 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_NEAR(blendOnePixel(c.key, 51, 153), c.low, 1.0);
        EXPECT_NEAR(blendOnePixel(c.key, 204, 102), c.high, 1.0);
    }
}

TEST(PsdLayers, OpacityVisibilityAndPlacement) {
    EXPECT_EQ(blendOnePixel("norm", 0, 255, 128), 128);
    EXPECT_EQ(blendOnePixel("mul ", 200, 0, 255, 2), 200);  // hidden layer
    // A 1x1 RGB layer with half alpha at (1, 0) of a 2x1 canvas: the other pixel stays transparent.
    const std::vector<TestLayer> layers = {
        {.top = 0, .left = 1, .bottom = 1, .right = 2, .channels = {{0, {250}}, {1, {100}}, {2, {0}}, {-1, {51}}}},
    };
    EXPECT_EQ(rgbaOf(document(header(3, 1, 2, 8, 3), layers, {})), std::vector<uint8_t>({0, 0, 0, 0, 250, 100, 0, 51}));
}

TEST(PsdMerged, ColourModesAndDepths) {
    // 2x1 documents with raw merged data; expected 8-bit RGBA.
    struct Case {
        const char* what;
        int channels, depth, mode;
        std::vector<uint8_t> planes;
        std::vector<uint8_t> rgba;
    };
    const Case cases[] = {
        {"bitmap: set bit is black", 1, 1, 0, {0x80}, {0, 0, 0, 255, 255, 255, 255, 255}},
        {"grey with alpha", 2, 8, 1, {10, 20, 255, 0}, {10, 10, 10, 255, 20, 20, 20, 0}},
        {"cmyk stored inverted",
         4,
         8,
         4,
         {255, 0, 255, 255, 255, 255, 255, 128},
         {255, 255, 255, 255, 0, 128, 128, 255}},
        {"lab grey axis", 3, 8, 9, {255, 0, 128, 128, 128, 128}, {255, 255, 255, 255, 0, 0, 0, 255}},
        {"multichannel of three", 3, 8, 7, {1, 2, 3, 4, 5, 6}, {1, 3, 5, 255, 2, 4, 6, 255}},
        {"rgb 16-bit",
         3,
         16,
         3,
         {0x12, 0x34, 0xFF, 0xFF, 0, 0, 0x80, 0, 0xAB, 0xCD, 0, 1},
         {0x12, 0, 0xAB, 255, 0xFF, 0x80, 0, 255}},
        {"grey float", 1, 32, 1, {0x3F, 0x80, 0, 0, 0x3F, 0, 0, 0}, {255, 255, 255, 255, 127, 127, 127, 255}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes merged;
        merged.u16(0).raw(c.planes);
        const auto file = document(header(c.channels, 1, 2, c.depth, c.mode), {}, merged.b);
        EXPECT_EQ(rgbaOf(file), c.rgba);
    }
    // Lab mid-grey through the stated formula: L* 50 is sRGB 119.
    Bytes lab;
    lab.u16(0).raw(std::vector<uint8_t>{128, 128, 128, 128, 128, 128});
    const auto grey = rgbaOf(document(header(3, 1, 2, 8, 9), {}, lab.b));
    ASSERT_EQ(grey.size(), 8u);
    EXPECT_NEAR(grey[0], 119, 1);
}

TEST(PsdMerged, PackBitsRowsStayInsideTheirBuffers) {
    // Literal and run packets longer than the 4-byte rows; a count word of 0x80 (no-op) first.
    Bytes merged;
    merged.u16(1)
        .u16(6)
        .u16(2)
        .raw(std::vector<uint8_t>{0x80, 0x7F, 'a', 'b', 'c', 'd'})
        .raw(std::vector<uint8_t>{0x81, 'z'});
    const auto rgba = rgbaOf(document(header(1, 2, 4, 8, 1), {}, merged.b));
    ASSERT_EQ(rgba.size(), 32u);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(rgba[static_cast<size_t>(i) * 4], 'a' + i);
        EXPECT_EQ(rgba[16 + static_cast<size_t>(i) * 4], 'z');
    }
}

TEST(PsdDecoder, HeaderChecks) {
    struct Case {
        int channels, depth, mode;
        std::string message;
    };
    const Case cases[] = {
        {0, 8, 3, "Invalid number of PSD channels: 0"},
        {57, 8, 3, "Invalid number of PSD channels: 57"},
        {3, 4, 3, "PSD: unsupported bit depth: 4"},
        {3, 8, 5, "Unhandled color mode: 5"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(messageOf(document(header(c.channels, 1, 1, c.depth, c.mode), {}, {0, 0, 1, 2, 3})), c.message);
    }
    EXPECT_EQ(messageOf(document(header(3, 1, 1, 8, 3), {}, {0, 2, 1, 2, 3})), "Unsupported compression: 2");
    EXPECT_EQ(messageOf(document(header(3, 0, 1, 8, 3), {}, {0, 0})), "Invalid image dimensions 1x0");

    img::PsdDecoder d;
    EXPECT_TRUE(d.isValidFile(header(3, 1, 1, 8, 3).b));
    auto shortHeader = header(3, 1, 1, 8, 3).b;
    shortHeader.pop_back();
    EXPECT_FALSE(d.isValidFile(shortHeader));
    // Large-document files (version 2) are not read.
    EXPECT_FALSE(d.decode(document(header(3, 1, 1, 8, 3, 2), {}, {0, 0, 1, 2, 3})).has_value());
}

TEST(PsdDecoder, LayerDataErrors) {
    // A layer's compression word names an unknown method.
    auto bad = document(header(1, 1, 1, 8, 1), {{.channels = {{0, {0xEE}}}}}, {});
    const auto sample = std::find(bad.rbegin(), bad.rend(), 0xEE);
    ASSERT_NE(sample, bad.rend());
    *(sample + 1) = 3;  // low byte of the channel's compression word
    EXPECT_EQ(messageOf(bad), "Unsupported compression: 3");
}

TEST(PsdDecoder, HostileFiles) {
    struct Case {
        const char* file;
        std::string message;  // empty: the file's 4x2 image
    };
    const Case cases[] = {
        {"psd-layer-count-lie.psd", "Invalid PSD layer data"},
        {"psd-channel-length-lie.psd", "Invalid PSD layer data"},
        {"psd-layer-rle-overrun.psd", "Invalid PSD layer data"},
        {"psd-rle-counts-overrun.psd", "Invalid image data: "},
        {"psd-huge-dims.psd", "PSD data is too small for its size"},
        {"psd-huge-layer.psd", "Image dimensions 30000x30000 exceed the maximum of 268435456 pixels"},
        {"psd-negative-layer.psd", "Invalid image dimensions 5x-10"},
        {"psd-layer-extreme-rect.psd", "Image dimensions 4294967295x4294967295 exceed the maximum of 268435456 pixels"},
        {"psd-layer-budget.psd", "Animation frames exceed the maximum of 268435456 pixels"},
        {"psd-rle-long-packets.psd", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = readFile(hostileDir() / c.file);
        if (c.message.empty()) {
            std::optional<img::Image> image;
            EXPECT_EQ(testing_support::messageOf([&] { image = img::decodeImage(bytes); }), "");
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width(), 4);
            EXPECT_EQ(image->height(), 2);
            continue;
        }
        EXPECT_EQ(messageOf(bytes).substr(0, c.message.size()), c.message);
    }
}

}  // namespace
