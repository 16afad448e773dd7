// The owner of the conversion state: the file list and options, restored from and written back
// to the settings store, and the batch run over the list with its per-file progress.
#pragma once

#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "frame/services/settings.h"
#include "product/core/batch.h"
#include "product/logic/conversion/convert_ops.h"
#include "product/logic/models/convert_models.h"

namespace pelloran {

struct ApplyResult {
    int converted = 0;
    int failed = 0;     // ended without a result for any other reason
    int cancelled = 0;  // in progress when the batch was cancelled
    int skipped = 0;    // not written because the result would have been larger (skipLarger)
    bool operator==(const ApplyResult&) const = default;
};

class ConvertController final : public QObject {
    Q_OBJECT

public:
    // Runs one batch and yields every outcome at its end, without per-file events or cancel;
    // tests put one in place of the engine.
    using BatchRunner =
        std::function<QFuture<QList<ConvertOutcome>>(const QStringList&, ConvertMode, OutputFormat, int)>;

    // Batches run on the conversion engine with the standard codecs, or with `runner`.
    explicit ConvertController(std::shared_ptr<orvane::SettingsService> settings, BatchRunner runner = {},
                               QObject* parent = nullptr);
    // Batches run on the conversion engine with `codec` and `engine` options.
    ConvertController(std::shared_ptr<orvane::SettingsService> settings, Codec codec, core::EngineOptions engine,
                      QObject* parent = nullptr);
    // A batch still running is cancelled and waited for.
    ~ConvertController() override;

    const ConvertState& state() const { return state_; }

    // Appends the paths not yet listed (ListedPaths tells which are) and stores the list; the
    // write is not awaited. Paths keep their native bytes (see native_path.h).
    void addFiles(const QStringList& paths);
    // Takes the given entries (exact texts) and their outcomes off the list and stores it; the
    // write is not awaited.
    void removeFiles(const QStringList& paths);
    // Empties the list and the outcomes and stores "[]"; the write is not awaited.
    void clearFiles();
    // Each completes when its setting is written and fails with the write's error; the state
    // change stays either way.
    QFuture<void> setMode(ConvertMode mode);
    QFuture<void> setFormat(OutputFormat format);
    QFuture<void> setJpgQuality(int quality);  // clamped to 1..100
    QFuture<void> setStripMetadata(bool strip);
    QFuture<void> setIncludeSubfolders(bool include);
    QFuture<void> setSkipLarger(bool on);
    QFuture<void> setKeepDates(bool on);

    // Converts the current list in the background and completes, on this thread, with the counts
    // of its outcomes. Completes with (0, 0) at once when the list is empty or a batch runs.
    // While it runs, every file's start and end update the state and emit the signals below.
    QFuture<ApplyResult> apply();
    // Stops the running batch: files not started get no outcome, files in progress end as
    // cancelled with nothing written; apply() then completes with the outcomes gathered.
    void cancel();

signals:
    // Emitted after every replacement of the state.
    void changed();
    // A file of the running batch started or ended; `index` is its place in the batch's list
    // (the list as it was when apply() was called). Emitted after the state holds the change.
    void fileStarted(int index, const QString& path);
    void fileFinished(int index, const pelloran::ConvertOutcome& outcome);
    // The batch is over and the state is idle again.
    void batchFinished(pelloran::ApplyResult result);

private:
    struct Running;

    void replace(ConvertState next);
    void storeFiles();
    void startEngine(const QStringList& paths);
    void onStarted(quint64 batch, int index);
    void onFinished(quint64 batch, int index, const ConvertOutcome& outcome);
    void onDone(quint64 batch);
    void stopAndWait();
    ApplyResult finishBatch(const QStringList& paths, const QList<ConvertOutcome>& outcomes);
    ApplyResult failBatch(const QStringList& paths, const QString& error);

    std::shared_ptr<orvane::SettingsService> settings_;
    BatchRunner runner_;
    Codec codec_ = Codec::standard();
    core::EngineOptions engine_;
    ConvertState state_;
    std::unique_ptr<Running> running_;
    quint64 batchCount_ = 0;
};

}  // namespace pelloran
