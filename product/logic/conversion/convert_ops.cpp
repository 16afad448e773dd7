#include "product/logic/conversion/convert_ops.h"

#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <filesystem>

#include "image/formats/formats.h"
#include "product/logic/conversion/new_file.h"
#include "product/logic/conversion/webp_check.h"

namespace pelloran {

namespace {

ConvertOutcome failure(const QString& path, const QString& error, qint64 inputBytes = 0) {
    ConvertOutcome o;
    o.inputPath = path;
    o.inputBytes = inputBytes;
    o.error = error;
    return o;
}

qsizetype lastSeparator(const QString& path) {
#ifdef _WIN32
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
#else
    return path.lastIndexOf(QLatin1Char('/'));
#endif
}

#ifdef _WIN32
// Windows rules: ASCII letters without regard to case, both slashes alike.
bool samePath(const QString& a, const QString& b) {
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        char16_t x = a[i].unicode(), y = b[i].unicode();
        if (x == u'/') x = u'\\';
        if (y == u'/') y = u'\\';
        if (x >= u'A' && x <= u'Z') x += 32;
        if (y >= u'A' && y <= u'Z') y += 32;
        if (x != y) return false;
    }
    return true;
}
#else
// The same text, or another spelling that reaches the same file (a case-insensitive mount).
bool samePath(const QString& a, const QString& b) {
    if (a == b) return true;
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(a).toStdString()),
                                       std::filesystem::path(QFile::encodeName(b).toStdString()), error) &&
           !error;
}
#endif

std::optional<QByteArray> readWhole(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw FileError(QStringLiteral("Cannot open file '%1': %2").arg(path, file.errorString()).toStdString());
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw FileError(QStringLiteral("Cannot read file '%1': %2").arg(path, file.errorString()).toStdString());
    return bytes;
}

}  // namespace

Codec Codec::standard() {
    return Codec{
        [](std::span<const uint8_t> bytes) { return img::decodeImage(bytes); },
        [](const img::Image& image) { return img::encodeWebP(image); },
        [](const img::Image& image) { return img::encodePng(image); },
        [](const img::Image& image, int quality) { return img::encodeJpg(image, quality); },
    };
}

ConvertOps::ConvertOps(Codec codec) : codec_(std::move(codec)) {}

QString ConvertOps::candidatePath(const QString& inputPath, const QString& extension, int n) {
    const qsizetype slash = lastSeparator(inputPath);
    const QString folder = inputPath.left(slash + 1);  // kept verbatim, separator included
    const QString name = inputPath.mid(slash + 1);
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    const QString stem = dot > 0 ? name.left(dot) : name;  // ".profile" has no extension
    if (n >= 2) return folder + stem + QStringLiteral(" (%1)").arg(n) + extension;
    const QString plain = folder + stem + extension;
    return samePath(plain, inputPath) ? folder + stem + QStringLiteral("_converted") + extension : plain;
}

QString ConvertOps::outputPath(const QString& inputPath, const QString& extension) {
    for (int n = 1;; ++n) {
        const QString candidate = candidatePath(inputPath, extension, n);
        if (!detail::existsAt(candidate)) return candidate;
    }
}

ConvertOutcome ConvertOps::convertOne(const QString& path, ConvertMode mode, OutputFormat format,
                                      int jpgQuality) const {
    try {
        if (!detail::existsAt(path)) return failure(path, QStringLiteral("missing"));
        const QByteArray bytes = *readWhole(path);
        const auto input = std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.constData()),
                                                    static_cast<size_t>(bytes.size()));
        std::optional<img::Image> image = codec_.decode(input);
        if (!image || !image->hasData()) return failure(path, QStringLiteral("unsupported"), bytes.size());

        std::vector<uint8_t> encoded;
        QString extension;
        if (mode == ConvertMode::toWebp) {
            encoded = codec_.encodeWebP(*image);
            extension = QStringLiteral(".webp");
            // The encoder is lossless: prove it on this file before anything is written.
            const std::string mismatch = detail::checkWebPRoundTrip(*image, encoded, codec_.decode);
            if (!mismatch.empty())
                return failure(path, QStringLiteral("WebP output failed verification: %1; nothing was written")
                                         .arg(QString::fromStdString(mismatch)));
        } else if (format == OutputFormat::png) {
            encoded = codec_.encodePng(*image);
            extension = QStringLiteral(".png");
        } else {
            encoded = codec_.encodeJpg(*image, jpgQuality);
            extension = QStringLiteral(".jpg");
        }
        image.reset();

        const QString written = detail::writeNewFile([&](int n) { return candidatePath(path, extension, n); }, encoded);
        ConvertOutcome o;
        o.inputPath = path;
        o.outputPath = written;
        o.ok = true;
        o.inputBytes = bytes.size();
        o.outputBytes = static_cast<qint64>(encoded.size());
        return o;
    } catch (const img::ImageException& e) {
        return failure(path, QString::fromStdString(e.toString()));
    } catch (const std::exception& e) {
        return failure(path, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        return failure(path, QStringLiteral("Unknown error"));
    }
}

QList<ConvertOutcome> ConvertOps::convertAll(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                             int jpgQuality) const {
    QList<ConvertOutcome> outcomes;
    outcomes.reserve(paths.size());
    for (const QString& path : paths) outcomes.append(convertOne(path, mode, format, jpgQuality));
    return outcomes;
}

QFuture<QList<ConvertOutcome>> ConvertOps::convert(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                                   int jpgQuality) const {
    // The worker gets its own copies: the list, the options and the codec table.
    return QtConcurrent::run([ops = *this, paths = QStringList(paths), mode, format, jpgQuality] {
        return ops.convertAll(paths, mode, format, jpgQuality);
    });
}

}  // namespace pelloran
