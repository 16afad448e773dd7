#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <sstream>

#include "image/formats/formats.h"
#include "image/formats/gif/gif_decoder.h"
#include "image/webp/webp_encode_oracle.h"
#include "support/png_test_support.h"
#include "support/test_support.h"

namespace {

using testing_support::readFile;
using testing_support::rgba8Bytes;
using testing_support::sha256Hex;

// A small GIF writer: every pixel a literal code, with a clear code before the table would make
// the codes grow, so the stream stays valid at the minimum code size + 1.
struct GifBuilder {
    std::vector<uint8_t> out;

    GifBuilder(int w, int h, const std::vector<uint8_t>& globalRgb = {}, int background = 0) {
        const std::string sig = "GIF89a";
        out.assign(sig.begin(), sig.end());
        u16(w);
        u16(h);
        int bits = 0;
        while (globalRgb.size() > 3u << bits) ++bits;
        out.push_back(globalRgb.empty() ? 0 : uint8_t(0x80 | (bits == 0 ? 0 : bits - 1)));
        out.push_back(uint8_t(background));
        out.push_back(0);
        table(globalRgb, bits == 0 ? 1 : bits);
    }
    void u16(int v) {
        out.push_back(uint8_t(v));
        out.push_back(uint8_t(v >> 8));
    }
    void table(const std::vector<uint8_t>& rgb, int bits) {
        if (rgb.empty()) return;
        out.insert(out.end(), rgb.begin(), rgb.end());
        out.resize(out.size() + (size_t(3) << bits) - rgb.size(), 0);
    }
    void loop(int count) {
        const std::string id = "NETSCAPE2.0";
        out.insert(out.end(), {0x21, 0xFF, 11});
        out.insert(out.end(), id.begin(), id.end());
        out.insert(out.end(), {3, 1});
        u16(count);
        out.push_back(0);
    }
    void control(int disposal, int delay, int transparent = -1) {
        out.insert(out.end(), {0x21, 0xF9, 4, uint8_t(disposal << 2 | (transparent >= 0 ? 1 : 0))});
        u16(delay);
        out.push_back(uint8_t(transparent < 0 ? 0 : transparent));
        out.push_back(0);
    }
    void comment() { out.insert(out.end(), {0x21, 0xFE, 2, 'h', 'i', 0}); }
    void image(int x, int y, int w, int h, const std::vector<uint8_t>& indices,
               const std::vector<uint8_t>& localRgb = {}, bool interlaced = false) {
        out.push_back(0x2C);
        u16(x);
        u16(y);
        u16(w);
        u16(h);
        int bits = 0;
        while (localRgb.size() > 3u << bits) ++bits;
        if (bits == 0 && !localRgb.empty()) bits = 1;
        out.push_back(uint8_t((localRgb.empty() ? 0 : 0x80 | (bits - 1)) | (interlaced ? 0x40 : 0)));
        table(localRgb, bits);
        const int mcs = 8;
        out.push_back(mcs);
        std::vector<uint8_t> data;
        uint32_t acc = 0;
        int n = 0;
        auto put = [&](int code) {
            acc |= uint32_t(code) << n;
            n += mcs + 1;
            while (n >= 8) {
                data.push_back(uint8_t(acc));
                acc >>= 8;
                n -= 8;
            }
        };
        const int clear = 1 << mcs;
        int run = 0;
        put(clear);
        for (uint8_t v : indices) {
            if (run == clear - 2) {
                put(clear);
                run = 0;
            }
            put(v);
            ++run;
        }
        put(clear + 1);
        if (n > 0) data.push_back(uint8_t(acc));
        for (size_t i = 0; i < data.size(); i += 255) {
            const size_t len = std::min<size_t>(255, data.size() - i);
            out.push_back(uint8_t(len));
            out.insert(out.end(), data.begin() + i, data.begin() + i + len);
        }
        out.push_back(0);
    }
    std::vector<uint8_t> finish() {
        out.push_back(0x3B);
        return out;
    }
};

const std::vector<uint8_t> kRgbw = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};

std::optional<img::Image> decodeGif(std::span<const uint8_t> bytes) {
    img::GifDecoder decoder;
    return decoder.decode(bytes);
}

TEST(GifDecoder, HostileFiles) {
    try {
        decodeGif(readFile(testing_support::corpusDir() / "misc/gif-huge-screen.gif"));
        FAIL();
    } catch (const img::ImageException& e) {
        EXPECT_STREQ(e.what(), "Image dimensions 65535x65535 exceed the maximum of 268435456 pixels");
    }
    // A cut file keeps the rows that arrived.
    auto truncated = decodeGif(readFile(testing_support::corpusDir() / "misc/gif-truncated.gif"));
    ASSERT_TRUE(truncated);
    EXPECT_EQ(truncated->width(), 161);

    // 100 frames on a 4096x4096 screen: refused before any frame is decoded.
    GifBuilder many(4096, 4096, kRgbw);
    for (int i = 0; i < 100; ++i) many.image(0, 0, 1, 1, {0});
    try {
        decodeGif(many.finish());
        FAIL();
    } catch (const img::ImageException& e) {
        EXPECT_STREQ(e.what(), "Animation frames exceed the maximum of 268435456 pixels");
    }

    // A frame outside the screen: no image, alone or in an animation.
    GifBuilder outside(2, 2, kRgbw);
    outside.image(1, 1, 2, 2, {0, 1, 2, 3});
    EXPECT_FALSE(decodeGif(outside.finish()));
    GifBuilder animOutside(2, 2, kRgbw);
    animOutside.image(0, 0, 2, 2, {0, 1, 2, 3});
    animOutside.image(0, 2, 1, 1, {0});
    EXPECT_FALSE(decodeGif(animOutside.finish()));

    // An empty screen passes the size check.
    GifBuilder empty(0, 0, kRgbw);
    img::GifDecoder decoder;
    EXPECT_TRUE(decoder.startDecode(empty.finish()));

    const std::vector<uint8_t> notGif = {'G', 'I', 'F', '8', '8', 'a', 0, 0, 0, 0, 0, 0, 0};
    EXPECT_FALSE(decodeGif(notGif));
}

TEST(GifDecoder, LoopDurationsAndRememberedControl) {
    GifBuilder g(2, 1, kRgbw);
    g.loop(3);
    g.control(0, 5);
    g.image(0, 0, 2, 1, {0, 1});
    g.control(0, 7);
    g.comment();  // the control values now wait for the next image without its own
    g.image(0, 0, 2, 1, {2, 3});
    auto image = decodeGif(g.finish());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->numFrames(), 2);
    EXPECT_EQ(image->loopCount, 3);
    EXPECT_EQ(image->frame(0).frameDuration, 50);
    EXPECT_EQ(image->frame(1).frameDuration, 70);
    EXPECT_EQ(rgba8Bytes(image->frame(1)), (std::vector<uint8_t>{0, 0, 255, 255, 255, 255, 255, 255}));
}

// Every frame as ImageMagick composes it (-coalesce), 8-bit RGBA.
std::optional<std::vector<png_test::OracleFrame>> magickCoalesced(const std::filesystem::path& file) {
    std::vector<uint8_t> out;
    if (testing_support::runCommand("convert-im6.q16 '" + file.string() +
                                        "' -coalesce -format '%w %h\\n' -write info:- -depth 8 rgba:- 2>/dev/null",
                                    &out) != 0)
        return std::nullopt;
    // One size line per frame, then the samples of all frames.
    std::vector<png_test::OracleFrame> frames;
    size_t pos = 0;
    while (pos < out.size() && out[pos] >= '0' && out[pos] <= '9') {
        png_test::OracleFrame f;
        const size_t nl = std::find(out.begin() + pos, out.end(), '\n') - out.begin();
        if (std::sscanf(std::string(out.begin() + pos, out.begin() + nl).c_str(), "%d %d", &f.width, &f.height) != 2)
            return std::nullopt;
        frames.push_back(f);
        pos = nl + 1;
    }
    for (auto& f : frames) {
        const size_t n = size_t(f.width) * f.height * 4;
        if (pos + n > out.size()) return std::nullopt;
        f.rgba.assign(out.begin() + pos, out.begin() + pos + n);
        pos += n;
    }
    return frames;
}

// Our frames against the two oracles: wherever Pillow and ImageMagick agree on a pixel, ours is
// the same (pixels both leave fully transparent count as agreeing, whatever colour each gives them).
// Returns the share of pixels the oracles agree on.
double expectFramesMatchOracles(const img::Image& ours, const std::vector<png_test::OracleFrame>& pillow,
                                const std::vector<png_test::OracleFrame>& magick) {
    EXPECT_EQ(pillow.size(), magick.size());
    EXPECT_EQ(size_t(ours.numFrames()), pillow.size());
    size_t agreed = 0, total = 0;
    for (size_t i = 0; i < std::min({pillow.size(), magick.size(), size_t(ours.numFrames())}); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        const auto mine = rgba8Bytes(ours.frame(int(i)));
        const auto& p = pillow[i].rgba;
        const auto& m = magick[i].rgba;
        EXPECT_EQ(ours.frame(int(i)).width(), pillow[i].width);
        EXPECT_EQ(ours.frame(int(i)).height(), pillow[i].height);
        if (mine.size() != p.size() || p.size() != m.size()) continue;
        int wrong = 0;
        for (size_t k = 0; k < p.size(); k += 4, ++total) {
            const bool same = std::equal(&p[k], &p[k] + 4, &m[k]);
            const bool bothClear = p[k + 3] == 0 && m[k + 3] == 0;
            if (!same && !bothClear) continue;
            ++agreed;
            const bool ok = same ? std::equal(&p[k], &p[k] + 4, &mine[k]) : mine[k + 3] == 0;
            if (!ok && wrong++ < 3)
                ADD_FAILURE() << "pixel " << k / 4 % size_t(pillow[i].width) << "," << k / 4 / size_t(pillow[i].width)
                              << ": ours " << int(mine[k]) << " " << int(mine[k + 1]) << " " << int(mine[k + 2]) << " "
                              << int(mine[k + 3]) << ", oracles " << int(p[k]) << " " << int(p[k + 1]) << " "
                              << int(p[k + 2]) << " " << int(p[k + 3]);
        }
    }
    return total ? double(agreed) / double(total) : 0;
}

// A 24x16 picture of 16 colours: diagonal bands and a square that moves with k; the palette
// shifts with k too, so that pictures of different k come from different sources.
std::vector<uint8_t> bandsPalette(int k) {
    std::vector<uint8_t> rgb;
    for (int i = 0; i < 16; ++i)
        rgb.insert(rgb.end(), {uint8_t(i * 16 + k * 40), uint8_t(255 - i * 13 + k * 7), uint8_t(i * i * 3 + k * 90)});
    return rgb;
}
std::vector<uint8_t> bandsPicture(int k) {
    std::vector<uint8_t> idx;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 24; ++x)
            idx.push_back(k * 5 <= x && x < k * 5 + 8 && 4 <= y && y < 12 ? uint8_t(12 + (x + y) % 4)
                                                                          : uint8_t((x + y) / 3 % 12));
    return idx;
}

std::vector<uint8_t> indicesWhere(int w, int h, auto&& f) {
    std::vector<uint8_t> idx;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) idx.push_back(uint8_t(f(x, y)));
    return idx;
}

// Hand-written animations for the cases encoders rarely produce, and sources for gifsicle.
std::map<std::string, std::vector<uint8_t>> compositionFixtures() {
    std::map<std::string, std::vector<uint8_t>> files;
    {  // Four full frames sharing the global table.
        GifBuilder g(24, 16, bandsPalette(0));
        g.loop(0);
        for (int k = 0; k < 4; ++k) {
            g.control(0, 10);
            g.image(0, 0, 24, 16, bandsPicture(k));
        }
        files["global.gif"] = g.finish();
    }
    {  // The same with a local table of its own on every frame.
        GifBuilder g(24, 16, bandsPalette(0));
        g.loop(0);
        for (int k = 0; k < 4; ++k) {
            g.control(0, 10);
            g.image(0, 0, 24, 16, bandsPicture(k), bandsPalette(k));
        }
        files["local.gif"] = g.finish();
    }
    {  // A transparent index, frames smaller than the screen at offsets, disposals 1, 2, 3, and a
       // last frame whose two-colour local table has no transparency.
        GifBuilder g(24, 16, bandsPalette(0), 3);
        g.loop(0);
        g.control(1, 10, 15);
        g.image(0, 0, 24, 16, indicesWhere(24, 16, [](int x, int y) { return x < 4 ? 15 : x * y % 15; }));
        g.control(2, 10, 15);
        g.image(5, 3, 10, 8, indicesWhere(10, 8, [](int x, int y) { return (x + y) % 3 ? 7 : 15; }));
        g.control(3, 10, 15);
        g.image(12, 6, 12, 10, indicesWhere(12, 10, [](int x, int) { return x ? 2 : 15; }));
        g.control(1, 10, 15);
        g.image(2, 2, 6, 6, std::vector<uint8_t>(36, 9));
        g.control(1, 10);
        g.image(20, 0, 4, 4, std::vector<uint8_t>(16, 1), {1, 2, 3, 200, 100, 50});
        files["transparent.gif"] = g.finish();
    }
    {  // Disposal 2 with and without a transparent index; the next frame covers a corner only.
        for (int t : {-1, 3}) {
            GifBuilder g(4, 3, kRgbw, 2);
            g.control(1, 10, t);
            g.image(0, 0, 4, 3, {0, 1, 0, 1, 1, 0, 1, 0, 0, 0, 1, 3});
            g.control(2, 10, t);
            g.image(1, 1, 2, 2, {2, 3, 2, 1});
            g.control(1, 10, t);
            g.image(0, 0, 1, 1, {1});
            files[t < 0 ? "background.gif" : "background-transparent.gif"] = g.finish();
        }
    }
    {  // Disposal 3 twice in a row restores what each frame covered.
        GifBuilder g(4, 3, kRgbw, 2);
        g.control(1, 10);
        g.image(0, 0, 4, 3, std::vector<uint8_t>(12, 0));
        g.control(1, 10);
        g.image(0, 0, 2, 1, {1, 1});
        g.control(3, 10);
        g.image(1, 1, 2, 2, {2, 2, 2, 2});
        g.control(3, 10);
        g.image(2, 0, 2, 2, {3, 3, 3, 3});
        g.control(1, 10);
        g.image(3, 2, 1, 1, {1});
        files["previous.gif"] = g.finish();
    }
    {  // Local tables whose transparent entries have other colours than the ones they leave.
        GifBuilder g(4, 1, kRgbw, 2);
        g.control(1, 10, 3);
        g.image(0, 0, 4, 1, {3, 3, 0, 1});
        g.control(1, 10, 1);
        g.image(0, 0, 4, 1, {1, 0, 1, 1}, {10, 20, 30, 40, 50, 60});
        g.control(2, 10, 0);
        g.image(2, 0, 2, 1, {0, 1}, {70, 80, 90, 100, 110, 120});
        g.control(1, 10, 0);
        g.image(0, 0, 1, 1, {0}, {130, 140, 150, 160, 170, 180});
        g.control(1, 10);
        g.image(0, 0, 1, 1, {0}, {190, 200, 210, 220, 230, 240});
        files["transparent-tables.gif"] = g.finish();
    }
    return files;
}

// Frames equal the GIF89a composite as Pillow and ImageMagick show it, on hand-written animations
// and on gifsicle's optimised, interlaced, requantised and merged versions of them.
TEST(GifDecoder, FramesMatchOracles) {
    if (!png_test::pillowAvailable() || !testing_support::toolAvailable("convert-im6.q16") ||
        !testing_support::toolAvailable("gifsicle"))
        GTEST_SKIP() << "Pillow, ImageMagick or gifsicle missing";
    testing_support::TempDir dir;
    std::vector<std::filesystem::path> paths;
    std::vector<std::string> labels;
    for (const auto& [name, bytes] : compositionFixtures()) {
        paths.push_back(dir.path() / name);
        labels.push_back(name);
        testing_support::writeFile(paths.back(), bytes);
    }
    const std::pair<std::string, std::string> optimised[] = {
        {"-O1", "transparent.gif"},
        {"-O2", "transparent.gif"},
        {"-O2", "global.gif"},
        {"-O3 --disposal previous", "global.gif"},
        {"-O3 --disposal previous", "transparent.gif"},
        {"-O3 --disposal background", "transparent.gif"},
        {"-O3", "local.gif"},
        {"--interlace", "transparent.gif"},
        {"--colors 8", "transparent.gif"},
        {"--merge -O2 --disposal previous", "global.gif local.gif"},
    };
    for (const auto& [options, sources] : optimised) {
        std::string inputs;
        std::istringstream names(sources);
        for (std::string n; names >> n;) inputs += " '" + (dir.path() / n).string() + "'";
        paths.push_back(dir.path() / ("gifsicle" + std::to_string(paths.size()) + ".gif"));
        labels.push_back("gifsicle " + options + " " + sources);
        ASSERT_EQ(testing_support::runCommand("gifsicle " + options + inputs + " -o '" + paths.back().string() +
                                              "' 2>/dev/null"),
                  0)
            << labels.back();
    }

    const auto pillow = png_test::pillowFrames(paths);
    for (size_t i = 0; i < paths.size(); ++i) {
        SCOPED_TRACE(labels[i]);
        auto ours = decodeGif(readFile(paths[i]));
        const auto magick = magickCoalesced(paths[i]);
        ASSERT_TRUE(ours && pillow[i] && magick);
        EXPECT_GT(ours->numFrames(), 1);
        EXPECT_GT(expectFramesMatchOracles(*ours, *pillow[i], *magick), 0.8);

        // The frames, indexed, RGB and RGBA alike, travel unchanged through WebP; dwebp checks two.
        const auto webp = img::encodeWebP(*ours);
        auto back = img::decodeImage(webp);
        ASSERT_TRUE(back && back->numFrames() == ours->numFrames());
        const bool oracle =
            img::webp_test::haveOracle() &&
            (labels[i] == "transparent-tables.gif" || labels[i] == "gifsicle -O3 --disposal previous transparent.gif");
        for (int f = 0; f < ours->numFrames(); ++f) {
            EXPECT_EQ(rgba8Bytes(back->frame(f)), rgba8Bytes(ours->frame(f))) << "WebP frame " << f;
            if (oracle) {
                const auto dwebp = img::webp_test::oracleDecode(webp, f);
                ASSERT_TRUE(dwebp);
                EXPECT_EQ(dwebp->rgba, rgba8Bytes(ours->frame(f))) << "dwebp frame " << f;
            }
        }
    }
}

// A composed frame keeps the frame's palette when every pixel has an exact entry in it; otherwise
// it is RGB, or RGBA when anything is transparent.
TEST(GifDecoder, ComposedFramesStayIndexedWhenTheyFit) {
    const auto files = compositionFixtures();
    struct Case {
        const char* file;
        std::vector<int> channels;  // 0: indexed
    };
    const Case cases[] = {
        {"global.gif", {0, 0, 0, 0}},
        {"local.gif", {0, 0, 0, 0}},  // full frames: every pixel from the frame's own table
        // A last frame with a local table and no transparent entry over a partly transparent screen.
        {"transparent.gif", {0, 0, 0, 0, 4}},
        {"background.gif", {0, 0, 4}},  // a cleared rectangle and no transparent entry
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto image = decodeGif(files.at(c.file));
        ASSERT_TRUE(image);
        ASSERT_EQ(size_t(image->numFrames()), c.channels.size());
        for (int i = 0; i < image->numFrames(); ++i) {
            const img::Image& f = image->frame(i);
            EXPECT_EQ(f.hasPalette() ? 0 : f.numChannels(), c.channels[size_t(i)]) << "frame " << i;
            EXPECT_EQ(f.width(), image->width());
            EXPECT_EQ(f.frameDuration, 100);
        }
    }

    // A partial frame with a local table over colours that table lacks.
    GifBuilder partial(2, 1, kRgbw);
    partial.image(0, 0, 2, 1, {0, 1});
    partial.image(1, 0, 1, 1, {0}, {9, 9, 9, 0, 255, 0});
    auto rgb = decodeGif(partial.finish());
    ASSERT_TRUE(rgb && rgb->numFrames() == 2);
    EXPECT_FALSE(rgb->frame(1).hasPalette());
    EXPECT_EQ(rgb->frame(1).numChannels(), 3);
    EXPECT_EQ(rgba8Bytes(rgb->frame(1)), (std::vector<uint8_t>{255, 0, 0, 255, 9, 9, 9, 255}));

    // A first frame smaller than the screen: the screen around it starts transparent.
    GifBuilder small(3, 2, kRgbw);
    small.image(1, 0, 2, 1, {0, 1});
    small.image(0, 1, 1, 1, {2});
    auto image = decodeGif(small.finish());
    ASSERT_TRUE(image);
    ASSERT_EQ(image->numFrames(), 2);
    EXPECT_EQ(rgba8Bytes(image->frame(1)), (std::vector<uint8_t>{0, 0, 0,   0,   255, 0, 0, 255, 0, 255, 0, 255,  //
                                                                 0, 0, 255, 255, 0,   0, 0, 0,   0, 0,   0, 0}));
}

TEST(GifDecoder, InterlacedRowsAndLongCodes) {
    // Rows arrive in the order 0, 8 | 4 | 2, 6 | 1, 3, 5, 7, 9.
    const int order[] = {0, 8, 4, 2, 6, 1, 3, 5, 7, 9};
    std::vector<uint8_t> stream;
    for (int r : order) stream.push_back(uint8_t(r));
    std::vector<uint8_t> greys;
    for (int i = 0; i < 256; ++i) greys.insert(greys.end(), {uint8_t(i), uint8_t(i), uint8_t(i)});
    GifBuilder g(1, 10, greys);
    g.image(0, 0, 1, 10, stream, {}, true);
    auto image = decodeGif(g.finish());
    ASSERT_TRUE(image);
    for (int y = 0; y < 10; ++y) EXPECT_EQ(image->data()->getSample(0, y, 0), y);

    // A 12-bit code stream from a real encoder (the corpus' 256-colour photo) against our literal one.
    auto photo = decodeGif(readFile(testing_support::corpusDir() / "gif/static.gif"));
    ASSERT_TRUE(photo);
    const auto* data = photo->data();
    std::vector<uint8_t> indices(data->bytes(), data->bytes() + data->byteSize());
    std::vector<uint8_t> rgb;
    for (int i = 0; i < photo->palette()->numColors(); ++i)
        for (int c = 0; c < 3; ++c) rgb.push_back(uint8_t(photo->palette()->get(i, c)));
    GifBuilder copy(photo->width(), photo->height(), rgb);
    copy.image(0, 0, photo->width(), photo->height(), indices);
    auto again = decodeGif(copy.finish());
    ASSERT_TRUE(again);
    EXPECT_EQ(rgba8Bytes(*again), rgba8Bytes(*photo));
}

}  // namespace
