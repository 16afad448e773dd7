#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "frame/services/json_settings_service.h"

namespace {

using orvane::JsonSettingsService;
using orvane::SettingsError;

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

std::vector<std::string> keysOf(const QByteArray& text) {
    std::vector<std::string> keys;
    const auto json = nlohmann::ordered_json::parse(text.begin(), text.end());
    for (const auto& item : json.items()) keys.push_back(item.key());
    return keys;
}

class SettingsTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString folder() const { return dir.path() + "/data/pelloran"; }
    QString file() const { return folder() + "/settings.json"; }
    QString temporary() const { return folder() + "/settings.json.tmp"; }
    QString damaged() const { return folder() + "/settings.json.bad"; }
    void seed(const QByteArray& text) {
        QDir().mkpath(folder());
        writeAll(file(), text);
    }
};

TEST_F(SettingsTest, CreatesFolderAndStartsEmptyWithoutFile) {
    JsonSettingsService settings(folder());
    EXPECT_TRUE(QDir(folder()).exists());
    EXPECT_EQ(settings.filePath(), file());
    EXPECT_FALSE(settings.getString("locale"));
    EXPECT_FALSE(QFile::exists(file()));  // nothing is written until the first change
}

TEST_F(SettingsTest, TypedGettersTellIntegersFromFloatsAndStrings) {
    seed(R"({"webp.quality": 90.0, "a": 9e1, "b": 75, "c": "75", "d": true, "e": null, "f": 4294967296, "g": -3})");
    JsonSettingsService settings(folder());
    EXPECT_FALSE(settings.getInt("webp.quality"));
    EXPECT_FALSE(settings.getInt("a"));
    EXPECT_EQ(settings.getInt("b"), 75);
    EXPECT_FALSE(settings.getString("b"));
    EXPECT_FALSE(settings.getInt("c"));
    EXPECT_EQ(settings.getString("c"), QString("75"));
    EXPECT_FALSE(settings.getInt("d"));
    EXPECT_FALSE(settings.getString("e"));
    EXPECT_FALSE(settings.getInt("f"));  // does not fit an int
    EXPECT_EQ(settings.getInt("g"), -3);
    EXPECT_FALSE(settings.getInt("missing"));
}

// An object `depth` levels deep (the top-level object counts as one) with a "locale" key.
QByteArray nested(int depth) {
    return QByteArray(R"({"locale": "x", "a": )") + QByteArray(depth - 1, '[') + QByteArray(depth - 1, ']') + "}";
}

// A file the store cannot use gives empty settings, stays untouched until the first change, and
// is then kept as settings.json.bad (an older one is replaced) instead of being destroyed.
TEST_F(SettingsTest, UnusableFilesGiveEmptySettingsAndAreKeptAside) {
    const QByteArray oversized = "{\"a\": \"" + QByteArray(1 << 20, 'x') + "\"}";
    const QByteArray cases[] = {"[1, 2]", "\"text\"", "42",           "null",   "{\"a\": ", "{\"a\": \"\xff\xfe\"}",
                                " ",      nested(65), nested(200000), oversized};
    for (const QByteArray& text : cases) {
        SCOPED_TRACE(text.left(40).toStdString());
        seed(text);
        writeAll(damaged(), "older");
        {
            JsonSettingsService settings(folder());
            EXPECT_FALSE(settings.getString("a"));
            EXPECT_FALSE(settings.getString("locale"));
            EXPECT_EQ(readAll(file()), text);
            EXPECT_EQ(readAll(damaged()), "older");
            settings.setString("locale", "de").waitForFinished();
        }
        EXPECT_EQ(keysOf(readAll(file())), std::vector<std::string>{"locale"});
        EXPECT_EQ(readAll(damaged()), text);
        QFile::remove(damaged());
    }
}

TEST_F(SettingsTest, EmptyFileIsNotWorthKeeping) {
    seed("");
    JsonSettingsService settings(folder());
    settings.setString("locale", "de").waitForFinished();
    EXPECT_EQ(keysOf(readAll(file())), std::vector<std::string>{"locale"});
    EXPECT_FALSE(QFile::exists(damaged()));
}

// The limits refuse only what is past them: brackets inside strings do not count, and a file of
// exactly 64 levels and exactly 1 MiB loads.
TEST_F(SettingsTest, FilesWithinTheLimitsLoad) {
    const QByteArray bracketsInStrings =
        R"({"locale": ")" + QByteArray(100, '[') + R"(\")" + QByteArray(100, '{') + R"(", "c": )" + nested(63) + "}";
    QByteArray exactSize = R"({"locale": ")";
    exactSize += QByteArray((1 << 20) - exactSize.size() - 2, 'x') + "\"}";
    ASSERT_EQ(exactSize.size(), 1 << 20);
    for (const QByteArray& text : {nested(64), bracketsInStrings, exactSize}) {
        SCOPED_TRACE(text.left(40).toStdString());
        seed(text);
        JsonSettingsService settings(folder());
        EXPECT_TRUE(settings.getString("locale"));
        settings.setString("themeMode", "dark").waitForFinished();
        EXPECT_FALSE(QFile::exists(damaged()));
    }
}

// When the damaged file cannot be moved aside, nothing overwrites it; a later write retries.
TEST_F(SettingsTest, DamagedFileIsNeverOverwrittenBeforeItIsKept) {
    const QByteArray text = R"({"webp.files": "[\"a.png\"]", "webp.quality": 70,)";
    seed(text);
    QDir().mkpath(damaged() + "/occupied");  // a folder in the way of settings.json.bad
    JsonSettingsService settings(folder());
    EXPECT_THROW(settings.setString("locale", "de").waitForFinished(), SettingsError);
    EXPECT_EQ(readAll(file()), text);
    EXPECT_FALSE(QFile::exists(temporary()));
    QDir(damaged()).removeRecursively();
    settings.setString("themeMode", "dark").waitForFinished();
    EXPECT_EQ(readAll(damaged()), text);
    EXPECT_EQ(keysOf(readAll(file())), (std::vector<std::string>{"locale", "themeMode"}));
}

// A folder where settings.json should be: empty settings, writes fail, and no temporary file is
// left behind; the folder itself is not ours to move.
TEST_F(SettingsTest, FolderInPlaceOfTheFileLeavesNoTemporary) {
    QDir().mkpath(file() + "/inside");
    JsonSettingsService settings(folder());
    EXPECT_FALSE(settings.getString("locale"));
    EXPECT_THROW(settings.setString("locale", "de").waitForFinished(), SettingsError);
    EXPECT_FALSE(QFile::exists(temporary()));
    EXPECT_FALSE(QFile::exists(damaged()));
    EXPECT_TRUE(QDir(file() + "/inside").exists());
}

TEST_F(SettingsTest, UnknownKeysKeepTheirPlaceAcrossWrites) {
    seed(R"({"themeMode": "dark", "future.option": {"x": [1, 2.5]}, "webp.mode": "toWebp"})");
    {
        JsonSettingsService settings(folder());
        settings.setString("webp.mode", "fromWebp");
        settings.setInt("webp.quality", 80);
        settings.setString("themeMode", "light").waitForFinished();
    }
    const QByteArray text = readAll(file());
    EXPECT_EQ(keysOf(text), (std::vector<std::string>{"themeMode", "future.option", "webp.mode", "webp.quality"}));
    const auto json = nlohmann::ordered_json::parse(text.begin(), text.end());
    EXPECT_EQ(json["future.option"]["x"][1].get<double>(), 2.5);
    EXPECT_EQ(json["webp.mode"], "fromWebp");
    EXPECT_TRUE(text.contains("\n  \"themeMode\": \"light\""));  // two-space indentation
    JsonSettingsService reloaded(folder());
    EXPECT_EQ(reloaded.getInt("webp.quality"), 80);
}

TEST_F(SettingsTest, GetterSeesNewValueBeforeTheWriteFinishes) {
    JsonSettingsService settings(folder());
    auto done = settings.setString("locale", "fr");
    EXPECT_EQ(settings.getString("locale"), QString("fr"));
    done.waitForFinished();
}

// Observes each move of the temporary file onto the settings file, then does it for real.
struct RecordingRename {
    std::shared_ptr<std::mutex> lock = std::make_shared<std::mutex>();
    std::shared_ptr<std::vector<std::string>> events = std::make_shared<std::vector<std::string>>();
    JsonSettingsService::RenameFile fn(bool refuse = false) {
        return [lock = lock, events = events, refuse](const std::filesystem::path& from,
                                                      const std::filesystem::path& to, std::error_code& error) {
            QFile tmp(QString::fromStdString(from.string()));
            tmp.open(QIODevice::ReadOnly);
            const auto keys = keysOf(tmp.readAll());
            {
                std::lock_guard guard(*lock);
                events->push_back(from.filename().string() + " -> " + to.filename().string() + " existed=" +
                                  (std::filesystem::exists(to) ? "1" : "0") + " keys=" + std::to_string(keys.size()));
            }
            if (refuse)
                error = std::make_error_code(std::errc::permission_denied);
            else
                std::filesystem::rename(from, to, error);
        };
    }
};

TEST_F(SettingsTest, FirstWriteGoesThroughTemporaryTwin) {
    RecordingRename rename;
    JsonSettingsService settings(folder(), rename.fn());
    settings.setString("locale", "en").waitForFinished();
    ASSERT_EQ(rename.events->size(), 1u);
    EXPECT_EQ((*rename.events)[0], "settings.json.tmp -> settings.json existed=0 keys=1");
    EXPECT_TRUE(QFile::exists(file()));
    EXPECT_FALSE(QFile::exists(temporary()));
}

TEST_F(SettingsTest, TwoWritesInARowLandInOrder) {
    RecordingRename rename;
    {
        JsonSettingsService settings(folder(), rename.fn());
        auto first = settings.setString("webp.mode", "fromWebp");
        auto second = settings.setInt("webp.quality", 70);
        second.waitForFinished();
        EXPECT_TRUE(first.isFinished());
    }
    ASSERT_EQ(rename.events->size(), 2u);
    EXPECT_EQ((*rename.events)[0], "settings.json.tmp -> settings.json existed=0 keys=1");
    EXPECT_EQ((*rename.events)[1], "settings.json.tmp -> settings.json existed=1 keys=2");
    JsonSettingsService reloaded(folder());
    EXPECT_EQ(reloaded.getString("webp.mode"), QString("fromWebp"));
    EXPECT_EQ(reloaded.getInt("webp.quality"), 70);
}

TEST_F(SettingsTest, RefusedRenameFallsBackToCopy) {
    seed(R"({"locale": "en"})");
    RecordingRename rename;
    JsonSettingsService settings(folder(), rename.fn(/*refuse=*/true));
    settings.setString("locale", "ja").waitForFinished();
    EXPECT_EQ(rename.events->size(), 1u);
    EXPECT_FALSE(QFile::exists(temporary()));
    EXPECT_EQ(JsonSettingsService(folder()).getString("locale"), QString("ja"));
}

TEST_F(SettingsTest, FailedWriteFailsItsCompletionAndNextWriteCarriesTheValue) {
    JsonSettingsService settings(folder());
    QDir().mkpath(temporary());  // a folder where the temporary file should go
    auto failed = settings.setString("locale", "pl");
    EXPECT_THROW(failed.waitForFinished(), SettingsError);
    EXPECT_EQ(settings.getString("locale"), QString("pl"));
    QDir(temporary()).removeRecursively();
    settings.setString("themeMode", "dark").waitForFinished();
    JsonSettingsService reloaded(folder());
    EXPECT_EQ(reloaded.getString("locale"), QString("pl"));
    EXPECT_EQ(reloaded.getString("themeMode"), QString("dark"));
}

TEST_F(SettingsTest, PendingWriteIsNotLostAtExit) {
    {
        JsonSettingsService settings(folder());
        for (int q = 1; q <= 20; ++q) settings.setInt("webp.quality", q);
    }  // destroyed without waiting on the futures
    EXPECT_EQ(JsonSettingsService(folder()).getInt("webp.quality"), 20);
}

TEST_F(SettingsTest, FolderThatCannotBeCreatedIsReported) {
    writeAll(dir.path() + "/plain-file", "x");
    EXPECT_THROW(JsonSettingsService(dir.path() + "/plain-file/pelloran"), SettingsError);
}

}  // namespace
