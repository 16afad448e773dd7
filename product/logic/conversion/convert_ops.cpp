#include "product/logic/conversion/convert_ops.h"

#include <QtConcurrent/QtConcurrentRun>

#include "product/logic/native_path.h"

namespace pelloran {

ConvertOutcome toConvertOutcome(const FileOutcome& outcome, const QString& inputPath) {
    ConvertOutcome o;
    o.inputPath = inputPath;
    if (outcome.outputPath) o.outputPath = fromNativePath(*outcome.outputPath);
    o.ok = outcome.ok;
    o.inputBytes = outcome.inputBytes;
    o.outputBytes = outcome.outputBytes;
    if (outcome.error) o.error = QString::fromStdString(*outcome.error);
    o.reason = outcome.reason;
    return o;
}

ConvertOps::ConvertOps(Codec codec) : codec_(std::move(codec)) {}

QString ConvertOps::candidatePath(const QString& inputPath, const QString& extension, int n) {
    return fromNativePath(core::ConvertOps::candidatePath(toNativePath(inputPath), extension.toStdString(), n));
}

QString ConvertOps::outputPath(const QString& inputPath, const QString& extension) {
    return fromNativePath(core::ConvertOps::outputPath(toNativePath(inputPath), extension.toStdString()));
}

ConvertOutcome ConvertOps::convertOne(const QString& path, ConvertMode mode, OutputFormat format,
                                      int jpgQuality) const {
    const ConvertOptions options{.mode = mode, .format = format, .jpgQuality = jpgQuality};
    return toConvertOutcome(core::ConvertOps(codec_).convertOne(toNativePath(path), options), path);
}

QList<ConvertOutcome> ConvertOps::convertAll(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                             int jpgQuality) const {
    std::vector<std::filesystem::path> native;
    native.reserve(size_t(paths.size()));
    for (const QString& p : paths) native.push_back(toNativePath(p));
    core::Batch batch(std::move(native), ConvertOptions{.mode = mode, .format = format, .jpgQuality = jpgQuality},
                      core::EngineOptions{}, codec_);
    batch.start();
    const std::vector<std::optional<FileOutcome>> outcomes = batch.wait();
    QList<ConvertOutcome> out;
    out.reserve(paths.size());
    for (qsizetype i = 0; i < paths.size(); ++i) {
        if (const auto& o = outcomes[size_t(i)]) out.append(toConvertOutcome(*o, paths[i]));
    }
    return out;
}

QFuture<QList<ConvertOutcome>> ConvertOps::convert(const QStringList& paths, ConvertMode mode, OutputFormat format,
                                                   int jpgQuality) const {
    // The background task gets its own copies: the list, the options and the codec table.
    return QtConcurrent::run([ops = *this, paths = QStringList(paths), mode, format, jpgQuality] {
        return ops.convertAll(paths, mode, format, jpgQuality);
    });
}

}  // namespace pelloran
