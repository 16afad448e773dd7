// Helpers for the frame's widget tests: a settings store that records what it is asked to write,
// and a root scope built on it.
#pragma once

#include <QFuture>
#include <QString>

#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "frame/core/core_providers.h"
#include "frame/core/registry.h"
#include "frame/services/settings.h"
#include "product/identity.h"

namespace frametest {

// Keeps settings in memory and logs each string write. getInt always reports nothing, and setInt
// stores nothing.
class RecordingSettings final : public orvane::SettingsService {
public:
    // Tests seed this before the scope is built. Reads see it and string writes update it.
    std::map<QString, QString> strings;
    std::vector<std::pair<QString, QString>> writes;  // every setString, in order

    std::optional<QString> getString(const QString& key) const override {
        auto it = strings.find(key);
        if (it == strings.end()) return std::nullopt;
        return it->second;
    }
    std::optional<int> getInt(const QString&) const override { return std::nullopt; }
    // Returns a future that is already finished, so a caller waiting on it continues at once.
    QFuture<void> setString(const QString& key, const QString& value) override {
        strings[key] = value;
        writes.emplace_back(key, value);
        return QtFuture::makeReadyFuture();
    }
    QFuture<void> setInt(const QString&, int) override { return QtFuture::makeReadyFuture(); }

    // Returns the values written for one key in write order. For example, writes (locale, de),
    // (themeMode, dark), (locale, en) give {de, en} for locale.
    std::vector<QString> writesOf(const QString& key) const {
        std::vector<QString> out;
        for (const auto& [k, v] : writes)
            if (k == key) out.push_back(v);
        return out;
    }
};

// Builds a root scope that overrides the app spec with a copy of the product's spec and the
// settings service with the given store. The caller keeps its own pointer to the store to inspect
// the writes.
inline std::unique_ptr<orvane::ProviderScope> makeScope(std::shared_ptr<RecordingSettings> settings) {
    std::vector<orvane::ProviderOverride> overrides;
    overrides.push_back(
        orvane::appSpecProvider.overrideWithValue(std::make_shared<const orvane::AppSpec>(pelloran::kAppSpec)));
    overrides.push_back(orvane::settingsServiceProvider.overrideWithValue(std::move(settings)));
    return std::make_unique<orvane::ProviderScope>(std::move(overrides));
}

}  // namespace frametest
