// Pictures of the window for the README, taken through the interface as a user would go: add
// images, convert them to WebP, then turn the WebP files into JPG at quality 75. Runs only when
// PELLORAN_SCREENSHOT_DIR names the folder to write to (scripts/screenshots.sh sets it).
#include <QDir>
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

void save(Home& h, const QString& dir, const QString& name) {
    QTest::qWait(250);  // fades and the first paint of new rows
    const QString path = QDir(dir).filePath(name);
    ASSERT_TRUE(h.home->grab().save(path, "PNG", 9)) << path.toStdString();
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
    };
    for (const Run& run : {Run{"light", "en", true, true}, Run{"dark", "en", false, true},
                           Run{"light", "ja", false, false}, Run{"dark", "zh", false, false}}) {
        const QString suffix = QStringLiteral("-%1-%2.png").arg(run.theme, run.locale);
        Home h(QStringLiteral(R"({"locale": "%1", "themeMode": "%2"})").arg(run.locale, run.theme).toStdString());
        if (run.firstSteps) save(h, out, "empty" + suffix);
        const fs::path pics = h.dir.path() / "Pictures";
        fs::create_directories(pics);
        QStringList paths;
        for (const char* f : {"icon-chromium.png", "screenshot-ui-1024x768.png", "anim-flat-scroll-400.gif",
                              "photo-retina-1411x1411.jpg", "illus-pixels-crop-1024.png"}) {
            fs::copy_file(corpus / f, pics / f);
            paths << qpath(pics / f);
        }
        h.controller->addFiles(paths);
        if (run.firstSteps) save(h, out, "listed" + suffix);
        h.find<QPushButton>("convertButton")->click();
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
