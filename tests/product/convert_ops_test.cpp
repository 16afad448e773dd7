/*
 * Tests ConvertOps against an in-memory fake codec; it writes each input out as WebP, or in
 * fromWebp mode as PNG or JPEG, beside the input. Each test builds files in a fresh temporary
 * folder and runs convertOne, or the asynchronous convert. It then checks the ConvertOutcome
 * fields: ok, outputPath, the two byte counts and error. Folder snapshots taken before and after
 * show which file a run created and that inputs and existing files keep their bytes. The last test
 * checks detail::encoderInput8, which turns one pixel into the 8-bit RGBA the lossless encoder
 * receives.
 */
#include "product/logic/conversion/convert_ops.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "product/logic/conversion/webp_check.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace product_testing;
using testing_support::TempDir;
using testing_support::writeFile;

// One naming scenario: the input name, files already beside it, the mode and format, and the name
// the output must get.
struct NamingCase {
    const char* input;
    std::vector<const char*> existing;
    ConvertMode mode;
    OutputFormat format;
    const char* expected;
};

// The cases pin down the naming rules. Only the last extension is replaced. A name equal to the
// input's gets _converted. A taken name gets " (n)" from 2 upward on the plain stem, so an
// existing photo_converted.webp yields photo (2).webp.
TEST(ConvertOpsTest, OutputNamesNeverTakeAnExistingFile) {
    const NamingCase cases[] = {
        {"photo.png", {}, ConvertMode::toWebp, OutputFormat::png, "photo.webp"},
        {"photo.png", {"photo.webp", "photo (2).webp"}, ConvertMode::toWebp, OutputFormat::png, "photo (3).webp"},
        {"photo.webp", {}, ConvertMode::toWebp, OutputFormat::png, "photo_converted.webp"},
        {"photo.webp", {"photo_converted.webp"}, ConvertMode::toWebp, OutputFormat::png, "photo (2).webp"},
        {"scan.png", {}, ConvertMode::fromWebp, OutputFormat::png, "scan_converted.png"},
        {"image.jpeg", {}, ConvertMode::fromWebp, OutputFormat::jpg, "image.jpg"},
        {"image.jpeg", {"image.jpg"}, ConvertMode::fromWebp, OutputFormat::jpg, "image (2).jpg"},
        {"notes", {}, ConvertMode::toWebp, OutputFormat::png, "notes.webp"},
        {"archive.tar.gz", {}, ConvertMode::fromWebp, OutputFormat::png, "archive.tar.png"},
        {".hidden", {}, ConvertMode::toWebp, OutputFormat::png, ".hidden.webp"},
        // A different file on a case-sensitive file system (on Windows: scan_converted.png).
        {"scan.PNG", {}, ConvertMode::fromWebp, OutputFormat::png, "scan.png"},
    };
    FakeCodec fake;
    const ConvertOps ops(fake.codec());
    for (const NamingCase& c : cases) {
        SCOPED_TRACE(std::string(c.input) + " -> " + c.expected);
        TempDir dir;
        const auto input = fakeFile(3, 2);
        writeFile(dir.path() / c.input, input);
        for (const char* e : c.existing) writeFile(dir.path() / e, std::vector<uint8_t>{'x'});
        // Taken after the inputs and placeholders exist, so any later difference is the
        // conversion's own doing.
        const auto before = snapshot(dir.path());

        const QString inputPath = qpath(dir.path() / c.input);
        // The extension outputPath is asked for: .webp in toWebp mode whatever the format,
        // otherwise .png or .jpg by format.
        const QString ext = c.mode == ConvertMode::toWebp ? ".webp" : (c.format == OutputFormat::png ? ".png" : ".jpg");
        // The static name and the one convertOne picks must agree, so a caller can predict the
        // output path.
        EXPECT_EQ(ConvertOps::outputPath(inputPath, ext), qpath(dir.path() / c.expected));

        const ConvertOutcome o = ops.convertOne(inputPath, c.mode, c.format, 90);
        ASSERT_TRUE(o.ok) << o.error.value_or("").toStdString();
        EXPECT_EQ(o.outputPath, qpath(dir.path() / c.expected));
        EXPECT_EQ(o.inputBytes, qint64(input.size()));
        EXPECT_EQ(o.outputBytes, qint64(fs::file_size(dir.path() / c.expected)));
        EXPECT_FALSE(o.error);

        auto after = snapshot(dir.path());
        after.erase(c.expected);
        EXPECT_EQ(after, before);  // inputs and existing files untouched, nothing else left
    }
}

// A missing file, text, an empty file, half a fake image and a folder must each fail with no
// output. The expected inputBytes is 6 for the text file but 0 for the cut image, so it is not
// simply the size on disk.
TEST(ConvertOpsTest, FailedFilesReportWhyWithTheRightSizes) {
    TempDir dir;
    writeFile(dir.path() / "notes.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o', '\n'});
    writeFile(dir.path() / "empty.png", std::vector<uint8_t>{});
    auto cut = fakeFile(4, 4);
    cut.resize(cut.size() / 2);
    writeFile(dir.path() / "cut.jpg", cut);
    fs::create_directory(dir.path() / "folder.png");
    const auto before = snapshot(dir.path());

    struct Case {
        const char* name;
        qint64 inputBytes;
        const char* error;  // exact, or a prefix ending in '*'
    };
    const Case cases[] = {
        {"gone.png", 0, "missing"},      {"notes.txt", 6, "unsupported"},
        {"empty.png", 0, "unsupported"}, {"cut.jpg", 0, "ImageException: Truncated FAKE data"},
        {"folder.png", 0, "Cannot *"},
    };
    FakeCodec fake;
    const ConvertOps ops(fake.codec());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConvertOutcome o = ops.convertOne(qpath(dir.path() / c.name), ConvertMode::toWebp, OutputFormat::png, 90);
        EXPECT_FALSE(o.ok);
        EXPECT_FALSE(o.outputPath);
        EXPECT_EQ(o.inputBytes, c.inputBytes);
        EXPECT_EQ(o.outputBytes, 0);
        ASSERT_TRUE(o.error);
        const std::string want = c.error;
        // A trailing '*' makes this a prefix match: rfind from position 0 only finds the text at
        // the start, so any message beginning "Cannot " passes for the folder.
        if (want.back() == '*')
            EXPECT_EQ(o.error->toStdString().rfind(want.substr(0, want.size() - 1), 0), 0u) << o.error->toStdString();
        else
            EXPECT_EQ(o.error->toStdString(), want);
    }
    EXPECT_EQ(snapshot(dir.path()), before);
}

// gone.bin sits between good files to show that a failure neither stops the batch nor shifts later
// results.
TEST(ConvertOpsTest, BatchKeepsOrderAndCopiesItsInputs) {
    TempDir dir;
    writeFile(dir.path() / "a.bin", fakeFile(2, 2, 3));
    writeFile(dir.path() / "b.bin", fakeFile(1, 1));
    FakeCodec fake;
    const ConvertOps ops(fake.codec());
    QStringList paths{qpath(dir.path() / "a.bin"), qpath(dir.path() / "gone.bin"), qpath(dir.path() / "b.bin"),
                      qpath(dir.path() / "a.bin")};
    auto future = ops.convert(paths, ConvertMode::fromWebp, OutputFormat::jpg, 77);
    // Clearing the caller's list right after convert returns must not disturb the running batch.
    paths.clear();  // the worker has its own copy
    waitFor(future);
    const QList<ConvertOutcome> outcomes = future.result();
    ASSERT_EQ(outcomes.size(), 4);
    EXPECT_EQ(outcomes[0].outputPath, qpath(dir.path() / "a.jpg"));
    EXPECT_EQ(outcomes[1].error, QString("missing"));
    EXPECT_EQ(outcomes[2].outputPath, qpath(dir.path() / "b.jpg"));
    // Inputs run in list order: a.jpg exists by the time the repeated a.bin is converted, so the
    // repeat gets a (2).jpg.
    EXPECT_EQ(outcomes[3].outputPath, qpath(dir.path() / "a (2).jpg"));  // a duplicate is converted again
    EXPECT_EQ(*fake.lastQuality, 77);
    // A JPEG holds the first frame only.
    const auto jpg = fakeDecode(testing_support::readFile(dir.path() / "a.jpg"));
    ASSERT_TRUE(jpg);
    EXPECT_EQ(jpg->numFrames(), 1);
}

// lossyWebP makes the fake encoder alter pixels, so decoding the WebP no longer matches the input;
// the snapshot shows the rejected output never reaches the folder.
TEST(ConvertOpsTest, WebPThatDoesNotRoundTripIsNotWritten) {
    TempDir dir;
    writeFile(dir.path() / "anim.bin", fakeFile(3, 3, 2));
    const auto before = snapshot(dir.path());
    FakeCodec fake;
    *fake.lossyWebP = true;
    const ConvertOutcome o =
        ConvertOps(fake.codec()).convertOne(qpath(dir.path() / "anim.bin"), ConvertMode::toWebp, OutputFormat::png, 90);
    EXPECT_FALSE(o.ok);
    EXPECT_EQ(o.error, QString("WebP output failed verification: frame 1 at 2,2 differs; nothing was written"));
    EXPECT_EQ(snapshot(dir.path()), before);
}

// The 8-bit values the lossless encoder is given, worked out by hand from the model's rules.
TEST(ConvertOpsTest, EncoderInputFollowsTheEightBitRules) {
    struct Case {
        img::Format format;
        int channels;
        std::vector<double> samples;
        std::array<uint8_t, 4> expected;
    };
    // Worked rules. One channel is grey copied to RGB with alpha 255, two are grey plus alpha, and
    // three get alpha 255. 16-bit values are divided by 257 and rounded: 32896 gives 128, 128
    // gives 0, 129 gives 1, 384 (about 1.49) gives 1. 4-bit values are multiplied by 17: 15 gives
    // 255, 7 gives 119.
    const Case cases[] = {
        {img::Format::uint8, 1, {77}, {77, 77, 77, 255}},
        {img::Format::uint8, 2, {10, 20}, {10, 10, 10, 20}},
        {img::Format::uint8, 3, {1, 2, 3}, {1, 2, 3, 255}},
        {img::Format::uint16, 4, {65535, 0, 32896, 257}, {255, 0, 128, 1}},
        {img::Format::uint16, 3, {128, 129, 384}, {0, 1, 1, 255}},  // 0.498.. and 0.501.. round apart
        {img::Format::uint4, 1, {15}, {255, 255, 255, 255}},
        {img::Format::uint4, 1, {7}, {119, 119, 119, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.expected));
        img::Image::Options o;
        o.format = c.format;
        o.numChannels = c.channels;
        img::Image image(1, 1, o);
        for (int i = 0; i < c.channels; ++i) image.data()->setSample(0, 0, i, c.samples[size_t(i)]);
        uint8_t got[4];
        detail::encoderInput8(image, 0, 0, got);
        EXPECT_EQ((std::array<uint8_t, 4>{got[0], got[1], got[2], got[3]}), c.expected);
    }
}

}  // namespace
