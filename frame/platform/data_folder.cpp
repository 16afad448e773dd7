#include "frame/platform/data_folder.h"

#include "frame/app/app_identity.h"
#include "frame/platform/native/settings_folder.h"

namespace orvane {

QString joinPath(const QString& a, const QString& b) {
    return QString::fromStdString(native::joinPath(a.toStdString(), b.toStdString()));
}

QString settingsDirectory() {
    return QString::fromStdString(native::settingsFolder(kAppSpec.company.toStdString(), kAppSpec.id.toStdString()));
}

}  // namespace orvane
