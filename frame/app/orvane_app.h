// The application frame: applies the theme of the current mode (cross-fading on change), keeps the
// toolkit's own texts and the fonts in the current language, and hosts the home screen.
#pragma once

#include <QPalette>
#include <QPointer>
#include <QTranslator>
#include <QWidget>

#include "frame/core/registry.h"

namespace orvane {

class OrvaneTheme;

class OrvaneApp final : public QWidget {
    Q_OBJECT
public:
    OrvaneApp(ProviderScope& scope, QWidget* home, QWidget* parent = nullptr);

    QWidget* home() const { return home_; }
    // The theme the current mode stands for, the system's scheme resolving `system`.
    const OrvaneTheme& effectiveTheme() const;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void applyTheme(bool animate);
    void applyLanguage();
    bool systemIsDark() const;

    ProviderScope& scope_;
    QWidget* home_ = nullptr;
    QTranslator qtTranslator_;
    QPalette systemPalette_;
    const OrvaneTheme* applied_ = nullptr;
    QPointer<QWidget> lastFocus_;  // the widget the keyboard focus left last
};

// Loads the Qt translation of the standard dialogs for a language code into `translator`.
bool loadQtTranslation(QTranslator& translator, const QString& code);

}  // namespace orvane
