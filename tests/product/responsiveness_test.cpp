// The interface thread never waits for conversion work: a timer keeps ticking while a real batch
// runs through the home screen. The longest gap between two ticks is printed; the bound checked
// here is generous on purpose (the figure itself belongs to scripts/ui_responsiveness.sh).
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>

#include "home_test_support.h"

namespace {

namespace fs = std::filesystem;
using namespace pelloran;
using namespace home_testing;
using product_testing::qpath;

TEST(Responsiveness, TimerKeepsTickingDuringABatch) {
    Home h(R"({"locale": "en"})");
    const fs::path work = h.dir.path() / "batch";
    fs::create_directories(work);
    // PELLORAN_RESPONSIVENESS_DIR: every file in it joins the batch (the script passes 20 large
    // photos); otherwise a few small corpus images keep the test quick.
    std::vector<fs::path> sources;
    if (const QString dir = qEnvironmentVariable("PELLORAN_RESPONSIVENESS_DIR"); !dir.isEmpty()) {
        for (const auto& e : fs::directory_iterator(dir.toStdString()))
            if (e.is_regular_file()) sources.push_back(e.path());
    } else {
        for (const char* f :
             {"png/ct6-8bit.png", "png/ct0-16bit.png", "gif/anim-dispose-1.gif", "jpeg/baseline-420.jpg"})
            sources.push_back(testing_support::corpusDir() / f);
    }
    std::sort(sources.begin(), sources.end());
    QStringList paths;
    for (size_t i = 0; i < sources.size(); ++i) {
        const fs::path to = work / (std::to_string(i) + "-" + sources[i].filename().string());
        fs::copy_file(sources[i], to);
        paths << qpath(to);
    }
    h.controller->addFiles(paths);

    QElapsedTimer clock;
    qint64 last = 0, longest = 0;
    int ticks = 0;
    QTimer ticker;
    ticker.setInterval(5);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    ticker.start();
    h.find<QPushButton>("convertButton")->click();
    EXPECT_EQ(h.state().phase, ConvertPhase::busy);
    h.waitIdle(600000);
    const qint64 total = clock.elapsed();
    ticker.stop();

    int ok = 0;
    for (const ConvertOutcome& o : h.state().outcomes) ok += o.ok ? 1 : 0;
    EXPECT_EQ(ok, paths.size());
    std::cout << "batch of " << paths.size() << " files: " << total << " ms, " << ticks
              << " timer ticks, longest gap between ticks " << longest << " ms" << std::endl;
    RecordProperty("longest_gap_ms", int(longest));
    EXPECT_LT(longest, 1000);
}

}  // namespace
