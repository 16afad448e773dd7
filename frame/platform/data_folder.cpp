#include "frame/platform/data_folder.h"

#include "frame/platform/native/settings_folder.h"

namespace orvane {

QString joinPath(const QString& a, const QString& b) {
    return QString::fromStdString(native::joinPath(a.toStdString(), b.toStdString()));
}

QString settingsDirectory(const QString& company, const QString& productId) {
    return QString::fromStdString(native::settingsFolder(company.toStdString(), productId.toStdString()));
}

}  // namespace orvane
