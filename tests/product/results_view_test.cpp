// The results list and its texts: size and change formatting, the row of each file state after a
// real batch, and files dropped onto the window.
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QListView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScrollBar>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include "frame/ui/widgets/switch.h"
#include "frame/ui/widgets/widgets.h"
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

// Two paths for a list stored by an earlier run: one file still there, one gone since.
struct TempDirForRestore {
    testing_support::TempDir dir;
    std::string present = (dir.path() / "kept.png").string();
    std::string gone = (dir.path() / "deleted.png").string();
    TempDirForRestore() { testing_support::writeFile(present, std::vector<uint8_t>{1}); }
};

TEST(Formatting, FormatBytes) {
    const struct {
        qint64 bytes;
        const char* text;
    } cases[] = {
        {0, "0 B"},
        {999, "999 B"},
        {1000, "1.0 KB"},
        {1536, "1.5 KB"},
        {1250, "1.3 KB"},
        {1249, "1.2 KB"},
        {999999, "1000.0 KB"},
        {1000000, "1.0 MB"},
        {2500000, "2.5 MB"},
        {5000000000000000, "5000.0 TB"},
        {123456789012, "123.5 GB"},
    };
    for (const auto& c : cases) EXPECT_EQ(formatBytes(c.bytes), QString::fromUtf8(c.text)) << c.bytes;
}

TEST(Formatting, PercentChange) {
    const struct {
        qint64 in, out;
        QString text;
    } cases[] = {
        {1000, 750, kMinus + "25%"},
        {1000, 996, "0%"},
        {1000, 995, kMinus + "1%"},
        {1000, 1005, "0%"},
        {1000, 1006, "+1%"},
        {1000, 2000, "+100%"},
        {0, 500, ""},
        {1000, 0, kMinus + "100%"},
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
    EXPECT_EQ(done.subtitle,
              "PNG → WEBP · " + formatBytes(in) + " → " + formatBytes(out) + " · " + percentChange(in, out));
    EXPECT_EQ(model->row(1).state, RowState::failed);
    EXPECT_EQ(model->row(1).subtitle, "File not found");
    EXPECT_EQ(model->row(2).state, RowState::failed);
    EXPECT_EQ(model->row(2).subtitle, "Not a supported image — skipped");
    // What the list shows: base name, full path on hover.
    EXPECT_EQ(model->data(model->index(2), Qt::DisplayRole).toString(), "notes.txt");
    EXPECT_EQ(model->data(model->index(2), Qt::ToolTipRole).toString(), paths[2] + "\nNot a supported image — skipped");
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
    const fs::path corpus = testing_support::corpusDir();
    const fs::path folder = h.dir.path() / "drop";
    fs::create_directories(folder / "sub");
    fs::copy_file(corpus / "png/ct6-8bit.png", folder / "a.png");
    fs::copy_file(corpus / "png/ct6-8bit.png", folder / "b.JPG");  // recognised by content, not by name
    fs::copy_file(corpus / "png/ct6-8bit.png", folder / "sub/e.png");
    for (const char* name : {"c.txt", "d.tiff"}) testing_support::writeFile(folder / name, std::vector<uint8_t>{1});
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
        EXPECT_TRUE(QTest::qWaitFor([&] { return h.home->pendingDrops() == 0; }, 5000));
        return dropped.isAccepted();
    };
    // A folder gives the images directly inside it, in name order; a single file comes as it is.
    EXPECT_TRUE(drop({QUrl::fromLocalFile(qpath(folder)), QUrl::fromLocalFile(qpath(single))}));
    const QStringList first{qpath(folder / "a.png"), qpath(folder / "b.JPG"), qpath(single)};
    EXPECT_EQ(h.state().files, first);

    // With subfolders switched on, the same folder brings the one in its subfolder.
    h.find<orvane::OrvaneSwitch>("includeSubfolders")->click();
    EXPECT_EQ(h.reread()->getInt("webp.includeSubfolders"), 1);
    EXPECT_TRUE(drop({QUrl::fromLocalFile(qpath(folder))}));
    EXPECT_EQ(h.state().files, first + QStringList{qpath(folder / "sub/e.png")});

    // While a batch runs nothing is added, as with the add button.
    h.find<QPushButton>("convertButton")->click();
    EXPECT_FALSE(drop({QUrl::fromLocalFile(qpath(h.dir.path() / "drop"))}));
    EXPECT_EQ(h.state().files.size(), 4);
    h.held->finish({});
    h.waitIdle();
}

TEST(ResultsArea, RestoredListMarksGoneFilesAndKeepsTheCountLinePadding) {
    TempDirForRestore files;
    const std::string json =
        nlohmann::json{{"locale", "en"}, {"webp.files", nlohmann::json::array({files.present, files.gone}).dump()}}
            .dump();
    Home h(json);
    ResultsModel* model = h.home->resultsArea()->model();
    ASSERT_EQ(model->rowCount(), 2);
    EXPECT_EQ(model->row(0).state, RowState::pending);
    EXPECT_EQ(model->row(1).state, RowState::failed);
    EXPECT_EQ(model->row(1).subtitle, "File not found");

    // The count line's text starts 20 pixels in, restored or added.
    auto* area = h.home->resultsArea();
    auto* count = h.find<QLabel>("countLine");
    auto textLeft = [&] { return count->mapTo(area, count->contentsRect().topLeft()).x(); };
    EXPECT_EQ(textLeft(), 20);
    h.controller->clearFiles();
    h.controller->addFiles({QString::fromStdString(files.present)});
    EXPECT_EQ(textLeft(), 20);
    EXPECT_EQ(model->row(0).state, RowState::pending);
}

TEST(ResultsArea, RowsAreRemovedByKeyAndMenuButNotDuringABatch) {
    Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    h.controller->addFiles({"/p/a.png", "/p/b.png", "/p/c.png", "/p/d.png"});
    h.find<QPushButton>("convertButton")->click();
    h.held->finish(
        {converted("/p/a.png"), failed("/p/b.png", "missing"), converted("/p/c.png"), converted("/p/d.png")});
    h.waitIdle();
    ResultsList* list = h.home->resultsArea()->list();
    ResultsModel* model = h.home->resultsArea()->model();

    // Delete removes the selected rows and their results; the list is stored.
    list->setFocus();
    list->selectionModel()->select(model->index(1), QItemSelectionModel::Select);
    list->selectionModel()->select(model->index(2), QItemSelectionModel::Select);
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(h.state().files, (QStringList{"/p/a.png", "/p/d.png"}));
    EXPECT_FALSE(h.state().outcomes.find("/p/c.png"));
    EXPECT_EQ(h.reread()->getString("webp.files"), R"(["/p/a.png","/p/d.png"])");

    // A converted row's menu offers its folder and removal.
    std::unique_ptr<QMenu> menu(h.home->resultsArea()->rowMenu({model->index(0)}));
    QStringList texts;
    for (QAction* a : menu->actions()) texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Show in folder", "Remove from list"}));
    menu->actions().last()->trigger();
    EXPECT_EQ(h.state().files, QStringList{"/p/d.png"});

    // A row without a written file offers removal only; during a batch not even that.
    h.controller->addFiles({"/p/e.png"});
    menu.reset(h.home->resultsArea()->rowMenu({model->index(1)}));
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), "Remove from list");
    h.find<QPushButton>("convertButton")->click();
    menu.reset(h.home->resultsArea()->rowMenu({model->index(1)}));
    EXPECT_FALSE(menu->actions().first()->isEnabled());
    list->setCurrentIndex(model->index(0));
    QTest::keyClick(list, Qt::Key_Delete);
    EXPECT_EQ(h.state().files.size(), 2);
    h.held->finish({});
    h.waitIdle();
}

// Receives what the desktop would be asked to open.
class OpenRecorder final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};

TEST(ResultsArea, ShowInFolderOpensTheFolderOfTheWrittenFile) {
    Home h(R"({"locale": "en"})");
    const fs::path pics = h.dir.path() / "pics";
    fs::create_directories(pics);
    fs::copy_file(testing_support::corpusDir() / "png/ct6-8bit.png", pics / "photo.png");
    h.controller->addFiles({qpath(pics / "photo.png")});
    h.find<QPushButton>("convertButton")->click();
    h.waitIdle();
    ASSERT_TRUE(fs::exists(pics / "photo.webp"));

    OpenRecorder recorder;
    QDesktopServices::setUrlHandler("file", &recorder, "open");
    ResultsList* list = h.home->resultsArea()->list();
    const QRect row = list->visualRect(h.home->resultsArea()->model()->index(0));
    // A real double click: press and release, then the second press as a double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QDesktopServices::unsetUrlHandler("file");
    ASSERT_EQ(recorder.opened.size(), 1);
    EXPECT_EQ(fs::path(recorder.opened.first().toLocalFile().toStdString()), pics);
}

TEST(ResultsArea, NarrowWindowElidesAndNeverScrollsSideways) {
    Home h(R"({"locale": "en"})");
    h.controller->addFiles({"/p/" + QString(200, u'x') + ".png", "/p/b.png"});
    h.app->resize(680, 480);
    QTest::qWait(50);
    ResultsList* list = h.home->resultsArea()->list();
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);
    EXPECT_LE(list->visualRect(h.home->resultsArea()->model()->index(0)).right(), list->viewport()->width());
}

TEST(ResultsArea, MessageLeavesRoomUnderTheLastRow) {
    Home h(R"({"locale": "en"})");
    QStringList many;
    for (int i = 0; i < 40; ++i) many << QStringLiteral("/p/%1.png").arg(i);
    h.controller->addFiles(many);
    h.home->shell()->showMessage("Converted 40 images");
    ResultsList* list = h.home->resultsArea()->list();
    list->scrollToBottom();
    QTest::qWait(20);
    auto* message = h.home->shell()->findChild<QLabel*>(QStringLiteral("message"));
    ASSERT_NE(message, nullptr);
    const QRect last = list->visualRect(h.home->resultsArea()->model()->index(39));
    const int lastBottom = list->viewport()->mapTo(h.home->shell(), last.bottomLeft()).y();
    EXPECT_LT(lastBottom, message->geometry().top());
    // Once the message is gone the room goes too.
    delete message;
    EXPECT_EQ(list->viewport()->height(), list->height() - 2 * list->frameWidth());
}

TEST(ResultsArea, EmptyStateMentionsDropping) {
    for (auto locale : {orvane::OrvaneLocale::en, orvane::OrvaneLocale::ja}) {
        Home h(QStringLiteral(R"({"locale": "%1"})").arg(orvane::localeCode(locale)).toStdString());
        auto* empty = h.find<orvane::OrvaneEmptyState>("resultsEmpty");
        EXPECT_TRUE(empty->message().contains(appStringsFor(locale).dropHint));
        EXPECT_TRUE(empty->message().contains(appStringsFor(locale).idleSubtitle));
    }
}

}  // namespace

#include "results_view_test.moc"
