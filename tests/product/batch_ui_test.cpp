// A batch on screen, on the real engine with real images: rows that turn as their files end, the
// count and the bar, the button that stops the batch, every reason in words, the rows that grew
// and the total, and the question when the window closes during a batch.
#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/mount.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/switch.h"
#include "home_test_support.h"
#include "image/formats/formats.h"
#include "product/logic/models/formatting.h"
#include "product/ui/results_model.h"
#include "product/ui/results_view.h"
#include "support/png_test_support.h"

namespace {

namespace fs = std::filesystem;
using png_test::gradientPng;
using png_test::pngDeclaring;
using namespace pelloran;
using namespace home_testing;
using product_testing::qpath;

const fs::path kSmall = testing_support::corpusDir() / "png/ct6-8bit.png";
const fs::path kPhoto = testing_support::corpusDir() / "jpeg/baseline-420.jpg";            // grows as lossless WebP
const fs::path kBig = fs::path(PELLORAN_BENCH_CORPUS_DIR) / "photo-retina-1411x1411.jpg";  // takes a while

QStringList copies(const fs::path& folder, const fs::path& source, int n, const char* stem) {
    fs::create_directories(folder);
    QStringList paths;
    for (int i = 0; i < n; ++i) {
        const fs::path to = folder / (stem + std::to_string(i) + source.extension().string());
        fs::copy_file(source, to);
        paths << qpath(to);
    }
    return paths;
}

RowState rowState(Home& h, int i) { return h.home->resultsArea()->model()->row(i).state; }

TEST(BatchOnScreen, RowsTurnOneByOneWhileTheCountAndTheBarAdvance) {
    Home h(R"({"locale": "en"})", {}, false, /*jobs=*/1);
    const QStringList paths = copies(h.dir.path() / "pics", kSmall, 4, "shot");
    h.controller->addFiles(paths);
    auto* count = h.find<QLabel>("countLine");
    auto* bar = h.find<ProgressLine>("progress");
    auto* summary = h.find<QLabel>("summaryLine");
    EXPECT_EQ(count->text(), "4 images");
    EXPECT_FALSE(bar->isVisible());

    struct Seen {
        int index;
        RowState own, next;
        QString countText, ownSubtitle;
        int barDone, barTotal;
        bool barShown;
    };
    QList<Seen> started, finished;
    auto look = [&](QList<Seen>& into, int i) {
        into << Seen{i,
                     rowState(h, i),
                     i + 1 < paths.size() ? rowState(h, i + 1) : RowState::pending,
                     count->text(),
                     h.home->resultsArea()->model()->row(i).subtitle,
                     bar->done(),
                     bar->total(),
                     bar->isVisible()};
    };
    QObject::connect(h.controller.get(), &ConvertController::fileStarted, h.home, [&](int i) { look(started, i); });
    QObject::connect(h.controller.get(), &ConvertController::fileFinished, h.home, [&](int i) { look(finished, i); });
    h.find<QPushButton>("convertButton")->click();
    EXPECT_EQ(count->text(), "0 of 4 images");
    EXPECT_TRUE(bar->isVisible());
    h.waitIdle();

    ASSERT_EQ(started.size(), 4);
    ASSERT_EQ(finished.size(), 4);
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        // Started: the row says so; the count still tells the files before it.
        EXPECT_EQ(started[i].own, RowState::converting);
        EXPECT_EQ(started[i].ownSubtitle, "Converting…");
        EXPECT_EQ(started[i].countText, QString("%1 of 4 images").arg(i));
        // Ended: the row has turned, the next one has not yet, the count and the bar moved on.
        EXPECT_EQ(finished[i].own, RowState::converted);
        if (i < 3) {
            EXPECT_EQ(finished[i].next, RowState::pending);
        }
        EXPECT_EQ(finished[i].countText, QString("%1 of 4 images").arg(i + 1));
        EXPECT_EQ(finished[i].barDone, i + 1);
        EXPECT_EQ(finished[i].barTotal, 4);
        EXPECT_TRUE(finished[i].barShown);
    }
    // Over: the plain count, no bar, and the total change under the count.
    EXPECT_EQ(count->text(), "4 images");
    EXPECT_FALSE(bar->isVisible());
    qint64 in = 0, out = 0;
    for (const ConvertOutcome& o : h.state().outcomes) in += o.inputBytes, out += o.outputBytes;
    ASSERT_GT(in, out);
    EXPECT_TRUE(summary->isVisible());
    EXPECT_EQ(summary->text(), formatBytes(in) + " → " + formatBytes(out) + " · Saved " + formatBytes(in - out) + " (" +
                                   percentChange(in, out) + ")");
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
    EXPECT_EQ(h.message(), "Converted 4 images");
}

TEST(BatchOnScreen, CancelStopsTheBatchAndLeavesTheRestPending) {
    Home h(R"({"locale": "en"})", {}, false, /*jobs=*/1);
    const fs::path folder = h.dir.path() / "pics";
    QStringList paths = copies(folder, kSmall, 1, "first");
    paths += copies(folder, kBig, 4, "big");
    h.controller->addFiles(paths);
    auto* button = h.find<QPushButton>("convertButton");
    const QRect place = button->geometry();
    button->click();
    // The same button, in the same place, now stops the batch.
    EXPECT_EQ(button->text(), "Cancel");
    EXPECT_TRUE(button->isEnabled());
    EXPECT_EQ(button->property("orvaneRole").toString(), "tonalError");
    EXPECT_EQ(button->geometry(), place);
    EXPECT_EQ(button->palette().color(button->backgroundRole()).rgb(),
              orvane::OrvaneTheme::current().color(orvane::ColorRole::errorContainer).rgb());

    // Pressed once the first file is done and the second one runs.
    bool pressed = false;
    QObject::connect(h.controller.get(), &ConvertController::fileStarted, h.home, [&](int i) {
        if (i != 1 || pressed) return;
        pressed = true;
        button->click();
        EXPECT_EQ(button->text(), "Stopping…");
        EXPECT_FALSE(button->isEnabled());
    });
    h.waitIdle(120000);
    ASSERT_TRUE(pressed);
    ResultsModel* model = h.home->resultsArea()->model();
    EXPECT_EQ(model->row(0).state, RowState::converted);
    // The file in progress stopped with nothing written; the ones not reached are as they were.
    EXPECT_EQ(model->row(1).state, RowState::skipped);
    EXPECT_EQ(model->row(1).subtitle, "Stopped — not converted");
    for (int i = 2; i < 5; ++i) {
        EXPECT_EQ(model->row(i).state, RowState::pending) << i;
        EXPECT_EQ(model->row(i).subtitle, "JPG") << i;
    }
    for (int i = 0; i < 4; ++i) EXPECT_FALSE(fs::exists(folder / ("big" + std::to_string(i) + ".webp"))) << i;
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
    EXPECT_EQ(h.message(), "Stopped: 1 of 5 converted");
    // The button is the convert button again, with the focus it had.
    EXPECT_EQ(button->text(), "Convert 5 images");
    EXPECT_EQ(button->property("orvaneRole").toString(), "filled");
    EXPECT_TRUE(button->isEnabled());
}

// Each reason from a real failure of the engine, as the row and its tooltip tell it.
TEST(BatchOnScreen, EveryReasonInWords) {
    Home h(R"({"locale": "en"})", {}, false, /*jobs=*/2);
    const fs::path d = h.dir.path() / "pics";
    fs::create_directories(d);
    testing_support::writeFile(d / "notes.txt", std::vector<uint8_t>{'h', 'i'});
    testing_support::writeFile(d / "wide.png", gradientPng(17000, 64));
    testing_support::writeFile(d / "huge.png", pngDeclaring(20000, 20000));
    auto broken = gradientPng(8, 8);
    broken[18] ^= 0xff;  // IHDR data no longer matches its CRC
    testing_support::writeFile(d / "broken.png", broken);
    fs::copy_file(kPhoto, d / "photo.jpg");
    const std::string longStem(246, 'n');  // "_converted.webp" makes the new name 261 characters
    fs::copy_file(testing_support::corpusDir() / "webp/lossless.webp", d / (longStem + ".webp"));

    struct Case {
        QString path;
        QString text;
        RowState state = RowState::failed;
    };
    QList<Case> cases{
        {qpath(d / "gone.png"), "File not found"},
        {qpath(d / "notes.txt"), "Not a supported image — skipped"},
        {qpath(d / "wide.png"), "Too large for WebP — at most 16383 × 16383 pixels"},
        {qpath(d / "huge.png"), "Too large — more than 268435456 pixels"},
        {qpath(d / "broken.png"), "Damaged or incomplete file"},
        {qpath(d / (longStem + ".webp")), "The new file's name would be too long"},
    };

#ifndef _WIN32  // the file system's refusals are made with POSIX mounts and permissions
    // A folder that cannot be written: a read-only file system (as root), else a locked folder.
    struct Mounts {
        std::vector<fs::path> points;
        ~Mounts() {
            for (const auto& p : points) ::umount2(p.c_str(), MNT_DETACH);
        }
    } mounts;
    const fs::path locked = h.dir.path() / "locked";
    fs::create_directory(locked);
    bool lockedReady = false;
    if (::geteuid() == 0) {
        if (::mount("tmpfs", locked.c_str(), "tmpfs", 0, "size=1m") == 0) {
            mounts.points.push_back(locked);
            fs::copy_file(kSmall, locked / "a.png");
            lockedReady = ::mount(nullptr, locked.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
        }
    } else {
        fs::copy_file(kSmall, locked / "a.png");
        fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
        lockedReady = true;
    }
    if (lockedReady)
        cases.append({qpath(locked / "a.png"), "Can't write to this folder"});
    else
        ADD_FAILURE() << "no read-only folder here: the permission case did not run";
    // A full disk: a small tmpfs filled up (mounting needs root).
    const fs::path full = h.dir.path() / "full";
    fs::create_directory(full);
    if (::mount("tmpfs", full.c_str(), "tmpfs", 0, "size=64k") == 0) {
        mounts.points.push_back(full);
        fs::copy_file(kSmall, full / "a.png");
        std::ofstream filler(full / "filler", std::ios::binary);
        const std::vector<char> block(4096, 'f');
        while (filler.write(block.data(), std::streamsize(block.size()))) filler.flush();
        cases.append({qpath(full / "a.png"), "The disk is full"});
    } else {
        std::cerr << "cannot mount a tmpfs here (" << std::strerror(errno) << "): the disk-full case did not run\n";
    }

#endif
    QStringList paths;
    for (const Case& c : cases) paths << c.path;
    h.controller->addFiles(paths);
    h.find<QPushButton>("convertButton")->click();
    h.waitIdle(120000);
#ifndef _WIN32
    if (::geteuid() != 0) fs::permissions(h.dir.path() / "locked", fs::perms::owner_all);
#endif

    ResultsModel* model = h.home->resultsArea()->model();
    for (int i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].path.right(40).toStdString());
        const ConvertOutcome* o = h.state().outcomes.find(cases[i].path);
        ASSERT_TRUE(o);
        EXPECT_EQ(model->row(i).state, cases[i].state) << o->error.value_or("").toStdString();
        EXPECT_EQ(model->row(i).subtitle, cases[i].text) << o->error.value_or("").toStdString();
        // The tooltip: the full path and the reason, never the raw error.
        EXPECT_EQ(model->data(model->index(i), Qt::ToolTipRole).toString(), cases[i].path + "\n" + cases[i].text);
    }

    // The skip switch: a photo that would grow is left alone, and says by how much.
    h.controller->clearFiles();
    h.find<orvane::OrvaneSwitch>("skipLarger")->click();
    EXPECT_EQ(h.reread()->getInt("webp.skipLarger"), 1);
    h.controller->addFiles({qpath(d / "photo.jpg")});
    h.find<QPushButton>("convertButton")->click();
    h.waitIdle();
    const ConvertOutcome* larger = h.state().outcomes.find(qpath(d / "photo.jpg"));
    ASSERT_TRUE(larger);
    EXPECT_EQ(model->row(0).state, RowState::skipped);
    EXPECT_EQ(model->row(0).subtitle, "Skipped — WebP would be larger (" + formatBytes(larger->inputBytes) + " → " +
                                          formatBytes(larger->outputBytes) + ")");
    EXPECT_FALSE(fs::exists(d / "photo.webp"));

    // To JPG the side limit is JPEG's.
    testing_support::writeFile(d / "long.png", gradientPng(70000, 1));
    h.controller->clearFiles();
    h.controller->setMode(ConvertMode::fromWebp);
    h.controller->setFormat(OutputFormat::jpg);
    h.controller->addFiles({qpath(d / "long.png")});
    h.find<QPushButton>("convertButton")->click();
    h.waitIdle();
    EXPECT_EQ(model->row(0).subtitle, "Too large for JPG — at most 65535 × 65535 pixels");

    // In another language, with its word forms.
    h.scope->read(orvane::orvaneLocaleProvider).set(orvane::OrvaneLocale::ru);
    EXPECT_EQ(model->row(0).subtitle, QString::fromUtf8("Слишком большое для JPG — максимум 65535 × 65535 пикселей"));
}

// The colour that fills most of `area` among the pixels that are not the background.
bool paintsIn(const QImage& picture, const QRect& area, const QColor& color) {
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = picture.pixelColor(x, y);
            if (std::abs(c.red() - color.red()) + std::abs(c.green() - color.green()) +
                    std::abs(c.blue() - color.blue()) <
                24)
                return true;
        }
    return false;
}

TEST(BatchOnScreen, GrownRowsAndTheTotalShowInTheErrorColour) {
    Home h(R"({"locale": "en", "themeMode": "light"})", {}, false, /*jobs=*/1);
    const fs::path d = h.dir.path() / "pics";
    fs::create_directories(d);
    fs::copy_file(kSmall, d / "small.png");
    fs::copy_file(kPhoto, d / "photo.jpg");
    h.controller->addFiles({qpath(d / "small.png"), qpath(d / "photo.jpg")});
    h.find<QPushButton>("convertButton")->click();
    h.waitIdle();

    ResultsModel* model = h.home->resultsArea()->model();
    const ConvertOutcome* shrunk = h.state().outcomes.find(qpath(d / "small.png"));
    const ConvertOutcome* grew = h.state().outcomes.find(qpath(d / "photo.jpg"));
    ASSERT_TRUE(shrunk && grew && shrunk->ok && grew->ok);
    ASSERT_LT(shrunk->outputBytes, shrunk->inputBytes);
    ASSERT_GT(grew->outputBytes, grew->inputBytes);
    EXPECT_FALSE(model->row(0).grown);
    EXPECT_TRUE(model->row(1).grown);
    EXPECT_EQ(model->row(1).change, percentChange(grew->inputBytes, grew->outputBytes));
    EXPECT_TRUE(model->row(1).change.startsWith('+'));

    // On screen: the grown row's icon and change in the error colour, the other row's in the primary.
    const orvane::OrvaneTheme& theme = orvane::OrvaneTheme::current();
    const QColor error = theme.color(orvane::ColorRole::error), primary = theme.color(orvane::ColorRole::primary);
    ResultsList* list = h.home->resultsArea()->list();
    QTest::qWait(50);
    const QImage picture = list->viewport()->grab().toImage();
    const qreal dpr = picture.devicePixelRatio();
    auto scaled = [&](const QRect& r) {
        return QRect(int(r.x() * dpr), int(r.y() * dpr), int(r.width() * dpr), int(r.height() * dpr));
    };
    for (int i : {0, 1}) {
        const QRect row = list->visualRect(model->index(i));
        const QRect icon(row.left() + 12, row.top(), 30, row.height());
        const QRect text(icon.right(), row.top() + row.height() / 2, row.width() - icon.right(), row.height() / 2);
        SCOPED_TRACE(i);
        EXPECT_EQ(paintsIn(picture, scaled(icon), error), i == 1);
        EXPECT_EQ(paintsIn(picture, scaled(icon), primary), i == 0);
        EXPECT_EQ(paintsIn(picture, scaled(text), error), i == 1);
    }

    // The total: both files together, in the colour of what happened to them.
    auto* summary = h.find<QLabel>("summaryLine");
    const qint64 in = shrunk->inputBytes + grew->inputBytes, out = shrunk->outputBytes + grew->outputBytes;
    const QString total = formatBytes(in) + " → " + formatBytes(out) + " · ";
    if (out > in) {
        EXPECT_EQ(summary->text(), total + "Grew by " + formatBytes(out - in) + " (" + percentChange(in, out) + ")");
        EXPECT_EQ(summary->palette().color(summary->foregroundRole()).rgb(), error.rgb());
    } else {
        EXPECT_EQ(summary->text(), total + "Saved " + formatBytes(in - out) + " (" + percentChange(in, out) + ")");
        EXPECT_EQ(summary->palette().color(summary->foregroundRole()).rgb(), primary.rgb());
    }
    // The photo alone: a batch that grew.
    h.controller->removeFiles({qpath(d / "small.png")});
    EXPECT_EQ(summary->text(), formatBytes(grew->inputBytes) + " → " + formatBytes(grew->outputBytes) + " · Grew by " +
                                   formatBytes(grew->outputBytes - grew->inputBytes) + " (" +
                                   percentChange(grew->inputBytes, grew->outputBytes) + ")");
    EXPECT_EQ(summary->palette().color(summary->foregroundRole()).rgb(), error.rgb());

    // The switches are stored with the settings and start off.
    auto* keepDates = h.find<orvane::OrvaneSwitch>("keepDates");
    auto* skipLarger = h.find<orvane::OrvaneSwitch>("skipLarger");
    EXPECT_FALSE(keepDates->isChecked());
    EXPECT_FALSE(skipLarger->isChecked());
    EXPECT_EQ(keepDates->text(), "Keep original file dates");
    EXPECT_EQ(skipLarger->text(), "Skip files that would get larger");
    EXPECT_EQ(h.find<QLabel>("skipLargerHint")->text(), "JPEG photos usually grow as lossless WebP.");
    keepDates->click();
    EXPECT_TRUE(h.state().keepDates);
    EXPECT_EQ(h.reread()->getInt("webp.keepDates"), 1);
}

QMessageBox* prompt(Home& h) { return qobject_cast<QMessageBox*>(h.home->closePrompt()); }

TEST(BatchOnScreen, ClosingDuringABatchAsksAndStopping) {
    Home h(R"({"locale": "en"})", {}, false, /*jobs=*/1);
    const fs::path folder = h.dir.path() / "pics";
    h.controller->addFiles(copies(folder, kBig, 4, "big"));
    h.find<QPushButton>("convertButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.state().progress.converting.isEmpty(); }, 20000));

    // Keep converting: the window stays and the batch runs on.
    h.app->close();
    ASSERT_TRUE(prompt(h));
    EXPECT_TRUE(h.app->isVisible());
    EXPECT_EQ(prompt(h)->text(), "Stop converting and quit?");
    auto* keep = prompt(h)->findChild<QPushButton*>("keepConverting");
    auto* stop = prompt(h)->findChild<QPushButton*>("stopAndQuit");
    ASSERT_TRUE(keep && stop);
    EXPECT_EQ(keep->text(), "Keep converting");
    EXPECT_EQ(stop->text(), "Stop and quit");
    EXPECT_EQ(prompt(h)->defaultButton(), keep);
    keep->click();
    EXPECT_TRUE(QTest::qWaitFor([&] { return !prompt(h); }, 2000));
    EXPECT_TRUE(h.app->isVisible());
    EXPECT_EQ(h.state().phase, ConvertPhase::busy);

    // Stop and quit: the batch stops, then the window closes.
    h.app->close();
    ASSERT_TRUE(prompt(h));
    prompt(h)->findChild<QPushButton*>("stopAndQuit")->click();
    EXPECT_TRUE(h.state().progress.cancelling);
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.app->isVisible(); }, 60000));
    EXPECT_EQ(h.state().phase, ConvertPhase::idle);
    int written = 0;
    for (int i = 0; i < 4; ++i) written += fs::exists(folder / ("big" + std::to_string(i) + ".webp"));
    EXPECT_LT(written, 4);
}

// The program's side: run in a process of its own by the test below, it closes its window during a
// batch, answers "Stop and quit" and lets the event loop end as the program's does.
TEST(BatchOnScreen, CloseChild) {
    if (qEnvironmentVariableIsEmpty("PELLORAN_CLOSE_CHILD")) GTEST_SKIP() << "run by ClosingEndsTheProcess";
    Home h(R"({"locale": "en"})", {}, false, /*jobs=*/1);
    const fs::path folder = qEnvironmentVariable("PELLORAN_CLOSE_CHILD").toStdString();
    h.controller->addFiles(copies(folder, kBig, 6, "big"));
    h.find<QPushButton>("convertButton")->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !h.state().progress.converting.isEmpty(); }, 20000));
    QTimer::singleShot(0, h.app.get(), [&] {
        h.app->close();
        if (auto* box = prompt(h)) box->findChild<QPushButton*>("stopAndQuit")->click();
    });
    QApplication::exec();  // ends when the last window has closed
    std::cout << "window closed, phase " << toName(h.state().phase).toStdString() << std::endl;
}

TEST(BatchOnScreen, ClosingEndsTheProcess) {
    if (!qEnvironmentVariableIsEmpty("PELLORAN_CLOSE_CHILD")) GTEST_SKIP();
    testing_support::TempDir dir;
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("PELLORAN_CLOSE_CHILD", qpath(dir.path()));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=BatchOnScreen.CloseChild"});
    ASSERT_TRUE(child.waitForStarted());
    // Six large photos one at a time take far longer than the stop: the process ends on its own.
    ASSERT_TRUE(child.waitForFinished(120000)) << "the process is still there";
    const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("window closed, phase idle")) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
    int written = 0;
    for (int i = 0; i < 6; ++i) written += fs::exists(dir.path() / ("big" + std::to_string(i) + ".webp"));
    EXPECT_LT(written, 6);
}

}  // namespace
