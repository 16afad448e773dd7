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

// Settings are a few keys; anything larger or more deeply nested than this is not ours, and
// refusing it up front keeps a hostile file from exhausting memory or the stack.
constexpr qint64 kMaxFileBytes = qint64{1} << 20;
constexpr int kMaxNesting = 64;

// True when arrays and objects nest deeper than `limit`, counting brackets outside strings.
// Runs before the parser, so no parser ever sees a deep document.
bool nestsDeeperThan(const QByteArray& text, int limit) {
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) return true;
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

enum class LoadResult { loaded, absent, damaged };

// Reads the settings object from `path` into `values`. A present file that gives no object
// (unreadable, too large, too deep, malformed, or not an object at the top) is `damaged`; a
// missing file, an empty one or something that is not a file at all is `absent`.
LoadResult loadSettingsFile(const QString& path, Json& values) {
    std::error_code error;
    const auto status = std::filesystem::status(toFsPath(path), error);
    if (error || !std::filesystem::is_regular_file(status)) return LoadResult::absent;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return LoadResult::damaged;
    const QByteArray bytes = file.read(kMaxFileBytes + 1);
    if (bytes.isEmpty() && file.error() == QFileDevice::NoError) return LoadResult::absent;
    if (file.error() != QFileDevice::NoError || bytes.size() > kMaxFileBytes || nestsDeeperThan(bytes, kMaxNesting))
        return LoadResult::damaged;
    try {
        Json parsed = Json::parse(bytes.begin(), bytes.end());
        if (!parsed.is_object()) return LoadResult::damaged;
        values = std::move(parsed);
        return LoadResult::loaded;
    } catch (...) {
        return LoadResult::damaged;
    }
}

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

// settings.json -> settings.json.bad
QString damagedPathFor(const QString& settingsPath) { return settingsPath + QStringLiteral(".bad"); }

// Moves a settings file that could not be used to settings.json.bad (replacing an older one), so
// that the rewrite that follows never destroys what the user had. Nothing is overwritten when
// the file cannot be kept.
void keepDamagedFile(const QString& settingsPath) {
    const auto from = toFsPath(settingsPath);
    const auto to = toFsPath(damagedPathFor(settingsPath));
    std::error_code error;
    std::filesystem::rename(from, to, error);
    if (!error) return;
    std::error_code gone;
    if (!std::filesystem::exists(from, gone) && !gone) return;  // someone else removed it meanwhile
    std::error_code copied;
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing, copied);
    if (copied)
        throw SettingsError(
            QStringLiteral("Cannot keep the unreadable settings file '%1' as '%2': %3")
                .arg(settingsPath, damagedPathFor(settingsPath), QString::fromStdString(copied.message()))
                .toStdString());
}

// The temporary twin is ours alone: a write that fails after creating it takes it away again.
void removeQuietly(const QString& path) {
    std::error_code ignored;
    std::filesystem::remove(toFsPath(path), ignored);
}

void writeAndSync(const QString& path, const QByteArray& text) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw SettingsError(QStringLiteral("Cannot open file '%1': %2").arg(path, file.errorString()).toStdString());
    if (file.write(text) != text.size() || !file.flush()) {
        const QString reason = file.errorString();
        file.close();
        removeQuietly(path);
        throw SettingsError(QStringLiteral("Cannot write file '%1': %2").arg(path, reason).toStdString());
    }
#ifdef _WIN32
    const int synced = _commit(file.handle());
#else
    const int synced = ::fsync(file.handle());
#endif
    if (synced != 0) {
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        file.close();
        removeQuietly(path);
        throw SettingsError(QStringLiteral("Cannot flush file '%1': %2").arg(path, reason).toStdString());
    }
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
    if (error) {
        removeQuietly(temporary);
        throw SettingsError(QStringLiteral("Cannot copy '%1' to '%2': %3")
                                .arg(temporary, settingsPath, QString::fromStdString(error.message()))
                                .toStdString());
    }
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

    // Anything unreadable or malformed gives empty settings, silently; the first change moves it
    // aside to settings.json.bad before writing.
    if (loadSettingsFile(filePath_, values_) == LoadResult::damaged) keepDamaged_->store(true);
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

    writer_->start([promise, predecessor, text, path = filePath_, rename = rename_, keep = keepDamaged_]() mutable {
        try {
            predecessor.waitForFinished();  // its failure is its own caller's business
        } catch (...) {
        }
        try {
            // Until the damaged file is safely aside, every write tries again to move it first.
            if (keep->load()) {
                keepDamagedFile(path);
                keep->store(false);
            }
            writeSettingsFile(path, text, rename);
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    return future;
}

}  // namespace orvane
