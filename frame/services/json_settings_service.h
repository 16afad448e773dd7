// SettingsService on a JSON file. The file is loaded once, synchronously, at construction; key
// order is kept. Writes run on a private worker thread, each after its predecessor.
#pragma once

#include <QString>
#include <QThreadPool>
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <system_error>

#include "frame/services/settings.h"

namespace orvane {

class JsonSettingsService final : public SettingsService {
public:
    // Moves `from` onto `to`, replacing it. Reports a file-system refusal through `error`.
    using RenameFile =
        std::function<void(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error)>;

    // Creates `folder` (with missing parents) and loads its settings.json. Throws SettingsError
    // when the folder cannot be created. A file that cannot be used (unreadable, over 1 MiB,
    // nested deeper than 64 levels, malformed, or not an object) gives empty settings and is
    // moved to settings.json.bad by the first write, before anything replaces it.
    explicit JsonSettingsService(const QString& folder, RenameFile rename = {});
    // Waits for the pending writes, so a change made just before exit reaches the disk.
    ~JsonSettingsService() override;

    JsonSettingsService(const JsonSettingsService&) = delete;
    JsonSettingsService& operator=(const JsonSettingsService&) = delete;

    std::optional<QString> getString(const QString& key) const override;
    std::optional<int> getInt(const QString& key) const override;
    QFuture<void> setString(const QString& key, const QString& value) override;
    QFuture<void> setInt(const QString& key, int value) override;

    QString filePath() const { return filePath_; }
    // Blocks until every scheduled write has finished (successfully or not).
    void waitForPendingWrites();

private:
    QFuture<void> scheduleWrite();

    QString filePath_;
    nlohmann::ordered_json values_ = nlohmann::ordered_json::object();
    RenameFile rename_;
    QFuture<void> pending_;
    // Set while a damaged settings file still waits to be moved aside; read and cleared by writes.
    std::shared_ptr<std::atomic<bool>> keepDamaged_ = std::make_shared<std::atomic<bool>>(false);
    std::unique_ptr<QThreadPool> writer_;
};

}  // namespace orvane
