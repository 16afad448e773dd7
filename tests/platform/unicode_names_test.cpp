// Names in any script survive the trip through the program's paths and command line.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "frame/platform/native/text.h"
#include "image/formats/formats.h"
#include "test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;
using orvane::native::pathFromUtf8;
using orvane::native::utf8FromPath;

// Cyrillic, CJK, an emoji outside the Basic Multilingual Plane (a surrogate pair in UTF-16), and
// a mix with spaces and accents.
const std::vector<std::string> kNames = {
    "Фото отпуска",
    "写真 2024",
    "\U0001F4F7 snap",
    "Ёлка 漢字 \U0001F600 café",
};

TEST(UnicodeNames, FilesCreatedUnderAnyNameAreListedUnderTheSameName) {
    ts::TempDir dir;
    for (const auto& name : kNames) {
        const fs::path path = dir.path() / pathFromUtf8(name + ".png");
        ts::writeFile(path, std::vector<uint8_t>{1, 2, 3});
        EXPECT_EQ(utf8FromPath(path.filename()), name + ".png");
    }
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(dir.path()))
        listed.push_back(utf8FromPath(entry.path().filename()));
    std::sort(listed.begin(), listed.end());
    std::vector<std::string> expected;
    for (const auto& name : kNames) expected.push_back(name + ".png");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
}

// imgtool reads and writes files named in any script: a PNG goes to WebP and back to a PAM whose
// pixels equal the original's, every name in another script.
TEST(UnicodeNames, ImgtoolEncodesAndDecodesFilesNamedInAnyScript) {
    ts::TempDir dir;
    const fs::path source = ts::corpusDir() / "png" / "pngsuite-basn6a08.png";
    const auto original = ts::readFile(source);
    std::optional<img::Image> image;
    ASSERT_TRUE(ts::decodeWithoutError(original, image));
    ASSERT_TRUE(image);
    const auto expected = ts::rgba8AllFrames(*image);

    for (size_t i = 0; i < kNames.size(); ++i) {
        const std::string& in = kNames[i];
        const std::string& webp = kNames[(i + 1) % kNames.size()];
        const std::string& pam = kNames[(i + 2) % kNames.size()];
        SCOPED_TRACE(in);
        const std::string inPath = utf8FromPath(dir.path() / pathFromUtf8(in + ".png"));
        const std::string webpPath = utf8FromPath(dir.path() / pathFromUtf8(webp + ".webp"));
        const std::string pamPath = utf8FromPath(dir.path() / pathFromUtf8(pam + ".pam"));
        ts::writeFile(pathFromUtf8(inPath), original);
        ASSERT_EQ(ts::runProgram(PELLORAN_IMGTOOL, {"encode", "webp", inPath, webpPath}), 0);
        ASSERT_EQ(ts::runProgram(PELLORAN_IMGTOOL, {"decode", webpPath, pamPath}), 0);
        int width = 0, height = 0;
        std::vector<uint8_t> rgba;
        ASSERT_TRUE(ts::parsePnmAsRgba8(ts::readFile(pathFromUtf8(pamPath)), width, height, rgba));
        EXPECT_EQ(width, image->width());
        EXPECT_EQ(height, image->height());
        EXPECT_TRUE(rgba == expected);
        fs::remove(pathFromUtf8(webpPath));
        fs::remove(pathFromUtf8(pamPath));
    }
}

// Standard output carries the same bytes everywhere: a line ends in LF alone, also on Windows.
TEST(UnicodeNames, ImgtoolInfoPrintsOneLineEndingInLineFeed) {
    ts::TempDir dir;
    const fs::path out = dir.path() / "info.json";
    ASSERT_EQ(
        ts::runProgram(PELLORAN_IMGTOOL, {"info", (ts::corpusDir() / "png" / "pngsuite-basn6a08.png").string()}, &out),
        0);
    const auto bytes = ts::readFile(out);
    const std::string text(bytes.begin(), bytes.end());
    EXPECT_EQ(text.find('\r'), std::string::npos);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n');
    EXPECT_NE(text.find("\"width\":32"), std::string::npos) << text;
}

}  // namespace
