// Where a product keeps its settings. Plain C++, no Qt.
#pragma once

#include <string>
#include <string_view>

namespace orvane::native {

// The per-user settings folder of `product` by `maker`, as UTF-8 path text; touches nothing on disk.
// Windows: %ORVANE_DATA_DIR%\product when that variable is set and not empty, otherwise
// %APPDATA%\maker\product. An empty APPDATA counts as set (the folder is then relative to the
// working directory); an unset one gives way to the temporary folder.
// Elsewhere the same levels under $ORVANE_DATA_DIR, then $XDG_CONFIG_HOME, then ~/.config, then
// the temporary folder.
std::string settingsFolder(std::string_view maker, std::string_view product);

// Joins two path parts with the platform's separator ("\" on Windows): none is added after a part
// that already ends in one, and an empty part contributes nothing.
std::string joinPath(std::string_view a, std::string_view b);

}  // namespace orvane::native
