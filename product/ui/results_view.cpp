#include "product/ui/results_view.h"

#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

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

RowLook lookOf(RowState state) {
    switch (state) {
        case RowState::converted: return {MaterialIcon::checkCircle, ColorRole::primary, ColorRole::primary};
        case RowState::failed: return {MaterialIcon::error, ColorRole::error, ColorRole::error};
        case RowState::pending: break;
    }
    return {MaterialIcon::image, ColorRole::primary, ColorRole::outline};
}

}  // namespace

QSize ResultsDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
    return {option.rect.width(), kRowHeight};
}

void ResultsDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const OrvaneTheme& theme = OrvaneTheme::current();
    const RowLook look = lookOf(RowState(index.data(ResultsModel::StateRole).toInt()));
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(option.rect).adjusted(6, 2, -6, -2);
    if (option.state & QStyle::State_MouseOver) {
        QColor layer = theme.color(ColorRole::onSurface);
        layer.setAlphaF(0.06f);
        QPainterPath path;
        path.addRoundedRect(card, 8, 8);
        painter->fillPath(path, layer);
    }
    if ((option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active)) {
        painter->setPen(QPen(theme.color(ColorRole::primary), 2));
        painter->drawRoundedRect(card.adjusted(1, 1, -1, -1), 8, 8);
    }

    // The icon is drawn from the font: vector, sharp at any scaling.
    const QRect iconBox(option.rect.left() + 16, option.rect.center().y() - kIconSize / 2, kIconSize, kIconSize);
    painter->setFont(orvane::iconFont(kIconSize));
    painter->setPen(theme.color(look.iconColor));
    painter->drawText(iconBox, Qt::AlignCenter, orvane::iconGlyph(look.icon));

    const int textLeft = iconBox.right() + 16;
    const int textWidth = option.rect.right() - 16 - textLeft;
    QFont titleFont = option.font;
    titleFont.setPixelSize(14);
    QFont subtitleFont = option.font;
    subtitleFont.setPixelSize(12);
    const QFontMetrics titleMetrics(titleFont), subtitleMetrics(subtitleFont);
    const int textHeight = titleMetrics.height() + 2 + subtitleMetrics.height();
    const int top = option.rect.center().y() - textHeight / 2 + 1;

    painter->setFont(titleFont);
    painter->setPen(theme.color(ColorRole::onSurface));
    painter->drawText(QRect(textLeft, top, textWidth, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter,
                      titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth));
    painter->setFont(subtitleFont);
    painter->setPen(theme.color(look.subtitleColor));
    painter->drawText(
        QRect(textLeft, top + titleMetrics.height() + 2, textWidth, subtitleMetrics.height()),
        Qt::AlignLeft | Qt::AlignVCenter,
        subtitleMetrics.elidedText(index.data(ResultsModel::SubtitleRole).toString(), Qt::ElideRight, textWidth));
    painter->restore();
}

IndeterminateBar::IndeterminateBar(QWidget* parent) : QWidget(parent) {
    setFixedHeight(3);
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    sweep_.setStartValue(0.0);
    sweep_.setEndValue(1.0);
    sweep_.setDuration(1600);
    sweep_.setLoopCount(-1);
    connect(&sweep_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

void IndeterminateBar::showEvent(QShowEvent* event) {
    sweep_.start();
    QWidget::showEvent(event);
}

void IndeterminateBar::hideEvent(QHideEvent* event) {
    sweep_.stop();
    QWidget::hideEvent(event);
}

void IndeterminateBar::paintEvent(QPaintEvent*) {
    const OrvaneTheme& theme = OrvaneTheme::current();
    QPainter painter(this);
    QColor track = theme.color(ColorRole::primary);
    track.setAlphaF(0.22f);
    painter.fillRect(rect(), track);
    // One segment sweeping left to right, eased so it slows towards the ends.
    const double t = QEasingCurve(QEasingCurve::InOutCubic).valueForProgress(sweep_.currentValue().toDouble());
    const double w = width();
    const double segment = 0.4 * w;
    const double left = -segment + t * (w + segment);
    painter.fillRect(QRectF(left, 0, segment, height()), theme.color(ColorRole::primary));
}

ResultsArea::ResultsArea(orvane::ProviderScope& scope, QWidget* parent) : QWidget(parent), scope_(scope) {
    setObjectName(QStringLiteral("resultsArea"));
    stack_ = new QStackedLayout(this);
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    empty_ = new orvane::OrvaneEmptyState(MaterialIcon::image, s.idleTitle, s.idleSubtitle, this);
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
    countLine_->setContentsMargins(20, 0, 20, 12);
    column->addWidget(countLine_);
    progress_ = new IndeterminateBar(content_);
    progress_->setObjectName(QStringLiteral("progress"));
    column->addWidget(progress_);
    auto* divider = new QFrame(content_);
    divider->setProperty("orvaneRole", "divider");
    divider->setFixedHeight(1);
    column->addWidget(divider);

    model_ = new ResultsModel(this);
    list_ = new QListView(content_);
    list_->setObjectName(QStringLiteral("resultsList"));
    list_->setModel(model_);
    list_->setItemDelegate(new ResultsDelegate(list_));
    list_->setFrameShape(QFrame::NoFrame);
    list_->setSelectionMode(QAbstractItemView::NoSelection);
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
    connect(&controller, &ConvertController::changed, this, &ResultsArea::rebuild);
    connect(&strings, &AppStringsSource::changed, this, &ResultsArea::rebuild);
    rebuild();
}

void ResultsArea::rebuild() {
    const ConvertState& state = scope_.read(convertProvider).state();
    const AppStrings& s = *scope_.read(appStringsProvider).value();
    empty_->setTexts(s.idleTitle, s.idleSubtitle);
    stack_->setCurrentWidget(state.files.isEmpty() ? static_cast<QWidget*>(empty_) : content_);
    countLine_->setText(s.imagesLine(int(state.files.size())));
    progress_->setVisible(state.phase == ConvertPhase::busy);
    list_->setAccessibleName(countLine_->text());
    model_->setSource(state, s);
}

}  // namespace pelloran
