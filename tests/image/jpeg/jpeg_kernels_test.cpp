// The SSE2 and AVX2 kernels of the JPEG codec give exactly what the portable ones give: the same
// pixels for every JPEG we hold and the same bytes for every encode. Each set this processor can
// run is compared with the portable set, on files and on extreme inputs of each kernel.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "image/formats/jpeg/jpeg_tables.h"
#include "support/test_support.h"

namespace {

namespace ts = testing_support;
namespace jpeg = img::jpeg;

// The sets above the portable one that this processor runs.
std::vector<jpeg::KernelSet> vectorSets() {
    std::vector<jpeg::KernelSet> sets;
    for (auto set : {jpeg::KernelSet::sse2, jpeg::KernelSet::avx2})
        if (static_cast<int>(set) <= static_cast<int>(jpeg::bestKernelSet())) sets.push_back(set);
    return sets;
}

// Chooses a set for the codec entry points and restores the best one afterwards.
class KernelChoice {
public:
    explicit KernelChoice(jpeg::KernelSet set) { jpeg::useKernelSet(set); }
    // Restores bestKernelSet rather than the set that was active before, so every test leaves the
    // codec on the best set, whatever it chose.
    ~KernelChoice() { jpeg::useKernelSet(jpeg::bestKernelSet()); }
};

// Pixels, or the failure text, of decoding `bytes` with `set`.
std::string decodeWith(jpeg::KernelSet set, const std::vector<uint8_t>& bytes) {
    // Held until the function returns, so the whole decode runs with `set`, and the best set comes
    // back on the error path too.
    KernelChoice choice(set);
    try {
        auto image = img::decodeImage(bytes);
        // A refused file becomes a fixed text, so a set matches the portable one here only when
        // both refuse the file.
        if (!image) return "unsupported";
        const auto rgba = ts::rgba8Bytes(*image);
        // The dimensions go in front of the raw RGBA bytes, so one string comparison covers size
        // and pixels; a 2x1 image gives "2x1:" followed by 8 bytes.
        return std::to_string(image->width()) + "x" + std::to_string(image->height()) + ":" +
               std::string(rgba.begin(), rgba.end());
    } catch (const img::ImageException& e) {
        // The exception text is kept, so a damaged file must fail with the same message under
        // every set, not merely fail.
        return std::string("error: ") + e.what();
    }
}

std::vector<std::filesystem::path> jpegFiles() {
    std::vector<std::filesystem::path> files;
    // Both directories must exist: directory_iterator throws on a missing one, which fails the
    // test instead of shrinking the list.
    for (const auto& dir :
         {ts::corpusDir() / "jpeg", std::filesystem::path(PELLORAN_SOURCE_DIR) / "tests" / "data" / "hostile" / "jpeg"})
        for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
    files.push_back(ts::corpusDir() / "tiff" / "rgb-jpeg.tif");
    files.push_back(ts::corpusDir() / "tiff" / "ycbcr-jpeg.tif");
    // Only the .jpg files of the benchmark corpus are taken; files with any other extension there,
    // .jpeg included, are skipped.
    for (const auto& entry : std::filesystem::directory_iterator(ts::benchCorpusDir()))
        if (entry.path().extension() == ".jpg") files.push_back(entry.path());
    return files;
}

TEST(JpegKernels, EverySetDecodesEveryJpegToThePortablePixels) {
    const auto sets = vectorSets();
    if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
    const auto files = jpegFiles();
    // This floor on the count keeps a missing or empty corpus from passing by checking nothing.
    EXPECT_GE(files.size(), 50u);
    for (const auto& path : files) {
        SCOPED_TRACE(path.filename().string());
        const auto bytes = ts::readFile(path);
        const std::string portable = decodeWith(jpeg::KernelSet::scalar, bytes);
        // EXPECT_TRUE on == reports only the set name on a mismatch, not the whole pixel strings.
        for (auto set : sets) EXPECT_TRUE(decodeWith(set, bytes) == portable) << jpeg::kernelSetName(set);
    }
}

// Builds a deterministic image: noise from a seeded mt19937, or a byte pattern in which x counts
// bytes across the row. At x = 10, y = 3 the byte is 70 + 39 + 6 = 115.
img::Image pattern(int w, int h, int channels, uint32_t seed, bool noise) {
    img::Image::Options o;
    o.numChannels = channels;
    img::Image image(w, h, o);
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
        uint8_t* p = image.data()->row(y);
        for (int x = 0; x < w * channels; ++x)
            p[x] = noise ? static_cast<uint8_t>(rng()) : static_cast<uint8_t>((x * 7 + y * 13 + (x * y) / 5) & 255);
    }
    return image;
}

TEST(JpegKernels, EverySetEncodesThePortableBytes) {
    const auto sets = vectorSets();
    if (sets.empty()) GTEST_SKIP() << "no vector kernels on this processor";
    std::vector<std::pair<std::string, img::Image>> images;
    // Every synthetic image has at least one side that is not a multiple of 8, so partial edge
    // blocks are encoded too; 1x1 is the smallest case.
    images.emplace_back("gradient 37x23", pattern(37, 23, 3, 1, false));
    images.emplace_back("noise 61x45", pattern(61, 45, 3, 2, true));  // large terms, many 0xFF bytes
    images.emplace_back("rgba noise 33x17", pattern(33, 17, 4, 3, true));
    images.emplace_back("grey 29x31", pattern(29, 31, 1, 4, false));
    images.emplace_back("grey alpha 9x40", pattern(9, 40, 2, 5, true));
    images.emplace_back("1x1", pattern(1, 1, 3, 6, true));
    auto photo = img::decodeImage(ts::readFile(ts::benchCorpusDir() / "photo-retina-1411x1411.jpg"));
    ASSERT_TRUE(photo.has_value());
    images.emplace_back("photo", std::move(*photo));
    for (const auto& [name, image] : images) {
        for (int quality : {1, 50, 75, 90, 100}) {
            SCOPED_TRACE(name + " at quality " + std::to_string(quality));
            std::vector<uint8_t> portable;
            {
                KernelChoice choice(jpeg::KernelSet::scalar);
                portable = img::encodeJpg(image, quality);
            }
            for (auto set : sets) {
                KernelChoice choice(set);
                EXPECT_TRUE(img::encodeJpg(image, quality) == portable) << jpeg::kernelSetName(set);
            }
        }
    }
}

// Damaged files reach the IDCT with any 16-bit terms and quantisers: the row bound, the 16-bit
// clamp of the products and quantisers above 32767 must all behave as in the portable code.
TEST(JpegKernels, IdctMatchesOnAnyTermsAndQuantisers) {
    // A fixed seed makes every trial repeatable, so the trial number printed on failure identifies
    // the input.
    std::mt19937 rng(7);
    const auto& portable = jpeg::kernelsFor(jpeg::KernelSet::scalar);
    for (int trial = 0; trial < 40000; ++trial) {
        int16_t c[64] = {};
        uint16_t q[64];
        // Five kinds of block cycle with the trial. Kind 0 has quantisers anywhere in 0..65535;
        // kind 1 has only a DC term; kind 2 has a few of the first 10 terms; kind 3 limits terms
        // to -1023..1023. Kinds 0, 3 and 4 set about one term in three. Trial 7 is kind 2.
        const int kind = trial % 5;
        for (int i = 0; i < 64; ++i) {
            q[i] = kind == 0 ? static_cast<uint16_t>(rng()) : static_cast<uint16_t>(1 + rng() % 100);
            const bool set = kind == 1 ? i == 0 : kind == 2 ? i < 10 && rng() % 2 : rng() % 3 == 0;
            if (set)
                c[i] = kind == 3 ? static_cast<int16_t>(static_cast<int>(rng() % 2047) - 1023)
                                 : static_cast<int16_t>(rng());
        }
        uint8_t want[64];
        // The output has a stride of 8, one 8x8 block packed without gaps.
        portable.idct(c, q, want, 8);
        for (auto set : vectorSets()) {
            uint8_t got[64];
            jpeg::kernelsFor(set).idct(c, q, got, 8);
            ASSERT_TRUE(std::equal(want, want + 64, got)) << jpeg::kernelSetName(set) << " trial " << trial;
        }
    }
}

TEST(JpegKernels, ColourConversionsMatchForEveryValue) {
    const auto& portable = jpeg::kernelsFor(jpeg::KernelSet::scalar);
    // Decoder: every (Y, Cb, Cr), each row 65536 + 5 pixels long so the tails are used too.
    const int n = 65536 + 5;
    std::vector<uint8_t> y(n), cb(n), cr(n), want(n * 3), got(n * 3);
    for (int l = 0; l < 256; ++l) {
        for (int i = 0; i < n; ++i) {
            y[i] = static_cast<uint8_t>(l);
            cb[i] = static_cast<uint8_t>(i >> 8);
            cr[i] = static_cast<uint8_t>(i);
        }
        // The output is packed RGB, 3 bytes per pixel; over the 256 values of Y this covers all
        // 16777216 triples.
        portable.ycbcrToRgb(y.data(), cb.data(), cr.data(), want.data(), n);
        for (auto set : vectorSets()) {
            jpeg::kernelsFor(set).ycbcrToRgb(y.data(), cb.data(), cr.data(), got.data(), n);
            ASSERT_TRUE(want == got) << jpeg::kernelSetName(set) << " Y " << l;
        }
    }
    // Encoder: every (R, G, B).
    std::vector<uint8_t> rgb(n * 3);
    std::vector<int16_t> wantY(n), wantCb(n), wantCr(n), gotY(n), gotCb(n), gotCr(n);
    for (int r = 0; r < 256; ++r) {
        for (int i = 0; i < n; ++i) {
            // This follows the decoder loop's layout: G is i >> 8 truncated and B is i truncated,
            // so the 256 passes over R cover every colour.
            rgb[i * 3] = static_cast<uint8_t>(r);
            rgb[i * 3 + 1] = static_cast<uint8_t>(i >> 8);
            rgb[i * 3 + 2] = static_cast<uint8_t>(i);
        }
        portable.rgbToYcbcr(rgb.data(), wantY.data(), wantCb.data(), wantCr.data(), n);
        for (auto set : vectorSets()) {
            jpeg::kernelsFor(set).rgbToYcbcr(rgb.data(), gotY.data(), gotCb.data(), gotCr.data(), n);
            ASSERT_TRUE(wantY == gotY && wantCb == gotCb && wantCr == gotCr) << jpeg::kernelSetName(set) << " R " << r;
        }
    }
    // Upsampling, every width up to 100.
    std::vector<uint8_t> src(64), up(100), upWant(100);
    // Source bytes are i * 37 mod 256; i = 7 gives 259, stored as 3.
    for (int i = 0; i < 64; ++i) src[i] = static_cast<uint8_t>(i * 37);
    for (int w = 1; w <= 100; ++w) {
        portable.upsample2x(src.data(), upWant.data(), w);
        for (auto set : vectorSets()) {
            // up is zeroed before every vector call, so bytes left from an earlier width or set
            // cannot carry over into the comparison.
            std::fill(up.begin(), up.end(), 0);
            jpeg::kernelsFor(set).upsample2x(src.data(), up.data(), w);
            ASSERT_TRUE(up == upWant) << jpeg::kernelSetName(set) << " width " << w;
        }
    }
}

TEST(JpegKernels, ForwardDctMatchesOnAnySamples) {
    std::mt19937 rng(11);
    const auto& portable = jpeg::kernelsFor(jpeg::KernelSet::scalar);
    for (int trial = 0; trial < 40000; ++trial) {
        // Samples with a row stride wider than the block, as the encoder's planes have.
        int16_t samples[8 * 12];
        // Kind 0 is all zeros, kind 1 only the extremes -128 and 127, and kinds 2 and 3 any value
        // in -128..127.
        const int kind = trial % 4;
        for (int16_t& s : samples)
            s = kind == 0   ? 0
                : kind == 1 ? static_cast<int16_t>(rng() % 2 ? -128 : 127)
                            : static_cast<int16_t>(static_cast<int>(rng() % 256) - 128);
        double divisors[64];
        const double quality = 1 + trial % 100;
        for (int i = 0; i < 64; ++i) {
            // Quality maps to a percentage scale: 5000 / q below 50, and 200 - 2q from 50 up. At
            // quality 100 the scale is 0, each entry floors to 0, and the clamp raises it to 1.
            const double scale = quality < 50 ? 5000 / quality : 200 - quality * 2;
            const double table = std::clamp(std::floor((jpeg::kLuminanceQuant[i] * scale + 50) / 100), 1.0, 255.0);
            // Divisors are rounded to float precision before being stored as doubles, so they hold
            // exactly the values a float table would.
            divisors[i] = static_cast<float>(1.0 / (table * jpeg::kAanScale[i / 8] * jpeg::kAanScale[i % 8] * 8.0));
        }
        int16_t want[64];
        const uint64_t wantMask = portable.fdctQuantise(samples, 12, divisors, want);
        for (auto set : vectorSets()) {
            int16_t got[64];
            const uint64_t gotMask = jpeg::kernelsFor(set).fdctQuantise(samples, 12, divisors, got);
            ASSERT_TRUE(std::equal(want, want + 64, got) && gotMask == wantMask)
                << jpeg::kernelSetName(set) << " trial " << trial;
        }
    }
}

// Our own decodes of a few files, pinned: a change of these is a change of decoded pixels.
TEST(JpegDecoder, DecodedPixelsArePinned) {
    const struct {
        std::filesystem::path path;
        const char* sha256;
    } cases[] = {
        {ts::corpusDir() / "jpeg" / "baseline-420.jpg",
         "39c959e59c5a5393d21f79da6ee21a370fec55fae5eac33c49271c350ad52017"},
        {ts::corpusDir() / "jpeg" / "progressive-422.jpg",
         "ac6448054d8ea5544c2fb5e8946aa608d2cc9305f6323600e8151920d3755d35"},
        {ts::corpusDir() / "jpeg" / "go-video-001.q50.410.jpeg",
         "a0a038dd1328653242cb3d51d9884f9b1661415148d6bc3285c7173c6cfbfad8"},
        {ts::corpusDir() / "jpeg" / "cmyk-adobe.jpg",
         "568659906e2f3b30e9b72cb433994596022782524064d012071c980ed0c37db2"},
        {ts::corpusDir() / "jpeg" / "ycck-adobe.jpg",
         "ee61acdc043c0cb405cd4b5137bd1d3b91d91eea1c7dc126be487094f2e9bb22"},
        {ts::corpusDir() / "jpeg" / "grey-progressive.jpg",
         "4c6cf3722e636fc9295ac04c75a00a82b66e5c849cfba6b97c1338e71f77c8bc"},
        {ts::corpusDir() / "jpeg" / "exif-orientation-6.jpg",
         "0e19b1f5180338af3a2116b4948758891a17812fac384fcfee23db06f68323cb"},
        {ts::corpusDir() / "jpeg" / "truncated.jpg",
         "a677bcdec750ab87d25bbc0ecb36af5dae929d19f668c37c7700f9d398c64b17"},
        {ts::corpusDir() / "tiff" / "ycbcr-jpeg.tif",
         "f2f32575b820a7892b428e94188173c0e0f9148849a783d6408986a0a43dfb89"},
        {ts::benchCorpusDir() / "photo-retina-1411x1411.jpg",
         "093b8d99612255f870331f1ab4a046bfbcd5b52bc62c3f7bcb7009bd915fef8a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.filename().string());
        // The portable set and the best set must both reproduce the pinned hash; where the best
        // set is scalar, the same decode runs twice.
        for (auto set : {jpeg::KernelSet::scalar, jpeg::bestKernelSet()}) {
            KernelChoice choice(set);
            auto image = img::decodeImage(ts::readFile(c.path));
            ASSERT_TRUE(image.has_value());
            EXPECT_EQ(ts::sha256Hex(ts::rgba8Bytes(*image)), c.sha256) << jpeg::kernelSetName(set);
        }
    }
}

}  // namespace
