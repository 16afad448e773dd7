#include "product/logic/conversion/convert_controller.h"

#include <QCoreApplication>
#include <QFutureWatcher>
#include <QHash>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "product/logic/conversion/listed_paths.h"
#include "product/logic/conversion/metadata_filter.h"
#include "product/logic/native_path.h"

namespace pelloran {

namespace {

const QString kFilesKey = QStringLiteral("webp.files");
const QString kModeKey = QStringLiteral("webp.mode");
const QString kFormatKey = QStringLiteral("webp.format");
const QString kQualityKey = QStringLiteral("webp.quality");
const QString kStripMetadataKey = QStringLiteral("webp.stripMetadata");
const QString kIncludeSubfoldersKey = QStringLiteral("webp.includeSubfolders");
const QString kSkipLargerKey = QStringLiteral("webp.skipLarger");
const QString kKeepDatesKey = QStringLiteral("webp.keepDates");

// A name that is not plain Unicode (bytes that are not UTF-8 on Linux, an unpaired surrogate on
// Windows) cannot be a JSON string. It is stored as {"native": hex}, the hex of its bytes (on
// Windows of its UTF-16LE units): readers of plain string lists skip such an element, as they
// skip every element that is not a string.
const char* const kNativeField = "native";

std::string nativeHex(const QString& path) {
#ifdef _WIN32
    QByteArray bytes;
    for (QChar c : path) {
        bytes.append(char(c.unicode() & 0xff));
        bytes.append(char(c.unicode() >> 8));
    }
#else
    const QByteArray bytes = QByteArray::fromStdString(toNativePath(path).native());
#endif
    return bytes.toHex().toStdString();
}

std::optional<QString> fromNativeHex(const std::string& hex) {
    if (hex.empty() || hex.size() % 2 != 0 ||
        !std::all_of(hex.begin(), hex.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(QByteArray::fromStdString(hex));
#ifdef _WIN32
    if (bytes.size() % 2 != 0) return std::nullopt;
    QString path;
    for (qsizetype i = 0; i < bytes.size(); i += 2)
        path.append(QChar(char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8)));
    return path;
#else
    return fromNativePath(std::filesystem::path(bytes.toStdString()));
#endif
}

// A stored list that is not a JSON array yields nothing; elements that are neither strings nor
// native names are dropped.
QStringList decodeFiles(const std::optional<QString>& stored) {
    QStringList files;
    if (!stored || stored->isEmpty()) return files;
    try {
        const auto json = nlohmann::json::parse(stored->toStdString());
        if (!json.is_array()) return files;
        for (const auto& item : json) {
            if (item.is_string()) {
                files.append(QString::fromStdString(item.get<std::string>()));
            } else if (item.is_object() && item.size() == 1 && item.contains(kNativeField) &&
                       item[kNativeField].is_string()) {
                if (auto path = fromNativeHex(item[kNativeField].get<std::string>())) files.append(*path);
            }
        }
    } catch (...) {
        files.clear();
    }
    return files;
}

QString encodeFiles(const QStringList& files) {
    auto json = nlohmann::json::array();
    for (const QString& f : files) {
        if (isPlainText(f))
            json.push_back(f.toStdString());
        else
            json.push_back(nlohmann::json{{kNativeField, nativeHex(f)}});
    }
    return QString::fromStdString(json.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

ConvertState initialState(const orvane::SettingsService& settings) {
    ConvertState s;
    s.files = decodeFiles(settings.getString(kFilesKey));
    s.mode = settings.getString(kModeKey) == QStringLiteral("fromWebp") ? ConvertMode::fromWebp : ConvertMode::toWebp;
    s.format = settings.getString(kFormatKey) == QStringLiteral("jpg") ? OutputFormat::jpg : OutputFormat::png;
    s.jpgQuality = settings.getInt(kQualityKey).value_or(90);  // not clamped: the encoder clamps
    // Switches are stored as 1 or 0; anything else is off.
    s.stripMetadata = settings.getInt(kStripMetadataKey) == 1;
    s.includeSubfolders = settings.getInt(kIncludeSubfoldersKey) == 1;
    s.skipLarger = settings.getInt(kSkipLargerKey).value_or(0) == 1;
    s.keepDates = settings.getInt(kKeepDatesKey).value_or(0) == 1;
    return s;
}

ApplyResult countOutcomes(const QList<ConvertOutcome>& outcomes) {
    ApplyResult result;
    for (const ConvertOutcome& o : outcomes) {
        if (o.ok)
            ++result.converted;
        else if (o.reason == ConvertReason::cancelled)
            ++result.cancelled;
        else if (o.reason == ConvertReason::larger)
            ++result.skipped;
        else
            ++result.failed;
    }
    return result;
}

}  // namespace

// The engine batch in progress and what it has reported so far.
struct ConvertController::Running {
    quint64 id = 0;
    QStringList paths;
    std::vector<std::optional<ConvertOutcome>> outcomes;
    QHash<QString, int> shownIndex;  // per path, the index whose outcome the state shows
    std::shared_ptr<QPromise<ApplyResult>> promise;
    std::unique_ptr<core::Batch> batch;
};

ConvertController::ConvertController(std::shared_ptr<orvane::SettingsService> settings, BatchRunner runner,
                                     QObject* parent)
    : QObject(parent), settings_(std::move(settings)), runner_(std::move(runner)), state_(initialState(*settings_)) {
    // No batch outlives the application: quitting cancels it and waits for its workers.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QCoreApplication::aboutToQuit, this, &ConvertController::stopAndWait);
}

ConvertController::ConvertController(std::shared_ptr<orvane::SettingsService> settings, Codec codec,
                                     core::EngineOptions engine, QObject* parent)
    : ConvertController(std::move(settings), BatchRunner(), parent) {
    codec_ = std::move(codec);
    engine_ = engine;
}

ConvertController::~ConvertController() {
    if (!running_) return;
    running_->batch->cancel();
    // The events still queued for this object will not run: count from the engine itself.
    QList<ConvertOutcome> gathered;
    const auto outcomes = running_->batch->wait();
    for (size_t k = 0; k < outcomes.size(); ++k)
        if (outcomes[k]) gathered.append(toConvertOutcome(*outcomes[k], running_->paths[qsizetype(k)]));
    running_->promise->addResult(countOutcomes(gathered));
    running_->promise->finish();
}

void ConvertController::replace(ConvertState next) {
    state_ = std::move(next);
    emit changed();
}

void ConvertController::storeFiles() { settings_->setString(kFilesKey, encodeFiles(state_.files)); }

void ConvertController::addFiles(const QStringList& paths) {
    QStringList files = state_.files;
    ListedPaths seen;
    for (const QString& f : files) seen.insert(f);
    for (const QString& p : paths)
        if (seen.insert(p)) files.append(p);
    replace(state_.copyWith({.files = files}));
    storeFiles();
}

void ConvertController::removeFiles(const QStringList& paths) {
    const QSet<QString> gone(paths.begin(), paths.end());
    QStringList files;
    for (const QString& f : state_.files)
        if (!gone.contains(f)) files.append(f);
    OutcomeMap outcomes;
    for (const ConvertOutcome& o : state_.outcomes)
        if (!gone.contains(o.inputPath)) outcomes.set(o);
    replace(state_.copyWith({.files = files, .outcomes = outcomes}));
    storeFiles();
}

void ConvertController::clearFiles() {
    replace(state_.copyWith({.files = QStringList(), .outcomes = OutcomeMap()}));
    storeFiles();
}

QFuture<void> ConvertController::setMode(ConvertMode mode) {
    replace(state_.copyWith({.mode = mode}));
    return settings_->setString(kModeKey, toName(mode));
}

QFuture<void> ConvertController::setFormat(OutputFormat format) {
    replace(state_.copyWith({.format = format}));
    return settings_->setString(kFormatKey, toName(format));
}

QFuture<void> ConvertController::setJpgQuality(int quality) {
    const int clamped = std::clamp(quality, 1, 100);
    replace(state_.copyWith({.jpgQuality = clamped}));
    return settings_->setInt(kQualityKey, clamped);
}

QFuture<void> ConvertController::setStripMetadata(bool strip) {
    replace(state_.copyWith({.stripMetadata = strip}));
    return settings_->setInt(kStripMetadataKey, strip ? 1 : 0);
}

QFuture<void> ConvertController::setIncludeSubfolders(bool include) {
    replace(state_.copyWith({.includeSubfolders = include}));
    return settings_->setInt(kIncludeSubfoldersKey, include ? 1 : 0);
}

QFuture<void> ConvertController::setSkipLarger(bool on) {
    replace(state_.copyWith({.skipLarger = on}));
    return settings_->setInt(kSkipLargerKey, on ? 1 : 0);
}

QFuture<void> ConvertController::setKeepDates(bool on) {
    replace(state_.copyWith({.keepDates = on}));
    return settings_->setInt(kKeepDatesKey, on ? 1 : 0);
}

ApplyResult ConvertController::finishBatch(const QStringList& paths, const QList<ConvertOutcome>& outcomes) {
    if (outcomes.size() != paths.size())
        return failBatch(
            paths, QStringLiteral("The batch returned %1 results for %2 files").arg(outcomes.size()).arg(paths.size()));
    OutcomeMap map;
    for (const ConvertOutcome& o : outcomes) map.set(o);
    BatchProgress progress = state_.progress;
    progress.total = progress.done = int(paths.size());
    replace(state_.copyWith({.outcomes = map, .phase = ConvertPhase::idle, .progress = progress}));
    return countOutcomes(outcomes);
}

// The batch failed as a whole: back to idle, every file of the batch counted as failed.
ApplyResult ConvertController::failBatch(const QStringList& paths, const QString& error) {
    OutcomeMap map;
    for (const QString& p : paths) {
        ConvertOutcome o;
        o.inputPath = p;
        o.error = error;
        o.reason = ConvertReason::other;
        map.set(o);
    }
    const auto n = int(paths.size());
    BatchProgress progress = state_.progress;
    progress.total = progress.done = n;
    progress.converting.clear();
    progress.cancelling = false;
    replace(state_.copyWith({.outcomes = map, .phase = ConvertPhase::idle, .progress = progress}));
    return ApplyResult{0, n, 0};
}

QFuture<ApplyResult> ConvertController::apply() {
    if (state_.files.isEmpty() || state_.phase == ConvertPhase::busy) return QtFuture::makeReadyFuture(ApplyResult{});
    const QStringList paths = state_.files;

    auto promise = std::make_shared<QPromise<ApplyResult>>();
    promise->start();
    QFuture<ApplyResult> done = promise->future();
    auto complete = [promise](ApplyResult r) {
        promise->addResult(r);
        promise->finish();
    };

    if (!runner_) {
        running_ = std::make_unique<Running>();
        running_->id = ++batchCount_;
        running_->paths = paths;
        running_->outcomes.resize(size_t(paths.size()));
        running_->promise = promise;
        replace(state_.copyWith(
            {.outcomes = OutcomeMap(),
             .phase = ConvertPhase::busy,
             .progress = BatchProgress{.total = int(paths.size()), .mode = state_.mode, .format = state_.format}}));
        try {
            startEngine(paths);
        } catch (const std::exception& e) {
            running_.reset();
            complete(failBatch(paths, QString::fromLocal8Bit(e.what())));
        }
        return done;
    }

    replace(state_.copyWith(
        {.phase = ConvertPhase::busy,
         .progress = BatchProgress{.total = int(paths.size()), .mode = state_.mode, .format = state_.format}}));
    QFuture<QList<ConvertOutcome>> batch;
    try {
        batch = runner_(paths, state_.mode, state_.format, state_.jpgQuality);
    } catch (const std::exception& e) {
        complete(failBatch(paths, QString::fromLocal8Bit(e.what())));
        return done;
    }

    auto* watcher = new QFutureWatcher<QList<ConvertOutcome>>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, paths, complete] {
        watcher->deleteLater();
        QFuture<QList<ConvertOutcome>> f = watcher->future();
        try {
            if (f.isCanceled() || f.resultCount() == 0) {
                f.waitForFinished();  // rethrows the worker's failure, if it stored one
                complete(failBatch(paths, QStringLiteral("The conversion could not run")));
                return;
            }
            complete(finishBatch(paths, f.result()));
        } catch (const std::exception& e) {
            complete(failBatch(paths, QString::fromLocal8Bit(e.what())));
        } catch (...) {
            complete(failBatch(paths, QStringLiteral("The conversion could not run")));
        }
    });
    watcher->setFuture(batch);
    return done;
}

void ConvertController::startEngine(const QStringList& paths) {
    std::vector<std::filesystem::path> native;
    native.reserve(size_t(paths.size()));
    for (const QString& p : paths) native.push_back(toNativePath(p));
    const ConvertOptions options{.mode = state_.mode,
                                 .format = state_.format,
                                 .jpgQuality = state_.jpgQuality,
                                 .skipLarger = state_.skipLarger,
                                 .keepDates = state_.keepDates};
    // The events arrive on the engine's threads and are handed to this thread in the order
    // they happened; the batch's id drops any that outlive it.
    const quint64 id = running_->id;
    core::BatchEvents events;
    events.started = [this, id](size_t k) {
        QMetaObject::invokeMethod(
            this, [this, id, k] { onStarted(id, int(k)); }, Qt::QueuedConnection);
    };
    events.finished = [this, id, paths](size_t k, const FileOutcome& outcome) {
        ConvertOutcome o = toConvertOutcome(outcome, paths[qsizetype(k)]);
        QMetaObject::invokeMethod(
            this, [this, id, k, o = std::move(o)] { onFinished(id, int(k), o); }, Qt::QueuedConnection);
    };
    events.done = [this, id] {
        QMetaObject::invokeMethod(
            this, [this, id] { onDone(id); }, Qt::QueuedConnection);
    };
    // The switch of this moment decides whether the outputs keep EXIF.
    Codec codec = state_.stripMetadata ? withoutExif(codec_) : codec_;
    running_->batch =
        std::make_unique<core::Batch>(std::move(native), options, engine_, std::move(codec), std::move(events));
    running_->batch->start();
}

void ConvertController::onStarted(quint64 batch, int index) {
    if (!running_ || running_->id != batch) return;
    const QString& path = running_->paths[index];
    BatchProgress progress = state_.progress;
    progress.converting.append(path);
    replace(state_.copyWith({.progress = progress}));
    emit fileStarted(index, path);
}

void ConvertController::onFinished(quint64 batch, int index, const ConvertOutcome& outcome) {
    if (!running_ || running_->id != batch) return;
    running_->outcomes[size_t(index)] = outcome;
    // A path listed twice shows the outcome of its later entry, as the final map will.
    OutcomeMap outcomes = state_.outcomes;
    auto shown = running_->shownIndex.find(outcome.inputPath);
    if (shown == running_->shownIndex.end() || *shown < index) {
        running_->shownIndex.insert(outcome.inputPath, index);
        outcomes.set(outcome);
    }
    BatchProgress progress = state_.progress;
    progress.converting.removeOne(outcome.inputPath);
    ++progress.done;
    replace(state_.copyWith({.outcomes = outcomes, .progress = progress}));
    emit fileFinished(index, outcome);
}

void ConvertController::onDone(quint64 batch) {
    if (!running_ || running_->id != batch) return;
    std::unique_ptr<Running> finished = std::move(running_);
    finished->batch->wait();  // its workers are ending: this joins them
    // The map a batch of every outcome in list order gives: a later duplicate replaces the
    // earlier one in its place.
    QList<ConvertOutcome> gathered;
    OutcomeMap map;
    for (const auto& o : finished->outcomes) {
        if (!o) continue;
        gathered.append(*o);
        map.set(*o);
    }
    BatchProgress progress = state_.progress;
    progress.done = int(gathered.size());
    progress.converting.clear();
    progress.cancelling = false;
    replace(state_.copyWith({.outcomes = map, .phase = ConvertPhase::idle, .progress = progress}));
    const ApplyResult result = countOutcomes(gathered);
    finished->promise->addResult(result);
    finished->promise->finish();
    emit batchFinished(result);
}

void ConvertController::cancel() {
    if (!running_) return;
    running_->batch->cancel();
    if (state_.progress.cancelling) return;
    BatchProgress progress = state_.progress;
    progress.cancelling = true;
    replace(state_.copyWith({.progress = progress}));
}

void ConvertController::stopAndWait() {
    if (!running_) return;
    running_->batch->cancel();
    running_->batch->wait();
    // The events still queued belong to this batch: take them now, in order, then finish it.
    const quint64 id = running_->id;
    QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
    onDone(id);
}

}  // namespace pelloran
