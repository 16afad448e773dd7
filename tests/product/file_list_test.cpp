// The file list's inputs: which paths are one entry, removing entries, the stored switches, what
// a dropped folder brings, and the groups the open dialog filters by.
#include <gtest/gtest.h>

#include <QDir>
#include <cstring>
#include <filesystem>
#include <map>

#include "frame/services/json_settings_service.h"
#include "product/l10n/app_strings.h"
#include "product/logic/conversion/convert_controller.h"
#include "product/logic/models/input_files.h"
#include "product/logic/native_path.h"
#include "product/ui/control_panel.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using product_testing::qpath;
using testing_support::TempDir;
using testing_support::writeFile;

// A private settings folder: the constructor writes settings.json with the given JSON before the
// service reads it, so each test starts from a known store.
struct Settings {
    TempDir dir;
    std::shared_ptr<orvane::JsonSettingsService> store;

    explicit Settings(const std::string& json = "{}") {
        fs::create_directories(dir.path() / "settings");
        writeFile(dir.path() / "settings" / "settings.json", std::vector<uint8_t>(json.begin(), json.end()));
        store = std::make_shared<orvane::JsonSettingsService>(qpath(dir.path() / "settings"));
    }
    // Waits for the store's pending writes, then opens a second service on the same folder,
    // standing in for a restart that reads only what reached the disk.
    std::unique_ptr<orvane::JsonSettingsService> reread() {
        store->waitForPendingWrites();
        return std::make_unique<orvane::JsonSettingsService>(qpath(dir.path() / "settings"));
    }
};

// The bytes of the text without its terminating zero.
std::vector<uint8_t> bytesOf(const char* text) { return std::vector<uint8_t>(text, text + std::strlen(text)); }

#ifndef _WIN32
// link.png, hard.png and pics/./a.png all name the file a.png names, so only the first text given
// is kept. A.png is a separate file because names here are case-sensitive.
TEST(FileList, DuplicatesAreTheSameTextOrTheSameFile) {
    Settings s;
    const fs::path pics = s.dir.path() / "pics";
    fs::create_directories(pics);
    writeFile(pics / "a.png", bytesOf("a"));
    fs::create_symlink(pics / "a.png", pics / "link.png");
    fs::create_hard_link(pics / "a.png", pics / "hard.png");
    writeFile(pics / "A.png", bytesOf("b"));  // another file: names differ in case here

    ConvertController controller(s.store);
    controller.addFiles({qpath(pics / "a.png"), qpath(pics / "link.png"), qpath(pics / "hard.png"),
                         qpath(pics / "." / "a.png"), qpath(pics / "A.png"), qpath(pics / "gone.png"),
                         qpath(pics / "Gone.png"), qpath(pics / "gone.png")});
    // One entry per file; missing files are told apart by their text alone.
    const QStringList expected{qpath(pics / "a.png"), qpath(pics / "A.png"), qpath(pics / "gone.png"),
                               qpath(pics / "Gone.png")};
    EXPECT_EQ(controller.state().files, expected);
    // Adding a path that resolves to a listed file changes nothing.
    controller.addFiles({qpath(pics / "link.png")});
    EXPECT_EQ(controller.state().files, expected);
    // The list, duplicates already removed, survives a restart.
    ConvertController restarted(s.reread());
    EXPECT_EQ(restarted.state().files, expected);
}
#endif

// The converter is injected as a function over ConvertOps with the fake codec, so apply runs
// without real codecs.
TEST(FileList, RemovedEntriesLoseTheirOutcomesAndAreStored) {
    Settings s;
    for (const char* name : {"a.bin", "b.bin", "c.bin"})
        writeFile(s.dir.path() / name, product_testing::fakeFile(2, 2));
    product_testing::FakeCodec fake;
    ConvertController controller(
        s.store, [ops = ConvertOps(fake.codec())](const QStringList& p, ConvertMode m, OutputFormat f, int q) {
            return ops.convert(p, m, f, q);
        });
    const QString a = qpath(s.dir.path() / "a.bin"), b = qpath(s.dir.path() / "b.bin"),
                  c = qpath(s.dir.path() / "c.bin");
    controller.addFiles({a, b, c});
    auto done = controller.apply();
    product_testing::waitFor(done);
    ASSERT_EQ(controller.state().outcomes.size(), 3);

    // A path that was never listed is ignored rather than failing the call.
    controller.removeFiles({b, "/not/listed.png"});
    EXPECT_EQ(controller.state().files, (QStringList{a, c}));
    // Removing a file also drops its conversion outcome, so the outcomes never describe a file
    // that is not listed.
    EXPECT_FALSE(controller.state().outcomes.find(b));
    EXPECT_TRUE(controller.state().outcomes.find(a) && controller.state().outcomes.find(c));
    // The shortened list is what a restart reads.
    EXPECT_EQ(ConvertController(s.reread()).state().files, (QStringList{a, c}));
}

// Only the number 1 turns a switch on: 0, 2, the string "1" and true all leave it off, as does a
// missing key.
TEST(FileList, SwitchesAreOffUnlessStoredAsOne) {
    const struct {
        const char* json;
        bool strip, subfolders;
    } cases[] = {
        {"{}", false, false},
        {R"({"webp.stripMetadata": 1, "webp.includeSubfolders": 1})", true, true},
        {R"({"webp.stripMetadata": 0, "webp.includeSubfolders": 2})", false, false},
        {R"({"webp.stripMetadata": "1", "webp.includeSubfolders": true})", false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.json);
        Settings s(c.json);
        ConvertController controller(s.store);
        EXPECT_EQ(controller.state().stripMetadata, c.strip);
        EXPECT_EQ(controller.state().includeSubfolders, c.subfolders);
    }
    Settings s;
    ConvertController controller(s.store);
    // The setters return futures; waiting on each one makes sure the write is pending before
    // reread flushes it.
    controller.setStripMetadata(true).waitForFinished();
    controller.setIncludeSubfolders(true).waitForFinished();
    EXPECT_EQ(s.reread()->getInt("webp.stripMetadata"), 1);
    EXPECT_EQ(s.reread()->getInt("webp.includeSubfolders"), 1);
    controller.setStripMetadata(false).waitForFinished();
    EXPECT_EQ(s.reread()->getInt("webp.stripMetadata"), 0);
    // A restart sees strip off, since it was set to 0 last, and subfolders still on.
    ConvertController restarted(s.reread());
    EXPECT_FALSE(restarted.state().stripMetadata);
    EXPECT_TRUE(restarted.state().includeSubfolders);
}

// Folder contents are kept by what detection recognises, not by name. b.dat is taken and a.JPG,
// empty.png and .hidden.png are not. Files of subfolders are added only when the second argument
// is true. A file dropped on its own is taken as it is, and a missing path brings nothing.
TEST(DroppedFiles, FoldersBringWhatDetectionRecognises) {
    TempDir dir;
    const fs::path corpus = testing_support::corpusDir();
    const fs::path drop = dir.path() / "drop";
    fs::create_directories(drop / "sub" / "deeper");
    fs::copy_file(corpus / "png/ct6-8bit.png", drop / "b.dat");  // an image under a foreign name
    writeFile(drop / "a.JPG", bytesOf("not a picture at all"));  // a name that lies
    // Takes whichever entry the gif corpus folder lists first; the expectations rely on every file
    // there being recognised.
    fs::copy_file(corpus / "gif" / fs::directory_iterator(corpus / "gif")->path().filename(), drop / "C.gif");
    writeFile(drop / "empty.png", {});
    fs::copy_file(corpus / "png/ct6-8bit.png", drop / "sub" / "d.png");
    fs::copy_file(corpus / "png/ct6-8bit.png", drop / "sub" / "deeper" / "e");
    // A link back to the dropped folder: following it would list the same files again without end.
    fs::create_directory_symlink(drop, drop / "sub" / "loop");  // must not be walked
    const fs::path single = dir.path() / "notes.txt";
    writeFile(single, bytesOf("a file dropped on its own is taken as it is"));

    writeFile(drop / ".hidden.png",
              testing_support::readFile(corpus / "png/ct6-8bit.png"));  // not listed, as in a file manager

    auto native = [](const fs::path& p) { return QDir::toNativeSeparators(qpath(p)); };
    const QStringList dropped{qpath(drop), qpath(single), qpath(dir.path() / "missing")};
    // Results use native separators, and this test pins b.dat ahead of C.gif.
    EXPECT_EQ(collectDroppedFiles(dropped, false),
              (QStringList{native(drop / "b.dat"), native(drop / "C.gif"), native(single)}));
    // With subfolders, the folder's own files come first, then sub, then deeper, and the single
    // file last, as in the dropped list.
    EXPECT_EQ(collectDroppedFiles(dropped, true),
              (QStringList{native(drop / "b.dat"), native(drop / "C.gif"), native(drop / "sub" / "d.png"),
                           native(drop / "sub" / "deeper" / "e"), native(single)}));
}

#ifndef _WIN32
// The walk must find a file inside a folder whose name is not UTF-8, and the returned strings must
// convert back to the exact original bytes.
TEST(DroppedFiles, NamesThatAreNotUtf8AreFoundAndKept) {
    // Linux names are bytes: a Latin-1 "café" is no UTF-8, and Qt's own listing loses it.
    TempDir dir;
    const fs::path folder = dir.path() / "caf\xe9 folder";
    fs::create_directories(folder);
    // The name is split into two literals because "\xe9e" would read as one longer hex escape and
    // swallow the e.
    fs::copy_file(testing_support::corpusDir() / "png/ct6-8bit.png", folder /
                                                                         "n\xe9"
                                                                         "e.png");
    fs::copy_file(testing_support::corpusDir() / "png/ct6-8bit.png", dir.path() / "caf\xe9.png");
    const QStringList found =
        collectDroppedFiles({fromNativePath(folder), fromNativePath(dir.path() / "caf\xe9.png")}, false);
    ASSERT_EQ(found.size(), 2);
    EXPECT_EQ(toNativePath(found[0]), folder /
                                          "n\xe9"
                                          "e.png");
    EXPECT_EQ(toNativePath(found[1]), dir.path() / "caf\xe9.png");
}
#endif

// Uses the German strings; the labels compared are the format names from the folders map, with the
// groups' own labels only for the first and last.
TEST(FileDialog, GroupsCoverEveryFormatTheDecodersRead) {
    const AppStrings& de = appStringsDe();
    const QList<FileTypeGroup> groups = imageFileGroups(de);
    ASSERT_GE(groups.size(), 3);
    EXPECT_EQ(groups.first().label, de.allImages);
    EXPECT_EQ(groups.last(), (FileTypeGroup{de.allFiles, {"*"}}));
    // Each corpus folder holds one format: every file there that detection recognises carries an
    // extension of that format's group, and the first group holds them all.
    const std::map<std::string, QString> folders{
        {"jpeg", "JPEG"},     {"png", "PNG"},     {"webp", "WebP"}, {"gif", "GIF"}, {"bmp", "BMP"}, {"tiff", "TIFF"},
        {"psd", "Photoshop"}, {"exr", "OpenEXR"}, {"pnm", "PNM"},   {"tga", "TGA"}, {"ico", "ICO"}, {"pvr", "PVR"}};
    // One group per format, plus "all images" first and "all files" last.
    EXPECT_EQ(groups.size(), qsizetype(folders.size()) + 2);
    for (const auto& [folder, name] : folders) {
        const auto group =
            std::find_if(groups.begin(), groups.end(), [&](const FileTypeGroup& g) { return g.label == name; });
        ASSERT_NE(group, groups.end()) << name.toStdString();
        int recognised = 0;
        for (const auto& e : fs::directory_iterator(testing_support::corpusDir() / folder)) {
            // Files that detection does not recognise are skipped, so corpus files with odd
            // extensions do not fail the check.
            if (!isRecognisedImage(qpath(e.path()))) continue;
            ++recognised;
            // The extension without its dot and in lower case, e.g. ".JPG" becomes "jpg", as the
            // groups hold them.
            const QString extension = QString::fromStdString(e.path().extension().string()).mid(1).toLower();
            EXPECT_TRUE(group->extensions.contains(extension)) << e.path();
            EXPECT_TRUE(groups.first().extensions.contains(extension)) << e.path();
        }
        // Each folder must hold at least one recognised file, or its group's check would pass
        // vacuously.
        EXPECT_GT(recognised, 0) << folder;
    }
}

}  // namespace
