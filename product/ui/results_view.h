// The right-hand part of the home screen: the listed files and, after a batch, each file's result.
#pragma once

#include <QListView>
#include <QStyledItemDelegate>
#include <QVariantAnimation>
#include <QWidget>

#include "frame/core/registry.h"

class QLabel;
class QMenu;
class QStackedLayout;

namespace orvane {
class OrvaneEmptyState;
}

namespace pelloran {

class ResultsModel;

// Paints one dense row: state icon, base name, subtitle in the state's colour. A row in progress
// shows a turning arc at the angle the view sets.
class ResultsDelegate final : public QStyledItemDelegate {
    Q_OBJECT
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setSpinnerAngle(int degrees) { spinnerAngle_ = degrees; }

private:
    int spinnerAngle_ = 0;
};

// A 3-pixel progress line: the share of files done of the batch, gliding to each new value.
class ProgressLine final : public QWidget {
    Q_OBJECT
public:
    explicit ProgressLine(QWidget* parent = nullptr);
    // Files done of total; a change glides there unless the line is hidden.
    void setProgress(int done, int total);
    int done() const { return done_; }
    int total() const { return total_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int done_ = 0;
    int total_ = 0;
    QVariantAnimation glide_;
};

// The list of rows; it can keep room free under its last row.
class ResultsList final : public QListView {
    Q_OBJECT
public:
    using QListView::QListView;
    void setBottomReserve(int pixels) { setViewportMargins(0, 0, 0, pixels); }
};

class ResultsArea final : public QWidget {
    Q_OBJECT
public:
    explicit ResultsArea(orvane::ProviderScope& scope, QWidget* parent = nullptr);

    ResultsModel* model() const { return model_; }
    ResultsList* list() const { return list_; }

    // Space kept free under the last row, for a message that lies over the bottom of the list.
    void setBottomReserve(int pixels);
    // The menu of the rows under `rows` (the row actions that apply to them); the caller owns it.
    QMenu* rowMenu(const QModelIndexList& rows);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    QModelIndexList chosenRows() const;
    void removeRows(const QModelIndexList& rows);
    void showInFolder(const QModelIndex& row);

    orvane::ProviderScope& scope_;
    QStackedLayout* stack_ = nullptr;
    orvane::OrvaneEmptyState* empty_ = nullptr;
    QWidget* content_ = nullptr;
    QLabel* countLine_ = nullptr;
    QLabel* summary_ = nullptr;
    ProgressLine* progress_ = nullptr;
    ResultsDelegate* delegate_ = nullptr;
    QVariantAnimation spinner_;
    ResultsList* list_ = nullptr;
    ResultsModel* model_ = nullptr;
};

}  // namespace pelloran
