#include "frame/ui/widgets/switch.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "frame/ui/theme/theme.h"

namespace orvane {
namespace {

constexpr int kTrackWidth = 40;
constexpr int kTrackHeight = 22;
constexpr int kGap = 12;
constexpr int kSlideMs = 120;

QColor alpha(QColor c, double a) {
    c.setAlphaF(float(c.alphaF() * a));
    return c;
}

}  // namespace

OrvaneSwitch::OrvaneSwitch(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);  // a focus ring for the keyboard, none after a click
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    slide_.setDuration(kSlideMs);
    slide_.setStartValue(0.0);
    slide_.setEndValue(0.0);
    connect(&slide_, &QVariantAnimation::valueChanged, this, [this] { update(); });
}

QSize OrvaneSwitch::sizeHint() const {
    const QFontMetrics fm(font());
    return {fm.horizontalAdvance(text()) + kGap + kTrackWidth + 4, std::max(fm.height(), kTrackHeight) + 10};
}

QSize OrvaneSwitch::minimumSizeHint() const { return {kTrackWidth + 4, sizeHint().height()}; }

QRect OrvaneSwitch::trackRect() const {
    return {width() - kTrackWidth - 2, (height() - kTrackHeight) / 2, kTrackWidth, kTrackHeight};
}

bool OrvaneSwitch::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void OrvaneSwitch::checkStateSet() {
    // Set from the program (a rebuild): no slide, the thumb is where the state says.
    slide_.stop();
    slide_.setStartValue(isChecked() ? 1.0 : 0.0);
    slide_.setEndValue(isChecked() ? 1.0 : 0.0);
    update();
}

void OrvaneSwitch::nextCheckState() {
    QAbstractButton::nextCheckState();
    const double from =
        slide_.state() == QAbstractAnimation::Running ? slide_.currentValue().toDouble() : (isChecked() ? 0.0 : 1.0);
    slide_.stop();
    slide_.setStartValue(from);
    slide_.setEndValue(isChecked() ? 1.0 : 0.0);
    slide_.start();
}

void OrvaneSwitch::resizeEvent(QResizeEvent* event) {
    updateTooltip();
    QAbstractButton::resizeEvent(event);
}

void OrvaneSwitch::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) updateTooltip();
    QAbstractButton::changeEvent(event);
}

void OrvaneSwitch::updateTooltip() {
    const int room = width() - kTrackWidth - kGap - 4;
    const QString tip = QFontMetrics(font()).horizontalAdvance(text()) > room ? text() : QString();
    if (tip != toolTip()) setToolTip(tip);
}

void OrvaneSwitch::paintEvent(QPaintEvent*) {
    updateTooltip();  // the text may have changed since the last resize
    const OrvaneTheme& theme = OrvaneTheme::current();
    auto c = [&](ColorRole r) { return theme.color(r); };
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);

    const QRect track = trackRect();
    const QRect textBox(0, 0, track.left() - kGap, height());
    painter.setFont(font());
    painter.setPen(isEnabled() ? c(ColorRole::onSurface) : alpha(c(ColorRole::onSurface), 0.38));
    painter.drawText(textBox, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideRight, textBox.width()));

    const double t =
        slide_.state() == QAbstractAnimation::Running ? slide_.currentValue().toDouble() : (isChecked() ? 1.0 : 0.0);
    const bool on = t >= 0.5;
    const double radius = kTrackHeight / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(track).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
    QColor fill, border, thumb;
    if (!isEnabled()) {
        fill = on ? alpha(c(ColorRole::onSurface), 0.12) : alpha(c(ColorRole::surfaceContainerHighest), 0.12);
        border = on ? Qt::transparent : alpha(c(ColorRole::onSurface), 0.12);
        thumb = on ? c(ColorRole::surface) : alpha(c(ColorRole::onSurface), 0.38);
    } else {
        fill = on ? c(ColorRole::primary) : c(ColorRole::surfaceContainerHighest);
        border = on ? c(ColorRole::primary) : c(ColorRole::outline);
        thumb = on ? c(ColorRole::onPrimary) : c(ColorRole::outline);
    }
    painter.fillPath(path, fill);
    painter.setPen(QPen(border, 1.5));
    painter.drawPath(path);

    // The thumb grows as it moves on, as the design language draws it.
    const double d = 12 + 4 * t;
    const double x = track.left() + radius + t * (track.width() - 2 * radius);
    painter.setPen(Qt::NoPen);
    painter.setBrush(thumb);
    painter.drawEllipse(QPointF(x, track.center().y() + 0.5), d / 2, d / 2);

    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(c(ColorRole::primary), 2));
        painter.drawRoundedRect(QRectF(track).adjusted(-3, -3, 3, 3), radius + 3, radius + 3);
    }
}

}  // namespace orvane
