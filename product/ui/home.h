// The home screen: the shell around the control panel and the results view, in one separately
// painted layer ("screenshot-root") that screenshots grab. Files dropped anywhere on it are added.
#pragma once

#include <QFuture>
#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <deque>
#include <memory>

#include "frame/core/registry.h"
#include "product/ui/control_panel.h"

namespace orvane {
class OrvaneShell;
}

namespace pelloran {

class ResultsArea;

class PelloranHome final : public QWidget {
    Q_OBJECT
public:
    explicit PelloranHome(orvane::ProviderScope& scope, std::shared_ptr<FilePicker> picker = FilePicker::native(),
                          QWidget* parent = nullptr);

    orvane::OrvaneShell* shell() const { return shell_; }
    ControlPanel* controlPanel() const { return panel_; }
    ResultsArea* resultsArea() const { return results_; }
    // Adds local paths as a drop on the window does: a file as it is, a folder by the images inside
    // it (and in its subfolders when the switch says so). Additions reach the list in the order they
    // were asked for, and wait while a batch runs.
    void addPaths(const QStringList& localPaths);
    // Additions whose folders are still being read, or that wait for the batch to end.
    int pendingDrops() const { return int(pending_.size()); }
    // The question shown when the window is closed during a batch; null when none is open.
    QWidget* closePrompt() const { return closePrompt_; }

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool acceptsDrops() const;
    void setDropHighlight(bool on);
    void addFinished();
    void askBeforeClosing();
    void stopAndClose();

    orvane::ProviderScope& scope_;
    orvane::OrvaneShell* shell_ = nullptr;
    ControlPanel* panel_ = nullptr;
    ResultsArea* results_ = nullptr;
    QWidget* dropHighlight_ = nullptr;
    std::deque<QFuture<QStringList>> pending_;
    QPointer<QObject> watchedWindow_;
    QPointer<QWidget> closePrompt_;
    bool closeWhenIdle_ = false;  // the user chose to stop the batch and quit
};

}  // namespace pelloran
