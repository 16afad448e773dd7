// The rows of the results list: one per listed file, in list order, with its state after the
// last batch. A model outside the widgets; ResultsDelegate paints its rows.
#pragma once

#include <QAbstractListModel>

#include "product/l10n/app_strings.h"
#include "product/logic/models/convert_models.h"

namespace pelloran {

enum class RowState { pending, converted, failed };

struct ResultRow {
    RowState state = RowState::pending;
    QString title;     // base name
    QString subtitle;  // extension type, conversion summary or failure text
    QString path;      // the full path, shown on hover
};

// One row from a path and its outcome (none while pending), in the texts of `strings`. A path
// without an outcome that is known to be `missing` shows as failed with the missing note.
ResultRow resultRow(const QString& path, const ConvertOutcome* outcome, const AppStrings& strings, bool missing = false);

class ResultsModel final : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { SubtitleRole = Qt::UserRole + 1, StateRole, OutputPathRole };

    explicit ResultsModel(QObject* parent = nullptr);

    // Takes the listed files and their outcomes; rows are built when they are asked for. Paths
    // the model has not seen before are looked up on disk once, so a list restored at start-up
    // marks the files that are gone before any batch.
    void setSource(const ConvertState& state, const AppStrings& strings);
    QString path(int i) const { return files_.value(i); }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    ResultRow row(int i) const;

private:
    QStringList files_;
    OutcomeMap outcomes_;
    QHash<QString, bool> missing_;  // each listed path: gone when it was first listed
    const AppStrings* strings_ = &appStringsEn();
};

}  // namespace pelloran
