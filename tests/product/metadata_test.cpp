// What the written files carry: a photo's EXIF (with its GPS position) and colour profile, read
// back by Pillow from each kind of output, with the "remove EXIF" switch off and on.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <filesystem>

#include "frame/services/json_settings_service.h"
#include "product/logic/conversion/convert_controller.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using product_testing::qpath;
using testing_support::TempDir;

// Pillow's reading of one file: EXIF entries, GPS latitude, camera make, ICC profile length.
const char* const kReadMetadata = R"(
import json, sys
from PIL import Image
im = Image.open(sys.argv[1])
im.load()
exif = im.getexif()
gps = exif.get_ifd(0x8825)
print(json.dumps({"format": im.format, "exif": len(exif), "make": exif.get(0x010F),
                  "lat": [float(v) for v in gps.get(2, ())], "latRef": gps.get(1),
                  "icc": len(im.info.get("icc_profile") or b"")}))
)";

QJsonObject readWithPillow(const fs::path& dir, const fs::path& file) {
    const fs::path script = dir / "read_metadata.py";
    testing_support::writeFile(script, std::vector<uint8_t>(kReadMetadata, kReadMetadata + std::strlen(kReadMetadata)));
    std::vector<uint8_t> out;
    EXPECT_EQ(testing_support::runCommand("/usr/bin/python3 '" + script.string() + "' '" + file.string() + "'", &out),
              0);
    return QJsonDocument::fromJson(QByteArray(reinterpret_cast<const char*>(out.data()), qsizetype(out.size())))
        .object();
}

TEST(Metadata, ExifTravelsUnlessRemovedAndTheProfileAlwaysStays) {
    if (testing_support::runCommand("/usr/bin/python3 -c 'import PIL' 2>/dev/null") != 0) GTEST_SKIP() << "no Pillow";
    const fs::path fixture = fs::path(PELLORAN_SOURCE_DIR) / "tests/data/metadata/gps-icc.jpg";
    const struct {
        ConvertMode mode;
        OutputFormat format;
        const char* extension;
        const char* pillowFormat;
        bool keepsExif;  // PNG outputs carry the profile only
    } outputs[] = {
        {ConvertMode::toWebp, OutputFormat::png, ".webp", "WEBP", true},
        {ConvertMode::fromWebp, OutputFormat::jpg, ".jpg", "JPEG", true},
        {ConvertMode::fromWebp, OutputFormat::png, ".png", "PNG", false},
    };
    // The source as Pillow reads it: the values every kept EXIF block must still hold.
    TempDir oracleDir;
    const QJsonObject source = readWithPillow(oracleDir.path(), fixture);
    ASSERT_EQ(source["latRef"].toString(), "N");
    ASSERT_GT(source["icc"].toInt(), 0);

    for (const bool strip : {false, true}) {
        for (const auto& o : outputs) {
            SCOPED_TRACE(std::string(o.extension) + (strip ? " stripped" : " kept"));
            TempDir dir;
            fs::create_directories(dir.path() / "settings");
            fs::copy_file(fixture, dir.path() / "photo.jpg");
            ConvertController controller(std::make_shared<orvane::JsonSettingsService>(qpath(dir.path() / "settings")));
            controller.setStripMetadata(strip);
            controller.setMode(o.mode);
            controller.setFormat(o.format);
            controller.addFiles({qpath(dir.path() / "photo.jpg")});
            auto done = controller.apply();
            product_testing::waitFor(done);
            ASSERT_EQ(done.result(), (ApplyResult{1, 0}));
            const fs::path written =
                dir.path() /
                (std::string("photo") +
                 (o.format == OutputFormat::jpg && o.mode == ConvertMode::fromWebp ? "_converted" : "") + o.extension);
            ASSERT_TRUE(fs::exists(written)) << written;

            const QJsonObject read = readWithPillow(dir.path(), written);
            EXPECT_EQ(read["format"].toString(), o.pillowFormat);
            EXPECT_EQ(read["icc"].toInt(), source["icc"].toInt());
            if (o.keepsExif && !strip) {
                EXPECT_EQ(read["make"], source["make"]);
                EXPECT_EQ(read["latRef"], source["latRef"]);
                EXPECT_EQ(read["lat"], source["lat"]);
            } else {
                EXPECT_EQ(read["exif"].toInt(), 0);
                EXPECT_TRUE(read["lat"].toArray().isEmpty());
            }
        }
    }
}

}  // namespace
