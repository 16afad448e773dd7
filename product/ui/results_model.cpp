/*
 * Turns conversion outcomes into the state and texts of each result row and serves them to list
 * views. resultRow picks one state per file from its outcome, whether it is in progress now and
 * whether it was gone when first listed. reasonText and tooLargeText turn a failure into user text
 * that names the batch's output format, and batchSummary totals the converted files. ResultsModel
 * holds the files, outcomes and in-progress set of the last ConvertState it was given, and builds
 * each row afresh whenever a role is read.
 */
#include "product/ui/results_model.h"

#include <QFileInfo>

#include "product/logic/models/formatting.h"

namespace pelloran {

namespace {

// The encoders' and decoders' limits, as the codecs enforce them.
constexpr int kWebPMaxSide = 16383;
constexpr int kJpegMaxSide = 65535;
constexpr qint64 kMaxPixels = 268435456;

// Gives WebP whenever the mode is toWebp, whatever the format; otherwise JPG for jpg and PNG for
// every other format.
QString outputName(BatchOutput batch) {
    if (batch.mode == ConvertMode::toWebp) return QStringLiteral("WebP");
    return batch.format == OutputFormat::jpg ? QStringLiteral("JPG") : QStringLiteral("PNG");
}

// A decoder's pixel limit names its number ("... exceed the maximum of 268435456 pixels"); any
// other size limit is the output format's side.
QString tooLargeText(const ConvertOutcome& o, const AppStrings& s, BatchOutput batch) {
    const QString error = o.error.value_or(QString());
    static const QString marker = QStringLiteral("exceed the maximum of ");
    // The digits after the marker are read one by one. For "... exceed the maximum of 1000
    // pixels", end stops at the space and limit is 1000. If there are no digits, toLongLong fails,
    // and a zero is also rejected, so kMaxPixels is shown instead.
    if (const qsizetype at = error.indexOf(marker); at >= 0) {
        qsizetype end = at + marker.size();
        while (end < error.size() && error[end].isDigit()) ++end;
        bool ok = false;
        const qint64 limit = error.mid(at + marker.size(), end - at - marker.size()).toLongLong(&ok);
        return s.errTooLargePixels(ok && limit > 0 ? limit : kMaxPixels);
    }
    // With no pixel number in the error, the limit shown follows the output: a side limit for WebP
    // and JPG, the pixel limit for anything else.
    if (batch.mode == ConvertMode::toWebp) return s.errTooLargeSide(outputName(batch), kWebPMaxSide);
    if (batch.format == OutputFormat::jpg) return s.errTooLargeSide(outputName(batch), kJpegMaxSide);
    return s.errTooLargePixels(kMaxPixels);
}

}  // namespace

QString reasonText(const ConvertOutcome& o, const AppStrings& s, BatchOutput batch) {
    // The raw error text is never shown: it is for diagnostics, not for users.
    const QString error = o.error.value_or(QString());
    // An explicit reason wins. Without one, the error text is matched exactly against two words,
    // and any other text, or none, counts as other.
    const ConvertReason reason = o.reason.value_or(error == QLatin1String("unsupported") ? ConvertReason::unsupported
                                                   : error == QLatin1String("missing")   ? ConvertReason::missing
                                                                                         : ConvertReason::other);
    switch (reason) {
        case ConvertReason::missing: return s.errMissing;
        case ConvertReason::unsupported: return s.unsupportedNote;
        case ConvertReason::tooLarge: return tooLargeText(o, s, batch);
        case ConvertReason::damaged: return s.errDamaged;
        case ConvertReason::noPermission: return s.errNoPermission;
        case ConvertReason::diskFull: return s.errDiskFull;
        case ConvertReason::nameTooLong: return s.errNameTooLong;
        case ConvertReason::larger:
            return s.skippedLarger(outputName(batch), formatBytes(o.inputBytes), formatBytes(o.outputBytes));
        case ConvertReason::cancelled: return s.stoppedRow;
        case ConvertReason::other: break;
    }
    return s.statusFailed;
}

ResultRow resultRow(const QString& path, const ConvertOutcome* outcome, const AppStrings& s, bool missing,
                    bool converting, BatchOutput batch) {
    ResultRow row;
    row.title = pathBaseName(path);
    row.path = path;
    // The order of these branches matters. A file in progress shows as converting even if it was
    // missing when listed, and once an outcome exists it overrides both flags.
    if (!outcome && converting) {
        row.state = RowState::converting;
        row.subtitle = s.converting;
    } else if (!outcome && missing) {
        row.state = RowState::failed;
        row.subtitle = s.errMissing;
    } else if (!outcome) {
        row.subtitle = extensionType(path);
    } else if (outcome->ok) {
        row.state = RowState::converted;
        row.change = percentChange(outcome->inputBytes, outcome->outputBytes);
        // Growth is read from the sign that percentChange puts in front, so a change of "+12%"
        // sets grown.
        row.grown = row.change.startsWith(u'+');
        row.subtitle = extensionType(path) + QStringLiteral(" → ") +
                       extensionType(outcome->outputPath.value_or(QString())) + QStringLiteral(" · ") +
                       formatBytes(outcome->inputBytes) + QStringLiteral(" → ") + formatBytes(outcome->outputBytes) +
                       QStringLiteral(" · ") + row.change;
    } else {
        // Only larger and cancelled count as skipped. Every other failure, including one with no
        // reason, is failed.
        const bool skipped = outcome->reason == ConvertReason::larger || outcome->reason == ConvertReason::cancelled;
        row.state = skipped ? RowState::skipped : RowState::failed;
        row.subtitle = reasonText(*outcome, s, batch);
    }
    return row;
}

BatchSummary batchSummary(const QStringList& files, const OutcomeMap& outcomes, const AppStrings& s) {
    qint64 in = 0, out = 0;
    int converted = 0;
    // A path listed twice is counted once, so its bytes are not added twice.
    QSet<QString> seen;
    for (const QString& f : files) {
        if (seen.contains(f)) continue;
        seen.insert(f);
        const ConvertOutcome* o = outcomes.find(f);
        if (!o || !o->ok) continue;
        in += o->inputBytes;
        out += o->outputBytes;
        ++converted;
    }
    // When nothing was converted, the summary has an empty text and grew false, and the view hides
    // the line.
    if (converted == 0) return {};
    const QString change = percentChange(in, out);
    const bool grew = out > in;
    // The amount is always the positive difference; grew and the chosen line carry the direction.
    // Example: in 4.4 MB and out 2.7 MB give grew false and an amount of 1.7 MB.
    const QString amount = formatBytes(grew ? out - in : in - out);
    return {formatBytes(in) + QStringLiteral(" → ") + formatBytes(out) + QStringLiteral(" · ") +
                (grew ? s.grewLine(amount, change) : s.savedLine(amount, change)),
            grew};
}

ResultsModel::ResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void ResultsModel::setSource(const ConvertState& state, const AppStrings& strings) {
    QSet<QString> converting;
    if (state.phase == ConvertPhase::busy)
        for (const QString& p : state.progress.converting) converting.insert(p);
    const BatchOutput batch{state.progress.mode, state.progress.format};
    // The file list is the same, in the same order, so rows keep their indexes. Views are told
    // that every row's data changed instead of being reset, and the missing flags stay as they
    // were.
    if (state.files == files_) {
        // Same rows: only their outcomes, progress or texts changed.
        outcomes_ = state.outcomes;
        converting_ = std::move(converting);
        batch_ = batch;
        strings_ = &strings;
        if (!files_.isEmpty()) emit dataChanged(index(0), index(int(files_.size()) - 1));
        return;
    }
    // For a new list, paths already known keep their flag and only new paths are checked on disk.
    // Removing a row or adding files therefore never re-checks the rest.
    QHash<QString, bool> missing;
    for (const QString& f : state.files) {
        const auto known = missing_.constFind(f);
        missing.insert(f, known != missing_.constEnd() ? *known : !QFileInfo::exists(f));
    }
    beginResetModel();
    files_ = state.files;
    outcomes_ = state.outcomes;
    converting_ = std::move(converting);
    batch_ = batch;
    missing_ = std::move(missing);
    // Only a pointer to the strings is kept, so they must stay alive as long as rows are read.
    strings_ = &strings;
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(files_.size()); }

// Builds the row afresh on each call. i must be a valid row, because nothing here checks it.
ResultRow ResultsModel::row(int i) const {
    const QString& f = files_[i];
    return resultRow(f, outcomes_.find(f), *strings_, missing_.value(f), converting_.contains(f), batch_);
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const {
    // A row past the end, such as a stale index after the list shrank, gives an empty value.
    if (!index.isValid() || index.row() >= files_.size()) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::AccessibleTextRole: return pathBaseName(files_[index.row()]);
        case Qt::ToolTipRole: {
            // The full path, and under it the new file or why there is none.
            const ResultRow r = row(index.row());
            const ConvertOutcome* o = outcomes_.find(files_[index.row()]);
            if (r.state == RowState::converted && o && o->outputPath)
                return r.path + u'\n' + QStringLiteral("→ ") + *o->outputPath;
            if (r.state == RowState::failed || r.state == RowState::skipped) return r.path + u'\n' + r.subtitle;
            return r.path;
        }
        case SubtitleRole:
        case Qt::AccessibleDescriptionRole: return row(index.row()).subtitle;
        case StateRole: return int(row(index.row()).state);
        case GrownRole: return row(index.row()).grown;
        case ChangeRole: return row(index.row()).change;
        case OutputPathRole: {
            const ConvertOutcome* o = outcomes_.find(files_[index.row()]);
            // Empty unless the conversion succeeded and named its file. The row menu and
            // double-click use this to decide whether a row can be shown in its folder.
            return o && o->ok && o->outputPath ? *o->outputPath : QString();
        }
        default: return {};
    }
}

}  // namespace pelloran
