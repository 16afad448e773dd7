#include "frame/app/orvane_app.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QGraphicsOpacityEffect>
#include <QKeyEvent>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPropertyAnimation>
#include <QRadioButton>
#include <QStyleHints>
#include <QToolButton>
#include <QVBoxLayout>

#include "frame/app/app_providers.h"
#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/icons.h"

namespace orvane {
namespace {

constexpr int kThemeFadeMs = 200;

// Noto covers Latin, Cyrillic, Czech and Turkish; the CJK faces differ per language in glyph shapes.
QStringList fontFamiliesFor(OrvaneLocale locale) {
    QStringList families{QStringLiteral("Noto Sans")};
    switch (locale) {
        case OrvaneLocale::ja: families << QStringLiteral("Noto Sans CJK JP"); break;
        case OrvaneLocale::ko: families << QStringLiteral("Noto Sans CJK KR"); break;
        default: families << QStringLiteral("Noto Sans CJK SC"); break;
    }
    families << QStringLiteral("Segoe UI") << QStringLiteral("Microsoft YaHei UI");
    return families;
}

}  // namespace

bool loadQtTranslation(QTranslator& translator, const QString& code) {
    const QString dir = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // QLocale fills in the script and region (zh -> zh_CN, pt -> pt_BR) that the files are named by.
    return translator.load(QLocale(code), QStringLiteral("qtbase"), QStringLiteral("_"), dir);
}

OrvaneApp::OrvaneApp(ProviderScope& scope, QWidget* home, QWidget* parent)
    : QWidget(parent), scope_(scope), home_(home) {
    // The platform's palette as it was before the first theme replaced it.
    static const QPalette platformPalette = QApplication::palette();
    systemPalette_ = platformPalette;
    setObjectName(QStringLiteral("orvaneApp"));
    // The window itself is transparent; the frame paints the theme's background.
    setAttribute(Qt::WA_StyledBackground);
    loadIconFont();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (home_) column->addWidget(home_);

    auto& theme = scope_.read(themeModeProvider);
    auto& locale = scope_.read(orvaneLocaleProvider);
    connect(&theme, &ThemeModeController::changed, this, [this] { applyTheme(true); });
    connect(&locale, &OrvaneLocaleController::changed, this, &OrvaneApp::applyLanguage);
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    connect(QGuiApplication::styleHints(), &QStyleHints::colorSchemeChanged, this, [this] { applyTheme(true); });
#endif
    applyLanguage();
    applyTheme(false);
    // Enter and Return press the focused button, as the space key does.
    qApp->installEventFilter(this);
}

bool OrvaneApp::systemIsDark() const {
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    const Qt::ColorScheme scheme = QGuiApplication::styleHints()->colorScheme();
    if (scheme != Qt::ColorScheme::Unknown) return scheme == Qt::ColorScheme::Dark;
#endif
    // Without a scheme hint: the platform's own palette before ours replaced it.
    return systemPalette_.color(QPalette::Window).lightness() < systemPalette_.color(QPalette::WindowText).lightness();
}

const OrvaneTheme& OrvaneApp::effectiveTheme() const {
    switch (scope_.read(themeModeProvider).state()) {
        case ThemeMode::light: return OrvaneTheme::light();
        case ThemeMode::dark: return OrvaneTheme::dark();
        case ThemeMode::system: break;
    }
    return systemIsDark() ? OrvaneTheme::dark() : OrvaneTheme::light();
}

void OrvaneApp::applyTheme(bool animate) {
    const OrvaneTheme& theme = effectiveTheme();
    if (applied_ == &theme) return;
    QWidget* top = window();
    QLabel* snapshot = nullptr;
    if (animate && applied_ && top->isVisible()) {
        // Cross-fade: the old look lies on top as a picture and fades out over the new one.
        snapshot = new QLabel(top);
        snapshot->setPixmap(top->grab());
        snapshot->setGeometry(top->rect());
        snapshot->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    applied_ = &theme;
    OrvaneTheme::setCurrent(theme);
    QApplication::setPalette(theme.palette());
    qApp->setStyleSheet(theme.styleSheet());
    if (snapshot) {
        snapshot->show();
        snapshot->raise();
        auto* effect = new QGraphicsOpacityEffect(snapshot);
        snapshot->setGraphicsEffect(effect);
        auto* fade = new QPropertyAnimation(effect, "opacity", snapshot);
        fade->setDuration(kThemeFadeMs);
        fade->setStartValue(1.0);
        fade->setEndValue(0.0);
        fade->setEasingCurve(QEasingCurve::InOutQuad);
        connect(fade, &QPropertyAnimation::finished, snapshot, &QObject::deleteLater);
        fade->start();
    }
}

void OrvaneApp::applyLanguage() {
    const OrvaneLocale locale = scope_.read(orvaneLocaleProvider).state();
    const QString code = localeCode(locale);
    QLocale::setDefault(QLocale(code));
    QCoreApplication::removeTranslator(&qtTranslator_);
    if (locale != OrvaneLocale::en && loadQtTranslation(qtTranslator_, code))
        QCoreApplication::installTranslator(&qtTranslator_);
    QFont font = QApplication::font();
    font.setFamilies(fontFamiliesFor(locale));
    font.setPixelSize(14);
    QApplication::setFont(font);
    // Before the event loop runs, the toolkit tells no existing widget of the new font, and the
    // style sheet would later polish them with the old one: tell every widget now.
    for (QWidget* w : QApplication::allWidgets()) {
        QEvent changed(QEvent::ApplicationFontChange);
        QCoreApplication::sendEvent(w, &changed);
    }
}

namespace {

// The checked choice of the exclusive group `radio` belongs to, if another one is checked.
QAbstractButton* checkedPeer(QRadioButton* radio) {
    if (radio->isChecked()) return nullptr;
    if (QButtonGroup* group = radio->group()) return group->exclusive() ? group->checkedButton() : nullptr;
    if (!radio->autoExclusive() || !radio->parentWidget()) return nullptr;
    for (auto* peer : radio->parentWidget()->findChildren<QRadioButton*>(Qt::FindDirectChildrenOnly))
        if (peer->autoExclusive() && peer->isChecked()) return peer;
    return nullptr;
}

}  // namespace

bool OrvaneApp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut) {
        if (auto* w = qobject_cast<QWidget*>(watched)) lastFocus_ = w;  // not the window that holds it
        return false;
    }
    if (event->type() == QEvent::FocusIn) {
        // The keyboard enters a group of choices on the one that is chosen.
        const auto reason = static_cast<QFocusEvent*>(event)->reason();
        auto* radio = qobject_cast<QRadioButton*>(watched);
        if (!radio || (reason != Qt::TabFocusReason && reason != Qt::BacktabFocusReason) || !isAncestorOf(radio))
            return false;
        QAbstractButton* chosen = checkedPeer(radio);
        if (!chosen || !chosen->isEnabled() || !chosen->isVisible()) return false;
        if (lastFocus_ != chosen) {
            chosen->setFocus(reason);
            return false;
        }
        // Leaving the group from its chosen one: on to the first stop outside the group.
        const bool back = reason == Qt::BacktabFocusReason;
        for (QWidget* w = back ? radio->previousInFocusChain() : radio->nextInFocusChain(); w && w != radio;
             w = back ? w->previousInFocusChain() : w->nextInFocusChain()) {
            auto* peer = qobject_cast<QRadioButton*>(w);
            const bool member = peer && (peer == chosen || checkedPeer(peer) == chosen);
            if (!member && (w->focusPolicy() & Qt::TabFocus) && w->isEnabled() && w->isVisible() &&
                w->window() == radio->window()) {
                w->setFocus(reason);
                break;
            }
        }
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if ((key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (!button || !button->isEnabled() || !button->isVisible() || !isAncestorOf(button)) return false;
    auto* tool = qobject_cast<QToolButton*>(button);
    if (tool && tool->menu() && tool->popupMode() == QToolButton::InstantPopup)
        tool->showMenu();
    else
        button->animateClick();
    return true;
}

bool OrvaneApp::event(QEvent* event) {
    // A palette change of the platform while following the system.
    if (event->type() == QEvent::ThemeChange) applyTheme(true);
    return QWidget::event(event);
}

}  // namespace orvane
