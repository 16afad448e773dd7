/*
 * Tests the OpenEXR decoder against a corpus, hand-written files and damaged input. The corpus
 * tests compare samples with ImageMagick when it is installed, and check channel layouts and that
 * the lossless compressions agree byte for byte. ExrWriter and ExrFile build files as a header of
 * attributes, an offset table, then chunks of coordinates, size and data. This lets each test
 * choose the data window, channels, flags, tiles and compression. Further tests pin error
 * messages, detection flags, the pixel and channel budgets, multi-part files and clean failure on
 * hostile or damaged input.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <random>

#include "image/formats/exr/exr_compression.h"
#include "image/formats/exr/exr_decoder.h"
#include "image/formats/formats.h"
#include "image/util/inflate.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// Our samples as RGBA floats clamped to [0, 1], grey replicated, as ImageMagick reports them.
std::vector<float> clampedRgba(img::Image& image) {
    std::vector<float> out;
    auto clamp = [](double v) { return static_cast<float>(std::clamp(v, 0.0, 1.0)); };
    image.forEachPixel([&](img::Pixel& p) {
        // Fewer than three channels counts as grey, and red is repeated into green and blue. Alpha
        // is taken only from 2- or 4-channel pixels; otherwise it is 1.
        const bool grey = p.numChannels() < 3;
        out.push_back(clamp(p.r()));
        out.push_back(clamp(grey ? p.r() : p.g()));
        out.push_back(clamp(grey ? p.r() : p.b()));
        out.push_back(p.numChannels() == 2 || p.numChannels() == 4 ? clamp(p.a()) : 1.0f);
    });
    return out;
}

// Returns the ImageException text, or an empty string if decode finishes, whether or not it yields
// an image. Other exception types propagate to the test.
std::string decodeError(std::span<const uint8_t> bytes) {
    try {
        img::ExrDecoder d;
        d.decode(bytes);
    } catch (const img::ImageException& e) {
        return e.what();
    }
    return "";
}

// Every manifest entry must be detected as EXR. b44.exr must fail with the B44 message, and files
// that decodeWithoutError rejects are not counted, yet exactly 20 must decode.
TEST(ExrCorpus, DecodesToTheOracle) {
    int checked = 0, compared = 0;
    bool sawHdr = false;
    for (const auto& e : manifestFolder("exr")) {
        SCOPED_TRACE(e.path);
        const auto bytes = readFile(e.fullPath());
        EXPECT_STREQ(img::detectFormatName(bytes), "exr");
        if (e.path == "exr/b44.exr") {
            EXPECT_EQ(decodeError(bytes), img::exrmsg::kB44);
            continue;
        }
        std::optional<img::Image> image;
        if (!decodeWithoutError(bytes, image)) continue;
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), e.width);
        EXPECT_EQ(image->height(), e.height);
        EXPECT_TRUE(image->format() == img::Format::float16 || image->format() == img::Format::float32);
        if (toolAvailable("convert-im6.q16")) {
            // ImageMagick (Q16) takes EXR samples as linear RGB and sRGB-encodes them on output;
            // declaring the image sRGB first gives its plain decode, as 32-bit floats.
            std::vector<uint8_t> raw;
            ASSERT_EQ(runCommand("convert-im6.q16 '" + e.fullPath().string() +
                                     "[0]' -set colorspace sRGB -define quantum:format=floating-point -depth 32 rgba:-",
                                 &raw),
                      0);
            const auto ours = clampedRgba(*image);
            // The oracle emits 4-byte floats, so its output is four times our sample count.
            ASSERT_EQ(raw.size(), ours.size() * 4);
            for (size_t i = 0; i < ours.size(); ++i) {
                float theirs;
                std::memcpy(&theirs, raw.data() + 4 * i, 4);
                // Half precision (11 bits) plus the oracle's 16-bit quantum.
                const float diff = std::abs(ours[i] - theirs);
                // The tolerance is 1/2048 of the value for half precision plus one 16-bit step.
                // For 0.5 that is about 0.000244 + 0.0000153.
                EXPECT_LE(diff, ours[i] / 2048 + 1.0f / 65535) << "sample " << i;
                // Stops at the first mismatch, so one bad file logs one failure rather than one
                // per sample.
                if (diff > ours[i] / 2048 + 1.0f / 65535) break;
            }
            std::vector<uint8_t> im;
            ASSERT_EQ(runCommand("convert-im6.q16 '" + e.fullPath().string() + "[0]' -depth 8 rgba:-", &im), 0);
            EXPECT_EQ(sha256Hex(im), e.sha256First);  // the oracle still gives the pinned pixels
            ++compared;
        }
        // Checked on every decoded file, whether or not the oracle ran.
        image->forEachPixel([&](img::Pixel& p) { sawHdr = sawHdr || p.r() > 1.0; });
        ++checked;
    }
    EXPECT_EQ(checked, 20);
    std::printf("%d EXR files decoded, %d compared with ImageMagick\n", checked, compared);
    EXPECT_TRUE(sawHdr);  // values above 1 survive the decode
}

TEST(ExrCorpus, ChannelsAndFormats) {
    auto load = [](const char* name) {
        const auto bytes = readFile(corpusDir() / "exr" / name);
        auto image = img::decodeImage(bytes);
        EXPECT_TRUE(image.has_value()) << name;
        return image.value_or(img::Image());
    };
    const img::Image rgba = load("half-rgba-piz.exr");
    EXPECT_EQ(rgba.format(), img::Format::float16);
    EXPECT_EQ(rgba.numChannels(), 4);
    EXPECT_TRUE(rgba.extraChannels().empty());

    const img::Image y = load("hand-luminance-Y.exr");
    EXPECT_EQ(y.numChannels(), 1);

    // R float, G and B half, extra Z (float) and id (uint).
    const img::Image mixed = load("hand-mixed-types-extra-channels.exr");
    EXPECT_EQ(mixed.format(), img::Format::float32);
    EXPECT_EQ(mixed.numChannels(), 3);
    ASSERT_EQ(mixed.extraChannels().size(), 2u);
    EXPECT_EQ(mixed.extraChannels().at("Z").format(), img::Format::float32);
    EXPECT_EQ(mixed.extraChannels().at("id").format(), img::Format::uint32);
    EXPECT_EQ(mixed.extraChannels().at("id").width(), mixed.width());

    // Every lossless compression of one picture gives the same samples.
    const img::Image none = load("half-rgba-none.exr");
    // Byte-identical buffers show that each codec, and the tiled layout, reproduce the
    // uncompressed samples exactly.
    for (const char* other : {"half-rgba-zip.exr", "half-rgba-zips.exr", "half-rgba-piz.exr", "half-rgba-pxr24.exr",
                              "tiled-none.exr", "tiled-rle.exr", "tiled-zip.exr"}) {
        const img::Image o = load(other);
        ASSERT_EQ(o.data()->byteSize(), none.data()->byteSize()) << other;
        EXPECT_EQ(std::memcmp(o.bytes(), none.bytes(), none.data()->byteSize()), 0) << other;
    }
    const img::Image floats = load("hand-float-rgb-none.exr");
    // tiled-mipmap matches the full-resolution float image in size and bytes, so only its top
    // level reaches the image.
    for (const char* other : {"hand-float-rgb-rle.exr", "hand-float-rgb-zip.exr", "tiled-mipmap.exr"}) {
        const img::Image o = load(other);
        ASSERT_EQ(o.data()->byteSize(), floats.data()->byteSize()) << other;
        EXPECT_EQ(std::memcmp(o.bytes(), floats.bytes(), floats.data()->byteSize()), 0) << other;
    }
}

}  // namespace

// A small scan-line or tiled file written by hand from the published layout.
struct ExrWriter {
    // Appends values little-endian, the byte order used for every field of these files.
    std::vector<uint8_t> b;
    void u8(uint8_t v) { b.push_back(v); }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void u64(uint64_t v) {
        u32(uint32_t(v));
        u32(uint32_t(v >> 32));
    }
    // Names are written NUL-terminated.
    void str(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
    }
    // Each attribute is its name, its type name, a 4-byte value size, then the value bytes.
    void attr(const std::string& name, const std::string& type, const std::vector<uint8_t>& value) {
        str(name);
        str(type);
        u32(uint32_t(value.size()));
        b.insert(b.end(), value.begin(), value.end());
    }
};

struct ExrFile {
    // Type 1 samples take 2 bytes and other types 4, as the line-size sum in the pixel-limit test
    // shows. Names are kept in alphabetical order.
    std::vector<std::pair<std::string, int>> channels = {{"B", 1}, {"G", 1}, {"R", 1}};
    int compression = 0;
    // xMin, yMin, xMax, yMax, inclusive, so the default window is 2x2.
    int32_t window[4] = {0, 0, 1, 1};
    uint32_t flags = 0;
    std::vector<uint8_t> tiles;  // tiledesc value, empty for scan lines
    // Chunk headers (without the size) and data; offsets computed unless given.
    std::vector<std::pair<std::vector<int32_t>, std::vector<uint8_t>>> chunks;
    std::vector<uint64_t> offsets;

    // The magic number is followed by version 2 with the flags in bits 8 and up. Each channel
    // entry is its name, type, four zero bytes, then x and y sampling of 1. An empty name ends the
    // list and a final zero byte ends the header.
    std::vector<uint8_t> headerBytes() const {
        ExrWriter w;
        w.u32(20000630);
        w.u32(2 | flags << 8);
        ExrWriter ch;
        for (const auto& [name, type] : channels) {
            ch.str(name);
            ch.u32(uint32_t(type));
            ch.u32(0);
            ch.u32(1);
            ch.u32(1);
        }
        ch.u8(0);
        w.attr("channels", "chlist", ch.b);
        w.attr("compression", "compression", {uint8_t(compression)});
        ExrWriter box;
        for (int32_t v : window) box.u32(uint32_t(v));
        w.attr("dataWindow", "box2i", box.b);
        // The display window reuses the data-window box.
        w.attr("displayWindow", "box2i", box.b);
        w.attr("lineOrder", "lineOrder", {0});
        if (!tiles.empty()) w.attr("tiles", "tiledesc", tiles);
        w.u8(0);
        return w.b;
    }
    // The offset table of 8 bytes per chunk follows the header. Each chunk takes 4 bytes per
    // coordinate, 4 for its size, then its data. With two 12-byte scan lines after a header of H
    // bytes, the offsets are H + 16 and H + 36.
    std::vector<uint8_t> bytes() const {
        ExrWriter w;
        w.b = headerBytes();
        uint64_t pos = w.b.size() + 8 * chunks.size();
        std::vector<uint64_t> offs;
        for (const auto& [coords, data] : chunks) {
            offs.push_back(pos);
            pos += 4 * coords.size() + 4 + data.size();
        }
        // Explicitly given offsets replace the computed ones.
        for (uint64_t o : offsets.empty() ? offs : offsets) w.u64(o);
        for (const auto& [coords, data] : chunks) {
            for (int32_t c : coords) w.u32(uint32_t(c));
            w.u32(uint32_t(data.size()));
            w.b.insert(w.b.end(), data.begin(), data.end());
        }
        return w.b;
    }
};

// Half samples of n pixels in one line for B, G, R of value `v`.
std::vector<uint8_t> halfLine(int n, float v) {
    std::vector<uint8_t> out;
    // Produces 3n identical half samples, two bytes each, so the line is the same whatever order
    // the channels are read in.
    const uint16_t h = img::floatToHalf(v);
    for (int i = 0; i < 3 * n; ++i) {
        out.push_back(uint8_t(h));
        out.push_back(uint8_t(h >> 8));
    }
    return out;
}

TEST(ExrDecoder, WrittenFilePlacesLinesAndChannels) {
    ExrFile f;
    // x runs 10..11 and y runs -5..-4, still 2x2. Pixels are placed relative to the window's
    // minimum corner.
    f.window[0] = 10;  // the data window need not start at 0
    f.window[2] = 11;
    f.window[1] = -5;
    f.window[3] = -4;
    std::vector<uint8_t> line0 = halfLine(2, 0.25f), line1 = halfLine(2, 0.5f);
    line1[0] = 0, line1[1] = 0x3c;              // B of the first pixel of line 1 = 1.0
    f.chunks = {{{-4}, line1}, {{-5}, line0}};  // stored bottom line first
    img::ExrDecoder d;
    auto image = d.decode(f.bytes());
    ASSERT_TRUE(image.has_value());
    ASSERT_EQ(image->width(), 2);
    ASSERT_EQ(image->height(), 2);
    EXPECT_EQ(image->format(), img::Format::float16);
    EXPECT_EQ(image->numChannels(), 3);
    // Row 1 is y = -4, the chunk written first.
    auto p = image->getPixel(0, 1);
    EXPECT_EQ(p.r(), 0.5);
    EXPECT_EQ(p.b(), 1.0);
    EXPECT_EQ(image->getPixel(1, 0).g(), 0.25);

    // Only non-colour channels: nothing to show.
    ExrFile depth;
    depth.channels = {{"Z", 2}};
    // Z is a 4-byte type, so each 2-pixel line carries 8 bytes.
    depth.chunks = {{{0}, std::vector<uint8_t>(8)}, {{1}, std::vector<uint8_t>(8)}};
    EXPECT_FALSE(img::ExrDecoder().decode(depth.bytes()).has_value());
}

TEST(ExrDecoder, Messages) {
    const auto truncatedCorpus = readFile(corpusDir() / "misc/exr-truncated.exr");
    ExrFile tiles;
    tiles.flags = 0x02;
    // The tile description holds an x size of 0, a y size of 16 and a level-mode byte of 0.
    tiles.tiles = {0, 0, 0, 0, 16, 0, 0, 0, 0};
    ExrFile pastEnd;
    pastEnd.chunks = {{{0}, halfLine(2, 0)}, {{1}, halfLine(2, 0)}};
    auto cut = pastEnd.bytes();
    // Removing 3 bytes leaves the last chunk's declared size longer than the data that remains.
    cut.resize(cut.size() - 3);
    ExrFile b44a;
    b44a.compression = 7;
    ExrFile dwa;
    dwa.compression = 8;
    // A header with nothing after it has no offset table at all.
    const auto header = ExrFile().headerBytes();
    const std::vector<uint8_t> notExr = {0x76, 0x2f, 0x31, 0x02, 2, 0, 0, 0, 0};
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"truncated corpus file", truncatedCorpus, img::exrmsg::kTruncated},
        {"chunk past the end", cut, img::exrmsg::kTruncated},
        {"offset table missing", header, img::exrmsg::kTruncated},
        {"header cut short", std::vector<uint8_t>(header.begin(), header.begin() + 60), img::exrmsg::kBadHeader},
        {"zero tile width", tiles.bytes(), img::exrmsg::kBadTileSize},
        {"B44A", b44a.bytes(), img::exrmsg::kB44},
        {"DWAA", dwa.bytes(), "Unsupported EXR compression: 8"},
        {"wrong magic", notExr, img::exrmsg::kNotExr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(decodeError(c.bytes), c.message);
    }
}

TEST(ExrDecoder, DetectionRules) {
    img::ExrDecoder d;
    ExrFile f;
    EXPECT_TRUE(d.isValidFile(f.bytes()));
    // The flags go into the version word. Tiled and long-name files are accepted, but multi-part
    // and deep files are rejected here, even though decode reads the first part of a multi-part
    // file.
    f.flags = 0x02 | 0x04;  // tiled, long names
    EXPECT_TRUE(d.isValidFile(f.bytes()));
    f.flags = 0x10;  // multi-part
    EXPECT_FALSE(d.isValidFile(f.bytes()));
    f.flags = 0x08;  // deep
    EXPECT_FALSE(d.isValidFile(f.bytes()));
    auto v1 = ExrFile().bytes();
    // Version 1 is rejected, and 7 bytes cannot hold the 4-byte magic and 4-byte version.
    v1[4] = 1;
    EXPECT_FALSE(d.isValidFile(v1));
    EXPECT_FALSE(d.isValidFile(std::vector<uint8_t>(v1.begin(), v1.begin() + 7)));
}

TEST(ExrDecoder, SizeChecksAndBudget) {
    ExrFile huge;
    // 16385 x 16384 = 268451840 pixels, just over 268435456.
    huge.window[2] = 16384;  // 16385 x 16384
    huge.window[3] = 16383;
    EXPECT_EQ(decodeError(huge.bytes()), "Image dimensions 16385x16384 exceed the maximum of 268435456 pixels");

    ExrFile bigTile;
    bigTile.flags = 0x02;
    // Tile width and height are each 0x40000000, that is 2^30.
    bigTile.tiles = {0, 0, 0, 0x40, 0, 0, 0, 0x40, 0};  // 2^30 x 2^30 tiles
    EXPECT_NE(decodeError(bigTile.bytes()).find("exceed the maximum"), std::string::npos);

    // Many extra channels on a large window would multiply memory past the pixel limit.
    ExrFile wide;
    // 16384 x 8192 pixels is half the pixel limit, but the 20 extra float planes on top of RGB
    // push the memory check over.
    wide.window[2] = 16383;
    wide.window[3] = 8191;
    for (int i = 0; i < 20; ++i) wide.channels.push_back({"Z" + std::to_string(100 + i), 2});
    EXPECT_NE(decodeError(wide.bytes()).find("EXR channels exceed"), std::string::npos);
}

TEST(ExrDecoder, PixelLimitIsInclusive) {
    // A 2x2 image decodes under a limit of exactly 4 pixels and fails under 3, whatever its
    // channels, as long as the allocated planes stay within a float RGBA image at the limit.
    auto file = [](std::vector<std::pair<std::string, int>> channels) {
        ExrFile f;
        f.channels = std::move(channels);
        size_t lineBytes = 0;
        // Two pixels per line, at 2 bytes for type 1 and 4 bytes otherwise.
        for (const auto& c : f.channels) lineBytes += 2 * (c.second == 1 ? 2 : 4);
        f.chunks = {{{0}, std::vector<uint8_t>(lineBytes, 0)}, {{1}, std::vector<uint8_t>(lineBytes, 0)}};
        return f.bytes();
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        int64_t maxPixels;
        std::string message;
    } cases[] = {
        {"half RGB at the limit", file({{"B", 1}, {"G", 1}, {"R", 1}}), 4, ""},
        {"half RGBA at the limit", file({{"A", 1}, {"B", 1}, {"G", 1}, {"R", 1}}), 4, ""},
        {"float RGBA at the limit", file({{"A", 2}, {"B", 2}, {"G", 2}, {"R", 2}}), 4, ""},
        {"half RGBA and two float planes", file({{"A", 1}, {"B", 1}, {"G", 1}, {"R", 1}, {"Y", 2}, {"Z", 2}}), 4, ""},
        {"one pixel more", file({{"B", 1}, {"G", 1}, {"R", 1}}), 3,
         "Image dimensions 2x2 exceed the maximum of 3 pixels"},
        {"float RGBA and a float plane", file({{"A", 2}, {"B", 2}, {"G", 2}, {"R", 2}, {"Z", 2}}), 4,
         "EXR channels exceed the maximum of 4 pixels"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        img::ExrDecoder d;
        d.maxPixels = c.maxPixels;
        try {
            // Success must go with an empty expected message. A throw instead compares its text
            // with the expected message.
            EXPECT_TRUE(d.decode(c.bytes).has_value());
            EXPECT_EQ(c.message, "");
        } catch (const img::ImageException& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
    // 16384 x 16384 at the default limit: a header without data fails for the missing data.
    ExrFile atLimit;
    atLimit.channels = {{"A", 1}, {"B", 1}, {"G", 1}, {"R", 1}};
    atLimit.window[2] = 16383;
    atLimit.window[3] = 16383;
    EXPECT_EQ(decodeError(atLimit.bytes()), img::exrmsg::kTruncated);
}

TEST(ExrDecoder, FirstPartOfMultiPartFile) {
    // Two parts: a 2x2 scan-line part and a second part too large for the budget on its own.
    auto partHeader = [](int32_t w, int32_t h, int32_t chunks) {
        ExrFile f;
        f.window[2] = w - 1;
        f.window[3] = h - 1;
        auto b = f.headerBytes();
        b.erase(b.begin(), b.begin() + 8);
        b.pop_back();
        ExrWriter extra;
        extra.attr("type", "string", {'s', 'c', 'a', 'n', 'l', 'i', 'n', 'e', 'i', 'm', 'a', 'g', 'e'});
        extra.attr("name", "string", {'p'});
        extra.attr("chunkCount", "int", {uint8_t(chunks), 0, 0, 0});
        b.insert(b.end(), extra.b.begin(), extra.b.end());
        b.push_back(0);
        return b;
    };
    auto build = [&](int32_t secondHeight) {
        ExrWriter w;
        w.u32(20000630);
        // Sets the multi-part flag, 0x10, in the version word.
        w.u32(2 | 0x10 << 8);
        for (auto& h : {partHeader(2, 2, 2), partHeader(16384, secondHeight, 1)})
            w.b.insert(w.b.end(), h.begin(), h.end());
        // A zero byte ends the list of part headers.
        w.u8(0);
        const uint64_t tables = w.b.size() + 8 * 3;
        // A chunk is a part number, y, size, and 12 data bytes (2 pixels x 3 channels x 2 bytes).
        // The third offset points just past the two written chunks.
        const size_t chunk = 4 + 4 + 4 + 12;
        w.u64(tables);
        w.u64(tables + chunk);
        w.u64(tables + 2 * chunk);
        for (int y = 0; y < 2; ++y) {
            w.u32(0);
            w.u32(uint32_t(y));
            w.u32(12);
            const auto line = halfLine(2, y ? 0.75f : 0.125f);
            w.b.insert(w.b.end(), line.begin(), line.end());
        }
        return w.b;
    };
    img::ExrDecoder d;
    auto image = d.decode(build(1));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 2);
    // Pixel (1, 1) comes from line y = 1, filled with 0.75.
    EXPECT_EQ(image->getPixel(1, 1).r(), 0.75);
    // 16384 x 16384 alone equals the limit. Adding the first part's 4 pixels takes the total past
    // it.
    EXPECT_EQ(decodeError(build(16384)), "Animation frames exceed the maximum of 268435456 pixels");
}

TEST(ExrDecoder, HostileFilesFailCleanly) {
    // Every file named exr-... in the hostile folder must either decode to width 8 or throw
    // ImageException. Two files have pinned messages, and at least 8 files must be present.
    const std::filesystem::path dir = std::filesystem::path(PELLORAN_SOURCE_DIR) / "tests/data/hostile";
    std::map<std::string, std::string> expected = {
        {"exr-huge-window.exr", "Image dimensions 65536x65536 exceed the maximum of 268435456 pixels"},
        {"exr-bad-tile-size.exr", img::exrmsg::kBadTileSize},
    };
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("exr-", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++seen;
        const auto bytes = readFile(entry.path());
        std::string error = "(no error)";
        try {
            img::ExrDecoder d;
            auto image = d.decode(bytes);
            // A bomb decodes, but only to its data window.
            if (image) {
                EXPECT_EQ(image->width(), 8);
            }
        } catch (const img::ImageException& e) {
            error = e.what();
        }
        if (expected.count(name)) {
            EXPECT_EQ(error, expected[name]);
        }
    }
    EXPECT_GE(seen, 8);
}

// Damage inside the compressed blocks of every compression: each result is an image or an
// ImageException.
TEST(ExrDecoder, DamagedBlocksFailCleanly) {
    for (const char* name : {"half-rgba-piz.exr", "half-rgba-pxr24.exr", "half-rgba-zip.exr", "hand-float-rgb-rle.exr",
                             "tiled-mipmap.exr", "tiled-zip.exr"}) {
        SCOPED_TRACE(name);
        const auto original = readFile(corpusDir() / "exr" / name);
        // The fixed seed makes the 150 damaged variants the same on every run.
        std::mt19937 rng(1234);
        int failures = 0;
        for (int round = 0; round < 150; ++round) {
            auto bytes = original;
            const size_t from = bytes.size() / 3;  // past the header and offset table
            const int edits = 1 + int(rng() % 8);
            // Each round overwrites 1 to 8 random bytes in the last two thirds of the file.
            for (int e = 0; e < edits; ++e) bytes[from + rng() % (bytes.size() - from)] = uint8_t(rng());
            try {
                img::ExrDecoder d;
                d.decode(bytes);
            } catch (const img::ImageException&) {
                ++failures;
            }
        }
        // At least one round per file must be rejected. Any exception other than ImageException
        // fails the test.
        EXPECT_GT(failures, 0);
    }
}

TEST(ExrCompression, RejectsOverrunsAndGarbage) {
    std::vector<uint8_t> out(4);
    const std::vector<uint8_t> longRun = {10, 7};
    // A run byte n writes n + 1 copies, so 10 asks for 11 bytes of 7 into a 4-byte output.
    EXPECT_THROW(img::exr::rleUnpack(longRun, out), std::runtime_error);
    const std::vector<uint8_t> literals = {uint8_t(-3), 1, 2, 3, 0, 9};
    // A negative byte -n copies n literals: -3 gives 1, 2, 3, then 0 writes a single 9, exactly
    // filling the 4 bytes.
    img::exr::rleUnpack(literals, out);
    EXPECT_EQ(out, (std::vector<uint8_t>{1, 2, 3, 9}));

    // Huffman header claiming far more bits than it holds, and a table range past the symbols.
    std::vector<uint16_t> values(16);
    std::vector<uint8_t> lie(40, 0xFF);
    lie[0] = 0, lie[4] = 1, lie[12] = 0xF0, lie[13] = 0xFF, lie[14] = 0xFF, lie[15] = 0x0F;
    // Both malformed Huffman inputs must throw std::runtime_error while decoding into 16 values.
    EXPECT_THROW(img::exr::pizHuffmanDecode(lie, values), std::runtime_error);
    lie[6] = 2;  // last symbol 131073
    EXPECT_THROW(img::exr::pizHuffmanDecode(lie, values), std::runtime_error);
}
