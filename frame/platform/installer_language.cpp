#include "frame/platform/installer_language.h"

#include "frame/platform/native/registry.h"

namespace orvane {

std::optional<QString> readInstallerLanguage(const QString& productId) {
    const auto value = native::readInstallerLanguageValue(productId.toStdWString());
    if (!value) return std::nullopt;
    return QString::fromStdWString(*value).trimmed();
}

}  // namespace orvane
