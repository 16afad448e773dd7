/*
 * Tests the VP8 key-frame decoder against dwebp, against hand-built frames and against damaged or
 * random input, and checks the vector loop filters against their scalar forms. vp8Chunk pulls the
 * payload out of a RIFF/WEBP file for decodeVP8, and wrapRiff puts a payload back into such a file
 * for dwebp. flatKeyFrame builds a valid payload with BoolEncoder, which the header and hostile
 * tests then alter byte by byte. errorOf gives a decode's exception text, and the tests treat an
 * empty text as success.
 */
#include "image/formats/vp8/vp8_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <set>
#include <string>

#include "image/formats/vp8/vp8_dsp.h"
#include "image/formats/vp8/vp8_tables.h"
#include "support/test_support.h"

namespace {

namespace ts = testing_support;

// The payload of the first "VP8 " chunk of a RIFF/WEBP file, or empty.
std::vector<uint8_t> vp8Chunk(const std::vector<uint8_t>& file) {
    // Skips the 12-byte file header ("RIFF", its size, "WEBP"); each chunk then starts with a
    // four-letter tag and a little-endian size in 8 bytes.
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size =
            file[pos + 4] | (file[pos + 5] << 8) | (file[pos + 6] << 16) | (uint32_t(file[pos + 7]) << 24);
        if (std::memcmp(&file[pos], "VP8 ", 4) == 0) {
            // A chunk that claims more than the file holds yields only the bytes present, so a cut
            // file still gives a payload.
            const size_t end = std::min<size_t>(file.size(), pos + 8 + size);
            return {file.begin() + static_cast<ptrdiff_t>(pos + 8), file.begin() + static_cast<ptrdiff_t>(end)};
        }
        // Chunks are padded to an even length, so a 5-byte chunk moves pos on by 14.
        pos += 8 + size + (size & 1);
    }
    return {};
}

// A simple RIFF/WEBP file around one VP8 payload, for dwebp.
std::vector<uint8_t> wrapRiff(const std::vector<uint8_t>& payload) {
    // The size after "RIFF" is left as 0 here and filled in once the length is known.
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '};
    auto put32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    put32(static_cast<uint32_t>(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
    if (payload.size() & 1) out.push_back(0);
    // The RIFF size counts everything after its own 8 bytes: a 5-byte payload gives 16 + 4 + 5 + 1
    // = 26 bytes and a size of 18.
    const uint32_t riffSize = static_cast<uint32_t>(out.size() - 8);
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(riffSize >> (8 * i));
    return out;
}

// Decodes the VP8 chunk of `file` and compares red, green and blue with dwebp; alpha must be 255.
// (Files with an ALPH chunk carry their alpha elsewhere, so only the colour is compared.)
void expectMatchesDwebp(const std::filesystem::path& file, const ts::TempDir& tmp) {
    SCOPED_TRACE(file.string());
    const auto payload = vp8Chunk(ts::readFile(file));
    ASSERT_FALSE(payload.empty());
    const img::Image image = img::decodeVP8(payload);
    int w = 0, h = 0;
    std::vector<uint8_t> ref;
    ASSERT_TRUE(ts::dwebpPixels(file, tmp, w, h, ref));
    ASSERT_EQ(image.width(), w);
    ASSERT_EQ(image.height(), h);
    ASSERT_EQ(image.numChannels(), 4);
    const uint8_t* ours = image.bytes();
    size_t colourDiffs = 0;
    bool opaque = true;
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        for (int c = 0; c < 3; ++c) colourDiffs += ours[4 * i + c] != ref[4 * i + c];
        opaque &= ours[4 * i + 3] == 255;
    }
    EXPECT_EQ(colourDiffs, 0u);
    EXPECT_TRUE(opaque);
}

std::string errorOf(const std::vector<uint8_t>& payload, int64_t maxPixels = img::Decoder::defaultMaxPixels) {
    return testing_support::messageOf([&] { img::decodeVP8(payload, maxPixels); });
}

// ---- a minimal key-frame writer, with the boolean encoder of RFC 6386 section 7.3 ----

class BoolEncoder {
public:
    void put(bool bit, int prob) {
        // The split scales range_ - 1 by prob / 256. With range_ 255 and prob 128 it is 1 + 127 =
        // 128, so a 0 keeps a range of 128, and a 1 leaves 127 and adds 128 to bottom_.
        const uint32_t split = 1 + (((range_ - 1) * static_cast<uint32_t>(prob)) >> 8);
        if (bit) {
            bottom_ += split;
            range_ -= split;
        } else {
            range_ = split;
        }
        while (range_ < 128) {
            range_ <<= 1;
            // The top bit of bottom_ is a carry into bytes already written, so it is passed into
            // out_ before the shift drops it.
            if (bottom_ & (1u << 31)) carry();
            bottom_ <<= 1;
            // bitCount_ counts shifts until a full byte stands above the 24 low bits; that byte is
            // emitted, and only the low 24 bits are kept.
            if (!--bitCount_) {
                out_.push_back(static_cast<uint8_t>(bottom_ >> 24));
                bottom_ &= (1 << 24) - 1;
                bitCount_ = 8;
            }
        }
    }
    // Writes the bits most significant first, each at probability 128; literal(20, 6) writes 0 1 0
    // 1 0 0.
    void literal(uint32_t v, int bits) {
        while (bits-- > 0) put((v >> bits) & 1, 128);
    }
    std::vector<uint8_t> finish() {
        int c = bitCount_;
        uint32_t v = bottom_;
        // A carry still pending above the remaining bits goes into out_ first. Then the bits are
        // moved to the top of v, and four bytes are written.
        if (v & (1u << (32 - c))) carry();
        v <<= c & 7;
        c >>= 3;
        while (--c >= 0) v <<= 8;
        for (c = 0; c < 4; ++c) {
            out_.push_back(static_cast<uint8_t>(v >> 24));
            v <<= 8;
        }
        return out_;
    }

private:
    void carry() {
        // Adds one to the last byte written and ripples back through bytes that wrap from 0xFF to
        // 0; with nothing written, it does nothing.
        for (size_t i = out_.size(); i-- > 0;) {
            if (++out_[i] != 0) break;
        }
    }
    uint32_t range_ = 255;
    uint32_t bottom_ = 0;
    int bitCount_ = 24;
    std::vector<uint8_t> out_;
};

// A key frame of `width` x `height` whose macroblocks are all skipped DC_PRED: flat mid-grey.
// log2Partitions token partitions of one unused byte each (dwebp refuses empty ones).
std::vector<uint8_t> flatKeyFrame(int width, int height, int log2Partitions = 0) {
    using namespace img::vp8;
    BoolEncoder e;
    e.literal(0, 2);   // colour space, clamping
    e.literal(0, 1);   // no segmentation
    e.literal(0, 1);   // normal filter
    e.literal(20, 6);  // level
    e.literal(0, 3);   // sharpness
    e.literal(0, 1);   // no mode/ref deltas
    e.literal(static_cast<uint32_t>(log2Partitions), 2);
    e.literal(40, 7);  // yac
    e.literal(0, 5);   // no quantiser deltas
    e.literal(0, 1);   // refresh entropy
    // Every coefficient probability gets a no-update flag at its update probability, so the
    // default tables stay in force.
    for (int t = 0; t < kNumBlockTypes; ++t)
        for (int b = 0; b < kNumBands; ++b)
            for (int c = 0; c < kNumContexts; ++c)
                for (int p = 0; p < kNumProbs; ++p) e.put(false, kCoeffUpdateProbs[t][b][c][p]);
    e.literal(1, 1);  // skipping enabled
    // With skipping enabled, each macroblock below is coded as skipped, so no coefficient tokens
    // are read from the partitions.
    e.literal(2, 8);  // skip probability
    // Macroblocks cover the frame in 16x16 units, rounding up: 37x21 gives 3 x 2 = 6.
    const int mbs = ((width + 15) / 16) * ((height + 15) / 16);
    for (int i = 0; i < mbs; ++i) {
        e.put(true, 2);                       // skipped
        e.put(true, kKeyFrameYModeProbs[0]);  // not B_PRED
        e.put(false, kKeyFrameYModeProbs[1]);
        e.put(false, kKeyFrameYModeProbs[2]);   // DC_PRED
        e.put(false, kKeyFrameUVModeProbs[0]);  // DC_PRED
    }
    const std::vector<uint8_t> first = e.finish();
    std::vector<uint8_t> out;
    // Bit 0 clear marks a key frame, bits 1 to 3 hold version 0, bit 4 marks the frame as shown,
    // and bits 5 up hold the first partition's size.
    const uint32_t tag = 0 | (0 << 1) | (1 << 4) | (static_cast<uint32_t>(first.size()) << 5);
    out.push_back(static_cast<uint8_t>(tag));
    out.push_back(static_cast<uint8_t>(tag >> 8));
    out.push_back(static_cast<uint8_t>(tag >> 16));
    out.insert(out.end(), {0x9d, 0x01, 0x2a});
    // Width and height are little-endian 16-bit fields whose top bits are the scale bits that
    // ScaleBitsAreIgnored sets.
    out.push_back(static_cast<uint8_t>(width));
    out.push_back(static_cast<uint8_t>(width >> 8));
    out.push_back(static_cast<uint8_t>(height));
    out.push_back(static_cast<uint8_t>(height >> 8));
    out.insert(out.end(), first.begin(), first.end());
    const int partitions = 1 << log2Partitions;
    // Every partition but the last gets a 3-byte little-endian size of 1; with log2Partitions 2,
    // that is 9 bytes of sizes, then 4 data bytes of 0.
    for (int i = 0; i < partitions - 1; ++i) out.insert(out.end(), {1, 0, 0});
    out.insert(out.end(), static_cast<size_t>(partitions), 0);
    return out;
}

// ---- oracle: dwebp on real encoder output ----

// The corpus files are checked against dwebp with the whole corpus; these are the larger lossy
// benchmark images.
TEST(VP8Oracle, LossyBenchFilesMatchDwebp) {
    if (!ts::toolAvailable("dwebp")) GTEST_SKIP() << "dwebp missing";
    ts::TempDir tmp;
    int checked = 0;
    for (const auto& entry : std::filesystem::directory_iterator(ts::benchCorpusDir())) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("webp-lossy-", 0) != 0) continue;
        expectMatchesDwebp(entry.path(), tmp);
        ++checked;
    }
    // Exactly two webp-lossy- files are expected, so removing or renaming one fails the test
    // instead of checking fewer.
    EXPECT_EQ(checked, 2);
}

// Encoder settings the corpus lacks: 2, 4 and 8 token partitions, segments, sharpness, both
// filter types, extreme quantisers, and sizes that are not multiples of 16.
TEST(VP8Oracle, EncoderVariantsMatchDwebp) {
    if (!ts::toolAvailable("dwebp") || !ts::toolAvailable("convert-im6.q16"))
        GTEST_SKIP() << "dwebp or convert missing";
    ts::TempDir tmp;
    const std::string source = (ts::corpusDir() / "webp" / "lossless.webp").string();
    struct Variant {
        const char* size;
        int quality;
        const char* defines;
    };
    const Variant variants[] = {
        {"203x157", 50, "partitions=3:segments=4:filter-sharpness=3"},
        {"97x33", 5, "partitions=1:filter-type=0:filter-strength=80"},
        {"64x64", 95, "partitions=2:filter-sharpness=7:filter-strength=100:sns-strength=100"},
        {"33x2", 50, "partitions=3:filter-type=1:filter-sharpness=5:segments=2"},
        {"1x33", 75, "filter-strength=0"},
        {"130x17", 99, "method=6:segments=4:filter-sharpness=6"},
        {"127x255", 0, "partitions=3:filter-type=0:filter-sharpness=2"},
    };
    int n = 0;
    for (const Variant& v : variants) {
        std::string defines;
        std::string list = v.defines;
        size_t pos;
        // Splits the colon list into convert options: "partitions=1:filter-type=0" becomes "
        // -define webp:partitions=1 -define webp:filter-type=0", and substr with npos takes the
        // last item whole.
        while (!list.empty()) {
            pos = list.find(':');
            defines += " -define webp:" + list.substr(0, pos);
            list = pos == std::string::npos ? "" : list.substr(pos + 1);
        }
        const auto out = tmp.path() / ("v" + std::to_string(n++) + ".webp");
        // The ! after the size asks for exactly that size, ignoring aspect ratio, so the odd sizes
        // reach the encoder unchanged.
        const std::string cmd = "convert-im6.q16 '" + source + "' -resize " + v.size + "! -quality " +
                                std::to_string(v.quality) + defines + " '" + out.string() + "' 2>/dev/null";
        if (ts::runCommand(cmd) != 0 || vp8Chunk(ts::readFile(out)).empty())
            GTEST_SKIP() << "convert cannot write WebP";
        expectMatchesDwebp(out, tmp);
    }
}

// ---- headers and limits ----

TEST(VP8Decoder, FlatFrameFromTheBoolEncoderDecodesLikeDwebp) {
    const auto payload = flatKeyFrame(37, 21, 2);
    int w = 0, h = 0;
    ASSERT_TRUE(img::readVP8Header(payload, w, h));
    EXPECT_EQ(w, 37);
    EXPECT_EQ(h, 21);
    const img::Image image = img::decodeVP8(payload);
    ASSERT_EQ(image.width(), 37);
    // Y = U = V = 128 everywhere.
    for (size_t i = 0; i < 37 * 21; ++i) {
        // The decoder turns this mid-grey into 130 in each of red, green and blue, with alpha
        // opaque.
        ASSERT_EQ(image.bytes()[4 * i], 130);
        ASSERT_EQ(image.bytes()[4 * i + 1], 130);
        ASSERT_EQ(image.bytes()[4 * i + 2], 130);
        ASSERT_EQ(image.bytes()[4 * i + 3], 255);
    }
    if (!ts::toolAvailable("dwebp")) return;
    ts::TempDir tmp;
    const auto file = tmp.path() / "flat.webp";
    ts::writeFile(file, wrapRiff(payload));
    expectMatchesDwebp(file, tmp);
}

TEST(VP8Decoder, FrameTagAndStartCodeAreChecked) {
    const auto good = flatKeyFrame(16, 16);
    struct Case {
        const char* name;
        int offset;
        uint8_t value;
    };
    // Each case breaks one field. Setting bit 0 makes an inter frame, setting bits 1 to 3 to 4
    // gives version 4, clearing bit 4 hides the frame, and byte 4 lies in the start code.
    const Case cases[] = {
        {"inter frame", 0, uint8_t(good[0] | 1)},
        {"version 4", 0, uint8_t((good[0] & ~0x0e) | (4 << 1))},
        {"not shown", 0, uint8_t(good[0] & ~0x10)},
        {"start code", 4, 0x02},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto bad = good;
        bad[static_cast<size_t>(c.offset)] = c.value;
        int w = 0, h = 0;
        EXPECT_FALSE(img::readVP8Header(bad, w, h));
        EXPECT_EQ(errorOf(bad), "Invalid image data: not a VP8 key frame");
    }
    int w = 0, h = 0;
    // Nine bytes are one short of the 10-byte header of tag, start code and sizes.
    EXPECT_FALSE(img::readVP8Header(std::span(good).first(9), w, h));
    // Version 3 is still a key frame we decode.
    auto v3 = good;
    v3[0] = static_cast<uint8_t>((v3[0] & ~0x0e) | (3 << 1));
    EXPECT_EQ(errorOf(v3), "");
}

TEST(VP8Decoder, ScaleBitsAreIgnored) {
    const auto plain = vp8Chunk(ts::readFile(ts::corpusDir() / "webp" / "lossy.webp"));
    auto scaled = plain;
    // Bytes 7 and 9 are the high bytes of width and height; their top bits are the scale fields,
    // which change neither the reported size nor the pixels.
    scaled[7] |= 0x40;  // horizontal scale 1
    scaled[9] |= 0xc0;  // vertical scale 3
    int w = 0, h = 0;
    ASSERT_TRUE(img::readVP8Header(scaled, w, h));
    EXPECT_EQ(w, 161);
    EXPECT_EQ(h, 107);
    EXPECT_EQ(ts::rgba8Bytes(img::decodeVP8(scaled)), ts::rgba8Bytes(img::decodeVP8(plain)));
}

TEST(VP8Decoder, SizeIsCheckedBeforeDecoding) {
    EXPECT_EQ(errorOf(flatKeyFrame(0, 5)), "Invalid image dimensions 0x5");
    EXPECT_EQ(errorOf(flatKeyFrame(7, 0)), "Invalid image dimensions 7x0");
    // The largest frame VP8 can describe, with a tiny limit: refused before anything is allocated.
    auto huge = flatKeyFrame(16, 16);
    // Bytes 6 to 9 become ff 3f twice, giving a 14-bit width and height of 0x3fff = 16383 with the
    // scale bits clear. That is 268402689 pixels against a limit of a million.
    huge[6] = huge[8] = 0xff;
    huge[7] = huge[9] = 0x3f;
    EXPECT_EQ(errorOf(huge, 1000000), "Image dimensions 16383x16383 exceed the maximum of 1000000 pixels");
}

// ---- hostile data ----

TEST(VP8Hostile, PartitionSizesPastTheEnd) {
    auto payload = flatKeyFrame(40, 40, 3);  // 8 partitions: 7 sizes of 3 bytes, then 8 bytes of data
    EXPECT_EQ(errorOf(payload), "");
    auto tooBig = payload;
    // The last 29 bytes are 21 bytes of sizes and 8 of data, so size() - 29 is the low byte of the
    // first size, now 9 against 8 bytes available.
    tooBig[tooBig.size() - 29] = 9;  // the first token partition claims more than all 8 bytes
    EXPECT_EQ(errorOf(tooBig), "Invalid image data: VP8 partition sizes exceed the data");
    auto noSizes = payload;
    // Removing 12 bytes drops the 8 data bytes and the last 4 bytes of the size table.
    noSizes.resize(noSizes.size() - 12);  // size table cut short
    EXPECT_EQ(errorOf(noSizes), "Invalid image data: VP8 partition sizes exceed the data");
    auto firstTooBig = payload;
    // Byte 2 holds the top of the tag; 0xff there sets bits 11 to 18 of the first partition's
    // size, making it at least 255 << 11 = 522240 bytes.
    firstTooBig[2] = 0xff;  // first partition larger than the payload
    EXPECT_EQ(errorOf(firstTooBig), "Invalid image data: VP8 first partition is truncated");
}

TEST(VP8Hostile, EveryTruncationFailsCleanly) {
    const auto payload = vp8Chunk(ts::readFile(ts::corpusDir() / "webp" / "lossy.webp"));
    std::vector<size_t> lengths;
    for (size_t n = 0; n < payload.size(); n += n < 64 ? 1 : 11) lengths.push_back(n);  // headers, then data
    for (size_t k = 1; k <= 16; ++k) lengths.push_back(payload.size() - k);             // the tail
    for (size_t n : lengths) {
        SCOPED_TRACE(n);
        const std::vector<uint8_t> cut(payload.begin(), payload.begin() + static_cast<ptrdiff_t>(n));
        try {
            const img::Image image = img::decodeVP8(cut);
            // A cut file either decodes at full width with fewer than 8 bytes missing, or throws
            // with the "Invalid image data: " prefix.
            EXPECT_EQ(image.width(), 161);
            // A couple of missing bytes may never be needed; more are.
            EXPECT_LT(payload.size() - n, 8u);
        } catch (const img::ImageException& e) {
            EXPECT_EQ(std::string(e.what()).rfind("Invalid image data: ", 0), 0u) << e.what();
        }
    }
    EXPECT_EQ(errorOf({payload.begin(), payload.end() - 40}), "Invalid image data: VP8 data is truncated");
}

// Random bytes behind the frame header of a 100x60 key frame: each ends as a 100x60 image (random
// data can code a picture) or as one of the three messages of cut or inconsistent partitions.
TEST(VP8Hostile, RandomBytesAfterAValidHeader) {
    std::mt19937 rng(7);
    const auto header = flatKeyFrame(100, 60);
    const std::set<std::string> messages = {"Invalid image data: VP8 first partition is truncated",
                                            "Invalid image data: VP8 partition sizes exceed the data",
                                            "Invalid image data: VP8 data is truncated"};
    int images = 0;
    for (int i = 0; i < 300; ++i) {
        std::vector<uint8_t> data(header.begin(), header.begin() + 10);
        const size_t extra = rng() % 600;
        for (size_t k = 0; k < extra; ++k) data.push_back(static_cast<uint8_t>(rng()));
        const uint32_t firstSize = rng() % 700;
        // Rewrites the first partition's size, held from bit 5 of the tag on. For firstSize 300,
        // byte 0's top 3 bits get 300 & 7 = 4, byte 1 gets 37 and byte 2 gets 0.
        data[0] = static_cast<uint8_t>((data[0] & 0x1f) | (firstSize << 5));
        data[1] = static_cast<uint8_t>(firstSize >> 3);
        data[2] = static_cast<uint8_t>(firstSize >> 11);
        const std::string error = errorOf(data);
        if (!error.empty()) {
            EXPECT_TRUE(messages.count(error)) << error;
            continue;
        }
        const img::Image image = img::decodeVP8(data);
        EXPECT_EQ(image.width(), 100);
        EXPECT_EQ(image.height(), 60);
        ++images;
    }
    // With seed 7 both outcomes occur: at least one image and at least one refusal.
    EXPECT_GT(images, 0);
    EXPECT_LT(images, 300);
}

// ---- the vector loop filters against the RFC's per-segment code ----

TEST(VP8Filter, VectorEdgesMatchTheScalarFilters) {
    using namespace img::vp8;
    std::mt19937 rng(1);
    constexpr ptrdiff_t kStride = 48;
    for (int iter = 0; iter < 400; ++iter) {
        // Smooth areas with small steps, so that the filters do engage.
        uint8_t base[kStride * 24];
        const int centre = static_cast<int>(rng() % 256);
        const int spread = 1 + static_cast<int>(rng() % (iter % 4 == 0 ? 255 : 24));
        for (auto& px : base) px = static_cast<uint8_t>(std::clamp(centre + int(rng() % spread) - spread / 2, 0, 255));
        const int level = static_cast<int>(rng() % 64);
        const int interior = 1 + static_cast<int>(rng() % 63);
        const int hev = static_cast<int>(rng() % 3);
        // Level 10 with interior 5 gives limits of 29 for macroblock edges and 25 for subblock
        // edges.
        const int mbLimit = (level + 2) * 2 + interior;
        const int subLimit = level * 2 + interior;
        uint8_t* const origin = base + 8 * kStride + 16;
        // Runs the vector and scalar filters on separate copies at the same offset and compares
        // the whole buffer, so writes off the edge also show.
        auto check = [&](const char* what, auto&& vectorFn, auto&& scalarFn) {
            uint8_t a[sizeof base], b[sizeof base];
            std::memcpy(a, base, sizeof base);
            std::memcpy(b, base, sizeof base);
            vectorFn(a + (origin - base));
            scalarFn(b + (origin - base));
            EXPECT_EQ(std::memcmp(a, b, sizeof a), 0) << what << " level " << level << " interior " << interior;
        };
        check(
            "simple v", [&](uint8_t* p) { simpleVerticalEdge(p, kStride, mbLimit); },
            [&](uint8_t* p) { simpleEdgeScalar(p, 1, kStride, 16, mbLimit); });
        check(
            "simple h", [&](uint8_t* p) { simpleHorizontalEdge(p, kStride, subLimit); },
            [&](uint8_t* p) { simpleEdgeScalar(p, kStride, 1, 16, subLimit); });
        check(
            "mb v", [&](uint8_t* p) { mbVerticalEdge(p, kStride, mbLimit, interior, hev); },
            [&](uint8_t* p) { mbEdgeScalar(p, 1, kStride, 16, mbLimit, interior, hev); });
        check(
            "mb h", [&](uint8_t* p) { mbHorizontalEdge(p, kStride, mbLimit, interior, hev); },
            [&](uint8_t* p) { mbEdgeScalar(p, kStride, 1, 16, mbLimit, interior, hev); });
        check(
            "sub v", [&](uint8_t* p) { subblockVerticalEdge(p, kStride, subLimit, interior, hev); },
            [&](uint8_t* p) { subblockEdgeScalar(p, 1, kStride, 16, subLimit, interior, hev); });
        check(
            "sub h", [&](uint8_t* p) { subblockHorizontalEdge(p, kStride, subLimit, interior, hev); },
            [&](uint8_t* p) { subblockEdgeScalar(p, kStride, 1, 16, subLimit, interior, hev); });
        // Chroma: the U edge at p, the V edge 8 columns to the right.
        check(
            "mb uv v", [&](uint8_t* p) { mbVerticalEdgeUV(p, p + 8, kStride, mbLimit, interior, hev); },
            [&](uint8_t* p) {
                mbEdgeScalar(p, 1, kStride, 8, mbLimit, interior, hev);
                mbEdgeScalar(p + 8, 1, kStride, 8, mbLimit, interior, hev);
            });
        check(
            "sub uv h", [&](uint8_t* p) { subblockHorizontalEdgeUV(p, p + 8, kStride, subLimit, interior, hev); },
            [&](uint8_t* p) { subblockEdgeScalar(p, kStride, 1, 16, subLimit, interior, hev); });
    }
}

}  // namespace
