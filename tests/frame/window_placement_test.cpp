// Where the window opens: inside the screen's free area at any scale. The rule is checked on its
// own, then through start-up on offscreen screens of set sizes and scales, one child process
// per screen (the platform and its scale are fixed when a process starts).
#include "frame/app/window_placement.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QProcess>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include "frame/app/bootstrap.h"
#include "product/identity.h"

namespace {

using orvane::placeWindow;

TEST(WindowPlacement, ShrinksToTheFreeAreaAndCentres) {
    const QMargins frame(8, 32, 8, 8);
    const struct {
        QRect available;
        QRect client;
        QSize minimum;
    } cases[] = {
        // Room to spare: the wanted size, centred.
        {{0, 0, 1920, 1040}, {410, 152, 1100, 760}, {680, 480}},
        // 150 % of 1920 × 1080 with a taskbar: too low for 760.
        {{0, 0, 1280, 680}, {90, 32, 1100, 640}, {680, 480}},
        // 200 % of 1600 × 1000: too narrow and too low; the minimum gives way as well.
        {{0, 0, 800, 460}, {8, 32, 784, 420}, {680, 420}},
        // A second screen to the left of the first, with a top panel.
        {{-1280, 24, 1280, 776}, {-1190, 56, 1100, 736}, {680, 480}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.available.width() << "x" << c.available.height());
        const auto p = placeWindow({1100, 760}, {680, 480}, c.available, frame);
        EXPECT_EQ(p.client, c.client);
        EXPECT_EQ(p.minimumSize, c.minimum);
        EXPECT_EQ(p.frame, p.client.marginsAdded(frame));
        EXPECT_TRUE(c.available.contains(p.frame));
    }
}

// Runs in a child process on the screen the parent chose.
TEST(WindowPlacementChild, OpensInsideTheScreen) {
    if (qEnvironmentVariableIsEmpty("PELLORAN_PLACEMENT_CHILD"))
        GTEST_SKIP() << "run by OpensInsideTheScreenAtEveryScale";
    QTemporaryDir data;
    qputenv("ORVANE_DATA_DIR", data.path().toUtf8());
    auto running = orvane::OrvaneBootstrap::run(pelloran::kAppSpec, [](orvane::ProviderScope&) { return new QWidget; });
    QWidget* window = running.window.get();
    ASSERT_TRUE(QTest::qWaitFor([window] { return window->isVisible(); }, 5000));  // shown once the loop turns
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(50);
    const QRect available = window->screen()->availableGeometry();
    const double scale = window->devicePixelRatioF();
    EXPECT_NEAR(scale, qEnvironmentVariable("PELLORAN_PLACEMENT_SCALE").toDouble(), 0.01);
    std::printf("screen %dx%d at %.2f: frame %d,%d %dx%d, minimum %dx%d\n", available.width(), available.height(),
                scale, window->frameGeometry().x(), window->frameGeometry().y(), window->frameGeometry().width(),
                window->frameGeometry().height(), window->minimumWidth(), window->minimumHeight());
    EXPECT_TRUE(available.contains(window->frameGeometry()))
        << "frame " << window->frameGeometry().x() << "," << window->frameGeometry().y() << " "
        << window->frameGeometry().width() << "x" << window->frameGeometry().height();
    EXPECT_LE(window->minimumWidth(), available.width());
    EXPECT_LE(window->minimumHeight(), available.height());
    // Where the screen has room, the window has the size the product asks for.
    if (available.width() >= 1100 + 16 && available.height() >= 760 + 40) {
        EXPECT_EQ(window->size(), QSize(1100, 760));
    }
    EXPECT_GE(window->width(), std::min(680, available.width() - 16));
}

TEST(WindowPlacement, OpensInsideTheScreenAtEveryScale) {
    if (!qEnvironmentVariableIsEmpty("PELLORAN_PLACEMENT_CHILD")) GTEST_SKIP();
    QTemporaryDir dir;
    for (const QSize screen : {QSize(1920, 1080), QSize(1600, 1000)}) {
        for (const char* scale : {"1", "1.5", "2"}) {
            SCOPED_TRACE(testing::Message() << screen.width() << "x" << screen.height() << " at " << scale);
            const QString config =
                dir.filePath(QStringLiteral("screen-%1x%2.json").arg(screen.width()).arg(screen.height()));
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(QStringLiteral(R"({"windowFrameMargins": true, "screens": [{"name": "main", "x": 0, "y": 0, )"
                                      R"("width": %1, "height": %2, "logicalDpi": 96, "logicalBaseDpi": 96}]})")
                           .arg(screen.width())
                           .arg(screen.height())
                           .toUtf8());
            file.close();
            QProcess child;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::fromLatin1(scale));
            env.insert(QStringLiteral("PELLORAN_PLACEMENT_CHILD"), QStringLiteral("1"));
            env.insert(QStringLiteral("PELLORAN_PLACEMENT_SCALE"), QString::fromLatin1(scale));
            child.setProcessEnvironment(env);
            child.setProcessChannelMode(QProcess::MergedChannels);
            child.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=WindowPlacementChild.*")});
            ASSERT_TRUE(child.waitForFinished(60000));
            const QString output = QString::fromLocal8Bit(child.readAll());
            EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
            EXPECT_TRUE(output.contains(QLatin1String("[  PASSED  ] 1 test"))) << output.toStdString();
        }
    }
}

}  // namespace
