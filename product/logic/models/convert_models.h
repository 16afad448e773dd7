// The conversion state and the per-file result records. Records are immutable by convention:
// every change builds a new record (copyWith) that replaces the owner's state whole.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "product/core/convert_types.h"

namespace pelloran {

// ConvertMode and OutputFormat come with the conversion core; persisted by member name.
enum class ConvertPhase { idle, busy };

QString toName(ConvertMode mode);
QString toName(OutputFormat format);
QString toName(ConvertPhase phase);
// Anything but "fromWebp" is toWebp; anything but "jpg" is png.
ConvertMode convertModeFromName(const QString& name);
OutputFormat outputFormatFromName(const QString& name);

// The result of one input file.
struct ConvertOutcome {
    QString inputPath;                  // exactly as it stood in the list
    std::optional<QString> outputPath;  // only when ok
    bool ok = false;
    qint64 inputBytes = 0;
    qint64 outputBytes = 0;
    std::optional<QString> error;         // "missing", "unsupported" or the failure's text; absent when ok
    std::optional<ConvertReason> reason;  // absent when ok

    bool operator==(const ConvertOutcome&) const = default;
};

// Outcomes keyed by input path, in insertion order. Setting a path that is already present
// replaces its outcome in place.
class OutcomeMap {
public:
    void set(const ConvertOutcome& outcome);
    const ConvertOutcome* find(const QString& inputPath) const;
    qsizetype size() const { return items_.size(); }
    bool isEmpty() const { return items_.isEmpty(); }
    const QList<ConvertOutcome>& values() const { return items_; }
    QList<ConvertOutcome>::const_iterator begin() const { return items_.begin(); }
    QList<ConvertOutcome>::const_iterator end() const { return items_.end(); }
    bool operator==(const OutcomeMap& other) const { return items_ == other.items_; }

private:
    QList<ConvertOutcome> items_;
    QHash<QString, qsizetype> index_;
};

// Where the running (or last) batch stands.
struct BatchProgress {
    int total = 0;            // files in the batch
    int done = 0;             // of those, files that have ended
    QStringList converting;   // files in progress, in the order they started
    bool cancelling = false;  // cancel() was called and the batch is winding down
    // What the batch writes: the outcomes tell no output type when nothing was written.
    ConvertMode mode = ConvertMode::toWebp;
    OutputFormat format = OutputFormat::png;

    bool operator==(const BatchProgress&) const = default;
};

struct ConvertState {
    QStringList files;
    ConvertMode mode = ConvertMode::toWebp;
    OutputFormat format = OutputFormat::png;
    int jpgQuality = 90;
    OutcomeMap outcomes;  // while busy: this batch's outcomes so far
    ConvertPhase phase = ConvertPhase::idle;
    bool stripMetadata = false;      // leave EXIF out of every output; the colour profile stays
    bool includeSubfolders = false;  // a dropped folder brings the files of its subfolders too
    bool skipLarger = false;         // stored options of every batch
    bool keepDates = false;
    BatchProgress progress;

    // Every field left out keeps the current value: state.copyWith({.phase = ConvertPhase::busy}).
    struct Changes {
        std::optional<QStringList> files;
        std::optional<ConvertMode> mode;
        std::optional<OutputFormat> format;
        std::optional<int> jpgQuality;
        std::optional<OutcomeMap> outcomes;
        std::optional<ConvertPhase> phase;
        std::optional<bool> stripMetadata;
        std::optional<bool> includeSubfolders;
        std::optional<bool> skipLarger;
        std::optional<bool> keepDates;
        std::optional<BatchProgress> progress;
    };
    ConvertState copyWith(const Changes& changes) const;

    bool operator==(const ConvertState&) const = default;
};

}  // namespace pelloran
