#include "frame/ui/widgets/widgets.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>
#include <QVBoxLayout>

#include "frame/ui/theme/theme.h"

namespace orvane {

void styleLabel(QLabel* label, const char* type, const char* textColor) {
    label->setProperty("orvaneType", type);
    if (textColor) label->setProperty("orvaneText", textColor);
    label->style()->unpolish(label);
    label->style()->polish(label);
}

OrvaneElidedLabel::OrvaneElidedLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

QSize OrvaneElidedLabel::minimumSizeHint() const { return {0, QLabel::minimumSizeHint().height()}; }

void OrvaneElidedLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QRect r = contentsRect();
    const QString shown = fontMetrics().elidedText(text(), Qt::ElideRight, r.width());
    style()->drawItemText(&painter, r, int(alignment()) | Qt::TextSingleLine, palette(), isEnabled(), shown,
                          foregroundRole());
}

OrvaneLogo::OrvaneLogo(int size, QWidget* parent) : QWidget(parent), size_(size) { setFixedSize(size, size); }

void OrvaneLogo::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) update();
    QWidget::changeEvent(event);
}

void OrvaneLogo::paintEvent(QPaintEvent*) {
    const OrvaneTheme& theme = OrvaneTheme::current();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(0, 0, size_, size_);
    QLinearGradient gradient(box.topLeft(), box.bottomRight());
    gradient.setColorAt(0, theme.color(ColorRole::primary));
    gradient.setColorAt(1, theme.color(ColorRole::tertiary));
    QPainterPath path;
    path.addRoundedRect(box, 0.28 * size_, 0.28 * size_);
    painter.fillPath(path, gradient);
    QFont font = this->font();
    font.setPixelSize(qRound(0.62 * size_));
    font.setWeight(QFont::ExtraBold);
    painter.setFont(font);
    painter.setPen(theme.color(ColorRole::onPrimary));
    painter.drawText(box, Qt::AlignCenter, QStringLiteral("O"));
}

OrvaneSectionHeader::OrvaneSectionHeader(const QString& title, QWidget* trailing, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    title_ = new OrvaneElidedLabel(title.toUpper(), this);
    styleLabel(title_, "labelMedium", "primary");
    QFont font = title_->font();
    font.setLetterSpacing(QFont::AbsoluteSpacing, 0.8);
    font.setWeight(QFont::Bold);
    title_->setFont(font);
    title_->setStyleSheet(QStringLiteral("font-weight: 700;"));  // above the type scale's weight
    row->addWidget(title_, 1);
    if (trailing) row->addWidget(trailing);
}

void OrvaneSectionHeader::setTitle(const QString& title) { title_->setText(title.toUpper()); }

QString OrvaneSectionHeader::title() const { return title_->text(); }

OrvaneEmptyState::OrvaneEmptyState(MaterialIcon icon, const QString& title, const QString& message, QWidget* parent)
    : QWidget(parent), icon_(icon) {
    // A column of readable width, centred both ways.
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    auto* inner = new QWidget(this);
    inner->setMaximumWidth(520);
    outer->addStretch(1);
    outer->addWidget(inner, 100);
    outer->addStretch(1);
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addStretch(1);
    iconLabel_ = new QLabel(inner);
    iconLabel_->setAlignment(Qt::AlignCenter);
    column->addWidget(iconLabel_);
    column->addSpacing(8);
    title_ = new QLabel(title, inner);
    title_->setAlignment(Qt::AlignCenter);
    title_->setWordWrap(true);
    styleLabel(title_, "titleMedium");
    column->addWidget(title_);
    message_ = new QLabel(message, inner);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);
    styleLabel(message_, "bodyMedium", "outline");
    column->addWidget(message_);
    column->addStretch(1);
    refreshIcon();
}

void OrvaneEmptyState::setTexts(const QString& title, const QString& message) {
    title_->setText(title);
    message_->setText(message);
}

void OrvaneEmptyState::changeEvent(QEvent* event) {
    if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refreshIcon();
    QWidget::changeEvent(event);
}

void OrvaneEmptyState::refreshIcon() {
    iconLabel_->setPixmap(materialIcon(icon_, OrvaneTheme::current().color(ColorRole::outline), 56)
                              .pixmap(QSize(56, 56), iconLabel_->devicePixelRatioF()));
}

}  // namespace orvane
