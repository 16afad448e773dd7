#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/gif/gif_decoder.h"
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
    void image(int x, int y, int w, int h, const std::vector<uint8_t>& indices, const std::vector<uint8_t>& localRgb = {},
               bool interlaced = false) {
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

TEST(GifDecoder, MatchesCorpusOracle) {
    int checked = 0;
    for (const auto& e : testing_support::manifestFolder("gif")) {
        SCOPED_TRACE(e.path);
        const auto bytes = readFile(e.fullPath());
        EXPECT_STREQ(img::detectFormatName(bytes), "gif");
        auto image = img::decodeImage(bytes);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->numFrames(), e.frames);
        EXPECT_EQ(sha256Hex(rgba8Bytes(*image)), e.sha256First);
        EXPECT_EQ(sha256Hex(testing_support::rgba8AllFrames(*image)), e.sha256All);
        ++checked;
    }
    EXPECT_GE(checked, 14);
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

TEST(GifDecoder, CompositionOfLaterFrames) {
    // Disposal 1 with a transparent index: the previous pixels stay where the frame is transparent.
    GifBuilder keep(2, 2, kRgbw);
    keep.image(0, 0, 2, 2, {0, 1, 2, 3});
    keep.control(1, 0, 3);
    keep.image(0, 0, 2, 2, {3, 2, 3, 0});
    auto image = decodeGif(keep.finish());
    ASSERT_TRUE(image);
    EXPECT_EQ(rgba8Bytes(image->frame(1)),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255, 0, 0, 255, 255, 255, 0, 0, 255}));

    // Disposal 2: the canvas starts as the transparent index, then the frame goes on at its offset.
    GifBuilder clear(2, 2, kRgbw);
    clear.image(0, 0, 2, 2, {0, 1, 2, 3});
    clear.control(2, 0, 3);
    clear.image(1, 1, 1, 1, {1});
    image = decodeGif(clear.finish());
    ASSERT_TRUE(image);
    EXPECT_EQ(rgba8Bytes(image->frame(1)), (std::vector<uint8_t>{255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0,
                                                                  0, 255, 0, 255}));

    // A partial frame without transparency or a table of its own leaves the rest of the picture.
    GifBuilder partial(2, 2, kRgbw);
    partial.image(0, 0, 2, 2, {0, 1, 2, 3});
    partial.image(1, 1, 1, 1, {0});
    image = decodeGif(partial.finish());
    ASSERT_TRUE(image);
    EXPECT_EQ(rgba8Bytes(image->frame(1)),
              (std::vector<uint8_t>{255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 0, 0, 255}));

    // A local table: previous colours carried over as their nearest entries of the new map.
    GifBuilder local(2, 1, kRgbw);
    local.image(0, 0, 2, 1, {0, 3});
    local.image(1, 0, 1, 1, {1}, {250, 250, 250, 9, 9, 9, 254, 1, 1, 0, 0, 0});
    image = decodeGif(local.finish());
    ASSERT_TRUE(image);
    EXPECT_EQ(rgba8Bytes(image->frame(1)), (std::vector<uint8_t>{254, 1, 1, 255, 9, 9, 9, 255}));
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
