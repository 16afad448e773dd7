// Pictures of the window for the README, taken through the interface as a user would go: add
// images, convert them to WebP (a picture mid-batch, and of the question when the window is closed
// meanwhile), then turn the WebP files into JPG at quality 75. Runs only when
// PELLORAN_SCREENSHOT_DIR names the folder to write to (scripts/screenshots.sh sets it).
#include <QDir>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>

#include <gtest/gtest.h>

#include <filesystem>

#include "home_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace home_testing;
using product_testing::qpath;

void save(const QImage& picture, const QString& dir, const QString& name) {
    const QString path = QDir(dir).filePath(name);
    ASSERT_TRUE(picture.save(path, "PNG", 9)) << path.toStdString();
}

void save(Home& h, const QString& dir, const QString& name, int settleMs = 250) {
    QTest::qWait(settleMs);  // fades and the first paint of new rows
    save(h.home->grab().toImage(), dir, name);
}

// The window under the dimmed scrim of a modal question, the question centred on it: the picture
// a desktop shows, without the window manager's frame.
QImage withDialog(Home& h, QWidget* dialog) {
    QImage picture = h.home->grab().toImage();
    QPainter painter(&picture);
    painter.fillRect(picture.rect(), QColor(0, 0, 0, 96));
    const QPixmap box = dialog->grab();
    const QSize size = box.deviceIndependentSize().toSize();
    const QRect place(QPoint((h.home->width() - size.width()) / 2, (h.home->height() - size.height()) / 2), size);
    painter.setPen(QColor(0, 0, 0, 60));
    painter.drawRect(place.adjusted(-1, -1, 0, 0));
    painter.drawPixmap(place, box);
    return picture;
}

TEST(Screenshots, ConversionSteps) {
    const QString out = qEnvironmentVariable("PELLORAN_SCREENSHOT_DIR");
    if (out.isEmpty()) GTEST_SKIP() << "PELLORAN_SCREENSHOT_DIR is not set";
    const fs::path corpus = PELLORAN_BENCH_CORPUS_DIR;
    struct Run {
        const char* theme;
        const char* locale;
        bool firstSteps;  // the empty window and the listed files
        bool backFromWebP;
        bool closePrompt;
    };
    for (const Run& run : {Run{"light", "en", true, true, true}, Run{"dark", "en", false, true, false},
                           Run{"light", "ja", false, false, true}, Run{"dark", "zh", false, false, false}}) {
        const QString suffix = QStringLiteral("-%1-%2.png").arg(run.theme, run.locale);
        // One file at a time, so that the rows turn in list order.
        Home h(QStringLiteral(R"({"locale": "%1", "themeMode": "%2"})").arg(run.locale, run.theme).toStdString(), {},
               false, /*jobs=*/1);
        if (run.firstSteps) save(h, out, "empty" + suffix);
        const fs::path pics = h.dir.path() / "Pictures";
        fs::create_directories(pics);
        QStringList paths;
        auto add = [&](const char* f) {
            fs::copy_file(corpus / f, pics / f);
            paths << qpath(pics / f);
        };
        for (const char* f : {"icon-chromium.png", "screenshot-ui-1024x768.png", "anim-flat-scroll-400.gif",
                              "photo-retina-1411x1411.jpg", "illus-pixels-crop-1024.png"})
            add(f);
        // A scan damaged in the copy: its header no longer matches its checksum.
        {
            auto bytes = testing_support::readFile(corpus / "screenshot-doc-1366x768.png");
            bytes[18] ^= 0xff;
            testing_support::writeFile(pics / "scan-damaged.png", bytes);
            paths << qpath(pics / "scan-damaged.png");
        }
        // Two large photos last, so the batch is still running for the pictures taken during it.
        add("photo-canopee-1920x1080.png");
        add("photo-bythewater-2560x1600.png");
        h.controller->addFiles(paths);
        if (run.firstSteps) save(h, out, "listed" + suffix);
        h.find<QPushButton>("convertButton")->click();

        // During the batch: rows turned, one in progress, the rest waiting.
        ASSERT_TRUE(QTest::qWaitFor([&] { return h.state().progress.done >= 5; }, 600000));
        save(h, out, "converting" + suffix, 120);
        if (run.closePrompt) {
            h.app->close();
            auto* box = qobject_cast<QMessageBox*>(h.home->closePrompt());
            ASSERT_NE(box, nullptr);
            QTest::qWait(150);
            save(withDialog(h, box), out, "close-prompt" + suffix);
            box->findChild<QPushButton*>("keepConverting")->click();
        }
        h.waitIdle(600000);
        save(h, out, "to-webp" + suffix);
        if (!run.backFromWebP) continue;

        // Back from WebP: the new files, as JPG at quality 75.
        QStringList webps;
        for (const ConvertOutcome& o : h.state().outcomes)
            if (o.outputPath) webps << *o.outputPath;
        h.controller->clearFiles();
        h.controller->addFiles(webps);
        h.find<QRadioButton>("modeFromWebp")->click();
        h.find<QRadioButton>("formatJpg")->click();
        h.find<QSlider>("qualitySlider")->setValue(75);
        h.find<QPushButton>("convertButton")->click();
        h.waitIdle(600000);
        save(h, out, "from-webp" + suffix);
    }
}

}  // namespace
