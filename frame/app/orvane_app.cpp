#include "frame/app/orvane_app.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPropertyAnimation>
#include <QStyleHints>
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
}

bool OrvaneApp::event(QEvent* event) {
    // A palette change of the platform while following the system.
    if (event->type() == QEvent::ThemeChange) applyTheme(true);
    return QWidget::event(event);
}

}  // namespace orvane
