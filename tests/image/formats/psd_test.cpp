#include <gtest/gtest.h>

#include "image/formats/formats.h"
#include "image/formats/psd/psd_decoder.h"
#include "test_support.h"

namespace {

using namespace testing_support;

TEST(PsdCorpus, DecodesToTheOracle) {
    int checked = 0;
    for (const auto& e : manifestFolder("psd")) {
        SCOPED_TRACE(e.path);
        const auto bytes = readFile(e.fullPath());
        EXPECT_STREQ(img::detectFormatName(bytes), "psd");
        std::optional<img::Image> image;
        try {
            image = img::decodeImage(bytes);
        } catch (const img::ImageException& ex) {
            ADD_FAILURE() << ex.what();
            continue;
        }
        ASSERT_TRUE(image.has_value());
        EXPECT_EQ(image->width(), e.width);
        EXPECT_EQ(image->height(), e.height);
        EXPECT_EQ(sha256Hex(rgba8Bytes(*image)), e.sha256First);
        ++checked;
    }
    EXPECT_EQ(checked, 10);
}

}  // namespace
