#include "frame/app/theme_mode.h"

#include "frame/services/settings.h"

namespace orvane {
namespace {
const QString kThemeModeKey = QStringLiteral("themeMode");
}

QString themeModeName(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::light: return QStringLiteral("light");
        case ThemeMode::dark: return QStringLiteral("dark");
        case ThemeMode::system: break;
    }
    return QStringLiteral("system");
}

ThemeMode themeModeFromName(const std::optional<QString>& name) {
    if (name == QStringLiteral("light")) return ThemeMode::light;
    if (name == QStringLiteral("dark")) return ThemeMode::dark;
    return ThemeMode::system;
}

ThemeMode nextThemeMode(ThemeMode mode) {
    switch (mode) {
        case ThemeMode::system: return ThemeMode::light;
        case ThemeMode::light: return ThemeMode::dark;
        case ThemeMode::dark: return ThemeMode::system;
    }
    return ThemeMode::system;
}

ThemeModeController::ThemeModeController(SettingsService& settings)
    : settings_(settings), state_(themeModeFromName(settings.getString(kThemeModeKey))) {}

QFuture<void> ThemeModeController::set(ThemeMode mode) {
    if (mode != state_) {
        state_ = mode;
        emit changed();
    }
    return settings_.setString(kThemeModeKey, themeModeName(mode));
}

QFuture<void> ThemeModeController::toggle() { return set(nextThemeMode(state_)); }

}  // namespace orvane
