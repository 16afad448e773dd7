/*
 * Builds the window scaffold as one column: a header bar, a one-pixel divider, the body (or a
 * stretch when none is given), another divider and a clickable footer. The constructor creates the
 * widgets once. rebuild() then fills every text, tooltip, checked language and icon name from the
 * app spec, theme mode, locale and shell strings providers, and runs again on any of their change
 * signals. refreshIcons() turns the stored icon name and the current theme colours into pixmaps,
 * both after a rebuild and on palette changes. showMessage() overlays a transient label above the
 * footer, and resizeEvent() keeps it placed and reports the room it takes through
 * messageSpaceChanged.
 */
#include "frame/app/shell.h"

#include <QAbstractButton>
#include <QActionGroup>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "frame/analytics/tracked_url.h"
#include "frame/app/app_providers.h"
#include "frame/platform/open_url.h"
#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/widgets.h"

namespace orvane {
namespace {

constexpr int kHeaderHeight = 56;
// Also used to place the transient message, whose bottom edge sits this height plus kMessageGap
// above the shell's bottom edge.
constexpr int kFooterHeight = 30;
constexpr int kActionIconSize = 20;
constexpr int kMessageGap = 16;  // between the message and the footer

// The footer strip: one area that reacts to a click anywhere on it.
class FooterBar final : public QWidget {
public:
    using QWidget::QWidget;
    // Left empty, a click does nothing; buildFooter() assigns it.
    std::function<void()> onClick;

protected:
    // Acts on release rather than press, and only when the release lands inside the bar, so
    // pressing and then dragging off it cancels the click.
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && onClick) onClick();
    }
};

// Shared setup of the three header action buttons: a 36 by 36 pixel flat button whose icon is
// drawn at kActionIconSize. The icon itself is assigned later by refreshIcons().
QToolButton* iconButton(QWidget* parent, const char* objectName) {
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(objectName));
    b->setProperty("orvaneRole", "icon");
    b->setFixedSize(36, 36);
    b->setIconSize(QSize(kActionIconSize, kActionIconSize));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoRaise(true);
    return b;
}

// The feedback address for the locale, passed through orvaneTrackedUrl with the source tag
// "footer"; the about dialog's link uses the tag "about" instead.
QString footerUrl(const AppSpec& app, OrvaneLocale locale) {
    return orvaneTrackedUrl(app, orvaneFeedbackUrl(locale), QStringLiteral("footer"));
}

}  // namespace

OrvaneShell::OrvaneShell(ProviderScope& scope, QWidget* body, QWidget* parent)
    : QWidget(parent), scope_(scope), body_(body) {
    setObjectName(QStringLiteral("orvaneShell"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(buildHeader());
    auto* divider = new QFrame(this);
    divider->setProperty("orvaneRole", "divider");
    divider->setFixedHeight(1);
    column->addWidget(divider);
    // The body is reparented to the shell and gets stretch factor 1, so it takes all the height
    // that the fixed-height header, footer and dividers leave.
    if (body_) {
        body_->setParent(this);
        column->addWidget(body_, 1);
    } else {
        column->addStretch(1);
    }
    auto* footerDivider = new QFrame(this);
    footerDivider->setProperty("orvaneRole", "divider");
    footerDivider->setFixedHeight(1);
    column->addWidget(footerDivider);
    column->addWidget(buildFooter());

    auto& theme = scope_.read(themeModeProvider);
    auto& locale = scope_.read(orvaneLocaleProvider);
    auto& strings = scope_.read(orvaneShellStringsProvider);
    // All three controllers route to rebuild(), so the first fill at the end of the constructor
    // and every later change take the same path.
    connect(&theme, &ThemeModeController::changed, this, &OrvaneShell::rebuild);
    connect(&locale, &OrvaneLocaleController::changed, this, &OrvaneShell::rebuild);
    connect(&strings, &ShellStringsSource::changed, this, &OrvaneShell::rebuild);
    rebuild();
}

OrvaneShell::~OrvaneShell() {
    if (message_) message_->disconnect(this);  // its end is no news while the shell goes
}

QWidget* OrvaneShell::buildHeader() {
    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("header"));
    header->setProperty("orvaneRole", "header");
    header->setAttribute(Qt::WA_StyledBackground);
    header->setFixedHeight(kHeaderHeight);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 0, 10, 0);
    row->setSpacing(10);
    row->addWidget(new OrvaneLogo(26, header));
    name_ = new OrvaneElidedLabel(QString(), header);
    name_->setObjectName(QStringLiteral("productName"));
    styleLabel(name_, "titleLarge");
    // A Preferred policy with minimum width 0 lets the layout squeeze the name below its text
    // width in a narrow window, instead of pushing the action buttons out.
    name_->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    name_->setMinimumWidth(0);
    row->addWidget(name_, 0);
    version_ = new QLabel(header);
    version_->setObjectName(QStringLiteral("productVersion"));
    styleLabel(version_, "bodySmall", "outline");
    row->addWidget(version_, 0, Qt::AlignVCenter);
    row->addStretch(1);

    themeButton_ = iconButton(header, "themeButton");
    connect(themeButton_, &QToolButton::clicked, this, [this] { scope_.read(themeModeProvider).toggle(); });
    row->addWidget(themeButton_);

    languageButton_ = iconButton(header, "languageButton");
    // InstantPopup opens the menu on any press, so the button has no action of its own.
    languageButton_->setPopupMode(QToolButton::InstantPopup);
    languageMenu_ = new QMenu(languageButton_);
    languageMenu_->setObjectName(QStringLiteral("languageMenu"));
    // The exclusive group keeps at most one language checked. rebuild() decides which one by
    // comparing each action's data with the current locale code.
    auto* group = new QActionGroup(languageMenu_);
    group->setExclusive(true);
    for (OrvaneLocale l : kOrvaneLocales) {
        QAction* a = languageMenu_->addAction(localeLabel(l));
        a->setCheckable(true);
        // This code, not the label text, is what rebuild() matches against the current locale.
        a->setData(localeCode(l));
        group->addAction(a);
        connect(a, &QAction::triggered, this, [this, l] { scope_.read(orvaneLocaleProvider).set(l); });
    }
    languageButton_->setMenu(languageMenu_);
    row->addWidget(languageButton_);

    overflowButton_ = iconButton(header, "overflowButton");
    overflowButton_->setPopupMode(QToolButton::InstantPopup);
    overflowMenu_ = new QMenu(overflowButton_);
    overflowMenu_->setObjectName(QStringLiteral("overflowMenu"));
    // Added with empty text. rebuild() gives it its label by taking the menu's first action, so it
    // must stay first.
    QAction* about = overflowMenu_->addAction(QString());
    about->setData(QStringLiteral("about"));
    // Actions are told apart by their data, because their text changes with the language.
    connect(overflowMenu_, &QMenu::triggered, this, [this](QAction* a) {
        if (a->data().toString() != QLatin1String("about")) return;
        showAbout(window(), scope_.read(appSpecProvider), *scope_.read(orvaneShellStringsProvider).value());
    });
    overflowButton_->setMenu(overflowMenu_);
    row->addWidget(overflowButton_);
    return header;
}

QWidget* OrvaneShell::buildFooter() {
    auto* footer = new FooterBar(this);
    footer_ = footer;
    footer->setObjectName(QStringLiteral("footer"));
    footer->setProperty("orvaneRole", "footer");
    footer->setAttribute(Qt::WA_StyledBackground);
    footer->setFixedHeight(kFooterHeight);
    footer->setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(footer);
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(6);
    footerIcon_ = new QLabel(footer);
    footerIcon_->setFixedSize(13, 13);
    row->addWidget(footerIcon_, 0, Qt::AlignVCenter);
    footerText_ = new OrvaneElidedLabel(QString(), footer);
    footerText_->setObjectName(QStringLiteral("footerText"));
    styleLabel(footerText_, "labelSmall", "outline");
    row->addWidget(footerText_, 1, Qt::AlignVCenter);
    // The URL is read from the footer's tooltip at click time. rebuild() keeps that tooltip
    // current for the locale, so no separate field holds the address.
    footer->onClick = [this] {
        // Nobody waits for the browser; a failed open shows nothing.
        openUrl(footer_->toolTip());
    };
    return footer;
}

void OrvaneShell::rebuild() {
    // Each call rewrites every text from scratch, so it does not matter which of the three signals
    // triggered it.
    const AppSpec& appSpec = scope_.read(appSpecProvider);
    const ThemeMode mode = scope_.read(themeModeProvider).state();
    const OrvaneLocale locale = scope_.read(orvaneLocaleProvider).state();
    const OrvaneShellStrings& s = *scope_.read(orvaneShellStringsProvider).value();

    name_->setText(appSpec.name);
    // For example, a version of "2.1" shows as "v2.1".
    version_->setText(QStringLiteral("v") + appSpec.version);

    // The button names the mode a press switches to.
    switch (mode) {
        case ThemeMode::system:
            themeButton_->setToolTip(s.switchToLight);
            // The icon name is stored as a property because refreshIcons(), which also runs on
            // palette changes without a rebuild, reads it back to pick the glyph.
            themeButton_->setProperty("iconName", QStringLiteral("light_mode"));
            break;
        case ThemeMode::light:
            themeButton_->setToolTip(s.switchToDark);
            themeButton_->setProperty("iconName", QStringLiteral("dark_mode"));
            break;
        case ThemeMode::dark:
            themeButton_->setToolTip(s.switchToSystem);
            themeButton_->setProperty("iconName", QStringLiteral("brightness_auto"));
            break;
    }
    languageButton_->setToolTip(s.languageTooltip);
    // For example, with locale de, only the action whose data equals localeCode(de) ends up
    // checked.
    for (QAction* a : languageMenu_->actions()) a->setChecked(a->data().toString() == localeCode(locale));
    overflowMenu_->actions().first()->setText(s.aboutLabel);

    // With the English strings this reads the company name, then " — utilities for your PC ·
    // Feedback on " and the site name.
    footerText_->setText(appSpec.company + QStringLiteral(" — ") + s.tagline + QStringLiteral(" · ") + s.feedbackLabel);
    footer_->setToolTip(footerUrl(appSpec, locale));
    refreshIcons();
}

void OrvaneShell::refreshIcons() {
    const OrvaneTheme& theme = OrvaneTheme::current();
    const QColor action = theme.color(ColorRole::onSurfaceVariant);
    // Any value other than light_mode or dark_mode, including a missing property, gives the
    // brightnessAuto glyph.
    const QString name = themeButton_->property("iconName").toString();
    const MaterialIcon themeIcon = name == QLatin1String("light_mode")  ? MaterialIcon::lightMode
                                   : name == QLatin1String("dark_mode") ? MaterialIcon::darkMode
                                                                        : MaterialIcon::brightnessAuto;
    themeButton_->setIcon(materialIcon(themeIcon, action, kActionIconSize));
    languageButton_->setIcon(materialIcon(MaterialIcon::language, action, kActionIconSize));
    overflowButton_->setIcon(materialIcon(MaterialIcon::moreVert, action, kActionIconSize));
    // The pixmap is rendered at the label's device pixel ratio, so the 13-pixel icon stays sharp
    // on high-density screens.
    footerIcon_->setPixmap(materialIcon(MaterialIcon::mail, theme.color(ColorRole::outline), 13)
                               .pixmap(QSize(13, 13), footerIcon_->devicePixelRatioF()));
}

void OrvaneShell::changeEvent(QEvent* event) {
    // The icons are pixmaps coloured when they are created, so they must be redrawn whenever the
    // palette, and with it the theme, changes.
    if (event->type() == QEvent::PaletteChange) refreshIcons();
    QWidget::changeEvent(event);
}

void OrvaneShell::showMessage(const QString& text) {
    if (message_) {
        // Disconnecting first stops the old bar's destroyed signal from emitting 0 after the new
        // bar has announced its own space.
        message_->disconnect(this);
        message_->deleteLater();
    }
    const OrvaneTheme& theme = OrvaneTheme::current();
    auto* bar = new QLabel(text, this);
    bar->setObjectName(QStringLiteral("message"));
    bar->setStyleSheet(
        QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 12px 16px; }")
            .arg(theme.color(ColorRole::inverseSurface).name(), theme.color(ColorRole::inverseOnSurface).name()));
    bar->adjustSize();
    message_ = bar;
    // Fires only when the bar dies by its timer or with its parent, because a replaced bar is
    // disconnected first.
    connect(bar, &QObject::destroyed, this, [this] { emit messageSpaceChanged(0); });
    // Called with null to place the new bar and announce its space at once; resizeEvent() skips
    // the base handler when the event is null.
    resizeEvent(nullptr);
    bar->show();
    bar->raise();
    // The bar is the timer's context object, so if the bar is deleted earlier, the pending call is
    // dropped with it.
    QTimer::singleShot(4000, bar, &QObject::deleteLater);
}

void OrvaneShell::resizeEvent(QResizeEvent* event) {
    if (event) QWidget::resizeEvent(event);
    if (!message_) return;
    // For example, a shell 400 px wide caps the bar at 368 px, and one 1000 px wide caps it at 560
    // px.
    const int maxWidth = qMin(width() - 32, 560);
    message_->setMaximumWidth(maxWidth);
    message_->adjustSize();
    message_->move((width() - message_->width()) / 2, height() - kFooterHeight - message_->height() - kMessageGap);
    // For example, a bar 44 px high reports 44 + 2 × 16 = 76 px: the gap below it and a matching
    // gap above.
    emit messageSpaceChanged(message_->height() + 2 * kMessageGap);
}

void OrvaneShell::showAbout(QWidget* parent, const AppSpec& appSpec, const OrvaneShellStrings& strings) {
    // The dialog shows this plain address, while a click opens the tracked variant built from it.
    const QString site = kMakerWebsite;
    const QString primary = OrvaneTheme::current().color(ColorRole::primary).name();
    QMessageBox box(parent);
    box.setWindowTitle(appSpec.name);
    box.setIcon(QMessageBox::NoIcon);
    box.setTextFormat(Qt::RichText);
    // Both the site and the free-use text are HTML-escaped, so characters such as & or < in them
    // show literally in the rich text.
    box.setText(QStringLiteral("<p><a href=\"%1\" style=\"color:%2; text-decoration:underline;\">%1</a></p><p>%3</p>")
                    .arg(site.toHtmlEscaped(), primary, strings.aboutFree.toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Close);
    // Where the platform puts icons on dialog buttons, its close icon is drawn for light
    // backgrounds; the theme's glyph in the button's text colour reads in both brightnesses.
    for (QAbstractButton* b : box.buttons())
        if (!b->icon().isNull())
            b->setIcon(
                materialIcon(MaterialIcon::close, b->palette().color(QPalette::ButtonText), b->iconSize().height()));
    // Looks up the message box's text label by its object name. If no such child is found, the
    // link keeps the default handling configured above.
    if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"))) {
        // External opening is switched off so the click goes through linkActivated, which opens
        // the tracked address instead of the bare href.
        label->setOpenExternalLinks(false);
        label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
        QObject::connect(label, &QLabel::linkActivated, label,
                         [site, appSpec] { openUrl(orvaneTrackedUrl(appSpec, site, QStringLiteral("about"))); });
    }
    // Runs modally and blocks until the dialog closes; the box lives on the stack and is destroyed
    // when the function returns.
    box.exec();
}

}  // namespace orvane
