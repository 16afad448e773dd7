// Every corpus file that our decoders read must encode to a WebP file that dwebp decodes to
// exactly the encoder's 8-bit view of the decoded frames. Large files are left to the benchmark.
#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "test_support.h"
#include "webp_encode_oracle.h"

namespace img {
namespace {

constexpr int64_t kMaxPixels = 70000;  // per file, all frames; keeps the suite fast
constexpr int kMaxFramesChecked = 3;

TEST(WebPEncoderCorpus, DecodedCorpusFilesRoundTripThroughDwebp) {
    if (!webp_test::haveOracle()) GTEST_SKIP() << "dwebp/webpmux not installed";
    int checked = 0;
    for (const testing_support::ManifestEntry& e : testing_support::manifest()) {
        const int64_t frames = std::max(1, e.frames);
        if (e.width <= 0 || e.height <= 0 || int64_t{e.width} * e.height * frames > kMaxPixels) continue;
        const std::vector<uint8_t> bytes = testing_support::readFile(e.fullPath());
        std::optional<Image> image;
        try {
            image = decodeImage(bytes);
        } catch (const ImageException&) {
            continue;  // hostile or unsupported variants belong to the decoders' tests
        }
        if (!image || image->width() < 1 || image->height() < 1) continue;
        SCOPED_TRACE(e.path);
        std::vector<uint8_t> file;
        try {
            file = encodeWebP(*image);
        } catch (const ImageException& ex) {
            ADD_FAILURE() << "encodeWebP failed: " << ex.what();
            continue;
        }
        const int n = image->numFrames();
        for (int f = 0; f < std::min(n, kMaxFramesChecked); ++f) {
            auto decoded = webp_test::oracleDecode(file, n > 1 ? f : -1);
            ASSERT_TRUE(decoded) << "frame " << f << " not decodable by dwebp";
            EXPECT_TRUE(decoded->rgba == webp_test::expectedRgba(image->frame(f))) << "frame " << f << " differs";
        }
        ++checked;
    }
    RecordProperty("files_checked", checked);
    std::printf("[ webp ] %d corpus files round-tripped\n", checked);
}

}  // namespace
}  // namespace img
