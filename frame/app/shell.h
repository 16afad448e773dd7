// The window scaffold: header bar (logo, name, version, theme / language / overflow actions), the
// body, and a footer strip that links to the maker's feedback page.
#pragma once

#include <QPointer>
#include <QWidget>

#include "frame/core/registry.h"

class QLabel;
class QMenu;
class QToolButton;

namespace orvane {

class OrvaneElidedLabel;
class OrvaneLogo;
class ThemeModeController;
class OrvaneLocaleController;
struct AppSpec;
struct OrvaneShellStrings;

class OrvaneShell final : public QWidget {
    Q_OBJECT
public:
    OrvaneShell(ProviderScope& scope, QWidget* body, QWidget* parent = nullptr);
    ~OrvaneShell() override;

    QWidget* body() const { return body_; }
    // A transient message at the bottom of the window; replaces the one on screen.
    void showMessage(const QString& text);

    // The about dialog; modal, closes with its close button.
    static void showAbout(QWidget* parent, const AppSpec& appSpec, const OrvaneShellStrings& strings);

signals:
    // How far the transient message reaches up from the bottom of the body, its gap included;
    // 0 when none is on screen. Lists keep that much room under their last row.
    void messageSpaceChanged(int pixels);

protected:
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void rebuild();
    void refreshIcons();
    QWidget* buildHeader();
    QWidget* buildFooter();

    ProviderScope& scope_;
    QWidget* body_ = nullptr;
    OrvaneElidedLabel* name_ = nullptr;
    QLabel* version_ = nullptr;
    QToolButton* themeButton_ = nullptr;
    QToolButton* languageButton_ = nullptr;
    QToolButton* overflowButton_ = nullptr;
    QMenu* languageMenu_ = nullptr;
    QMenu* overflowMenu_ = nullptr;
    QWidget* footer_ = nullptr;
    QLabel* footerIcon_ = nullptr;
    QLabel* footerText_ = nullptr;
    QPointer<QLabel> message_;
};

}  // namespace orvane
