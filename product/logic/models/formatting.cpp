#include "product/logic/models/formatting.h"

#include <cmath>
#include <filesystem>

#include "product/logic/native_path.h"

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

}  // namespace pelloran
