#include "frame/services/json_settings_service.h"

#include <QFile>
#include <QPromise>
#include <cerrno>
#include <cstring>
#include <limits>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace orvane {

namespace {

using Json = nlohmann::ordered_json;

std::filesystem::path toFsPath(const QString& path) {
#ifdef _WIN32
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(path.toStdString());
#endif
}

std::string key8(const QString& key) { return key.toStdString(); }

// settings.json -> settings.json.tmp
QString temporaryPathFor(const QString& settingsPath) {
    const qsizetype dot = settingsPath.lastIndexOf(QLatin1Char('.'));
    const qsizetype slash =
        std::max(settingsPath.lastIndexOf(QLatin1Char('/')), settingsPath.lastIndexOf(QLatin1Char('\\')));
    const QString base = dot > slash ? settingsPath.left(dot) : settingsPath;
    return base + QStringLiteral(".json.tmp");
}

void defaultRename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) {
    std::filesystem::rename(from, to, error);
}

void writeAndSync(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SettingsError(QStringLiteral("Cannot open file '%1': %2").arg(path, file.errorString()).toStdString());
    if (file.write(text) != text.size() || !file.flush())
        throw SettingsError(QStringLiteral("Cannot write file '%1': %2").arg(path, file.errorString()).toStdString());
#ifdef _WIN32
    const int synced = _commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0)
        throw SettingsError(QStringLiteral("Cannot flush file '%1': %2")
                                .arg(path, QString::fromLocal8Bit(std::strerror(errno)))
                                .toStdString());
    file.close();
}

// One rewrite of the whole file: temporary twin, flushed, then moved over the settings file. A
// refused move (another program holding the file, say) falls back to copying.
void writeSettingsFile(const QString& settingsPath, const QByteArray& text,
                       const JsonSettingsService::RenameFile& rename) {
    const QString temporary = temporaryPathFor(settingsPath);
    writeAndSync(temporary, text);
    std::error_code error;
    rename(toFsPath(temporary), toFsPath(settingsPath), error);
    if (!error) return;
    std::filesystem::copy_file(toFsPath(temporary), toFsPath(settingsPath),
                               std::filesystem::copy_options::overwrite_existing, error);
    if (error)
        throw SettingsError(QStringLiteral("Cannot copy '%1' to '%2': %3")
                                .arg(temporary, settingsPath, QString::fromStdString(error.message()))
                                .toStdString());
    std::filesystem::remove(toFsPath(temporary), error);
    if (error)
        throw SettingsError(QStringLiteral("Cannot delete file '%1': %2")
                                .arg(temporary, QString::fromStdString(error.message()))
                                .toStdString());
}

}  // namespace

JsonSettingsService::JsonSettingsService(const QString& folder, RenameFile rename)
    : rename_(rename ? std::move(rename) : RenameFile(defaultRename)), writer_(std::make_unique<QThreadPool>()) {
    writer_->setMaxThreadCount(1);
    std::error_code error;
    std::filesystem::create_directories(toFsPath(folder), error);
    if (error)
        throw SettingsError(QStringLiteral("Cannot create folder '%1': %2")
                                .arg(folder, QString::fromStdString(error.message()))
                                .toStdString());
#ifdef _WIN32
    filePath_ = folder + QStringLiteral("\\settings.json");
#else
    filePath_ = folder + QStringLiteral("/settings.json");
#endif

    // Anything unreadable or malformed gives empty settings, silently; the file stays until the
    // first change replaces it.
    QFile file(filePath_);
    if (!file.exists() || !file.open(QIODevice::ReadOnly)) return;
    const QByteArray bytes = file.readAll();
    try {
        Json parsed = Json::parse(bytes.begin(), bytes.end());
        if (parsed.is_object()) values_ = std::move(parsed);
    } catch (...) {
        values_ = Json::object();
    }
}

JsonSettingsService::~JsonSettingsService() { waitForPendingWrites(); }

void JsonSettingsService::waitForPendingWrites() { writer_->waitForDone(); }

std::optional<QString> JsonSettingsService::getString(const QString& key) const {
    auto it = values_.find(key8(key));
    if (it == values_.end() || !it->is_string()) return std::nullopt;
    return QString::fromStdString(it->get_ref<const std::string&>());
}

std::optional<int> JsonSettingsService::getInt(const QString& key) const {
    auto it = values_.find(key8(key));
    if (it == values_.end()) return std::nullopt;
    if (it->is_number_unsigned()) {
        const auto v = it->get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<int>::max())) return std::nullopt;
        return static_cast<int>(v);
    }
    if (it->is_number_integer()) {
        const auto v = it->get<int64_t>();
        if (v < std::numeric_limits<int>::min() || v > std::numeric_limits<int>::max()) return std::nullopt;
        return static_cast<int>(v);
    }
    return std::nullopt;
}

QFuture<void> JsonSettingsService::setString(const QString& key, const QString& value) {
    values_[key8(key)] = value.toStdString();
    return scheduleWrite();
}

QFuture<void> JsonSettingsService::setInt(const QString& key, int value) {
    values_[key8(key)] = value;
    return scheduleWrite();
}

QFuture<void> JsonSettingsService::scheduleWrite() {
    // The map is serialised here, on the calling thread, so the writer never reads it: each write
    // holds the values as they were at its set call, and the last write holds the latest values.
    const std::string dumped = values_.dump(2, ' ', false, Json::error_handler_t::replace);
    const QByteArray text(dumped.data(), static_cast<qsizetype>(dumped.size()));

    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> future = promise->future();
    promise->start();
    QFuture<void> predecessor = pending_;
    pending_ = future;

    writer_->start([promise, predecessor, text, path = filePath_, rename = rename_]() mutable {
        try {
            predecessor.waitForFinished();  // its failure is its own caller's business
        } catch (...) {
        }
        try {
            writeSettingsFile(path, text, rename);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace orvane
