/*
 * Shows either an empty-state card, when no file is listed, or a column with a count line, a size
 * summary, a thin progress bar and the file list. ResultsArea rereads the ConvertState and the
 * strings whenever either signals a change, passes them to ResultsModel and decides which parts
 * are shown. ResultsDelegate paints each row from the model's roles, and ProgressLine glides its
 * bar toward the share of files done. While any row converts, a looping animation feeds the
 * delegate a spinner angle. Rows can be removed from the context menu or with the Delete key, but
 * only while no batch runs.
 */
#include "product/ui/results_view.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

#include "frame/platform/reveal_in_folder.h"
#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/icons.h"
#include "frame/ui/widgets/widgets.h"
#include "product/l10n/app_strings.h"
#include "product/logic/di/convert_provider.h"
#include "product/ui/results_model.h"

namespace pelloran {

using orvane::ColorRole;
using orvane::MaterialIcon;
using orvane::OrvaneTheme;

namespace {

constexpr int kRowHeight = 52;
constexpr int kIconSize = 22;

struct RowLook {
    MaterialIcon icon;
    ColorRole iconColor;
    ColorRole subtitleColor;
};

// Pending rows fall out of the switch and get the neutral image icon with an outline-coloured
// subtitle.
RowLook lookOf(RowState state, bool grown) {
    switch (state) {
        case RowState::converted:
            // Growth is not dressed as success: its own icon, its change in the error colour.
            if (grown) return {MaterialIcon::trendingUp, ColorRole::error, ColorRole::primary};
            return {MaterialIcon::checkCircle, ColorRole::primary, ColorRole::primary};
        case RowState::converting: return {MaterialIcon::image, ColorRole::primary, ColorRole::primary};
        case RowState::failed: return {MaterialIcon::error, ColorRole::error, ColorRole::error};
        case RowState::skipped: return {MaterialIcon::doNotDisturbOn, ColorRole::onSurfaceVariant, ColorRole::outline};
        case RowState::pending: break;
    }
    return {MaterialIcon::image, ColorRole::primary, ColorRole::outline};
}

QColor textColor(const OrvaneTheme& theme, ColorRole role) {
    // The outline colour is the design's for secondary notes; the theme reads it at 4.5:1.
    return role == ColorRole::outline ? theme.outlineText() : theme.color(role);
}

QString emptyMessage(const AppStrings& s) { return s.idleSubtitle + QStringLiteral("\n\n") + s.dropHint; }

}  // namespace

// A width of 1 leaves the width to the list. Every row is kRowHeight tall, which
// setUniformItemSizes relies on.
QSize ResultsDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
    // No width of its own: a row is as wide as the list, and its texts elide to fit.
    return {1, kRowHeight};
}

void ResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const OrvaneTheme& theme = OrvaneTheme::current();
    const auto state = RowState(index.data(ResultsModel::StateRole).toInt());
    const bool grown = index.data(ResultsModel::GrownRole).toBool();
    const RowLook look = lookOf(state, grown);
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The hover and selection card sits 6 px in from the sides and 2 px from the top and bottom,
    // leaving a gap between neighbouring rows.
    const QRectF card = QRectF(option.rect).adjusted(6, 2, -6, -2);
    if (option.state & (QStyle::State_MouseOver | QStyle::State_Selected)) {
        QColor layer = theme.color((option.state & QStyle::State_Selected) ? ColorRole::primary : ColorRole::onSurface);
        // A selected row gets a stronger primary tint than a hovered one; a row that is both is
        // tinted as selected.
        layer.setAlphaF((option.state & QStyle::State_Selected) ? 0.10f : 0.06f);
        QPainterPath path;
        path.addRoundedRect(card, 8, 8);
        painter->fillPath(path, layer);
    }
    // The focus ring is drawn only while the window is active.
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)) {
        painter->setPen(QPen(theme.color(ColorRole::primary), 2));
        painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), 8, 8);
    }

    // The icon is drawn from the font: vector, sharp at any scaling.
    const QRect iconBox(option.rect.left() + 16, option.rect.center().y() - kIconSize / 2, kIconSize, kIconSize);
    if (state == RowState::converting) {
        // A quarter-turning arc over a faint ring: this file is being converted now.
        const QRectF ring = QRectF(iconBox).adjusted(3, 3, -3, -3);
        QColor track = theme.color(ColorRole::primary);
        track.setAlphaF(0.22f);
        painter->setPen(QPen(track, 2.5));
        painter->drawEllipse(ring);
        painter->setPen(QPen(theme.color(ColorRole::primary), 2.5, Qt::SolidLine, Qt::RoundCap));
        // drawArc takes angles in sixteenths of a degree. The negative start makes the 100-degree
        // arc turn clockwise as spinnerAngle_ goes from 0 to 360.
        painter->drawArc(ring, -spinnerAngle_ * 16, 100 * 16);
    } else {
        painter->setFont(orvane::iconFont(kIconSize));
        painter->setPen(theme.color(look.iconColor));
        painter->drawText(iconBox, Qt::AlignCenter, orvane::iconGlyph(look.icon));
    }

    // Text starts 16 px after the icon and ends 16 px before the row's right edge.
    const int textLeft = iconBox.right() + 16;
    const int textWidth = option.rect.right() - 16 - textLeft;
    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont), subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    // The title, a 2 px gap and the subtitle are centred as one block, then nudged down by one
    // pixel.
    const int top = option.rect.center().y() - textHeight / 2 + 1;

    painter->setFont(titleFont);
    painter->setPen(theme.color(ColorRole::onSurface));
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    const QRect subtitleBox(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height());
    const QString subtitle = index.data(ResultsModel::SubtitleRole).toString();
    const QString change = index.data(ResultsModel::ChangeRole).toString();
    // The split is used only when the subtitle really ends with the change text; otherwise the
    // whole subtitle is drawn in one colour.
    if (grown && subtitle.endsWith(change)) {
        // The summary in its colour, the growth after it in the error colour and bold; the
        // summary gives way first when the row is narrow.
        QFont bold = subtitleFont;
        bold.setWeight(QFont::DemiBold);
        const int changeWidth = QFontMetrics(bold).horizontalAdvance(change);
        // The change keeps its full width and the head gets what is left, never below zero.
        // Example: a textWidth of 200 and a changeWidth of 40 leave 160 px for the head, elided at
        // the right.
        const QString head = subtitleMetrics.elidedText(subtitle.left(subtitle.size() - change.size()), Qt::ElideRight,
                                                        std::max(0, textWidth - changeWidth));
        painter->setPen(textColor(theme, look.subtitleColor));
        painter->drawText(subtitleBox, Qt::AlignLeft | Qt::AlignVCenter, head);
        painter->setFont(bold);
        painter->setPen(theme.color(ColorRole::error));
        // The change starts where the drawn head ends, measured in the head's own font.
        painter->drawText(subtitleBox.adjusted(subtitleMetrics.horizontalAdvance(head), 0, 0, 0),
                          Qt::AlignLeft | Qt::AlignVCenter, change);
    } else {
        painter->setPen(textColor(theme, look.subtitleColor));
        painter->drawText(subtitleBox, Qt::AlignLeft | Qt::AlignVCenter,
                          subtitleMetrics.elidedText(subtitle, Qt::ElideRight, textWidth));
    }
    painter->restore();
}

// A 3 px bar. glide_ moves the shown share from its current value to each new target over 220 ms.
ProgressLine::ProgressLine(QWidget* parent) : QWidget(parent) {
    setFixedHeight(3);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    glide_.setDuration(220);
    glide_.setEasingCurve(QEasingCurve::OutCubic);
    glide_.setStartValue(0.0);
    glide_.setEndValue(0.0);
    connect(&glide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void ProgressLine::setProgress(int done, int total) {
    // A call with the same counts does nothing, so an animation in flight is not restarted.
    if (done == done_ && total == total_) return;
    // The share is clamped into 0..1, and a total of 0 shows an empty bar. Example: 3 done of 12
    // gives 0.25.
    const double target = total > 0 ? std::clamp(double(done) / total, 0.0, 1.0) : 0.0;
    const double from = glide_.currentValue().toDouble();
    const bool restart = total != total_ || done < done_;  // a new batch starts from nothing
    done_ = done;
    total_ = total;
    glide_.stop();
    // When the bar is hidden, or a new batch starts (another total, or fewer done than before), it
    // jumps straight to the target. Start and end are equal, so currentValue becomes the target
    // and the next glide starts from there.
    if (!isVisible() || restart) {
        glide_.setStartValue(target);
        glide_.setEndValue(target);
        glide_.setCurrentTime(0);
        update();
        return;
    }
    // Otherwise the bar glides from where it is now, even mid-animation, to the new share.
    glide_.setStartValue(from);
    glide_.setEndValue(target);
    glide_.start();
}

void ProgressLine::paintEvent(QPaintEvent*) {
    const OrvaneTheme& theme = OrvaneTheme::current();
    QPainter painter(this);
    QColor track = theme.color(ColorRole::primary);
    track.setAlphaF(0.22f);
    painter.fillRect(rect(), track);
    // While gliding, the current value is drawn; once stopped, the end value, which is the last
    // target.
    const double share =
        glide_.state() == QAbstractAnimation::Running ? glide_.currentValue().toDouble() : glide_.endValue().toDouble();
    painter.fillRect(QRectF(0, 0, share * width(), height()), theme.color(ColorRole::primary));
}

ResultsArea::ResultsArea(orvane::ProviderScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("resultsArea"));
    // The stack holds two pages, the empty state and the content column, and rebuild picks between
    // them.
    stack_ = new QStackedLayout(this);
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    empty_ = new orvane::OrvaneEmptyState(MaterialIcon::image, s.idleTitle, emptyMessage(s), this);
    empty_->setObjectName(QStringLiteral("resultsEmpty"));
    stack_->addWidget(empty_);

    content_ = new QWidget(this);
    auto* column = new QVBoxLayout(content_);
    column->setContentsMargins(0, 16, 0, 0);
    column->setSpacing(0);
    countLine_ = new QLabel(content_);
    countLine_->setObjectName(QStringLiteral("countLine"));
    orvane::styleLabel(countLine_, "titleMedium");
    countLine_->setStyleSheet(QStringLiteral("font-weight: 700;"));  // above the type scale's weight
    // The padding belongs to the layout: a style sheet polish resets a label's own margins.
    summary_ = new orvane::OrvaneElidedLabel(QString(), content_);
    summary_->setObjectName(QStringLiteral("summaryLine"));
    orvane::styleLabel(summary_, "bodySmall", "primary");
    auto* countRow = new QVBoxLayout;
    countRow->setContentsMargins(20, 0, 20, 12);
    countRow->setSpacing(2);
    countRow->addWidget(countLine_);
    countRow->addWidget(summary_);
    column->addLayout(countRow);
    progress_ = new ProgressLine(content_);
    progress_->setObjectName(QStringLiteral("progress"));
    column->addWidget(progress_);
    auto* divider = new QFrame(content_);
    divider->setProperty("orvaneRole", "divider");
    divider->setFixedHeight(1);
    column->addWidget(divider);

    model_ = new ResultsModel(this);
    list_ = new ResultsList(content_);
    list_->setObjectName(QStringLiteral("resultsList"));
    list_->setModel(model_);
    // The delegate is parented to the list, so it is deleted together with the view that uses it.
    delegate_ = new ResultsDelegate(list_);
    list_->setItemDelegate(delegate_);
    // The arcs of the rows in progress turn while any is shown.
    spinner_.setStartValue(0);
    spinner_.setEndValue(360);
    spinner_.setDuration(1000);
    // A loop count of -1 repeats forever; rebuild starts and stops the animation.
    spinner_.setLoopCount(-1);
    // Each step hands the new angle to the delegate and repaints only the list's viewport.
    connect(&spinner_, &QVariantAnimation::valueChanged, this, [this](const QVariant& angle) {
        delegate_->setSpinnerAngle(angle.toInt());
        list_->viewport()->update();
    });
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setResizeMode(QListView::Adjust);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    list_->installEventFilter(this);
    connect(list_, &QListView::customContextMenuRequested, this, [this](const QPoint& at) {
        const QModelIndex hit = list_->indexAt(at);
        if (!hit.isValid()) return;
        // Right-clicking a row outside the selection selects just that row. Right-clicking inside
        // the selection keeps it, and the menu then acts on every selected row.
        if (!list_->selectionModel()->isSelected(hit))
            list_->selectionModel()->select(hit, QItemSelectionModel::ClearAndSelect);
        list_->setCurrentIndex(hit);
        QMenu* menu = rowMenu(chosenRows());
        // A new menu is built for each click and deletes itself once it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        menu->popup(list_->viewport()->mapToGlobal(at));
    });
    // Double-clicking reveals only converted rows; the others have no output path and are ignored.
    connect(list_, &QListView::doubleClicked, this, &ResultsArea::showInFolder);
    list_->setUniformItemSizes(true);
    list_->setLayoutMode(QListView::Batched);  // rows are laid out as they come into view
    list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list_->setMouseTracking(true);
    list_->setAutoFillBackground(false);
    list_->viewport()->setAutoFillBackground(false);
    list_->setSpacing(0);
    column->addWidget(list_, 1);
    stack_->addWidget(content_);

    auto& controller = scope_.read(convertProvider);
    auto& strings = scope_.read(appStringsProvider);
    // A change to the conversion state or to the strings rebuilds the whole area; the call below
    // fills it now.
    connect(&controller, &ConvertController::changed, this, &ResultsArea::rebuild);
    connect(&strings, &AppStringsSource::changed, this, &ResultsArea::rebuild);
    rebuild();
}

void ResultsArea::rebuild() {
    const ConvertState& state = scope_.read(convertProvider).state();
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    empty_->setTexts(s.idleTitle, emptyMessage(s));
    stack_->setCurrentWidget(state.files.isEmpty() ? static_cast<QWidget*>(empty_) : content_);
    const bool busy = state.phase == ConvertPhase::busy;
    // During a batch the count line shows progress; otherwise it shows the number of listed files.
    countLine_->setText(busy ? s.progressLine(state.progress.done, state.progress.total)
                             : s.imagesLine(int(state.files.size())));
    // The progress is set before the bar's visibility changes, so a bar that is about to appear
    // jumps to its share instead of gliding.
    progress_->setProgress(state.progress.done, state.progress.total);
    progress_->setVisible(busy);
    // After a batch: how much the converted files saved, or grew, together.
    const BatchSummary summary = busy ? BatchSummary{} : batchSummary(state.files, state.outcomes, s);
    summary_->setText(summary.text);
    summary_->setVisible(!summary.text.isEmpty());
    // The label is restyled only when growth flips. The property starts unset, which reads as
    // false and matches the primary style set in the constructor.
    if (summary_->property("grew").toBool() != summary.grew) {
        summary_->setProperty("grew", summary.grew);
        orvane::styleLabel(summary_, "bodySmall", summary.grew ? "error" : "primary");
    }
    // The list is announced to assistive technology with the count line's text.
    list_->setAccessibleName(countLine_->text());
    model_->setSource(state, s);
    // The spinner runs only while some row converts and the area is visible. A spinner that is
    // already running is left alone, so its angle does not snap back to 0.
    if (model_->anyConverting() && isVisible()) {
        if (spinner_.state() != QAbstractAnimation::Running) spinner_.start();
    } else {
        spinner_.stop();
    }
}

void ResultsArea::setBottomReserve(int pixels) { list_->setBottomReserve(std::max(0, pixels)); }

QModelIndexList ResultsArea::chosenRows() const {
    QModelIndexList rows = list_->selectionModel()->selectedRows();
    // With no selection, the current row alone is used.
    if (rows.isEmpty() && list_->currentIndex().isValid()) rows << list_->currentIndex();
    // Rows are sorted by number, so the first entry is the lowest row; removeRows uses it to place
    // the keyboard cursor.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    return rows;
}

QMenu* ResultsArea::rowMenu(const QModelIndexList& rows) {
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("rowMenu"));
    // One converted row: its new file can be shown.
    if (rows.size() == 1 && !rows.first().data(ResultsModel::OutputPathRole).toString().isEmpty()) {
        // A persistent index follows the row if the list changes while the menu is open. If the
        // row is gone, OutputPathRole reads empty and showInFolder does nothing.
        const QPersistentModelIndex row(rows.first());
        connect(menu->addAction(s.showInFolder), &QAction::triggered, this, [this, row] { showInFolder(row); });
    }
    QAction* remove = menu->addAction(s.removeFromList);
    remove->setShortcut(QKeySequence::Delete);
    // The list is closed to changes while a batch runs, as for adding and clearing.
    remove->setEnabled(scope_.read(convertProvider).state().phase != ConvertPhase::busy);
    // Persistent indexes become invalid when their rows disappear, for example on a model reset,
    // so only the indexes still valid are removed.
    QList<QPersistentModelIndex> keep(rows.begin(), rows.end());
    connect(remove, &QAction::triggered, this, [this, keep] {
        QModelIndexList current;
        for (const QPersistentModelIndex& i : keep)
            if (i.isValid()) current << i;
        removeRows(current);
    });
    return menu;
}

void ResultsArea::removeRows(const QModelIndexList& rows) {
    // Does nothing when there are no rows or a batch is running, whoever asked for it.
    if (rows.isEmpty() || scope_.read(convertProvider).state().phase == ConvertPhase::busy) return;
    QStringList paths;
    // Paths are collected before the removal, while the row numbers still match the model.
    for (const QModelIndex& i : rows) paths << model_->path(i.row());
    const int next = rows.first().row();
    scope_.read(convertProvider).removeFiles(paths);
    // The keyboard stays in the list, on the row that took the place of the first one removed.
    if (model_->rowCount() > 0) list_->setCurrentIndex(model_->index(std::min(next, model_->rowCount() - 1)));
}

void ResultsArea::showInFolder(const QModelIndex& row) {
    const QString output = row.data(ResultsModel::OutputPathRole).toString();
    if (!output.isEmpty()) orvane::revealInFolder(output);  // a failure leaves the window as it was
}

bool ResultsArea::eventFilter(QObject* watched, QEvent* event) {
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Either the platform's Delete shortcut or the Delete key itself removes the chosen rows.
        // The key press is consumed, so the list does not handle it too.
        if (key->matches(QKeySequence::Delete) || key->key() == Qt::Key_Delete) {
            removeRows(chosenRows());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace pelloran
