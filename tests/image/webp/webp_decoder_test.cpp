/*
 * Exercises the WebP decoder from end to end. Corpus files are checked against known metadata and,
 * when webpmux is installed, against its output. Synthetic RIFF files built with the webptest
 * helpers probe the container, the size limits, animation composition, the lossless bitstream
 * rules and the alpha plane. decodeBytes, decodeError and pixelAt form the shared path: a test
 * builds bytes, decodes them through a fresh WebPDecoder with a chosen pixel budget, and inspects
 * either the 8-bit RGBA pixels or the ImageException text. The hostile-input tests truncate and
 * corrupt real files and only demand that each outcome is an image, no image, or an
 * ImageException.
 */
#include "image/formats/webp/webp_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "image/formats/formats.h"
#include "image/formats/vp8l/vp8l_decoder.h"
#include "image/formats/webp/webp_alpha.h"
#include "support/test_support.h"
#include "webp_test_util.h"

namespace {

namespace ts = testing_support;
using namespace webptest;

// Uses a fresh decoder on each call so nothing carries over between inputs; maxPixels must be set
// before decode for the limit to apply.
std::optional<img::Image> decodeBytes(const std::vector<uint8_t>& bytes,
                                      int64_t maxPixels = img::Decoder::defaultMaxPixels) {
    img::WebPDecoder d;
    d.maxPixels = maxPixels;
    return d.decode(bytes);
}

// Returns the ImageException text, or an empty string whenever decode returns, with or without an
// image, so an empty result does not mean success. Exceptions of other types propagate and fail
// the test.
std::string decodeError(const std::vector<uint8_t>& bytes, int64_t maxPixels = img::Decoder::defaultMaxPixels) {
    try {
        decodeBytes(bytes, maxPixels);
    } catch (const img::ImageException& e) {
        return e.what();
    }
    return "";
}

// Assumes tightly packed 8-bit RGBA rows of width*4 bytes; y is widened first so the offset is
// computed in size_t. For x=6, y=2 on a 7-wide image the offset is (2*7+6)*4 = 80.
std::array<int, 4> pixelAt(const img::Image& image, int x, int y) {
    const uint8_t* p = image.bytes() + (static_cast<size_t>(y) * image.width() + x) * 4;
    return {p[0], p[1], p[2], p[3]};
}

// ---- oracles over the corpus ----

TEST(WebPCorpus, MetadataIsAttached) {
    const auto bytes = ts::readFile(ts::corpusDir() / "webp/lossless-icc-exif-webpmux.webp");
    const auto image = img::decodeImage(bytes);
    ASSERT_TRUE(image.has_value());
    ASSERT_TRUE(image->iccp.has_value());
    EXPECT_EQ(image->iccp->name, "ICC_PROFILE");
    EXPECT_EQ(image->iccp->compression, img::IccProfileCompression::none);
    EXPECT_FALSE(image->exif().isEmpty());
    // The ICC bytes are compared with webpmux's extraction only when the tool is installed;
    // otherwise just the name, the compression and the presence of EXIF are checked.
    if (ts::toolAvailable("webpmux")) {
        ts::TempDir tmp;
        const auto icc = tmp.path() / "p.icc";
        ASSERT_EQ(
            ts::runCommand("webpmux -get icc '" + (ts::corpusDir() / "webp/lossless-icc-exif-webpmux.webp").string() +
                           "' -o '" + icc.string() + "' >/dev/null 2>&1"),
            0);
        EXPECT_EQ(image->iccp->data, ts::readFile(icc));
    }
}

TEST(WebPCorpus, LossyExifIsReadNotApplied) {
    const auto image = img::decodeImage(ts::readFile(ts::corpusDir() / "webp/lossy-metadata-all.webp"));
    ASSERT_TRUE(image.has_value());
    // Orientation 3 is reported from the EXIF of a lossy file, which also carries an ICC profile.
    EXPECT_EQ(image->exif().orientation(), 3);
    EXPECT_TRUE(image->iccp.has_value());
}

TEST(WebPCorpus, MiscFiles) {
    // The RIFF size is ignored: the chunks are walked to the end of the data.
    const auto lie = img::decodeImage(ts::readFile(ts::corpusDir() / "misc/webp-riff-size-lie.webp"));
    // The same picture stored with a correct RIFF size, used as the reference for the pixel
    // comparison.
    const auto good = img::decodeImage(ts::readFile(ts::corpusDir() / "webp/lossless.webp"));
    ASSERT_TRUE(lie && good);
    EXPECT_EQ(ts::rgba8Bytes(*lie), ts::rgba8Bytes(*good));

    img::WebPDecoder d;
    // A RIFF file whose form type is not WEBP is rejected.
    EXPECT_FALSE(d.isValidFile(ts::readFile(ts::corpusDir() / "misc/sound.wav")));
    // A truncated first partition raises an exception rather than giving no image.
    EXPECT_EQ(decodeError(ts::readFile(ts::corpusDir() / "misc/webp-truncated.webp")),
              "Invalid image data: VP8 first partition is truncated");
}

// ---- container ----

TEST(WebPContainer, StillImageTakesItsSizeFromTheBitstream) {
    // The VP8X canvas claims 5x5 but the VP8L stream is 7x3; both info() after startDecode and the
    // decoded image report 7x3, and (6,2) is its last pixel.
    const auto file = riff({vp8x(0x10, 5, 5), chunk("VP8L", solidVP8L(7, 3, 10, 20, 30, 255))});
    img::WebPDecoder d;
    ASSERT_TRUE(d.startDecode(file));
    EXPECT_EQ(d.info()->width, 7);
    EXPECT_EQ(d.info()->height, 3);
    EXPECT_EQ(d.info()->format, img::WebPFormat::lossless);
    const auto image = d.decode(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 7);
    EXPECT_EQ(image->height(), 3);
    EXPECT_EQ(pixelAt(*image, 6, 2), (std::array<int, 4>{10, 20, 30, 255}));
}

TEST(WebPContainer, VP8ScaleBitsAreIgnored) {
    const auto plain = ts::readFile(ts::corpusDir() / "webp/lossy.webp");
    // In this simple-format file the VP8 chunk starts at offset 12, so its payload begins at 20,
    // and payload bytes 6–9 hold the 16-bit width and height fields.
    ASSERT_EQ(std::string(plain.begin() + 12, plain.begin() + 16), "VP8 ");
    auto scaled = plain;
    scaled[20 + 7] |= 0xc0;  // the 2-bit scale above the 14-bit width
    scaled[20 + 9] |= 0x40;  // and above the height
    const auto a = decodeBytes(plain);
    const auto b = decodeBytes(scaled);
    ASSERT_TRUE(a && b);
    // The scale bits leave the reported 161x107 size and every pixel unchanged.
    EXPECT_EQ(b->width(), 161);
    EXPECT_EQ(b->height(), 107);
    EXPECT_EQ(ts::rgba8Bytes(*a), ts::rgba8Bytes(*b));
}

TEST(WebPContainer, RejectedVP8XGivesNoImage) {
    const auto payload = chunk("VP8L", solidVP8L(2, 2, 1, 2, 3, 255));
    // Flags 0x00 with the same payload decodes, so each failure below comes from the VP8X chunk
    // alone.
    EXPECT_TRUE(decodeBytes(riff({vp8x(0x00, 2, 2), payload})).has_value());
    struct Case {
        uint8_t flags;
        uint32_t reserved;
    };
    // Bits 0x80, 0x40 and 0x01 of the flags byte and the 24 bits after it are reserved; each case
    // sets exactly one of them.
    for (const Case c : {Case{0x01, 0}, Case{0x40, 0}, Case{0x80, 0}, Case{0x00, 1}, Case{0x00, 0x800000}}) {
        // The cast makes the trace print the flags as a number, not as a character.
        SCOPED_TRACE(int(c.flags));
        EXPECT_FALSE(decodeBytes(riff({vp8x(c.flags, 2, 2, c.reserved), payload})).has_value());
    }
}

TEST(WebPContainer, FilesWithoutImageOrWithBadHeadersGiveNoImage) {
    // In order: no chunks at all; a VP8X with only EXIF and no image chunk; a VP8L whose signature
    // byte is 0x2e instead of 0x2f; the VP8L header in version, built with the arguments true and
    // 1; and a VP8 payload whose frame tag and start code are not those of a key frame.
    EXPECT_FALSE(decodeBytes(riff({})).has_value());
    EXPECT_FALSE(decodeBytes(riff({vp8x(0x10, 4, 4), chunk("EXIF", {1, 2, 3})})).has_value());
    auto badSignature = solidVP8L(2, 2, 1, 2, 3, 255);
    badSignature[0] = 0x2e;
    EXPECT_FALSE(decodeBytes(riff({chunk("VP8L", badSignature)})).has_value());
    BitWriter version;
    vp8lHeader(version, 2, 2, true, 1);
    EXPECT_FALSE(decodeBytes(riff({chunk("VP8L", version.bytes())})).has_value());
    EXPECT_FALSE(decodeBytes(riff({chunk("VP8 ", {0x11, 0x22, 0x33, 0, 0, 0, 0, 0, 0, 0})})).has_value());
    // Eleven bytes end inside the form type, so isValidFile returns false.
    EXPECT_FALSE(img::WebPDecoder().isValidFile(std::vector<uint8_t>{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B'}));
}

TEST(WebPContainer, SizeLimits) {
    // 161*107 = 17227 pixels exceeds the budget of 1000 passed in.
    EXPECT_EQ(decodeError(riff({chunk("VP8L", solidVP8L(161, 107, 0, 0, 0, 255))}), 1000),
              "Image dimensions 161x107 exceed the maximum of 1000 pixels");
    // 16384 x 16384 passes; a canvas one column wider does not.
    EXPECT_EQ(decodeError(riff({vp8x(0x12, 16385, 16384), anim(0, 0, 0, 0, 0)})),
              "Image dimensions 16385x16384 exceed the maximum of 268435456 pixels");
    // The canvas here is 4x4, so this error comes from the frame's own size: 16385*16384 =
    // 268451840 exceeds 268435456, which is 16384*16384.
    FrameSpec big;
    big.width = 16385;
    big.height = 16384;
    EXPECT_EQ(decodeError(riff({vp8x(0x12, 4, 4), anim(0, 0, 0, 0, 0), anmf(big)})),
              "Image dimensions 16385x16384 exceed the maximum of 268435456 pixels");
    // Checks switched off below 1.
    EXPECT_TRUE(decodeBytes(riff({chunk("VP8L", solidVP8L(161, 107, 0, 0, 0, 255))}), 0).has_value());
}

TEST(WebPContainer, AnimationBudgetIsChargedBeforeAnyFrameIsDecoded) {
    // 300 frames of 1000 x 1000: each fits, together they do not. The frame data is garbage, so
    // decoding any frame would give a different outcome.
    std::vector<std::vector<uint8_t>> chunks = {vp8x(0x12, 1000, 1000), anim(0, 0, 0, 0, 0)};
    FrameSpec f;
    f.width = 1000;
    f.height = 1000;
    f.subchunks = chunk("VP8L", {0x2f, 0xff, 0xff});
    // Each frame charges 1000*1000 = 10^6 pixels, far under the budget, but 300 of them make
    // 3*10^8, above 268435456, so the animation-wide message appears.
    for (int i = 0; i < 300; ++i) chunks.push_back(anmf(f));
    EXPECT_EQ(decodeError(riff(chunks)), "Animation frames exceed the maximum of 268435456 pixels");
}

// ---- animation ----

TEST(WebPAnimation, ComposesOnTransparentCanvasWithDisposalAndSkippedFrames) {
    FrameSpec green;  // drawn at the origin, disposed before the next decoded frame
    green.width = 2;
    green.height = 2;
    green.duration = 40;
    green.dispose = true;
    green.subchunks = chunk("VP8L", solidVP8L(2, 2, 0, 255, 0, 255));
    FrameSpec broken;  // yields no image: skipped, and its disposal never happens
    broken.x = 2;
    broken.y = 2;
    broken.width = 2;
    broken.height = 2;
    broken.dispose = true;
    broken.subchunks = chunk("VP8L", {0x2e, 0, 0, 0, 0});
    FrameSpec blue;
    blue.x = 2;
    blue.y = 2;
    blue.width = 1;
    blue.height = 1;
    blue.duration = 70;
    blue.subchunks = chunk("VP8L", solidVP8L(1, 1, 0, 0, 255, 255));
    FrameSpec red;  // no disposal of the blue frame: it stays
    red.x = 0;
    red.y = 2;
    red.width = 1;
    red.height = 1;
    red.subchunks = chunk("VP8L", solidVP8L(1, 1, 255, 0, 0, 255));

    // A 4x4 canvas with background 200,100,50,255 and loop count 3; the ANMF chunks come in the
    // order green, broken, blue, red.
    const auto file =
        riff({vp8x(0x12, 4, 4), anim(200, 100, 50, 255, 3), anmf(green), anmf(broken), anmf(blue), anmf(red)});
    img::WebPDecoder d;
    const auto image = d.decode(file);
    ASSERT_TRUE(image.has_value());
    // numFrames counts all four ANMF chunks, but the composed image holds three because the broken
    // frame is dropped.
    EXPECT_EQ(d.numFrames(), 4);
    ASSERT_EQ(image->numFrames(), 3);
    EXPECT_EQ(image->loopCount, 3);
    ASSERT_TRUE(image->backgroundColor.has_value());
    EXPECT_EQ(*image->backgroundColor, img::Color::rgba8(200, 100, 50, 255));
    // Frame 1 carries the blue frame's 70; the broken frame adds no duration of its own.
    EXPECT_EQ(image->frame(0).frameDuration, 40);
    EXPECT_EQ(image->frame(1).frameDuration, 70);

    const std::array<int, 4> none{0, 0, 0, 0}, g{0, 255, 0, 255}, b{0, 0, 255, 255}, r{255, 0, 0, 255};
    const img::Image& f0 = image->frame(0);
    EXPECT_EQ(pixelAt(f0, 1, 1), g);
    EXPECT_EQ(pixelAt(f0, 3, 3), none);  // the background colour is never painted
    const img::Image& f1 = image->frame(1);
    EXPECT_EQ(pixelAt(f1, 0, 0), none);  // the green frame was disposed
    EXPECT_EQ(pixelAt(f1, 2, 2), b);
    const img::Image& f2 = image->frame(2);
    // Blue survives into the red frame because blue requests no disposal.
    EXPECT_EQ(pixelAt(f2, 2, 2), b);
    EXPECT_EQ(pixelAt(f2, 0, 2), r);

    // The raw frame, not composed.
    const auto raw = d.decodeFrame(2);
    ASSERT_TRUE(raw.has_value());
    EXPECT_EQ(raw->width(), 1);
    EXPECT_FALSE(d.decodeFrame(4).has_value());
}

TEST(WebPAnimation, BlendingAndReplacing) {
    FrameSpec base;
    base.width = 2;
    base.height = 1;
    base.subchunks = chunk("VP8L", solidVP8L(2, 1, 0, 0, 255, 255));
    FrameSpec over = base;  // fully transparent: blending leaves the canvas, replacing clears it
    over.width = 1;
    over.subchunks = chunk("VP8L", solidVP8L(1, 1, 255, 0, 0, 0));
    FrameSpec replace = over;
    replace.x = 0;
    replace.blend = false;
    // Replace sits at x=0 over the blue 2x1 base, and replacing writes 255,0,0,0 exactly, alpha 0
    // included, while (1,0) outside it stays blue. Blending the same alpha-0 red leaves the blue
    // at (0,0).
    const auto blended = decodeBytes(riff({vp8x(0x12, 2, 1), anim(0, 0, 0, 0, 0), anmf(base), anmf(over)}));
    const auto replaced = decodeBytes(riff({vp8x(0x12, 2, 1), anim(0, 0, 0, 0, 0), anmf(base), anmf(replace)}));
    ASSERT_TRUE(blended && replaced);
    EXPECT_EQ(pixelAt(blended->frame(1), 0, 0), (std::array<int, 4>{0, 0, 255, 255}));
    EXPECT_EQ(pixelAt(replaced->frame(1), 0, 0), (std::array<int, 4>{255, 0, 0, 0}));
    EXPECT_EQ(pixelAt(replaced->frame(1), 1, 0), (std::array<int, 4>{0, 0, 255, 255}));
}

TEST(WebPAnimation, FrameLargerThanCanvasIsSampledDownAndClipped) {
    FrameSpec big;
    big.x = 2;
    big.width = 6;
    big.height = 6;
    big.subchunks = chunk("VP8L", solidVP8L(6, 6, 9, 8, 7, 255));
    // A 6x6 frame at x=2 on a 4x4 canvas: the canvas stays 4 wide, columns left of x=2 stay
    // transparent, and (2,3) inside the clipped area takes the frame colour.
    const auto image = decodeBytes(riff({vp8x(0x12, 4, 4), anim(0, 0, 0, 0, 0), anmf(big)}));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 4);
    EXPECT_EQ(pixelAt(*image, 1, 0), (std::array<int, 4>{0, 0, 0, 0}));
    EXPECT_EQ(pixelAt(*image, 2, 3), (std::array<int, 4>{9, 8, 7, 255}));
}

TEST(WebPAnimation, EveryFrameFailingGivesNoImage) {
    FrameSpec broken;
    broken.subchunks = chunk("VP8L", {0x00});
    FrameSpec empty;  // no image chunk at all
    // With one bad one-byte VP8L frame and one frame without an image chunk, nothing decodes, and
    // the result is no image rather than an exception.
    EXPECT_FALSE(decodeBytes(riff({vp8x(0x12, 4, 4), anim(0, 0, 0, 0, 0), anmf(broken), anmf(empty)})).has_value());
}

// ---- VP8L rules ----

std::string vp8lError(const std::vector<uint8_t>& payload) {
    try {
        // decodeVP8L takes a whole VP8L payload, signature and header included, as built by
        // vp8lHeader and solidVP8L.
        img::decodeVP8L(payload);
    } catch (const img::ImageException& e) {
        return e.what();
    }
    return "";
}

TEST(VP8L, MalformedStreamsRaiseTheirMessages) {
    BitWriter twice;  // subtract-green twice
    vp8lHeader(twice, 1, 1);
    // After the header, a 1 means a transform follows, and the 2-bit type 2 is subtract-green; a
    // second subtract-green is refused because each transform type may appear only once.
    twice.put(1, 1);
    twice.put(2, 2);
    twice.put(1, 1);
    twice.put(2, 2);
    EXPECT_EQ(vp8lError(twice.bytes()), "Invalid Transform");

    for (int bits : {0, 12, 15}) {
        BitWriter cache;
        vp8lHeader(cache, 1, 1);
        // No transform, then a colour cache with a 4-bit size; only 1 to 11 bits are allowed, so
        // 0, 12 and 15 all fail.
        cache.put(0, 1);
        cache.put(1, 1);
        cache.put(static_cast<uint32_t>(bits), 4);
        EXPECT_EQ(vp8lError(cache.bytes()), "Invalid Color Cache") << bits;
    }

    BitWriter codes;  // a code-length code with no symbol at all
    vp8lHeader(codes, 1, 1);
    // Three zero bits mean no transform, no colour cache and no meta prefix codes. Next come a
    // normal code (0), four code-length code lengths (4 + 0), and those four 3-bit lengths, all
    // zero.
    codes.put(0, 3);
    codes.put(0, 1);
    codes.put(0, 4);
    codes.put(0, 12);
    EXPECT_EQ(vp8lError(codes.bytes()), "Invalid Huffman Codes");

    BitWriter sub;  // a predictor image whose only pixel is a copy from before the start
    vp8lHeader(sub, 4, 4);
    // One predictor transform (type 0) with size bits 0, so the blocks are 4x4 and the predictor
    // image is 1x1; its colour-cache bit is 0.
    sub.put(1, 1);
    sub.put(0, 2);
    sub.put(0, 3);
    sub.put(0, 1);
    // The 280-symbol green alphabet holds only 256, the first length prefix, so the single pixel
    // is a backward copy; at position 0 any distance reaches before the start, and in this
    // sub-image that throws.
    sub.normalCodeWithOnlySymbol(280, 256);
    for (int i = 0; i < 4; ++i) sub.singleSymbolCode(0);
    EXPECT_EQ(vp8lError(sub.bytes()), "Failed to decode image data.");
}

TEST(VP8L, CopyOutsideTheMainImageGivesNoImage) {
    BitWriter w;
    vp8lHeader(w, 2, 1);
    // The same copy-only codes, now in the 2x1 main image: the first pixel has nothing to copy
    // from, and here the result is no image without an exception, unlike the sub-image case above.
    w.put(0, 3);
    w.normalCodeWithOnlySymbol(280, 256);  // every symbol a copy of length 1
    for (int i = 0; i < 4; ++i) w.singleSymbolCode(0);
    std::optional<img::Image> image;
    EXPECT_NO_THROW(image = img::decodeVP8L(w.bytes()));
    EXPECT_FALSE(image.has_value());
}

TEST(VP8L, PaletteIndexPastTheTableIsTransparentBlack) {
    BitWriter small;  // one entry: index 1 is past the table
    vp8lHeader(small, 2, 1);
    small.put(1, 1);
    // A colour-indexing transform (type 3) with palette size 0+1 = 1. The palette sub-image has no
    // colour cache, and its codes give green 0x22, red 0x11, blue 0x33, alpha 0xff and distance 0,
    // so the single entry is 0x11,0x22,0x33,0xff.
    small.put(3, 2);
    small.put(0, 8);
    small.put(0, 1);
    small.singleSymbolCode(0x22);
    small.singleSymbolCode(0x11);
    small.singleSymbolCode(0x33);
    small.singleSymbolCode(0xff);
    small.singleSymbolCode(0);
    // No further transform, cache or meta codes. With at most two palette entries, eight indices
    // pack into each green byte, so the 2x1 image is one packed pixel; 0b10 gives index 0 to x=0
    // and index 1 to x=1.
    small.put(0, 3);
    small.singleSymbolCode(0b10);
    for (int i = 0; i < 4; ++i) small.singleSymbolCode(0);
    const auto out = img::decodeVP8L(small.bytes());
    ASSERT_TRUE(out.has_value());
    EXPECT_EQ(pixelAt(*out, 0, 0), (std::array<int, 4>{0x11, 0x22, 0x33, 0xff}));
    EXPECT_EQ(pixelAt(*out, 1, 0), (std::array<int, 4>{0, 0, 0, 0}));
}

TEST(VP8L, BitsPastTheEndReadAsZero) {
    // A header alone: every later bit is zero, which reads as "no transform, no cache, no meta"
    // and then a normal prefix code with no code lengths, which is invalid.
    BitWriter w;
    vp8lHeader(w, 3, 3);
    EXPECT_EQ(vp8lError(w.bytes()), "Invalid Huffman Codes");
    // A stream cut after its prefix codes decodes its pixels from zero bits.
    const auto solid = solidVP8L(3, 3, 1, 2, 3, 4);
    // The single-symbol codes of solidVP8L consume no bits per pixel, so all nine pixels come out
    // as 1,2,3,4.
    const auto image = img::decodeVP8L(solid);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(pixelAt(*image, 2, 2), (std::array<int, 4>{1, 2, 3, 4}));
}

// ---- alpha ----

TEST(WebPAlpha, RawPlanesAndFilters) {
    // 3 x 2 plane of residuals 10, 1, 1 / 1, 1, 1.
    const std::vector<uint8_t> residuals = {10, 1, 1, 1, 1, 1};
    struct Case {
        int filter;
        std::vector<uint8_t> expected;
    };
    // For the gradient case, row 1 x=1 predicts 11+11-10 = 12, giving 13, and x=2 predicts
    // 13+12-11 = 14, giving 15.
    const Case cases[] = {
        {0, {10, 1, 1, 1, 1, 1}},
        {1, {10, 11, 12, 11, 12, 13}},  // left column from above, the rest from the left
        {2, {10, 11, 12, 11, 12, 13}},  // top row from the left, the rest from above
        {3, {10, 11, 12, 11, 13, 15}},  // clip(L + T - TL) inside
    };
    for (const Case& c : cases) {
        // The header byte carries the filter in bits 2–3 and compression 0 (raw) in bits 0–1; the
        // residuals follow uncompressed.
        std::vector<uint8_t> alph = {static_cast<uint8_t>(c.filter << 2)};
        alph.insert(alph.end(), residuals.begin(), residuals.end());
        const auto plane = img::decodeAlphaPlane(alph, 3, 2);
        ASSERT_TRUE(plane.has_value()) << c.filter;
        EXPECT_EQ(*plane, c.expected) << c.filter;
    }
    std::vector<uint8_t> gradient = {10, 200, 0, 50, 0, 0};
    img::unfilterAlpha(img::AlphaFilter::gradient, gradient.data(), 3, 2);
    // Row 1: x=1 predicts clip(60 + 210 - 10) = 255, x=2 clip(255 + 210 - 210) = 255.
    EXPECT_EQ(gradient, (std::vector<uint8_t>{10, 210, 210, 60, 255, 255}));
}

TEST(WebPAlpha, UnusableHeadersGiveNoPlane) {
    const std::vector<uint8_t> raw(4, 7);
    // 0x02 and 0x03 are compression methods 2 and 3, 0x20 is pre-processing 2, and 0x40 and 0x80
    // are the reserved top bits of the ALPH header.
    for (uint8_t header : {uint8_t(0x02), uint8_t(0x03), uint8_t(0x20), uint8_t(0x40), uint8_t(0x80)}) {
        std::vector<uint8_t> alph = {header};
        alph.insert(alph.end(), raw.begin(), raw.end());
        EXPECT_FALSE(img::decodeAlphaPlane(alph, 2, 2).has_value()) << int(header);
    }
    // Pre-processing 1 is accepted as it is.
    EXPECT_TRUE(img::decodeAlphaPlane(std::vector<uint8_t>{0x10, 1, 2, 3, 4}, 2, 2).has_value());
    // The raw method gives only 3 bytes for a 2x2 plane that needs 4.
    EXPECT_FALSE(img::decodeAlphaPlane(std::vector<uint8_t>{0x00, 1, 2, 3}, 2, 2).has_value());
}

TEST(WebPAlpha, CompressedPlaneIsTheGreenChannel) {
    BitWriter w;  // image stream without header, 2 x 2, green 77
    // No transform, no colour cache and no meta codes; the stream has no VP8L header because the
    // plane size comes from the caller.
    w.put(0, 3);
    w.singleSymbolCode(77);
    for (int i = 0; i < 4; ++i) w.singleSymbolCode(0);
    // Header 0x01 selects compression 1, the lossless stream, with no filter.
    std::vector<uint8_t> alph = {0x01};
    const auto stream = w.bytes();
    alph.insert(alph.end(), stream.begin(), stream.end());
    const auto plane = img::decodeAlphaPlane(alph, 2, 2);
    ASSERT_TRUE(plane.has_value());
    EXPECT_EQ(*plane, (std::vector<uint8_t>(4, 77)));
}

TEST(WebPAlpha, BrokenAlphaChunkMakesTheLossyFrameFail) {
    const auto good = ts::readFile(ts::corpusDir() / "webp/lossy-alpha.webp");
    // end minus 1 drops the literal's terminating NUL, so only the four tag bytes are searched
    // for.
    const auto at = std::search(good.begin(), good.end(), std::begin("ALPH"), std::end("ALPH") - 1) - good.begin();
    ASSERT_LT(static_cast<size_t>(at), good.size());
    ASSERT_TRUE(decodeBytes(good).has_value());
    for (uint8_t header : {uint8_t(0x02), uint8_t(0x21), uint8_t(0x41), uint8_t(0x81)}) {
        auto bad = good;
        // at+8 skips the tag and size to reach the ALPH header byte. 0x02 is compression 2, 0x21
        // is pre-processing 2, and 0x41 and 0x81 set reserved bits; each makes the whole still
        // image fail.
        bad[static_cast<size_t>(at) + 8] = header;
        EXPECT_FALSE(decodeBytes(bad).has_value()) << int(header);
    }
    auto raw = good;  // method 0 with far fewer bytes than the frame needs
    raw[static_cast<size_t>(at) + 8] = 0x00;
    EXPECT_FALSE(decodeBytes(raw).has_value());
}

// ---- hostile input ----

// Offsets of every chunk boundary, nested ANMF sub-chunks included.
void chunkBoundaries(const std::vector<uint8_t>& b, size_t pos, size_t end, std::vector<size_t>& out) {
    // Each chunk adds its header offset and its payload offset, and the size is read little-endian
    // with the top byte widened to size_t. ANMF payloads are walked again after their 16-byte
    // frame header, bounded by the smaller of the outer end and the chunk's own end, and each step
    // adds a pad byte after odd sizes.
    while (pos + 8 <= end) {
        out.push_back(pos);
        out.push_back(pos + 8);
        const size_t size = b[pos + 4] | b[pos + 5] << 8 | b[pos + 6] << 16 | size_t{b[pos + 7]} << 24;
        if (std::memcmp(&b[pos], "ANMF", 4) == 0 && pos + 8 + 16 <= end)
            chunkBoundaries(b, pos + 8 + 16, std::min(end, pos + 8 + size), out);
        pos += 8 + size + (size & 1);
    }
}

// Cut at every chunk boundary (and just after): no image, an image of the whole file's canvas with
// no more frames (what arrived, or the picture when only trailing metadata is cut), or an error
// that says the data is invalid.
TEST(WebPHostile, TruncatedAtEveryChunkBoundary) {
    int images = 0, errors = 0;
    for (const auto& e : ts::manifestFolder("webp")) {
        SCOPED_TRACE(e.path);
        const auto bytes = ts::readFile(e.fullPath());
        const auto whole = img::decodeImage(bytes);
        ASSERT_TRUE(whole);
        // Fixed cuts: empty input, inside the RIFF size, one byte short of the form type, exactly
        // the 12-byte header, and one byte into the first chunk header.
        std::vector<size_t> cuts = {0, 4, 11, 12, 13};
        chunkBoundaries(bytes, 12, bytes.size(), cuts);
        for (size_t cut : cuts) {
            // Each cut is also tried one and five bytes later, skipping lengths past the end of
            // the file.
            for (size_t c : {cut, cut + 1, cut + 5}) {
                if (c > bytes.size()) continue;
                SCOPED_TRACE(c);
                const std::vector<uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c));
                std::optional<img::Image> image;
                // An empty message is taken as no exception; an image is then checked, while no
                // image needs no check.
                const std::string error = ts::messageOf([&] { image = img::decodeImage(part); });
                if (!error.empty()) {
                    // rfind at position 0 tests that the message starts with "Invalid ".
                    EXPECT_EQ(error.rfind("Invalid ", 0), 0u) << error;
                    ++errors;
                } else if (image) {
                    // Any image needs at least the 12-byte RIFF header and must keep the whole
                    // file's canvas, with no more frames than the whole file has.
                    EXPECT_GE(c, 12u);
                    EXPECT_EQ(image->width(), whole->width());
                    EXPECT_EQ(image->height(), whole->height());
                    EXPECT_LE(image->numFrames(), whole->numFrames());
                    ++images;
                }
            }
        }
    }
    // Both counters must move, so the corpus reaches both outcomes and the loop cannot pass
    // vacuously.
    EXPECT_GT(images, 0);
    EXPECT_GT(errors, 0);
}

TEST(WebPHostile, CorruptedPayloadsNeverEscapeAsOtherErrors) {
    // Flip bytes through a lossless file and an animation: every outcome is an image, no image,
    // or an ImageException.
    for (const char* name : {"webp/lossless.webp", "webp/lossless-z9.webp", "webp/anim-lossless.webp"}) {
        SCOPED_TRACE(name);
        const auto bytes = ts::readFile(ts::corpusDir() / name);
        int images = 0, errors = 0;
        // A fixed seed makes the 200 rounds repeatable.
        uint32_t seed = 12345;
        for (int round = 0; round < 200; ++round) {
            auto copy = bytes;
            for (int k = 0; k < 4; ++k) {
                // A linear congruential step that wraps mod 2^32 through uint32_t. Bits 8 upward
                // pick a byte past the 12-byte RIFF header so the file is still recognised, and
                // the XOR mask has bit 0 set so each flip changes the byte.
                seed = seed * 1103515245u + 12345u;
                copy[12 + (seed >> 8) % (copy.size() - 12)] ^= static_cast<uint8_t>(seed >> 24 | 1);
            }
            img::WebPDecoder d;
            d.maxPixels = 1 << 20;  // a corrupted size field must not turn into a gigabyte
            std::optional<img::Image> image;
            if (ts::messageOf([&] { image = d.decode(copy); }).empty()) {
                if (image) {
                    // Widened to int64_t so width*height cannot overflow before it is compared
                    // with the 1048576-pixel budget.
                    EXPECT_LE(int64_t{image->width()} * image->height(), d.maxPixels);
                }
                images += image.has_value();
            } else {
                ++errors;
            }
        }
        // Most damage is seen; some lands where any value is a picture.
        EXPECT_GT(images, 0);
        EXPECT_GT(errors, 0);
    }
}

TEST(WebPDetection, RowFour) {
    const auto webp = ts::readFile(ts::corpusDir() / "webp/lossless.webp");
    EXPECT_STREQ(img::detectFormatName(webp), "webp");
    // A RIFF file of another form type is not WebP (later, weaker tests may still claim it).
    EXPECT_STRNE(img::detectFormatName(ts::readFile(ts::corpusDir() / "misc/sound.wav")), "webp");
}

}  // namespace

namespace {

TEST(WebPHostile, HostileFilesGiveNoImageOrImageException) {
    const std::filesystem::path dir = std::filesystem::path(PELLORAN_SOURCE_DIR) / "tests/data/hostile";
    int seen = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        // Only files whose names start with webp- are decoded; each must give no image, or an
        // ImageException with a non-empty message.
        if (name.rfind("webp-", 0) != 0) continue;
        SCOPED_TRACE(name);
        ++seen;
        try {
            EXPECT_FALSE(img::decodeImage(ts::readFile(entry.path())).has_value());
        } catch (const img::ImageException& e) {
            EXPECT_FALSE(std::string(e.what()).empty());
        }
    }
    // At least seven such files must be found, so an empty or missing set cannot pass.
    EXPECT_GE(seen, 7);
}

}  // namespace
