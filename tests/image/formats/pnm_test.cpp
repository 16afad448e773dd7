#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/pnm/pnm_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

// The manifest reduces 16-bit samples with rounding ((v * 255 + 32767) / 65535); ours truncate.
std::vector<uint8_t> rgba8Rounded(const img::Image& image) {
    if (image.format() != img::Format::uint16) return rgba8Bytes(image);
    const img::Image rgba = image.convert(img::Format::uint16, 4);
    std::vector<uint8_t> out(static_cast<size_t>(rgba.width()) * rgba.height() * 4);
    const auto* s = reinterpret_cast<const uint16_t*>(rgba.bytes());
    for (size_t i = 0; i < out.size(); ++i) out[i] = static_cast<uint8_t>((s[i] * 255u + 32767u) / 65535u);
    return out;
}

TEST(PnmCorpus, DecodesToTheOracle) {
    int checked = 0;
    for (const auto& e : manifestFolder("pnm")) {
        SCOPED_TRACE(e.path);
        const auto bytes = readFile(e.fullPath());
        if (e.format == "pnm-P4" || e.format == "pnm-P7") {
            std::optional<img::Image> image;
            try {
                image = img::decodeImage(bytes);
            } catch (const img::ImageException&) {
            }
            EXPECT_FALSE(image.has_value());
            continue;
        }
        auto image = img::decodeImage(bytes);
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), e.width);
        EXPECT_EQ(image->height(), e.height);
        EXPECT_EQ(sha256Hex(rgba8Rounded(*image)), e.sha256First);
        ++checked;
    }
    EXPECT_EQ(checked, 11);
}

TEST(PnmDecoder, DetectionAndHostileHeaders) {
    img::PnmDecoder d;
    auto bytes = [](const std::string& s) { return std::vector<uint8_t>(s.begin(), s.end()); };
    EXPECT_TRUE(d.isValidFile(bytes("# comment\nP6 1 1 255\n")));
    EXPECT_FALSE(d.isValidFile(bytes("P4 1 1\n")));
    EXPECT_FALSE(d.isValidFile(bytes("")));
    EXPECT_FALSE(d.isValidFile(bytes("hello world")));

    struct Case {
        std::string data;
        std::string message;
    };
    const Case cases[] = {
        {"P6 2 2 255\n\x01\x02\x03", "Truncated PNM data"},
        {"P2 2 2 255\n1 2 3", "Truncated PNM data"},
        {"P6 2", "Truncated PNM data"},
        {"P5 100000 100000 255\n", "Image dimensions 100000x100000 exceed the maximum of 268435456 pixels"},
        {"P5 0 4 255\n", "Invalid image dimensions 0x4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.data);
        try {
            img::decodeImage(bytes(c.data));
            ADD_FAILURE() << "no exception";
        } catch (const img::ImageException& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(PnmDecoder, PlainBitmapIsBlackOnOne) {
    auto image = img::decodeImage(std::vector<uint8_t>{'P', '1', ' ', '3', ' ', '1', '\n', '1', '0', '1'});
    ASSERT_TRUE(image);
    const auto rgba = rgba8Bytes(*image);
    EXPECT_EQ(rgba[0], 0);
    EXPECT_EQ(rgba[4], 255);
    EXPECT_EQ(rgba[8], 0);
}

}  // namespace
