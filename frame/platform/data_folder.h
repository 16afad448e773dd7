// The per-user folder that holds the settings file. The product names it (AppSpec::company, AppSpec::id).
#pragma once

#include <QString>

namespace orvane {

// Windows: %ORVANE_DATA_DIR%\pelloran when that variable is set and not empty, otherwise
// %APPDATA%\Orvane\pelloran (the temporary folder in place of APPDATA when it is unset).
// Elsewhere the same levels under $ORVANE_DATA_DIR, then $XDG_CONFIG_HOME or ~/.config.
// Touches nothing on disk.
QString settingsDirectory(const QString& company, const QString& productId);

// Joins path parts with the platform's separator: no separator is doubled after a part that
// already ends in one, and an empty part contributes nothing.
QString joinPath(const QString& a, const QString& b);

}  // namespace orvane
