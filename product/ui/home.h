// The home screen: the shell around the control panel and the results view, in one separately
// painted layer ("screenshot-root") that screenshots grab. Files dropped anywhere on it are added.
#pragma once

#include <QWidget>

#include <memory>

#include "frame/app/registry.h"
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
    // Drops whose folders are still being read.
    int pendingDrops() const { return pendingDrops_; }

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool acceptsDrops() const;
    void setDropHighlight(bool on);

    orvane::ProviderScope& scope_;
    orvane::OrvaneShell* shell_ = nullptr;
    ControlPanel* panel_ = nullptr;
    ResultsArea* results_ = nullptr;
    QWidget* dropHighlight_ = nullptr;
    int pendingDrops_ = 0;
};

}  // namespace pelloran
