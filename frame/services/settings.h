// The settings store: one small JSON object in settings.json inside the per-user data folder.
// Reads are served from memory; every change rewrites the whole file through settings.json.tmp,
// one write after another.
#pragma once

#include <QFuture>
#include <QString>
#include <optional>
#include <stdexcept>

namespace orvane {

// The error a settings write completes with.
class SettingsError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class SettingsService {
public:
    virtual ~SettingsService() = default;

    // The stored value when it is a JSON string, otherwise absent.
    virtual std::optional<QString> getString(const QString& key) const = 0;
    // The stored value when it is a JSON integer that fits an int, otherwise absent
    // (90.0 and 9e1 are not integers).
    virtual std::optional<int> getInt(const QString& key) const = 0;

    // Replace the value in memory at once and schedule a rewrite of the file. The returned
    // future finishes when that rewrite has finished and fails with its SettingsError
    // (waitForFinished()/result() rethrow it).
    virtual QFuture<void> setString(const QString& key, const QString& value) = 0;
    virtual QFuture<void> setInt(const QString& key, int value) = 0;
};

}  // namespace orvane
