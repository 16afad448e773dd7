/*
 * Tests the JPEG decoder through img::decodeImage and img::JpegDecoder, using corpus files, small
 * streams built byte by byte and, when they are installed, djpeg and cjpeg as references.
 * tinyJpeg, appendScan and withEoi are called in that order to build a minimal 8x8 baseline stream
 * with a chosen number of components. Single bytes or segments are then changed to reach each
 * refusal. decodeError turns an ImageException into its message so that the cases can sit in
 * tables. orient gives the upright pixels that each EXIF orientation file must decode to.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_encoder.h"
#include "image/jpeg/jpeg_test_util.h"

namespace {

namespace ts = testing_support;
using jpegtest::appendMarker;
using jpegtest::maxDiff;

// Reads a file from the jpeg folder of the test corpus.
std::vector<uint8_t> corpusFile(const std::string& name) { return ts::readFile(ts::corpusDir() / "jpeg" / name); }

// decodeImage reports failure as an empty optional; throwing turns that into a test failure at the
// call instead of a dereference of nothing.
img::Image decodeOrFail(const std::vector<uint8_t>& bytes) {
    auto image = img::decodeImage(bytes);
    if (!image) throw std::runtime_error("not decoded");
    return std::move(*image);
}

// Returns the ImageException message, or an empty string when the decode succeeds. Any other
// exception type passes through to the test.
std::string decodeError(const std::vector<uint8_t>& bytes, int64_t maxPixels = img::Decoder::defaultMaxPixels) {
    img::JpegDecoder decoder;
    decoder.maxPixels = maxPixels;
    try {
        decoder.decode(bytes);
    } catch (const img::ImageException& e) {
        return e.what();
    }
    return "";
}

// Pixels of the stored raster placed as EXIF orientation `o` displays them (TIFF 6.0 / EXIF 2.3
// Orientation): the upright image the decoder is expected to produce.
std::vector<uint8_t> orient(const std::vector<uint8_t>& rgba, int w, int h, int o, int& ow, int& oh) {
    // Orientations 5 to 8 transpose the image, so width and height trade places: a 4x2 raster
    // becomes 2x4.
    const bool swap = o >= 5;
    ow = swap ? h : w;
    oh = swap ? w : h;
    std::vector<uint8_t> out(rgba.size());
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int X = x, Y = y;
            // Maps stored pixel (x, y) to its displayed place (X, Y). Example for 6 with w=4, h=2:
            // stored (0,0) lands at (1,0), the top-right corner, so the image turns a quarter
            // clockwise.
            switch (o) {
                case 2: X = w - 1 - x; break;
                case 3:
                    X = w - 1 - x;
                    Y = h - 1 - y;
                    break;
                case 4: Y = h - 1 - y; break;
                case 5:
                    X = y;
                    Y = x;
                    break;
                case 6:
                    X = h - 1 - y;
                    Y = x;
                    break;
                case 7:
                    X = h - 1 - y;
                    Y = w - 1 - x;
                    break;
                case 8:
                    X = y;
                    Y = w - 1 - x;
                    break;
                default: break;
            }
            // The output row stride is ow, the displayed width, not the stored width w.
            std::memcpy(&out[(static_cast<size_t>(Y) * ow + X) * 4], &rgba[(static_cast<size_t>(y) * w + x) * 4], 4);
        }
    return out;
}

// A minimal one-component 8x8 baseline stream around `body` segments placed before the scan.
std::vector<uint8_t> tinyJpeg(int components, std::initializer_list<int> extraSof = {}) {
    // SOI, then a DQT whose first payload byte 0 selects 8-bit precision and table 0, followed by
    // 64 entries of 1.
    std::vector<uint8_t> v = {0xFF, 0xD8};
    std::vector<int> q(65, 1);
    q[0] = 0;
    // The length 67 counts itself (2 bytes) plus the 65-byte payload.
    v.insert(v.end(), {0xFF, 0xDB, 0x00, 67});
    for (int b : q) v.push_back(static_cast<uint8_t>(b));
    // SOF0 payload: precision 8, height 8, width 8, then the component count; each component gets
    // id i+1, 1x1 sampling and quantisation table 0.
    std::vector<int> sof = {8, 0, 8, 0, 8, components};
    for (int i = 0; i < components; ++i) sof.insert(sof.end(), {i + 1, 0x11, 0});
    // Extra bytes go after the component specifications and are counted in the segment length.
    sof.insert(sof.end(), extraSof);
    // The high length byte is written as 0, so the SOF payload must stay under 254 bytes.
    v.insert(v.end(), {0xFF, 0xC0, 0, static_cast<uint8_t>(sof.size() + 2)});
    for (int b : sof) v.push_back(static_cast<uint8_t>(b));
    // DC and AC tables with the single code "0" for symbol 0.
    appendMarker(v, 0xC4, {0x00, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    appendMarker(v, 0xC4, {0x10, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    return v;
}

// SOS length 6 + 2n: two length bytes, the count byte, two bytes per component and three for
// spectral range and approximation. Every component uses DC and AC table 0.
void appendScan(std::vector<uint8_t>& v, int components) {
    std::vector<uint8_t> sos = {0xFF, 0xDA, 0, static_cast<uint8_t>(6 + 2 * components),
                                static_cast<uint8_t>(components)};
    for (int i = 0; i < components; ++i) sos.insert(sos.end(), {static_cast<uint8_t>(i + 1), 0x00});
    // Spectral range 0 to 63 with no successive approximation makes this a full baseline scan.
    sos.insert(sos.end(), {0, 63, 0});
    v.insert(v.end(), sos.begin(), sos.end());
    // Each block costs two one-bit codes, so these 16 zero bits cover up to eight blocks. An 8x8
    // frame with 1x1 sampling has one block per component, at most four here.
    v.insert(v.end(), {0x00, 0x00});  // DC 0, EOB for every block
}

// Takes the stream by value and returns it with EOI appended.
std::vector<uint8_t> withEoi(std::vector<uint8_t> v) {
    v.insert(v.end(), {0xFF, 0xD9});
    return v;
}

// Orientation 1 is the reference raster; each other file must decode to that raster turned as
// orient() turns it. The orientation tag then reads 0, and the rest of the EXIF record is kept.
TEST(JpegDecoder, ExifOrientationIsAppliedAndRemoved) {
    const img::Image plain = decodeOrFail(corpusFile("exif-orientation-1.jpg"));
    const auto base = ts::rgba8Bytes(plain);
    for (int o = 1; o <= 8; ++o) {
        SCOPED_TRACE(o);
        const auto bytes = corpusFile("exif-orientation-" + std::to_string(o) + ".jpg");
        const img::Image image = decodeOrFail(bytes);
        int ow = 0, oh = 0;
        const auto expected = orient(base, plain.width(), plain.height(), o, ow, oh);
        ASSERT_EQ(image.width(), ow);
        ASSERT_EQ(image.height(), oh);
        EXPECT_EQ(ts::rgba8Bytes(image), expected);
        EXPECT_EQ(image.exif().orientation(), 0);
        EXPECT_FALSE(image.exif().isEmpty());
    }
}

TEST(JpegDecoder, ExifAfterTheScanFallsBackToFullMode) {
    // Move the APP1 segment of an orientation-6 file behind the scan data, just before EOI.
    auto bytes = corpusFile("exif-orientation-6.jpg");
    // Walks segments from just after SOI, skipping each by its length field, until it reaches the
    // APP1 marker.
    size_t p = 2;
    while (!(bytes[p] == 0xFF && bytes[p + 1] == 0xE1)) p += 2 + (bytes[p + 2] << 8 | bytes[p + 3]);
    // The segment length covers its own two bytes but not the marker, hence the extra 2.
    const size_t length = 2 + (bytes[p + 2] << 8 | bytes[p + 3]);
    std::vector<uint8_t> app1(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + length));
    bytes.erase(bytes.begin() + static_cast<long>(p), bytes.begin() + static_cast<long>(p + length));
    // Inserting before the last two bytes puts APP1 between the entropy data and EOI.
    bytes.insert(bytes.end() - 2, app1.begin(), app1.end());
    const img::Image moved = decodeOrFail(bytes);
    const img::Image original = decodeOrFail(corpusFile("exif-orientation-6.jpg"));
    // Equal size and pixels to the unmodified file show that the orientation is still applied when
    // EXIF comes after the scan.
    EXPECT_EQ(moved.width(), 107);
    EXPECT_EQ(moved.height(), 161);
    EXPECT_EQ(ts::rgba8Bytes(moved), ts::rgba8Bytes(original));
}

TEST(JpegDecoder, SeparateScansMatchInterleavedTwin) {
    if (!ts::toolAvailable("cjpeg")) GTEST_SKIP() << "cjpeg missing";
    ts::TempDir dir;
    const img::Image source = decodeOrFail(corpusFile("baseline-444.jpg"));
    const auto ppm = dir.path() / "in.ppm";
    std::vector<uint8_t> pnm;
    const std::string header =
        "P6\n" + std::to_string(source.width()) + " " + std::to_string(source.height()) + "\n255\n";
    pnm.insert(pnm.end(), header.begin(), header.end());
    // The PPM body is taken straight from the decoded raster, rowStride bytes per row.
    pnm.insert(pnm.end(), source.bytes(), source.bytes() + source.rowStride() * source.height());
    ts::writeFile(ppm, pnm);
    const auto scans = dir.path() / "scans.txt";
    // A cjpeg scan script with one component per scan, so the second file has three
    // non-interleaved scans against the first file's single interleaved one; the 2x2 luma sampling
    // makes those scans differ in block layout.
    const std::string script = "0;\n1;\n2;\n";
    ts::writeFile(scans, std::vector<uint8_t>(script.begin(), script.end()));
    std::vector<uint8_t> interleaved, separate;
    ts::runCommand("cjpeg -quality 85 -sample 2x2,1x1,1x1 '" + ppm.string() + "'", &interleaved);
    ts::runCommand("cjpeg -quality 85 -sample 2x2,1x1,1x1 -scans '" + scans.string() + "' '" + ppm.string() + "'",
                   &separate);
    ASSERT_FALSE(interleaved.empty());
    ASSERT_FALSE(separate.empty());
    EXPECT_EQ(ts::rgba8Bytes(decodeOrFail(separate)), ts::rgba8Bytes(decodeOrFail(interleaved)));
}

TEST(JpegDecoder, TruncatedEntropyDataKeepsFullSizeAndTheRowsBeforeTheCut) {
    const auto bytes = corpusFile("truncated.jpg");
    const img::Image image = decodeOrFail(bytes);
    EXPECT_EQ(image.width(), 161);
    EXPECT_EQ(image.height(), 107);
    // Without djpeg, only the full 161x107 size is checked.
    if (!ts::toolAvailable("djpeg")) return;
    const auto ref = jpegtest::djpegDecode(bytes);
    ASSERT_EQ(ref.width, 161);
    // The data ends inside the fourth 16-row MCU row.
    EXPECT_LE(maxDiff(ts::rgba8Bytes(image), ref.rgba, 161, 48), 4);

    // Cut anywhere in the entropy data of a single-scan file: never an exception, full size.
    const auto whole = corpusFile("restart.jpg");
    // Cuts start at half the file and step 37 bytes to the end. Each truncated file must still
    // decode to full width.
    for (size_t cut = whole.size() / 2; cut < whole.size(); cut += 37) {
        std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
        const img::Image p = decodeOrFail(part);
        EXPECT_EQ(p.width(), 161);
    }
}

TEST(JpegDecoder, IccProfileFromApp2) {
    const img::Image image = decodeOrFail(corpusFile("icc.jpg"));
    ASSERT_TRUE(image.iccp.has_value());
    EXPECT_EQ(image.iccp->name, "ICC_PROFILE");
    EXPECT_EQ(image.iccp->compression, img::IccProfileCompression::none);
    const auto& d = image.iccp->data;
    ASSERT_GE(d.size(), 128u);
    // An ICC profile starts with its own size as a big-endian 32-bit number, so this checks that
    // the APP2 pieces were joined completely.
    const uint32_t declared = uint32_t(d[0]) << 24 | uint32_t(d[1]) << 16 | uint32_t(d[2]) << 8 | d[3];
    EXPECT_EQ(declared, d.size());
    // When this system copy exists, the embedded profile must match it byte for byte.
    const auto a98 = std::filesystem::path("/usr/share/color/icc/ghostscript/a98.icc");
    if (std::filesystem::exists(a98)) {
        EXPECT_EQ(d, ts::readFile(a98));
    }
}

TEST(JpegDecoder, DetectionNeedsAFrameAndAScan) {
    EXPECT_STREQ(img::detectFormatName(corpusFile("baseline-420.jpg")), "jpeg");
    EXPECT_STREQ(img::detectFormatName(corpusFile("progressive-444.jpg")), "jpeg");
    // An arithmetic-coded file and a file holding only SOI are not detected as JPEG.
    EXPECT_STRNE(img::detectFormatName(corpusFile("arithmetic.jpg")), "jpeg");
    EXPECT_STRNE(img::detectFormatName(ts::readFile(ts::corpusDir() / "misc" / "jpeg-soi-only.jpg")), "jpeg");
    img::JpegDecoder d;
    EXPECT_FALSE(d.isValidFile(std::vector<uint8_t>{0xFF}));
    EXPECT_FALSE(d.isValidFile(std::vector<uint8_t>{}));
    EXPECT_FALSE(img::decodeImage(std::vector<uint8_t>{}).has_value());
    // isValidFile rejects a frame header with no scan after it; adding one scan makes the same
    // bytes valid.
    EXPECT_FALSE(d.isValidFile(tinyJpeg(1)));  // frame without scan
    auto ok = tinyJpeg(1);
    appendScan(ok, 1);
    EXPECT_TRUE(d.isValidFile(ok));
}

TEST(JpegDecoder, RefusalsCarryTheirMessages) {
    auto scanned = [](std::vector<uint8_t> v, int n) {
        appendScan(v, n);
        return withEoi(std::move(v));
    };
    auto base = scanned(tinyJpeg(1), 1);
    // The base stream must decode cleanly, so each error below comes from that case's own change.
    ASSERT_EQ(decodeError(base), "");

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::string message;
        int64_t maxPixels = img::Decoder::defaultMaxPixels;
    };
    std::vector<Case> cases;
    cases.push_back({"no SOI", {0x00, 0x01, 0x02}, "Start Of Image marker not found."});
    cases.push_back({"empty file", {}, "Start Of Image marker not found."});
    cases.push_back({"SOI and EOI only", {0xFF, 0xD8, 0xFF, 0xD9}, "Only single frame JPEGs supported"});
    {
        auto v = base;
        // Offsets: SOI 2 bytes, DQT marker and length 4, DQT payload 65, so SOF starts at 71 and
        // bytes 76 and 77 are the height. Both are set to 0.
        v[2 + 4 + 65 + 5] = 0;  // height high byte stays 0; zero the low byte
        v[2 + 4 + 65 + 6] = 0;
        cases.push_back({"zero height", v, "Invalid JPEG dimensions 8x0"});
    }
    // A limit of 63 pixels is one below the 64 of the 8x8 frame.
    cases.push_back({"pixel limit", base, "JPEG dimensions 8x8 exceed the maximum of 63 pixels", 63});
    {
        std::vector<uint8_t> v = {0xFF, 0xD8};
        appendMarker(v, 0xC0, {8, 0xFF, 0xFF, 0xFF, 0xFF, 1, 1, 0x11, 0});
        // 65535 x 65535 is about 4.29e9 pixels, above the default limit of 268435456.
        cases.push_back({"default limit", v, "JPEG dimensions 65535x65535 exceed the maximum of 268435456 pixels"});
    }
    {
        std::vector<uint8_t> v = {0xFF, 0xD8};
        appendMarker(v, 0xC0, {8, 0, 8, 0, 8, 5, 1, 0x11, 0, 2, 0x11, 0, 3, 0x11, 0, 4, 0x11, 0, 5, 0x11, 0});
        cases.push_back({"five components", v, "Unsupported number of JPEG components: 5"});
        std::vector<uint8_t> w = {0xFF, 0xD8};
        // 0x51 declares horizontal sampling 5 and vertical 1, which the decoder refuses.
        appendMarker(w, 0xC0, {8, 0, 8, 0, 8, 1, 1, 0x51, 0});
        cases.push_back({"sampling factor", w, "Invalid JPEG sampling factor"});
    }
    {
        std::vector<uint8_t> v = {0xFF, 0xD8};
        // 0x04 asks for precision 0 and table index 4. The second DQT names table 0 but brings 3
        // of its 64 entries.
        appendMarker(v, 0xDB, {0x04, 1, 2, 3});
        cases.push_back({"table index", v, "Invalid number of quantization tables"});
        std::vector<uint8_t> w = {0xFF, 0xD8};
        appendMarker(w, 0xDB, {0x00, 1, 2, 3});
        cases.push_back({"short DQT", w, "Bad length for DQT block"});
    }
    // Arithmetic coding uses frame marker C9, which the decoder does not handle.
    cases.push_back({"arithmetic coding", corpusFile("arithmetic.jpg"), "Unhandled frame type c9"});
    {
        auto v = tinyJpeg(1);
        // 1001 scans after one frame must hit the scan limit rather than be decoded.
        for (int i = 0; i < 1001; ++i) appendScan(v, 1);
        cases.push_back({"1001 scans", withEoi(v), "Too many JPEG scans"});
    }
    {
        auto v = tinyJpeg(1);
        // The first SOS lists zero components. The second names component 9, which the
        // one-component frame does not have.
        appendMarker(v, 0xDA, {0, 0, 63, 0});
        cases.push_back({"scan of no component", withEoi(v), "Invalid SOS block"});
        auto w = tinyJpeg(1);
        appendMarker(w, 0xDA, {1, 9, 0, 0, 63, 0});
        cases.push_back({"unknown component", withEoi(w), "Invalid Component in SOS block"});
    }
    // Four components need an Adobe segment, and two are refused in any case.
    cases.push_back({"CMYK without Adobe", scanned(tinyJpeg(4), 4), "Unsupported color mode (4 components)"});
    cases.push_back({"two components", scanned(tinyJpeg(2), 2), "Unsupported color mode"});
    {
        auto v = tinyJpeg(1);
        appendMarker(v, 0xC0, {8, 0, 8, 0, 8, 1, 1, 0x11, 0});
        cases.push_back({"second frame", v, "Duplicate JPG frame data found."});
    }
    {
        // Scan headers with nothing behind them: no pixel data, so no picture (and nothing
        // allocated for the frame).
        auto v = tinyJpeg(1);
        // Raw SOS: length 8, one component with id 1 and tables 0, range 0 to 63, with no entropy
        // bytes after it.
        v.insert(v.end(), {0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
        cases.push_back({"scan without data", withEoi(v), "Invalid image data: no scan data"});
        cases.push_back({"cut after the scan header", v, "Invalid image data: no scan data"});
        auto twice = v;
        // The leading extra 0xFF is a fill byte before the next marker.
        twice.insert(twice.end(), {0xFF, 0xFF, 0xDA, 0, 8, 1, 1, 0x00, 0, 63, 0});
        cases.push_back({"two empty scans", withEoi(twice), "Invalid image data: no scan data"});
        // An empty scan before a real one changes nothing.
        appendScan(v, 1);
        cases.push_back({"empty scan, then data", withEoi(v), ""});
    }
    // An APP0 length of 1 is smaller than the two bytes of the length field itself.
    cases.push_back({"short length", {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x01}, "Invalid Block"});
    {
        std::vector<uint8_t> v = {0xFF, 0xD8};
        // C8 is a reserved marker code in the SOF range.
        appendMarker(v, 0xC8, {0});
        cases.push_back({"reserved marker", v, "Unknown JPEG marker c8"});
    }
    {
        auto v = tinyJpeg(1);
        // Dropping five bytes leaves the last DHT segment shorter than its length says. Only the
        // message prefix is fixed.
        v.resize(v.size() - 5);
        cases.push_back({"segment cut short", v, "Invalid image data: "});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string got = decodeError(c.bytes, c.maxPixels);
        // A message ending in a space is matched as a prefix, because the rest of the message
        // depends on offsets.
        if (!c.message.empty() && c.message.back() == ' ') {
            EXPECT_EQ(got.rfind(c.message, 0), 0u) << got;
        } else {
            EXPECT_EQ(got, c.message);
        }
    }
}

TEST(JpegDecoder, HostileFilesEndInAnImageOrAnImageException) {
    // Huge declared sizes, 1001 scans, cut headers, over-full Huffman tables, restart markers
    // amid garbage, sampling factors of 3, refinement scans without a first pass, a frame at the
    // pixel limit with an empty scan.
    struct Case {
        const char* file;
        const char* message;  // nullptr: an image of width x height
        int width = 0, height = 0;
    };
    const Case cases[] = {
        {"dht-redefined-after-scan.jpg", nullptr, 150, 103},
        {"header-cut.jpg", "Invalid image data: read of 15 bytes at offset 75 is past the end of the data"},
        {"huge-declared-size.jpg", "JPEG dimensions 65535x65535 exceed the maximum of 268435456 pixels"},
        {"many-scans.jpg", "Too many JPEG scans"},
        {"no-scan-data-16384.jpg", "Invalid image data: no scan data"},
        {"overfull-huffman.jpg", nullptr, 16, 16},
        {"progressive-2k-empty-scans.jpg", "Invalid image data: no scan data"},
        {"refine-without-first.jpg", nullptr, 24, 24},
        {"restart-garbage.jpg", "Invalid image data: read of 22013 bytes at offset 163 is past the end of the data"},
        {"sampling-3x3-against-4.jpg", nullptr, 40, 40},
    };
    const auto dir = std::filesystem::path(PELLORAN_SOURCE_DIR) / "tests" / "data" / "hostile" / "jpeg";
    // The number of files in the folder must equal the number of cases, so a new hostile file
    // cannot go untested.
    EXPECT_EQ(static_cast<size_t>(
                  std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator())),
              std::size(cases));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto bytes = ts::readFile(dir / c.file);
        std::optional<img::Image> image;
        // error is expected to be empty when decode returns an image, and to hold the exception's
        // message otherwise.
        const std::string error = ts::messageOf([&] { image = img::JpegDecoder().decode(bytes); });
        if (c.message) {
            EXPECT_EQ(error, c.message);
            continue;
        }
        ASSERT_EQ(error, "");
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), c.width);
        EXPECT_EQ(image->height(), c.height);
    }
}

TEST(JpegDecoder, AdobeTransformChoosesTheColourRule) {
    // Three components with DC only: Y=Cb=Cr=128 level-shifted zeros give grey; as RGB too.
    auto ycc = tinyJpeg(3);
    // All coefficients are zero, so after the level shift every component is 128. As YCbCr that is
    // grey 128 in each channel.
    appendScan(ycc, 3);
    const img::Image grey = decodeOrFail(withEoi(ycc));
    EXPECT_EQ(grey.bytes()[0], 128);
    auto cmyk = tinyJpeg(4);
    // APP14 "Adobe" with version 100, zero flags and transform 0. With four components at 128, the
    // expected first byte is 128 * 128 >> 8 = 64.
    appendMarker(cmyk, 0xEE, {'A', 'd', 'o', 'b', 'e', 0, 100, 0, 0, 0, 0, 0});
    appendScan(cmyk, 4);
    const img::Image c = decodeOrFail(withEoi(cmyk));
    EXPECT_EQ(c.bytes()[0], 128 * 128 >> 8);
}

TEST(JpegDecoder, StreamWithTablesFromOutside) {
    // Split a baseline file into a tables-only stream and an abbreviated image stream, as TIFF
    // JPEGTables and strips hold them.
    const auto bytes = corpusFile("baseline-420.jpg");
    std::vector<uint8_t> tables = {0xFF, 0xD8};
    std::vector<uint8_t> image = {0xFF, 0xD8};
    size_t p = 2;
    // DQT and DHT segments go to the tables stream and every other segment to the image stream. At
    // SOS the rest of the file, scan data and EOI included, is copied and the walk stops.
    while (p + 4 <= bytes.size()) {
        const uint8_t code = bytes[p + 1];
        const size_t length = 2 + (bytes[p + 2] << 8 | bytes[p + 3]);
        auto& target = (code == 0xDB || code == 0xC4) ? tables : image;
        if (code == 0xDA) {
            image.insert(image.end(), bytes.begin() + static_cast<long>(p), bytes.end());
            break;
        }
        target.insert(target.end(), bytes.begin() + static_cast<long>(p),
                      bytes.begin() + static_cast<long>(p + length));
        p += length;
    }
    tables.insert(tables.end(), {0xFF, 0xD9});
    img::JpegDecoder decoder;
    img::JpegStreamOptions options;
    options.tables = tables;
    // decodeStream must join the outside tables with the abbreviated stream into the same pixels
    // as the whole file.
    const img::Image fromParts = decoder.decodeStream(image, options);
    EXPECT_EQ(ts::rgba8Bytes(fromParts), ts::rgba8Bytes(decodeOrFail(bytes)));
}

}  // namespace
