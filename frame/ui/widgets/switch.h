// An on/off switch with its label: the text on the left, cut with an ellipsis when space runs
// out (the whole text is the tooltip then), the track and thumb on the right, drawn from the
// theme's scheme in every state. A click anywhere on the row or the space key toggles it.
#pragma once

#include <QAbstractButton>
#include <QVariantAnimation>

namespace orvane {

class OrvaneSwitch final : public QAbstractButton {
    Q_OBJECT
public:
    explicit OrvaneSwitch(const QString& text = {}, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    // Where the track is drawn, in widget coordinates.
    QRect trackRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void checkStateSet() override;
    void nextCheckState() override;

private:
    void updateTooltip();

    QVariantAnimation slide_;  // 0 off .. 1 on
};

}  // namespace orvane
