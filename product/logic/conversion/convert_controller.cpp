#include "product/logic/conversion/convert_controller.h"

#include <QFutureWatcher>
#include <QPromise>
#include <QSet>
#include <algorithm>
#include <nlohmann/json.hpp>

#include "product/logic/conversion/listed_paths.h"
#include "product/logic/conversion/metadata_filter.h"

namespace pelloran {

namespace {

const QString kFilesKey = QStringLiteral("webp.files");
const QString kModeKey = QStringLiteral("webp.mode");
const QString kFormatKey = QStringLiteral("webp.format");
const QString kQualityKey = QStringLiteral("webp.quality");
const QString kStripMetadataKey = QStringLiteral("webp.stripMetadata");
const QString kIncludeSubfoldersKey = QStringLiteral("webp.includeSubfolders");

// A stored list that is not a JSON array yields nothing; non-string elements are dropped.
QStringList decodeFiles(const std::optional<QString>& stored) {
    QStringList files;
    if (!stored || stored->isEmpty()) return files;
    try {
        const auto json = nlohmann::json::parse(stored->toStdString());
        if (!json.is_array()) return files;
        for (const auto& item : json)
            if (item.is_string()) files.append(QString::fromStdString(item.get<std::string>()));
    } catch (...) {
        files.clear();
    }
    return files;
}

QString encodeFiles(const QStringList& files) {
    auto json = nlohmann::json::array();
    for (const QString& f : files) json.push_back(f.toStdString());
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
    return s;
}

}  // namespace

ConvertController::ConvertController(std::shared_ptr<orvane::SettingsService> settings, BatchRunner runner,
                                     QObject* parent)
    : QObject(parent), settings_(std::move(settings)), runner_(std::move(runner)), state_(initialState(*settings_)) {
    if (!runner_) {
        // Runs on this thread inside apply(), so the switch of that moment decides the codec.
        runner_ = [this](const QStringList& paths, ConvertMode mode, OutputFormat format, int quality) {
            const ConvertOps ops(state_.stripMetadata ? withoutExif(Codec::standard()) : Codec::standard());
            return ops.convert(paths, mode, format, quality);
        };
    }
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

ApplyResult ConvertController::finishBatch(const QStringList& paths, const QList<ConvertOutcome>& outcomes) {
    if (outcomes.size() != paths.size())
        return failBatch(
            paths, QStringLiteral("The batch returned %1 results for %2 files").arg(outcomes.size()).arg(paths.size()));
    OutcomeMap map;
    ApplyResult result;
    for (const ConvertOutcome& o : outcomes) {
        map.set(o);
        if (o.ok)
            ++result.converted;
        else
            ++result.failed;
    }
    replace(state_.copyWith({.outcomes = map, .phase = ConvertPhase::idle}));
    return result;
}

// The worker failed as a whole: back to idle, every file of the batch counted as failed.
ApplyResult ConvertController::failBatch(const QStringList& paths, const QString& error) {
    OutcomeMap map;
    for (const QString& p : paths) {
        ConvertOutcome o;
        o.inputPath = p;
        o.error = error;
        map.set(o);
    }
    replace(state_.copyWith({.outcomes = map, .phase = ConvertPhase::idle}));
    return ApplyResult{0, static_cast<int>(paths.size())};
}

QFuture<ApplyResult> ConvertController::apply() {
    if (state_.files.isEmpty() || state_.phase == ConvertPhase::busy) return QtFuture::makeReadyFuture(ApplyResult{});
    const QStringList paths = state_.files;
    replace(state_.copyWith({.phase = ConvertPhase::busy}));

    auto promise = std::make_shared<QPromise<ApplyResult>>();
    promise->start();
    QFuture<ApplyResult> done = promise->future();
    auto complete = [promise](ApplyResult r) {
        promise->addResult(r);
        promise->finish();
    };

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

}  // namespace pelloran
