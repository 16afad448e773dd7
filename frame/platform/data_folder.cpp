#include "frame/platform/data_folder.h"

#include <QDir>

#include "frame/app/app_identity.h"

namespace orvane {

namespace {

bool endsWithSeparator(const QString& s) {
#ifdef _WIN32
    return s.endsWith(QLatin1Char('\\')) || s.endsWith(QLatin1Char('/'));
#else
    return s.endsWith(QLatin1Char('/'));
#endif
}

}  // namespace

QString joinPath(const QString& a, const QString& b) {
#ifdef _WIN32
    const QChar separator = QLatin1Char('\\');
#else
    const QChar separator = QLatin1Char('/');
#endif
    if (a.isEmpty()) return b;
    if (b.isEmpty()) return a;
    return endsWithSeparator(a) ? a + b : a + separator + b;
}

QString settingsDirectory() {
    const QString product = kAppSpec.id;
    const QString maker = kAppSpec.company;
    const QString dataDir = qEnvironmentVariable("ORVANE_DATA_DIR");
    if (!dataDir.isEmpty()) return joinPath(dataDir, product);
#ifdef _WIN32
    // An empty APPDATA counts as set: the folder is then relative to the working directory.
    const QString base = qEnvironmentVariableIsSet("APPDATA") ? qEnvironmentVariable("APPDATA")
                                                              : QDir::toNativeSeparators(QDir::tempPath());
#else
    // The per-user configuration folder of the XDG base-directory rules stands in for APPDATA.
    QString base = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (base.isEmpty()) {
        const QString home = qEnvironmentVariable("HOME");
        base = home.isEmpty() ? QDir::tempPath() : joinPath(home, QStringLiteral(".config"));
    }
#endif
    return joinPath(joinPath(base, maker), product);
}

}  // namespace orvane
