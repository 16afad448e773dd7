// The owner of the conversion state: the file list and options, restored from and written back
// to the settings store, and the batch run over the list.
#pragma once

#include <QFuture>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>

#include "frame/services/settings.h"
#include "product/logic/conversion/convert_ops.h"
#include "product/logic/models/convert_models.h"

namespace pelloran {

struct ApplyResult {
    int converted = 0;
    int failed = 0;
    bool operator==(const ApplyResult&) const = default;
};

class ConvertController final : public QObject {
    Q_OBJECT

  public:
    // Runs one batch; ConvertOps::convert unless a test puts something else in its place.
    using BatchRunner =
        std::function<QFuture<QList<ConvertOutcome>>(const QStringList&, ConvertMode, OutputFormat, int)>;

    explicit ConvertController(std::shared_ptr<orvane::SettingsService> settings, BatchRunner runner = {},
                               QObject* parent = nullptr);

    const ConvertState& state() const { return state_; }

    // Appends the paths not yet listed (ListedPaths tells which are) and stores the list; the
    // write is not awaited.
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

    // Converts the current list on one background worker and completes, on this thread, with
    // (converted, failed). Completes with (0, 0) at once when the list is empty or a batch runs.
    QFuture<ApplyResult> apply();

  signals:
    // Emitted after every replacement of the state.
    void changed();

  private:
    void replace(ConvertState next);
    void storeFiles();
    ApplyResult finishBatch(const QStringList& paths, const QList<ConvertOutcome>& outcomes);
    ApplyResult failBatch(const QStringList& paths, const QString& error);

    std::shared_ptr<orvane::SettingsService> settings_;
    BatchRunner runner_;
    ConvertState state_;
};

}  // namespace pelloran
