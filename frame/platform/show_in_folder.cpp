#include "frame/platform/show_in_folder.h"

#ifdef _WIN32
#include "frame/platform/native/shell.h"
#else
#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>
#endif

namespace orvane {

bool showInFolder(const QString& file) {
#ifdef _WIN32
    try {
        native::showInFolder(file.toStdString());
        return true;
    } catch (const native::ShellError&) {
        return false;
    }
#else
    const QFileInfo info(file);
    if (!info.exists()) return false;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.absolutePath()));
#endif
}

}  // namespace orvane
