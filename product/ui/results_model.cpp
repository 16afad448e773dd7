#include "product/ui/results_model.h"

#include <QFileInfo>

#include "product/logic/models/formatting.h"

namespace pelloran {

ResultRow resultRow(const QString& path, const ConvertOutcome* outcome, const AppStrings& s, bool missing) {
    ResultRow row;
    row.title = pathBaseName(path);
    row.path = path;
    if (!outcome && missing) {
        row.state = RowState::failed;
        row.subtitle = s.errMissing;
    } else if (!outcome) {
        row.subtitle = extensionType(path);
    } else if (outcome->ok) {
        row.state = RowState::converted;
        row.subtitle = extensionType(path) + QStringLiteral(" → ") + extensionType(outcome->outputPath.value_or(QString())) +
                       QStringLiteral(" · ") + formatBytes(outcome->inputBytes) + QStringLiteral(" → ") + formatBytes(outcome->outputBytes) +
                       QStringLiteral(" · ") + percentChange(outcome->inputBytes, outcome->outputBytes);
    } else {
        row.state = RowState::failed;
        // The raw error text is never shown: it is for diagnostics, not for users.
        const QString error = outcome->error.value_or(QString());
        row.subtitle = error == QLatin1String("unsupported") ? s.unsupportedNote
                       : error == QLatin1String("missing")   ? s.errMissing
                                               : s.statusFailed;
    }
    return row;
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void ResultsModel::setSource(const ConvertState& state, const AppStrings& strings) {
    if (state.files == files_) {
        // Same rows: only their outcomes or texts changed.
        outcomes_ = state.outcomes;
        strings_ = &strings;
        if (!files_.isEmpty()) emit dataChanged(index(0), index(int(files_.size()) - 1));
        return;
    }
    QHash<QString, bool> missing;
    for (const QString& f : state.files) {
        const auto known = missing_.constFind(f);
        missing.insert(f, known != missing_.constEnd() ? *known : !QFileInfo::exists(f));
    }
    beginResetModel();
    files_ = state.files;
    outcomes_ = state.outcomes;
    missing_ = std::move(missing);
    strings_ = &strings;
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(files_.size()); }

ResultRow ResultsModel::row(int i) const {
    return resultRow(files_[i], outcomes_.find(files_[i]), *strings_, missing_.value(files_[i]));
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= files_.size()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return pathBaseName(files_[index.row()]);
        case Qt::ToolTipRole: return files_[index.row()];
        case SubtitleRole:
        case Qt::AccessibleDescriptionRole: return row(index.row()).subtitle;
        case StateRole: return int(row(index.row()).state);
        case OutputPathRole: {
            const ConvertOutcome* o = outcomes_.find(files_[index.row()]);
            return o && o->ok && o->outputPath ? *o->outputPath : QString();
        }
        default: return {};
    }
}

}  // namespace pelloran
