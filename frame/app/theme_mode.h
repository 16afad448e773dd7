// The theme mode: follow the system, or force light or dark.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <optional>

namespace orvane {

class SettingsService;

enum class ThemeMode { system, light, dark };

QString themeModeName(ThemeMode mode);
// "light" and "dark" as themselves; anything else, absent included, is system.
ThemeMode themeModeFromName(const std::optional<QString>& name);
// system -> light -> dark -> system.
ThemeMode nextThemeMode(ThemeMode mode);

class ThemeModeController final : public QObject {
    Q_OBJECT
public:
    explicit ThemeModeController(SettingsService& settings);

    ThemeMode state() const { return state_; }
    // Replaces the mode (observers rebuild at once), then stores it under "themeMode".
    QFuture<void> set(ThemeMode mode);
    QFuture<void> toggle();

signals:
    void changed();

private:
    SettingsService& settings_;
    ThemeMode state_ = ThemeMode::system;
};

}  // namespace orvane
