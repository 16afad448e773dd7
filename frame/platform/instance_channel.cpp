#include "frame/platform/instance_channel.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>

#include "frame/platform/native/command_line.h"
#include "frame/platform/native/instance.h"
#include "frame/platform/native/text.h"

namespace orvane {

namespace {

QString folderKey(const QString& dataFolder) {
    QString folder = QDir::cleanPath(QDir(dataFolder).absolutePath());
#ifdef _WIN32
    folder = folder.toLower();  // the same folder under any spelling of its case
#endif
    return folder;
}

}  // namespace

QString instanceServerName(const QString& productId, const QString& dataFolder) {
    const QString user = QString::fromStdString(native::currentUserId());
    const QString hash =
        QString::fromLatin1(QCryptographicHash::hash((user + QLatin1Char('\n') + folderKey(dataFolder)).toUtf8(),
                                                     QCryptographicHash::Sha256)
                                .toHex()
                                .left(16));
#ifdef _WIN32
    // Pipe names are shared by every session of the machine; the server admits its user alone.
    return productId + QLatin1Char('-') + hash;
#else
    // The runtime folder belongs to the user alone (mode 0700): no one else can take the name.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir::isAbsolutePath(runtime) && QFileInfo(runtime).isDir())
        return QDir(runtime).filePath(productId + QLatin1Char('-') + hash);
    return QDir(QDir::tempPath()).filePath(productId + QLatin1Char('-') + user + QLatin1Char('-') + hash);
#endif
}

QList<QByteArray> commandLinePaths(int argc, char** argv) {
    QList<QByteArray> paths;
    for (const std::string& p : native::pathArguments(argc, argv)) paths << QByteArray::fromStdString(p);
    return paths;
}

std::filesystem::path pathFromNative(const QByteArray& native) {
    return native::pathFromUtf8(native.toStdString()).lexically_normal();
}

}  // namespace orvane
