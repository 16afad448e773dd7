// The Linux desktop entry: file managers offer "Open with Pelloran" for every type it reads, and
// start it with the chosen files as arguments.
#include <gtest/gtest.h>

#include <QFile>
#include <QSet>
#include <QString>
#include <QStringList>

#include <filesystem>
#include <map>
#include <string>

#include "product/logic/models/input_files.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
namespace ts = testing_support;

// The entry is read from the source tree, so the test checks the file that gets packaged.
const fs::path kEntry = fs::path(PELLORAN_SOURCE_DIR) / "packaging" / "pelloran.desktop";

// The registered media types of every format the decoders read (PVR has none).
const std::map<QString, QStringList> kMediaTypes = {
    {"JPEG", {"image/jpeg"}},
    {"PNG", {"image/png", "image/apng"}},
    {"WebP", {"image/webp"}},
    {"GIF", {"image/gif"}},
    {"BMP", {"image/bmp"}},
    {"TIFF", {"image/tiff"}},
    {"Photoshop", {"image/vnd.adobe.photoshop"}},
    {"OpenEXR", {"image/x-exr"}},
    {"PNM",
     {"image/x-portable-anymap", "image/x-portable-bitmap", "image/x-portable-graymap", "image/x-portable-pixmap"}},
    {"TGA", {"image/x-tga"}},
    {"ICO", {"image/vnd.microsoft.icon", "image/x-icon"}},
    {"PVR", {}},
};

// Returns the text after "key=" on the first line starting with it, or an empty string when no
// line does. Matching on key plus '=' keeps "Exec" from matching a longer key.
QString entryValue(const QString& key) {
    QFile f(QString::fromStdString(kEntry.string()));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key.toUtf8() + '=')) return QString::fromUtf8(line.mid(key.size() + 1));
    return {};
}

// Stderr is merged into the result so validator messages show up in failures; a nonzero exit fails
// the test.
std::string output(const std::string& command) {
    std::vector<uint8_t> out;
    EXPECT_EQ(ts::runCommand(command + " 2>&1", &out), 0) << command;
    return std::string(out.begin(), out.end());
}

TEST(DesktopEntry, DeclaresEveryReadTypeAndTakesFiles) {
    // %F is the desktop entry field code for a list of local files, so several selected files
    // arrive as separate arguments.
    EXPECT_EQ(entryValue("Exec"), "pelloran %F");
    QSet<QString> expected;
    for (const pelloran::InputFormat& f : pelloran::inputFormats()) {
        SCOPED_TRACE(f.name.toStdString());
        const auto it = kMediaTypes.find(f.name);
        // Every format inputFormats lists must appear in kMediaTypes. PVR maps to an empty list,
        // so it adds no type.
        ASSERT_NE(it, kMediaTypes.end()) << "a new format: add its media types here and to the entry";
        for (const QString& t : it->second) expected.insert(t);
    }
    const QStringList declared = entryValue("MimeType").split(';', Qt::SkipEmptyParts);
    // Set equality: the entry declares no type missing from the formats' lists and no extra one;
    // order and duplicates are ignored.
    EXPECT_EQ(QSet<QString>(declared.begin(), declared.end()), expected);
}

TEST(DesktopEntry, IsValidAndOfferedForTheCommonImageTypes) {
    // Without both tools the test passes without checking anything.
    if (!ts::toolAvailable("desktop-file-validate") || !ts::toolAvailable("update-desktop-database")) return;
    const std::string validation = output("desktop-file-validate '" + kEntry.string() + "'");
    // Warnings are tolerated; only lines marked "error:" fail.
    EXPECT_EQ(validation.find("error:"), std::string::npos) << validation;

    // What installing the package does: the applications folder's cache that file managers read
    // for "Open with".
    ts::TempDir dir;
    const fs::path apps = dir.path() / "applications";
    fs::create_directories(apps);
    fs::copy_file(kEntry, apps / "pelloran.desktop");
    // Writes mimeinfo.cache into the folder, mapping each declared type to the entries that open
    // it.
    output("update-desktop-database '" + apps.string() + "'");
    const auto cache = ts::readFile(apps / "mimeinfo.cache");
    const std::string text(cache.begin(), cache.end());
    // The pattern requires pelloran.desktop to be listed first for each type, which holds here as
    // the only entry in the folder.
    for (const char* type : {"image/png", "image/jpeg", "image/webp", "image/gif", "image/bmp", "image/tiff"})
        EXPECT_NE(text.find(std::string(type) + "=pelloran.desktop;"), std::string::npos) << type << "\n" << text;
}

}  // namespace
