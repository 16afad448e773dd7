#include "frame/platform/instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "frame/app/app_identity.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace orvane {

namespace {

QString folderKey(const QString& dataFolder) {
    QString folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
#ifdef _WIN32
    folder = folder.toLower();  // the same folder under any spelling of its case
#endif
    return folder;
}

QString shortHash(const QString& text) {
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

}  // namespace

#ifdef _WIN32

QString instanceServerName(const QString& dataFolder) {
    // Pipe names are shared by every session of the machine: the user's name keys it, and the
    // server admits that user alone.
    const QString user = (qEnvironmentVariable("USERDOMAIN") + QLatin1Char('\\') + qEnvironmentVariable("USERNAME")).toLower();
    return kAppSpec.id + QLatin1Char('-') + shortHash(user + QLatin1Char('\n') + folderKey(dataFolder));
}

void allowForegroundHandOver(qint64 processId) {
    if (processId > 0) AllowSetForegroundWindow(static_cast<DWORD>(processId));
}

#else

QString instanceServerName(const QString& dataFolder) {
    const QString uid = QString::number(::getuid());
    const QString hash = shortHash(uid + QLatin1Char('\n') + folderKey(dataFolder));
    // The runtime folder belongs to the user alone (mode 0700): no one else can take the name.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(kAppSpec.id + QLatin1Char('-') + hash);
    return QDir(QDir::tempPath()).filePath(kAppSpec.id + QLatin1Char('-') + uid + QLatin1Char('-') + hash);
}

void allowForegroundHandOver(qint64) {}

#endif

}  // namespace orvane
