// Start-up on a real data folder holding a settings file it cannot use: the app must start, keep
// the user's file as settings.json.bad and write a small fresh settings.json.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include "frame/app/bootstrap.h"
#include "frame/core/core_providers.h"
#include "frame/services/json_settings_service.h"
#include "product/identity.h"

namespace {

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

struct DataFolder {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("ORVANE_DATA_DIR");
    DataFolder() {
        qputenv("ORVANE_DATA_DIR", dir.path().toUtf8());
        QDir().mkpath(folder());
    }
    ~DataFolder() { qputenv("ORVANE_DATA_DIR", saved); }
    QString folder() const { return dir.path() + "/pelloran"; }
    QString file(const char* name) const { return folder() + "/" + name; }
};

// Runs start-up as the program does and waits until the settings it writes at start are on disk.
void startUp() {
    auto running = orvane::OrvaneBootstrap::run(
        pelloran::kAppSpec, [](orvane::ProviderScope&) { return new QLabel(QStringLiteral("home")); });
    ASSERT_NE(running.app, nullptr);
    auto& settings = dynamic_cast<orvane::JsonSettingsService&>(running.scope->read(orvane::settingsServiceProvider));
    settings.waitForPendingWrites();
    EXPECT_TRUE(settings.getString(QStringLiteral("locale")));
    running.window.reset();
}

QByteArray deep(int levels) {
    return QByteArray(R"({"webp.mode": "fromWebp", "a": )") + QByteArray(levels, '[') + QByteArray(levels, ']') + "}";
}

TEST(StartupSettings, UnusableFileIsKeptAndReplacedBySmallSettings) {
    const QByteArray cases[] = {
        deep(200000),  // once overflowed the stack at every start
        deep(5000),    // once came back as a 50 MB file
        R"({"webp.files": "[\"C:\\\\Photos\\\\a.jpg\"]", "webp.mode": "fromWebp", "webp.quality": 70,)",
    };
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.left(60).toStdString());
        DataFolder data;
        QFile seed(data.file("settings.json"));
        ASSERT_TRUE(seed.open(QIODevice::WriteOnly));
        seed.write(text);
        seed.close();

        startUp();

        EXPECT_EQ(readAll(data.file("settings.json.bad")), text);
        const QByteArray fresh = readAll(data.file("settings.json"));
        EXPECT_LT(fresh.size(), 200);
        EXPECT_TRUE(fresh.contains("\"locale\"")) << fresh.toStdString();
        EXPECT_FALSE(QFile::exists(data.file("settings.json.tmp")));
        startUp();  // and it starts again, keeping what it wrote
        EXPECT_EQ(readAll(data.file("settings.json")), fresh);
        EXPECT_EQ(readAll(data.file("settings.json.bad")), text);
    }
}

TEST(StartupSettings, FolderInPlaceOfTheFileStillStartsAndLeavesNoTemporary) {
    DataFolder data;
    QDir().mkpath(data.file("settings.json"));
    startUp();
    EXPECT_TRUE(QFileInfo(data.file("settings.json")).isDir());
    EXPECT_FALSE(QFile::exists(data.file("settings.json.tmp")));
    EXPECT_FALSE(QFile::exists(data.file("settings.json.bad")));
}

}  // namespace
