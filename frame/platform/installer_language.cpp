#include "frame/platform/installer_language.h"

#include "frame/app/app_identity.h"
#include "frame/platform/native/registry.h"

namespace orvane {

std::optional<QString> readInstallerLanguage() {
    const auto value = native::readInstallerLanguageValue(kAppSpec.id.toStdWString());
    if (!value) return std::nullopt;
    return QString::fromStdWString(*value).trimmed();
}

}  // namespace orvane
