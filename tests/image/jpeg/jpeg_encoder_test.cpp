/*
 * Tests img::encodeJpg and img::JpegEncoder by splitting the output into marker segments, checking
 * their layout and tables, and decoding the output again with this library and, when installed,
 * with djpeg, cjpeg and Pillow. solid and gradient build the input images, and firstPixel with
 * expectNear compares a decoded first pixel within a tolerance. Other tests cover how alpha, grey,
 * 16-bit and palette input become RGB, how EXIF and ICC data are placed and size-limited, and
 * which images are refused. Pinned hashes fix the exact bitstream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_encoder.h"
#include "image/jpeg/jpeg_test_util.h"

namespace {

namespace ts = testing_support;

// One marker segment: the marker's second byte and the bytes after the length field. segments()
// uses code 0 for the entropy data.
struct Segment {
    int code;
    std::vector<uint8_t> payload;
};

// Marker segments up to SOS, then the entropy data as code 0 and EOI.
std::vector<Segment> segments(const std::vector<uint8_t>& f) {
    std::vector<Segment> out;
    EXPECT_GE(f.size(), 4u);
    EXPECT_EQ(f[0], 0xFF);
    EXPECT_EQ(f[1], 0xD8);
    out.push_back({0xD8, {}});
    size_t p = 2;
    while (p + 4 <= f.size()) {
        EXPECT_EQ(f[p], 0xFF);
        const int code = f[p + 1];
        // The length counts its own two bytes, so the payload runs from p+4 to p+2+length.
        const size_t length = f[p + 2] << 8 | f[p + 3];
        out.push_back({code, std::vector<uint8_t>(f.begin() + static_cast<long>(p + 4),
                                                  f.begin() + static_cast<long>(p + 2 + length))});
        p += 2 + length;
        if (code == 0xDA) break;
    }
    // Everything after SOS except the last two bytes is taken as entropy data. The final byte is
    // then recorded as the closing marker, D9 for a well-formed file.
    out.push_back({0, std::vector<uint8_t>(f.begin() + static_cast<long>(p), f.end() - 2)});
    out.push_back({f[f.size() - 1], {}});
    return out;
}

img::Image solid(int w, int h, int channels, std::initializer_list<int> value,
                 img::Format format = img::Format::uint8) {
    img::Image::Options o;
    o.numChannels = channels;
    o.format = format;
    img::Image image(w, h, o);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int c = 0;
            // Sets the listed values in channel order at every pixel. For uint16 images the values
            // are stored as 16-bit samples.
            for (int v : value) image.data()->setSample(x, y, c++, v);
        }
    return image;
}

img::Image gradient(int w, int h) {
    img::Image image(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Writes three bytes per pixel into each row. max(1, w - 1) avoids dividing by zero at
            // width 1; for w = 20, x = 19 gives 255.
            uint8_t* p = image.data()->row(y) + x * 3;
            p[0] = static_cast<uint8_t>(x * 255 / std::max(1, w - 1));
            p[1] = static_cast<uint8_t>(y * 255 / std::max(1, h - 1));
            p[2] = static_cast<uint8_t>((x + y) & 255);
        }
    return image;
}

std::vector<uint8_t> firstPixel(const std::vector<uint8_t>& jpeg) {
    auto image = img::decodeImage(jpeg);
    EXPECT_TRUE(image.has_value());
    // Returns nothing after a failed decode, so expectNear then fails on the size.
    if (!image) return {};
    return {image->bytes()[0], image->bytes()[1], image->bytes()[2]};
}

void expectNear(const std::vector<uint8_t>& got, std::initializer_list<int> want, int tolerance = 1) {
    ASSERT_EQ(got.size(), want.size());
    size_t i = 0;
    for (int w : want) EXPECT_NEAR(got[i++], w, tolerance) << "channel " << i - 1;
}

TEST(JpegEncoder, PlainImageHasExactlyTheBaselineLayout) {
    const auto file = img::encodeJpg(gradient(20, 12), 90);
    const auto s = segments(file);
    std::vector<int> codes;
    for (const auto& seg : s) codes.push_back(seg.code);
    // Exactly SOI, APP0, one DQT, SOF0, one DHT, SOS, data, EOI.
    EXPECT_EQ(codes, (std::vector<int>{0xD8, 0xE0, 0xDB, 0xC0, 0xC4, 0xDA, 0, 0xD9}));
    // JFIF version 1.1, density units 0, density 1x1, no thumbnail.
    EXPECT_EQ(s[1].payload, (std::vector<uint8_t>{'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}));
    // 130 = two tables of one id byte plus 64 entries.
    EXPECT_EQ(s[2].payload.size(), 130u);
    // Height 12, width 20, three components with 1x1 sampling, so no chroma subsampling. Luma uses
    // table 0 and both chroma components use table 1.
    EXPECT_EQ(s[3].payload, (std::vector<uint8_t>{8, 0, 12, 0, 20, 3, 1, 0x11, 0, 2, 0x11, 1, 3, 0x11, 1}));
    // 416 = two DC tables of 1 + 16 + 12 bytes plus two AC tables of 1 + 16 + 162 bytes, the Annex
    // K table sizes.
    EXPECT_EQ(s[4].payload.size(), 416u);
    EXPECT_EQ(s[5].payload, (std::vector<uint8_t>{3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0}));
}

TEST(JpegEncoder, QuantisationTablesFollowQuality) {
    img::JpegEncoder e(90);
    // At quality 90 the scale is 20%: the Annex K first entries 16 and 17 both become 3 after
    // rounding.
    EXPECT_EQ(e.luminanceTable()[0], 3);
    EXPECT_EQ(e.chrominanceTable()[0], 3);
    // Quality is clamped to the range 1 to 100. Quality 1 saturates every entry at 255, and
    // quality 100 brings every entry down to 1.
    e.setQuality(0);
    EXPECT_EQ(e.quality(), 1);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(e.luminanceTable()[i], 255);
    e.setQuality(150);
    EXPECT_EQ(e.quality(), 100);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(e.chrominanceTable()[i], 1);

    // cjpeg scales the Annex K tables the same way: its DQT is the oracle for a mid quality.
    if (!ts::toolAvailable("cjpeg")) return;
    ts::TempDir dir;
    // A 1x1 PPM, enough to make cjpeg write its quantisation tables.
    const std::string ppm = "P6\n1 1\n255\n\x10\x20\x30";
    ts::writeFile(dir.path() / "p.ppm", std::vector<uint8_t>(ppm.begin(), ppm.end()));
    for (int q : {10, 50, 75, 90}) {
        SCOPED_TRACE(q);
        std::vector<uint8_t> ref;
        ts::runCommand("cjpeg -baseline -quality " + std::to_string(q) + " '" + (dir.path() / "p.ppm").string() + "'",
                       &ref);
        std::vector<uint8_t> refTables;
        for (const auto& seg : segments(ref))
            if (seg.code == 0xDB) refTables.insert(refTables.end(), seg.payload.begin(), seg.payload.end());
        std::vector<uint8_t> ours;
        for (const auto& seg : segments(img::encodeJpg(gradient(8, 8), q)))
            if (seg.code == 0xDB) ours = seg.payload;
        EXPECT_EQ(ours, refTables);
    }
}

TEST(JpegEncoder, OutputDecodesWithDjpegPillowAndUs) {
    const auto photo = img::decodeImage(ts::readFile(ts::corpusDir() / "jpeg" / "skimage-rocket.jpg"));
    ASSERT_TRUE(photo.has_value());
    const auto file = img::encodeJpg(*photo, 90);
    const auto ours = img::decodeImage(file);
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(ours->width(), photo->width());
    const auto source = ts::rgba8Bytes(*photo);

    if (ts::toolAvailable("djpeg")) {
        const auto ref = jpegtest::djpegDecode(file);
        ASSERT_EQ(ref.width, photo->width());
        ASSERT_EQ(ref.height, photo->height());
        // The two decoders may differ by at most 4 per sample.
        EXPECT_LE(jpegtest::maxDiff(ts::rgba8Bytes(*ours), ref.rgba, ref.width), 4);
        double se = 0;
        size_t n = 0;
        // PSNR over the R, G and B samples only: every fourth byte, the alpha, is skipped.
        for (size_t i = 0; i < source.size(); ++i)
            if (i % 4 != 3) {
                const double d = double(source[i]) - ref.rgba[i];
                se += d * d;
                ++n;
            }
        const double psnr = 10 * std::log10(255.0 * 255.0 / (se / n));
        RecordProperty("psnr_q90", std::to_string(psnr));
        std::printf("PSNR at quality 90 (djpeg decode vs source): %.2f dB\n", psnr);
        EXPECT_GT(psnr, 38.0);
    }
    if (ts::pillowAvailable()) {
        ts::TempDir dir;
        ts::writeFile(dir.path() / "o.jpg", file);
        std::vector<uint8_t> out;
        ts::runCommand("/usr/bin/python3 -c \"from PIL import Image; im=Image.open('" +
                           (dir.path() / "o.jpg").string() + "'); im.load(); print(im.size[0], im.size[1], im.mode)\"",
                       &out);
        // Pillow must open the file and report the source size and RGB mode.
        EXPECT_EQ(std::string(out.begin(), out.end()), "640 427 RGB\n");
    }
}

TEST(JpegEncoder, SampleRulesAndTransparency) {
    struct Case {
        const char* name;
        img::Image image;
        std::initializer_list<int> expected;
    };
    img::Image bg = solid(16, 16, 4, {0, 0, 0, 0});
    bg.backgroundColor = img::Color::rgb8(10, 200, 30);
    img::Image palette(16, 16, [] {
        img::Image::Options o;
        o.numChannels = 4;
        o.withPalette = true;
        return o;
    }());
    palette.palette()->setRgba(0, 0, 0, 255, 0);  // blue, fully transparent
    Case cases[] = {
        {"transparent on white", solid(16, 16, 4, {0, 0, 0, 0}), {255, 255, 255}},
        {"black at alpha 128", solid(16, 16, 4, {0, 0, 0, 128}), {127, 127, 127}},
        {"background colour", std::move(bg), {10, 200, 30}},
        {"grey", solid(16, 16, 1, {90}), {90, 90, 90}},
        {"grey with alpha", solid(16, 16, 2, {90, 0}), {90, 90, 90}},
        {"16-bit", solid(16, 16, 3, {0x1234, 0x80FF, 0xFF00}, img::Format::uint16), {0x12, 0x80, 0xFF}},
        {"palette with alpha", std::move(palette), {255, 255, 255}},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Quality 100 with the default tolerance of 1.
        expectNear(firstPixel(img::encodeJpg(c.image, 100)), c.expected);
    }
}

TEST(JpegEncoder, GreyStaysGreyAndEdgesAreReplicated) {
    // A 10x10 image: two block columns and rows; the padding repeats column 9 and row 9, so a
    // flat image stays flat everywhere.
    const auto file = img::encodeJpg(solid(10, 10, 3, {77, 77, 77}), 100);
    const auto image = img::decodeImage(file);
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->width(), 10);
    // The first 300 bytes are 100 pixels at three bytes each. Every one must stay within 1 of 77,
    // padding blocks included.
    for (size_t i = 0; i < 300; ++i) EXPECT_NEAR(image->bytes()[i], 77, 1);
}

TEST(JpegEncoder, FirstFrameOnly) {
    img::Image anim = solid(8, 8, 3, {255, 0, 0});
    anim.addFrame(solid(8, 8, 3, {0, 0, 255}));
    const auto image = img::decodeImage(img::encodeJpg(anim, 90));
    ASSERT_TRUE(image.has_value());
    EXPECT_EQ(image->numFrames(), 1);
    // The first frame is red and the second blue, so a high red value shows that only the first
    // frame was encoded.
    EXPECT_GT(image->bytes()[0], 200);
}

TEST(JpegEncoder, ExifTravelsAndOversizeExifIsNeverCorrupt) {
    img::Image image = gradient(16, 16);
    image.exif()["ifd0"].set(img::exiftag::orientation, img::IfdValueShort(uint16_t{3}));
    image.exif()["ifd0"].set(271, img::IfdValueAscii("Orvane"));
    auto s = segments(img::encodeJpg(image, 90));
    // EXIF is written as the segment right after APP0.
    ASSERT_EQ(s[2].code, 0xE1);
    EXPECT_EQ(img::readExifApp1(s[2].payload).orientation(), 3);
    // The decoder applies orientation 3: same size, rotated.
    EXPECT_EQ(img::decodeImage(img::encodeJpg(image, 90))->width(), 16);

    // A thumbnail too large for one APP1 segment is dropped; the rest of the record stays.
    image.exif().thumbnail.assign(70000, 0xAB);
    s = segments(img::encodeJpg(image, 90));
    ASSERT_EQ(s[2].code, 0xE1);
    const auto exif = img::readExifApp1(s[2].payload);
    EXPECT_EQ(exif.orientation(), 3);
    EXPECT_TRUE(exif.thumbnail.empty());

    // A record that cannot fit even then is left out rather than written with a wrong length.
    image.exif().thumbnail.clear();
    // A 70000-character description is too large even without a thumbnail, so no APP1 may appear
    // at all.
    image.exif()["ifd0"].set(270, img::IfdValueAscii(std::string(70000, 'x')));
    const auto file = img::encodeJpg(image, 90);
    for (const auto& seg : segments(file)) EXPECT_NE(seg.code, 0xE1);
    EXPECT_TRUE(img::decodeImage(file).has_value());
}

TEST(JpegEncoder, LargeIccProfileIsSplitAcrossSegments) {
    img::Image image = gradient(16, 16);
    img::IccProfile profile;
    profile.name = "test";
    profile.data.resize(200000);
    // Filler bytes that are not all equal, so a misplaced or reordered chunk changes the joined
    // data. The first four bytes are then set to the size, as an ICC header requires.
    for (size_t i = 0; i < profile.data.size(); ++i) profile.data[i] = static_cast<uint8_t>(i * 7 + (i >> 8));
    const uint32_t size = static_cast<uint32_t>(profile.data.size());
    profile.data[0] = static_cast<uint8_t>(size >> 24);
    profile.data[1] = static_cast<uint8_t>(size >> 16);
    profile.data[2] = static_cast<uint8_t>(size >> 8);
    profile.data[3] = static_cast<uint8_t>(size);
    image.iccp = profile;
    const auto file = img::encodeJpg(image, 90);
    int chunk = 0;
    for (const auto& seg : segments(file)) {
        if (seg.code != 0xE2) continue;
        ++chunk;
        ASSERT_GE(seg.payload.size(), 14u);
        // Each APP2 payload has a 12-byte name, then the chunk's sequence number from 1 and the
        // total count.
        EXPECT_EQ(seg.payload[12], chunk);
        EXPECT_EQ(seg.payload[13], 4);
    }
    // 200000 bytes at up to 65519 per segment (65533 minus the 14 header bytes) need 4 chunks.
    EXPECT_EQ(chunk, 4);
    const auto decoded = img::decodeImage(file);
    ASSERT_TRUE(decoded && decoded->iccp);
    EXPECT_EQ(decoded->iccp->data, profile.data);

    // Pillow joins the chunks the same way.
    if (!ts::pillowAvailable()) return;
    ts::TempDir dir;
    ts::writeFile(dir.path() / "icc.jpg", file);
    std::vector<uint8_t> out;
    ts::runCommand(
        "/usr/bin/python3 -c \"import sys; from PIL import Image; "
        "sys.stdout.buffer.write(Image.open('" +
            (dir.path() / "icc.jpg").string() + "').info['icc_profile'])\"",
        &out);
    EXPECT_EQ(out, profile.data);
}

TEST(JpegEncoder, OutputBytesArePinned) {
    // Any change of these hashes is a change of the bitstream: optimisations must keep them.
    img::Image rgba = solid(37, 23, 4, {0, 0, 0, 0});
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            uint8_t* p = rgba.data()->row(y) + x * 4;
            p[0] = static_cast<uint8_t>(x * 7);
            p[1] = static_cast<uint8_t>(y * 11);
            p[2] = static_cast<uint8_t>(x * y);
            // Alpha falls from 255 with x, so this RGBA input also pins the transparency blend.
            p[3] = static_cast<uint8_t>(255 - x * 3);
        }
    EXPECT_EQ(ts::sha256Hex(img::encodeJpg(gradient(37, 23), 90)),
              "22ebf038d1095a445200140a540f0906a9cea56bb168b6e44d122f5899f34923");
    EXPECT_EQ(ts::sha256Hex(img::encodeJpg(gradient(37, 23), 20)),
              "5eee8fb7a9ba5e1a2300e8e0e801cdb599e5d269fe9a428453ae3d672d32faa5");
    EXPECT_EQ(ts::sha256Hex(img::encodeJpg(rgba, 75)),
              "55d00fa85b62dfacb4b1df83e7d4ee92e1cf2a8a7bf6edf2f6fc663e32e2d689");
}

TEST(JpegEncoder, Refusals) {
    try {
        // A 0x0 image is refused with an exact message.
        img::encodeJpg(img::Image(0, 0), 90);
        FAIL();
    } catch (const img::ImageException& e) {
        EXPECT_STREQ(e.what(), "Cannot encode an empty image");
    }
    try {
        // 65536 is one more than the 16-bit width field of SOF can hold; only the message prefix
        // is fixed.
        img::encodeJpg(img::Image(65536, 1), 90);
        FAIL();
    } catch (const img::ImageException& e) {
        EXPECT_EQ(std::string(e.what()).rfind("Image too large for JPEG: 65536x1", 0), 0u) << e.what();
    }
}

}  // namespace
