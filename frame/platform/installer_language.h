// The interface language picked in the installer, if any.
#pragma once

#include <QString>

#include <optional>

namespace orvane {

// Windows: the string value InstallerLanguage under Software\Orvane\<productId>, per user first, then
// per machine. Any failure gives nothing. Elsewhere there is no installer, so always nothing.
std::optional<QString> readInstallerLanguage(const QString& productId);

}  // namespace orvane
