// The left-hand column of the home screen: the input files, the direction, the options of the
// reverse direction and the convert button. It keeps no state of its own: it rebuilds from the
// conversion state and the app texts and calls the conversion controller for every change.
#pragma once

#include <QPointer>
#include <QSlider>
#include <QStringList>
#include <QWidget>

#include <memory>

#include "frame/core/registry.h"

class QButtonGroup;
class QLabel;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QToolButton;

namespace orvane {
class OrvaneSectionHeader;
class OrvaneSwitch;
}  // namespace orvane

namespace pelloran {

struct AppStrings;

// One group of file types for the open dialog: its label and extensions without dots ("*" for
// any file).
struct FileTypeGroup {
    QString label;
    QStringList extensions;
    bool operator==(const FileTypeGroup&) const = default;
};

// The native open-file dialog, behind an interface so that tests can answer it.
class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen files' paths in the order returned; empty when cancelled. Several files allowed;
    // the first group is the one chosen at first.
    virtual QStringList pickFiles(QWidget* parent, const QList<FileTypeGroup>& groups) = 0;

    static std::unique_ptr<FilePicker> native();
};

// The groups the add button offers: every format the decoders read ("All images"), then one
// group per format, then any file (detection goes by content, so a file with a foreign name
// converts too).
QList<FileTypeGroup> imageFileGroups(const AppStrings& strings);

// A slider that moves its handle to where it is pressed and reports its handle's place.
class QualitySlider final : public QSlider {
    Q_OBJECT
public:
    explicit QualitySlider(QWidget* parent = nullptr);
    QRect handleRect() const;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

class ControlPanel final : public QWidget {
    Q_OBJECT
public:
    static constexpr int kWidth = 380;

    explicit ControlPanel(orvane::ProviderScope& scope, std::shared_ptr<FilePicker> picker = FilePicker::native(),
                          QWidget* parent = nullptr);

    // Runs the open dialog and adds what was chosen.
    void addFiles();
    // Runs a batch over the list and shows its outcome as a transient message; while one runs,
    // the same button stops it.
    void convert();

protected:
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void rebuild();
    void refreshIcons();
    void revealReverseOptions(bool show);
    void showBubble();
    QWidget* buildDirection(QWidget* parent);
    QWidget* buildReverseOptions(QWidget* parent);
    QWidget* buildSwitches(QWidget* parent);
    QWidget* buildInfo(QWidget* parent);

    orvane::ProviderScope& scope_;
    std::shared_ptr<FilePicker> picker_;
    orvane::OrvaneSectionHeader* header_ = nullptr;
    QToolButton* addButton_ = nullptr;
    QToolButton* clearButton_ = nullptr;
    QLabel* emptyText_ = nullptr;
    QScrollArea* scroll_ = nullptr;
    QButtonGroup* modeGroup_ = nullptr;
    QRadioButton* toWebp_ = nullptr;
    QRadioButton* fromWebp_ = nullptr;
    QLabel* toWebpSub_ = nullptr;
    QLabel* fromWebpSub_ = nullptr;
    QWidget* reverseOptions_ = nullptr;
    QLabel* outputFormat_ = nullptr;
    QButtonGroup* formatGroup_ = nullptr;
    QRadioButton* png_ = nullptr;
    QRadioButton* jpg_ = nullptr;
    QWidget* quality_ = nullptr;
    QLabel* qualityLabel_ = nullptr;
    QualitySlider* slider_ = nullptr;
    QLabel* bubble_ = nullptr;
    orvane::OrvaneSwitch* stripMetadata_ = nullptr;
    orvane::OrvaneSwitch* includeSubfolders_ = nullptr;
    orvane::OrvaneSwitch* skipLarger_ = nullptr;
    QLabel* skipLargerHint_ = nullptr;
    orvane::OrvaneSwitch* keepDates_ = nullptr;
    QLabel* info_ = nullptr;
    QPushButton* convertButton_ = nullptr;
    bool reverseShown_ = false;    // where the cross-fade is heading
    bool refocusConvert_ = false;  // the convert button had the focus when a batch closed it
};

}  // namespace pelloran
