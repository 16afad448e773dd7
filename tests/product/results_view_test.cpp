// The results list and its texts: size and change formatting, the row of each file state after a
// real batch, and files dropped onto the window.
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QMimeData>
#include <QPushButton>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>

#include "home_test_support.h"
#include "product/logic/models/formatting.h"
#include "product/ui/results_model.h"
#include "product/ui/results_view.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace home_testing;
using product_testing::qpath;

const QString kMinus = QString(QChar(0x2212));

TEST(Formatting, FormatBytes) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},           {999, "999 B"},           {1000, "1.0 KB"},         {1536, "1.5 KB"},
        {1250, "1.3 KB"},     {1249, "1.2 KB"},         {999999, "1000.0 KB"},    {1000000, "1.0 MB"},
        {2500000, "2.5 MB"},  {5000000000000000, "5000.0 TB"},
        {123456789012, "123.5 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(Formatting, PercentChange) {
    const struct {
        qint64 in, out;
        QString text;
    } cases[] = {
        {1000, 750, kMinus + "25%"}, {1000, 996, "0%"},    {1000, 995, kMinus + "1%"}, {1000, 1005, "0%"},
        {1000, 1006, "+1%"},         {1000, 2000, "+100%"}, {0, 500, ""},               {1000, 0, kMinus + "100%"},
        {2500000, 1900000, kMinus + "24%"},
    };
    for (const auto& c : cases) EXPECT_EQ(percentChange(c.in, c.out), c.text) << c.in << " " << c.out;
}

TEST(Formatting, NamesAndExtensionTypes) {
    EXPECT_EQ(pathBaseName("C:\\Pics\\photo.jpeg"), "photo.jpeg");
    EXPECT_EQ(pathBaseName("/home/u/a.b/notes"), "notes");
    EXPECT_EQ(extensionType("C:\\Pics\\photo.jpeg"), "JPEG");
    EXPECT_EQ(extensionType("/home/u/a.b/notes"), "");
    EXPECT_EQ(extensionType("/x/archive.tar.Gz"), "GZ");
}

TEST(ResultsRow, TextsOfEachState) {
    const AppStrings& en = appStringsEn();
    const ResultRow pending = resultRow("/p/notes", nullptr, en);
    EXPECT_EQ(pending.state, RowState::pending);
    EXPECT_EQ(pending.subtitle, "");  // no extension, no type
    ConvertOutcome ok = converted("/p/a.jpg", 2500000, 1900000);
    ok.outputPath = "/p/a.webp";
    EXPECT_EQ(resultRow("/p/a.jpg", &ok, en).subtitle, "JPG → WEBP · 2.5 MB → 1.9 MB · " + kMinus + "24%");
    ConvertOutcome empty = converted("/p/e.png", 0, 500);
    empty.outputPath = "/p/e.webp";
    EXPECT_EQ(resultRow("/p/e.png", &empty, en).subtitle, "PNG → WEBP · 0 B → 500 B · ");
    const ConvertOutcome other = failed("/p/b.png", "ImageException: Truncated data");
    EXPECT_EQ(resultRow("/p/b.png", &other, en).subtitle, "failed");
    EXPECT_EQ(resultRow("/p/b.png", &other, en).state, RowState::failed);
    const ConvertOutcome none = failed("/p/b.png", QString());
    EXPECT_EQ(resultRow("/p/b.png", &none, en).subtitle, "failed");
}

TEST(ResultsArea, RowsAfterARealBatch) {
    Home h(R"({"locale": "en"})");
    const fs::path pics = h.dir.path() / "pics";
    fs::create_directories(pics);
    fs::copy_file(testing_support::corpusDir() / "png/ct6-8bit.png", pics / "photo.png");
    testing_support::writeFile(pics / "notes.txt", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
    const QStringList paths{qpath(pics / "photo.png"), qpath(pics / "gone.jpg"), qpath(pics / "notes.txt")};
    h.controller->addFiles(paths);

    auto* area = h.home->resultsArea();
    ResultsModel* model = area->model();
    ASSERT_EQ(model->rowCount(), 3);
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), "3 images");
    EXPECT_EQ(model->row(0).state, RowState::pending);
    EXPECT_EQ(model->row(0).subtitle, "PNG");

    h.find<QPushButton>("convertButton")->click();
    h.waitIdle();
    const qint64 in = qint64(fs::file_size(pics / "photo.png"));
    const qint64 out = qint64(fs::file_size(pics / "photo.webp"));
    const ResultRow done = model->row(0);
    EXPECT_EQ(done.state, RowState::converted);
    EXPECT_EQ(done.title, "photo.png");
    EXPECT_EQ(done.subtitle, "PNG → WEBP · " + formatBytes(in) + " → " + formatBytes(out) + " · " + percentChange(in, out));
    EXPECT_EQ(model->row(1).state, RowState::failed);
    EXPECT_EQ(model->row(1).subtitle, "File not found");
    EXPECT_EQ(model->row(2).state, RowState::failed);
    EXPECT_EQ(model->row(2).subtitle, "Not a supported image — skipped");
    // What the list shows: base name, full path on hover.
    EXPECT_EQ(model->data(model->index(2), Qt::DisplayRole).toString(), "notes.txt");
    EXPECT_EQ(model->data(model->index(2), Qt::ToolTipRole).toString(), paths[2]);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
    EXPECT_EQ(h.message(), "2 images could not be converted");

    // A new language rewrites the rows at once.
    h.scope->read(orvane::orvaneLocaleProvider).set(orvane::OrvaneLocale::de);
    EXPECT_EQ(model->row(2).subtitle, appStringsDe().unsupportedNote);
}

TEST(ResultsArea, EmptyStateAndCountLineInOtherLanguages) {
    Home h(R"({"locale": "ru"})");
    auto* empty = h.find<QWidget>("resultsEmpty");
    EXPECT_TRUE(empty->isVisible());
    h.controller->addFiles({"/a.png", "/b.png"});
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), QString::fromUtf8("Изображения: 2"));
    h.scope->read(orvane::orvaneLocaleProvider).set(orvane::OrvaneLocale::ja);
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), QString::fromUtf8("2 枚の画像"));
}

TEST(Home, DroppedFilesAndFoldersAreAdded) {
    Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    const fs::path folder = h.dir.path() / "drop";
    fs::create_directories(folder / "sub");
    for (const char* name : {"b.JPG", "a.png", "c.txt", "d.tiff", "sub/e.png"})
        testing_support::writeFile(folder / name, std::vector<uint8_t>{1});
    const fs::path single = h.dir.path() / "scan.tiff";
    testing_support::writeFile(single, std::vector<uint8_t>{1});

    auto drop = [&](const QList<QUrl>& urls) {
        QMimeData mime;
        mime.setUrls(urls);
        const QPoint at = h.home->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.home, &enter);
        QDropEvent dropped(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.home, &dropped);
        return dropped.isAccepted();
    };
    // A folder gives the image files directly inside it, in name order; a single file comes as it is.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(qpath(folder)), QUrl::fromLocalFile(qpath(single))}));
    EXPECT_EQ(h.state().files, QStringList({qpath(folder / "a.png"), qpath(folder / "b.JPG"), qpath(single)}));

    // While a batch runs nothing is added, as with the add button.
    h.find<QPushButton>("convertButton")->click();
    EXPECT_FALSE(drop({QUrl::fromLocalFile(qpath(folder / "sub/e.png"))}));
    EXPECT_EQ(h.state().files.size(), 3);
    h.held->finish({});
    h.waitIdle();
}

}  // namespace
