// The batch over real files with the real codecs, checked against dwebp and djpeg where they are
// installed.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "product/logic/conversion/convert_ops.h"
#include "product/logic/conversion/webp_check.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using testing_support::corpusDir;
using testing_support::parsePnmAsRgba8;
using testing_support::readFile;
using testing_support::runCommand;
using testing_support::TempDir;
using testing_support::toolAvailable;
using testing_support::writeFile;

// Wraps the path in single quotes so the shell passes names with spaces as one argument.
std::string shellQuoted(const fs::path& p) { return "'" + p.string() + "'"; }

// Frame 0 as the encoder's 8-bit RGBA input.
std::vector<uint8_t> encoderRgba(const img::Image& image) {
    // Pixels are appended row by row, four bytes each, the same layout parsePnmAsRgba8 gives for
    // dwebp's output, so the two vectors compare directly.
    std::vector<uint8_t> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            uint8_t px[4];
            detail::encoderInput8(image, x, y, px);
            out.insert(out.end(), px, px + 4);
        }
    return out;
}

// An empty result means the bytes were not decoded, which the callers assert against.
std::optional<img::Image> decodeFile(const fs::path& p) { return img::decodeImage(readFile(p)); }

// One file per input kind: PNGs of several colour types and depths, APNG, animated GIF, JPEG, and
// lossless, animated and lossy WebP. Every output must pass the converter's own round-trip check.
TEST(ConvertRealCodecsTest, EveryKindOfInputBecomesAnExactWebP) {
    const char* files[] = {
        "png/ct0-16bit.png",     "png/ct3-4bit.png",        "png/ct4-16bit.png",
        "png/ct6-8bit.png",      "png/apngasm.png",         "gif/anim-dispose-1.gif",
        "jpeg/baseline-420.jpg", "webp/anim-lossless.webp", "webp/lossy.webp",
    };
    TempDir dir;
    QStringList paths;
    for (const char* f : files) {
        fs::copy_file(corpusDir() / f, dir.path() / fs::path(f).filename());
        paths << qpath(dir.path() / fs::path(f).filename());
    }
    const auto before = snapshot(dir.path());
    // Default-constructed ConvertOps uses the real codecs; convertAll returns the outcomes once
    // the whole list is done.
    const QList<ConvertOutcome> outcomes = ConvertOps().convertAll(paths, ConvertMode::toWebp, OutputFormat::png, 90);
    ASSERT_EQ(outcomes.size(), paths.size());
    const bool haveDwebp = toolAvailable("dwebp");
    for (const ConvertOutcome& o : outcomes) {
        SCOPED_TRACE(o.inputPath.toStdString());
        ASSERT_TRUE(o.ok) << o.error.value_or("").toStdString();  // the round-trip check passed
        const fs::path out = o.outputPath->toStdString();
        EXPECT_EQ(o.outputBytes, qint64(fs::file_size(out)));
        EXPECT_EQ(out.extension(), ".webp");
        const auto input = decodeFile(o.inputPath.toStdString());
        ASSERT_TRUE(input);
        // encoderRgba covers frame 0 only, so only single-frame inputs are compared, and only when
        // dwebp is installed.
        if (!haveDwebp || input->numFrames() > 1) continue;
        // Independent decoder: dwebp's pixels equal the encoder's 8-bit input.
        TempDir scratch;
        ASSERT_EQ(runCommand("dwebp -quiet -pam " + shellQuoted(out) + " -o " + shellQuoted(scratch.path() / "o.pam")),
                  0);
        int w = 0, h = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(parsePnmAsRgba8(readFile(scratch.path() / "o.pam"), w, h, rgba));
        EXPECT_EQ(w, input->width());
        EXPECT_EQ(h, input->height());
        // Even for lossy.webp, dwebp must return exactly the pixels the encoder was given, so the
        // WebP is lossless whatever the input.
        EXPECT_TRUE(rgba == encoderRgba(*input)) << "dwebp disagrees";
    }
    // Index 7 is anim-lossless.webp; a WebP converted to WebP would overwrite itself, so it gets
    // _converted.
    EXPECT_EQ(outcomes[7].outputPath, qpath(dir.path() / "anim-lossless_converted.webp"));
    // Every input keeps its exact bytes.
    for (const auto& [name, bytes] : before) EXPECT_EQ(readFile(dir.path() / name), bytes) << name;
}

// The GIF has 5 frames. PNG output must keep all of them as an animated PNG, while JPEG takes one,
// which djpeg then shows to be the first.
TEST(ConvertRealCodecsTest, AnimationsKeepFramesInPngAndOnlyTheFirstInJpeg) {
    TempDir dir;
    fs::copy_file(corpusDir() / "gif/anim-dispose-1.gif", dir.path() / "anim.gif");
    const QString input = qpath(dir.path() / "anim.gif");
    const auto gif = decodeFile(dir.path() / "anim.gif");
    ASSERT_TRUE(gif);
    ASSERT_EQ(gif->numFrames(), 5);

    const ConvertOutcome png = ConvertOps().convertOne(input, ConvertMode::fromWebp, OutputFormat::png, 90);
    ASSERT_TRUE(png.ok) << png.error.value_or("").toStdString();
    const auto apng = decodeFile(png.outputPath->toStdString());
    ASSERT_TRUE(apng);
    EXPECT_EQ(apng->numFrames(), 5);

    const ConvertOutcome jpg = ConvertOps().convertOne(input, ConvertMode::fromWebp, OutputFormat::jpg, 95);
    ASSERT_TRUE(jpg.ok) << jpg.error.value_or("").toStdString();
    EXPECT_EQ(jpg.outputPath, qpath(dir.path() / "anim.jpg"));
    const auto jpeg = decodeFile(jpg.outputPath->toStdString());
    ASSERT_TRUE(jpeg);
    EXPECT_EQ(jpeg->numFrames(), 1);
    if (!toolAvailable("djpeg")) return;
    TempDir scratch;
    ASSERT_EQ(runCommand("djpeg -pnm -outfile " + shellQuoted(scratch.path() / "o.ppm") + " " +
                         shellQuoted(fs::path(jpg.outputPath->toStdString()))),
              0);
    int w = 0, h = 0;
    std::vector<uint8_t> rgba;
    ASSERT_TRUE(parsePnmAsRgba8(readFile(scratch.path() / "o.ppm"), w, h, rgba));
    ASSERT_EQ(w, gif->width());
    ASSERT_EQ(h, gif->height());
    // Close to the first frame, and closer to it than to the last.
    const auto first = encoderRgba(gif->frame(0));
    const auto last = encoderRgba(gif->frame(4));
    double toFirst = 0, toLast = 0;
    for (size_t i = 0; i < rgba.size(); ++i) {
        // Index 3 of each pixel is alpha, which a JPEG decoded to PPM does not carry, so only
        // colour bytes are summed.
        if (i % 4 == 3) continue;
        toFirst += std::abs(int(rgba[i]) - int(first[i]));
        toLast += std::abs(int(rgba[i]) - int(last[i]));
    }
    // w*h*3 colour samples: the mean absolute error per sample must stay under 6 levels of 255.
    const double pixels = double(w) * h * 3;
    EXPECT_LT(toFirst / pixels, 6.0);
    // Being nearer frame 0 than frame 4 shows the first frame was picked, not just any frame.
    EXPECT_LT(toFirst, toLast);
}

TEST(ConvertRealCodecsTest, TruncatedJpegFailsWithTheDecodersMessage) {
    const auto whole = readFile(corpusDir() / "jpeg/baseline-420.jpg");
    // The first cut at which our decoder raises rather than returning a partial or no image.
    std::optional<std::string> expected;
    std::vector<uint8_t> cut;
    // Cuts grow by one byte from a twentieth of the file; the loop stops at the first that throws,
    // so cut holds exactly that prefix afterwards.
    for (size_t n = whole.size() / 20; n < whole.size() && !expected; ++n) {
        cut.assign(whole.begin(), whole.begin() + long(n));
        try {
            img::decodeImage(cut);
        } catch (const img::ImageException& e) {
            expected = e.toString();
        }
    }
    if (!expected) GTEST_SKIP() << "the decoder accepts every truncation of this file";
    TempDir dir;
    writeFile(dir.path() / "cut.jpg", cut);
    const ConvertOutcome o =
        ConvertOps().convertOne(qpath(dir.path() / "cut.jpg"), ConvertMode::toWebp, OutputFormat::png, 90);
    EXPECT_FALSE(o.ok);
    // A decode failure reports 0 input bytes, as the fake-codec test does for its cut file.
    EXPECT_EQ(o.inputBytes, 0);
    EXPECT_EQ(o.error, QString::fromStdString(*expected));
    EXPECT_TRUE(o.error->startsWith("ImageException: "));
    // Only cut.jpg remains: a failed decode writes nothing.
    EXPECT_EQ(snapshot(dir.path()).size(), 1u);
}

}  // namespace
