#include "frame/platform/reveal_in_folder.h"

#include <QDir>
#include <QFileInfo>

#ifdef _WIN32
#include "frame/platform/native/shell.h"
#else
#include <QDesktopServices>
#include <QUrl>
#endif

namespace orvane {

#ifdef _WIN32

bool revealInFolder(const QString& path) {
    try {
        native::showInFolder(QFileInfo(path).absoluteFilePath().toStdString());
        return true;
    } catch (const native::ShellError&) {
        return false;
    }
}

#else

bool revealInFolder(const QString& path) {
    // Desktop file managers take no "select this file" request in common; the folder is the part
    // every one of them honours.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(path).absolutePath()));
}

#endif

}  // namespace orvane
