/*
 * Checks content-based format detection. Byte strings that are complete or cut one byte short of a
 * PNG signature or a GIF header with its optional global colour table are passed to
 * detectFormatName, which must return "png", "gif" or "". It also checks that a PNG saved under a
 * .jpg name is still detected and decoded.
 */
#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "support/test_support.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s) { return {s.begin(), s.end()}; }

TEST(PngGifBmpDetection, AcceptsExactlyWhatTheTestsSay) {
    const std::vector<uint8_t> signature = {137, 80, 78, 71, 13, 10, 26, 10};
    std::vector<uint8_t> gifNoTable = bytesOf("GIF87a");
    // Logical screen descriptor of a 1×1 image with a packed byte of 0, meaning no global colour
    // table.
    gifNoTable.insert(gifNoTable.end(), {1, 0, 1, 0, 0, 0, 0});
    std::vector<uint8_t> gifShortTable = bytesOf("GIF89a");
    // Packed byte 0x87 sets the global table flag with size field 7: 2^(7+1) = 256 entries × 3 =
    // 768 bytes.
    gifShortTable.insert(gifShortTable.end(), {1, 0, 1, 0, 0x87, 0, 0});
    // 13 header bytes plus 767 table bytes is one byte short of the table.
    gifShortTable.resize(13 + 767, 0);
    std::vector<uint8_t> gifFullTable = gifShortTable;
    gifFullTable.push_back(0);
    std::vector<uint8_t> gif88 = gifNoTable;
    // Changes the version to "88a", which is not a recognised GIF version.
    gif88[4] = '8';

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* format;
    };
    const Case cases[] = {
        {"png signature alone", signature, "png"},
        {"png signature cut", std::vector<uint8_t>(signature.begin(), signature.end() - 1), ""},
        {"gif without a table", gifNoTable, "gif"},
        {"gif table cut", gifShortTable, ""},
        {"gif table complete", gifFullTable, "gif"},
        {"GIF88a", gif88, ""},
        {"empty", {}, ""},
        {"text", bytesOf("hello, this is text and no image at all"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(img::detectFormatName(c.bytes), c.format);
    }
    // Detected but empty: no image, no exception.
    EXPECT_FALSE(img::decodeImage(signature).has_value());
}

TEST(PngGifBmpDetection, GoesByContentNotName) {
    const auto png = testing_support::readFile(testing_support::corpusDir() / "png/ct2-8bit.png");
    testing_support::TempDir dir;
    testing_support::writeFile(dir.path() / "photo.jpg", png);
    const auto renamed = testing_support::readFile(dir.path() / "photo.jpg");
    EXPECT_STREQ(img::detectFormatName(renamed), "png");
    EXPECT_TRUE(img::decodeImage(renamed).has_value());
}

}  // namespace
