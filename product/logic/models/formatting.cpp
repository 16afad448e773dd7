#include "product/logic/models/formatting.h"

#include <QDir>

#include <algorithm>
#include <cmath>
#include <filesystem>

#include "product/logic/conversion/native_path.h"

namespace pelloran {

namespace {

// One decimal, to the nearest, an exact tie going up. printf rounds exact ties to even, so ties
// are found on the exact value first (v * 10 is exact in long double for any double v here).
QString oneDecimal(double v) {
    const long double scaled = static_cast<long double>(v) * 10.0L;
    const long double below = std::floor(scaled);
    const long long tenths = static_cast<long long>(scaled - below >= 0.5L ? below + 1 : below);
    return QString::number(tenths / 10) + QLatin1Char('.') + QString::number(tenths % 10);
}

}  // namespace

QString formatBytes(qint64 bytes) {
    static const char* const units[] = {"B", "KB", "MB", "GB", "TB"};
    double v = static_cast<double>(bytes);
    int i = 0;
    while (v >= 1000 && i < 4) {
        v /= 1000;
        ++i;
    }
    const QString number = i == 0 ? QString::number(static_cast<qint64>(std::llround(v))) : oneDecimal(v);
    return number + QLatin1Char(' ') + QLatin1String(units[i]);
}

QString percentChange(qint64 inputBytes, qint64 outputBytes) {
    if (inputBytes < 1) return {};
    const double x = (1.0 - static_cast<double>(outputBytes) / static_cast<double>(inputBytes)) * 100.0;
    if (x >= 0.5) return QChar(0x2212) + QString::number(std::llround(x)) + QLatin1Char('%');
    if (x > -0.5) return QStringLiteral("0%");
    return QLatin1Char('+') + QString::number(std::llround(-x)) + QLatin1Char('%');
}

QString pathBaseName(const QString& path) {
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return displayPath(path.mid(cut + 1));
}

QString extensionType(const QString& path) {
    const QString name = pathBaseName(path);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    return dot < 0 ? QString() : name.mid(dot + 1).toUpper();
}

const QStringList& imageExtensions() {
    static const QStringList extensions{QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png"),
                                        QStringLiteral("webp"), QStringLiteral("bmp"), QStringLiteral("gif")};
    return extensions;
}

QStringList expandDroppedPaths(const QStringList& localPaths) {
    namespace fs = std::filesystem;
    QStringList out;
    for (const QString& path : localPaths) {
        // Through the file system's own names: a name that is not UTF-8 still reaches its file.
        std::error_code error;
        const fs::path native = toNativePath(path);
        const fs::file_status status = fs::status(native, error);
        if (fs::is_directory(status)) {
            QStringList files;  // visible files with an image extension, by name ignoring case
            for (const fs::directory_entry& e : fs::directory_iterator(native, error)) {
                std::error_code entryError;
                if (!e.is_regular_file(entryError)) continue;
                const QString name = fromNativePath(e.path().filename());
                const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
                if (name.startsWith(QLatin1Char('.')) || dot < 0 || !imageExtensions().contains(name.mid(dot + 1).toLower()))
                    continue;
                files << QDir::toNativeSeparators(fromNativePath(e.path()));
            }
            std::sort(files.begin(), files.end(), [](const QString& a, const QString& b) {
                return QString::compare(pathBaseName(a), pathBaseName(b), Qt::CaseInsensitive) < 0;
            });
            out << files;
        } else if (fs::exists(status)) {
            out << QDir::toNativeSeparators(path);
        }
    }
    return out;
}

}  // namespace pelloran
