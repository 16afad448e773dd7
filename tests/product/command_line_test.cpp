// The program started with paths, as a file manager's "Open with" or a terminal starts it: real
// processes on the offscreen platform, each with a data folder of its own. What a window lists is
// read from its settings file, which it rewrites on every change of the list.
#include <gtest/gtest.h>

#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <vector>

#include "frame/platform/instance_channel.h"
#include "home_test_support.h"
#include "product_test_support.h"

namespace {

namespace fs = std::filesystem;
using product_testing::qpath;

const fs::path kPng = testing_support::corpusDir() / "png/ct6-8bit.png";
const fs::path kGif = testing_support::corpusDir() / "gif/2-colour.gif";

TEST(Home, PathsGivenDuringABatchWaitForItsEnd) {
    home_testing::Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    const fs::path file = h.dir.path() / "late.png";
    fs::copy_file(kPng, file);
    h.controller->addFiles({"/listed.png"});
    h.find<QPushButton>("convertButton")->click();
    ASSERT_EQ(h.state().phase, pelloran::ConvertPhase::busy);

    h.home->addPaths({qpath(file)});
    QTest::qWait(300);  // the path is read meanwhile
    EXPECT_EQ(h.state().files, QStringList{"/listed.png"});
    EXPECT_EQ(h.home->pendingDrops(), 1);

    h.held->finish({});
    h.waitIdle();
    EXPECT_EQ(h.state().files, (QStringList{"/listed.png", QDir::toNativeSeparators(qpath(file))}));
    EXPECT_EQ(h.home->pendingDrops(), 0);
}

#ifdef PELLORAN_APP

class Desktop {
public:
    testing_support::TempDir dir;

    Desktop() { writeSettings({{"locale", "en"}}); }
    ~Desktop() {
        for (auto& p : processes_) {
            p->kill();
            p->waitForFinished(10000);
        }
        QLocalServer::removeServer(serverName());  // what a killed window leaves
    }

    fs::path dataFolder() const { return dir.path() / "data" / "pelloran"; }
    void writeSettings(const nlohmann::json& settings) const {
        fs::create_directories(dataFolder());
        const std::string text = settings.dump();
        testing_support::writeFile(dataFolder() / "settings.json", std::vector<uint8_t>(text.begin(), text.end()));
    }
    QString serverName() const { return orvane::instanceServerName(pelloran::kAppSpec.id, qpath(dataFolder())); }
    QString file(const char* relative) const { return QDir::toNativeSeparators(qpath(dir.path() / relative)); }
    void put(const fs::path& source, const char* relative) const {
        fs::create_directories((dir.path() / relative).parent_path());
        fs::copy_file(source, dir.path() / relative);
    }

    // Started in the test's folder, so relative paths name its files.
    QProcess* start(const QStringList& args) {
        auto& p = processes_.emplace_back(std::make_unique<QProcess>());
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("ORVANE_DATA_DIR", qpath(dir.path() / "data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        p->setProcessEnvironment(env);
        p->setWorkingDirectory(qpath(dir.path()));
        p->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        p->start(QStringLiteral(PELLORAN_APP), args);
        EXPECT_TRUE(p->waitForStarted(10000));
        return p.get();
    }
    // A window that listens for later starts.
    QProcess* startWindow(const QStringList& args = {}) {
        QProcess* p = start(args);
        EXPECT_TRUE(QTest::qWaitFor([&] { return listening(); }, 30000));
        return p;
    }
    // A later start: it must hand over and end by itself; its exit code.
    int handOver(const QStringList& args) {
        QProcess* p = start(args);
        if (!p->waitForFinished(30000)) return -1;
        return p->exitStatus() == QProcess::NormalExit ? p->exitCode() : -2;
    }

    bool listening() const {
        QLocalSocket probe;
        probe.connectToServer(serverName());
        const bool up = probe.waitForConnected(200);
        probe.abort();
        return up;
    }
    QStringList listed() const {
        QFile f(qpath(dataFolder() / "settings.json"));
        if (!f.open(QIODevice::ReadOnly)) return {};
        const auto json = nlohmann::json::parse(f.readAll().toStdString(), nullptr, false);
        if (!json.is_object() || !json.contains("webp.files")) return {};
        QStringList out;
        for (const auto& p : nlohmann::json::parse(json["webp.files"].get<std::string>()))
            out << QString::fromStdString(p.get<std::string>());
        return out;
    }
    bool waitForList(const QStringList& expected) {
        const bool ok = QTest::qWaitFor([&] { return listed() == expected; }, 30000);
        if (!ok) ADD_FAILURE() << "listed: " << listed().join(", ").toStdString();
        return ok;
    }

private:
    std::vector<std::unique_ptr<QProcess>> processes_;
};

TEST(CommandLine, PathsFollowTheRestoredListAsADropWould) {
    Desktop d;
    d.put(kPng, "restored.png");
    d.put(kPng, "pics/b.png");
    d.put(kPng, "pics/a.png");
    d.put(kPng, "pics/sub/deep.png");
    d.put(kGif, "Übersicht 日本.gif");
    testing_support::writeFile(d.dir.path() / "pics/notes.txt", std::vector<uint8_t>{'h', 'i'});
    d.writeSettings({{"locale", "en"},
                     {"webp.includeSubfolders", 1},
                     {"webp.files", nlohmann::json::array({d.file("restored.png").toStdString()}).dump()}});

    // Relative and absolute spellings, a repeat, a folder (by content, with its subfolder as the
    // switch says), a name beyond ASCII, a file that is not there.
    d.startWindow({"pics/b.png", d.file("Übersicht 日本.gif"), "./pics/b.png", "pics", "missing.png"});
    d.waitForList({d.file("restored.png"), d.file("pics/b.png"), d.file("Übersicht 日本.gif"), d.file("pics/a.png"),
                   d.file("pics/sub/deep.png")});
}

TEST(CommandLine, ALaterStartHandsItsPathsToTheRunningWindowAndEnds) {
    Desktop d;
    d.put(kPng, "a.png");
    d.put(kPng, "b.jpg");  // named as a JPEG, a PNG by content: taken as it is
    d.put(kGif, "c.gif");
    QProcess* window = d.startWindow({"a.png", "b.jpg"});
    d.waitForList({d.file("a.png"), d.file("b.jpg")});

    EXPECT_EQ(d.handOver({"c.gif"}), 0);
    d.waitForList({d.file("a.png"), d.file("b.jpg"), d.file("c.gif")});
    // Without paths a later start only brings the window forward.
    EXPECT_EQ(d.handOver({}), 0);
    EXPECT_EQ(d.handOver({"a.png"}), 0);  // already listed
    QTest::qWait(300);
    EXPECT_EQ(d.listed(), (QStringList{d.file("a.png"), d.file("b.jpg"), d.file("c.gif")}));
    EXPECT_EQ(window->state(), QProcess::Running);
}

TEST(CommandLine, AWindowThatCrashedDoesNotBlockTheNextStart) {
    Desktop d;
    d.put(kPng, "a.png");
    d.put(kGif, "c.gif");
    QProcess* crashed = d.startWindow();
    crashed->kill();
    ASSERT_TRUE(crashed->waitForFinished(10000));
#ifndef _WIN32
    EXPECT_TRUE(QFile::exists(d.serverName()));  // its socket is still there, answering nobody
#endif
    QProcess* window = d.startWindow({"a.png"});
    d.waitForList({d.file("a.png")});
    EXPECT_EQ(d.handOver({"c.gif"}), 0);
    d.waitForList({d.file("a.png"), d.file("c.gif")});
    EXPECT_EQ(window->state(), QProcess::Running);
}

TEST(CommandLine, StartsAtTheSameMomentShareOneWindow) {
    // "Open with" on several files in Explorer starts one process per file, all at once.
    Desktop d;
    const char* names[] = {"1.png", "2.png", "3.png"};
    std::vector<QProcess*> starts;
    for (const char* n : names) d.put(kPng, n);
    for (const char* n : names) starts.push_back(d.start({n}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return d.listed().size() == 3; }, 30000)) << d.listed().join(", ").toStdString();
    QStringList listed = d.listed();
    listed.sort();
    EXPECT_EQ(listed, (QStringList{d.file("1.png"), d.file("2.png"), d.file("3.png")}));
    // The other two handed over and ended; the window stays.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return std::count_if(starts.begin(), starts.end(),
                                 [](QProcess* p) { return p->state() == QProcess::NotRunning; }) == 2;
        },
        30000));
    QTest::qWait(300);
    int running = 0;
    for (QProcess* p : starts) {
        if (p->state() != QProcess::NotRunning)
            ++running;
        else
            EXPECT_EQ(p->exitCode(), 0);
    }
    EXPECT_EQ(running, 1);
}

#endif  // PELLORAN_APP

}  // namespace
