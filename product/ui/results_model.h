// The rows of the results list: one per listed file, in list order, with its state during and
// after the last batch. A model outside the widgets; ResultsDelegate paints its rows.
#pragma once

#include <QAbstractListModel>
#include <QSet>

#include "product/l10n/app_strings.h"
#include "product/logic/models/convert_models.h"

namespace pelloran {

// pending: not reached (yet); converting: in progress now; skipped: not written on purpose (the
// result would have been larger, or the batch was stopped meanwhile).
enum class RowState { pending, converting, converted, failed, skipped };

struct ResultRow {
    RowState state = RowState::pending;
    QString title;       // base name
    QString subtitle;    // extension type, conversion summary, progress note or the reason
    QString path;        // the full path, shown on hover
    bool grown = false;  // converted, and the new file is larger than the input
    QString change;      // converted: the relative change that ends the subtitle ("+12%")
};

// What the last batch wrote; the texts of its reasons name it.
struct BatchOutput {
    ConvertMode mode = ConvertMode::toWebp;
    OutputFormat format = OutputFormat::png;
};

// One row from a path and its outcome (none while pending), in the texts of `strings`. A path
// without an outcome that is known to be `missing` shows as failed with the missing note.
ResultRow resultRow(const QString& path, const ConvertOutcome* outcome, const AppStrings& strings, bool missing = false,
                    bool converting = false, BatchOutput batch = {});
// Why a file was not converted, in the user's language; never the raw error text.
QString reasonText(const ConvertOutcome& outcome, const AppStrings& strings, BatchOutput batch = {});

// The total change in size of the converted files among `files`: "4.4 MB → 2.7 MB · Saved 1.7 MB
// (−38%)". Empty when none was converted.
struct BatchSummary {
    QString text;
    bool grew = false;
};
BatchSummary batchSummary(const QStringList& files, const OutcomeMap& outcomes, const AppStrings& strings);

class ResultsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, StateRole, OutputPathRole, GrownRole, ChangeRole };

    explicit ResultsModel(QObject* parent = nullptr);

    // Takes the listed files, their outcomes and the files in progress; rows are built when they
    // are asked for. Paths the model has not seen before are looked up on disk once, so a list
    // restored at start-up marks the files that are gone before any batch.
    void setSource(const ConvertState& state, const AppStrings& strings);
    QString path(int i) const { return files_.value(i); }
    // Rows in progress now, for the views that animate them.
    bool anyConverting() const { return !converting_.isEmpty(); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    ResultRow row(int i) const;

private:
    QStringList files_;
    OutcomeMap outcomes_;
    QSet<QString> converting_;
    BatchOutput batch_;
    QHash<QString, bool> missing_;  // each listed path: gone when it was first listed
    const AppStrings* strings_ = &appStringsEn();
};

}  // namespace pelloran
