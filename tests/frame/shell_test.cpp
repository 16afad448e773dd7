/*
 * Drives the shell in widget tests: the theme button's three-way cycle, a stored theme value it
 * does not know, header and footer texts, the language menu re-translating every visible text and
 * the toolkit's own strings, the About dialog, fonts kept through theme changes, and start-up
 * through the bootstrap with a normal or a throwing window control. Most tests build a Fixture,
 * which seeds a recording settings store with an English locale, wraps a shell around a
 * placeholder body and finds widgets by object name. Dialogs are read from a zero-delay timer that
 * fires while the dialog is open, then closed by clicking Close.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include "frame/analytics/tracked_url.h"
#include "frame/app/app_providers.h"
#include "frame/app/bootstrap.h"
#include "frame/app/orvane_app.h"
#include "frame/app/shell.h"
#include "frame/app/window_placement.h"
#include "frame/ui/theme/theme.h"
#include "support.h"

namespace {

using orvane::OrvaneLocale;
using orvane::OrvaneShell;

// Member order matters: the scope is built from settings and the app from the scope, and
// destruction runs in reverse, so the app goes before the scope it reads.
struct Fixture {
    std::shared_ptr<frametest::RecordingSettings> settings = std::make_shared<frametest::RecordingSettings>();
    std::unique_ptr<orvane::ProviderScope> scope;
    std::unique_ptr<orvane::OrvaneApp> app;

    // Without themeMode no value is stored under that key. The locale is always seeded as en, so
    // the expected texts are those of the English table.
    explicit Fixture(std::optional<QString> themeMode = std::nullopt) {
        settings->strings[QStringLiteral("locale")] = QStringLiteral("en");
        if (themeMode) settings->strings[QStringLiteral("themeMode")] = *themeMode;
        scope = frametest::makeScope(settings);
        app = std::make_unique<orvane::OrvaneApp>(*scope, new OrvaneShell(*scope, new QLabel(QStringLiteral("body"))));
        app->resize(900, 600);
    }
    template <class T>
    T* find(const char* name) const {
        // Searches all descendants of the app by object name. It yields null when the name is
        // missing or the widget is of another type, so tests assert on the result before using it.
        return app->findChild<T*>(QString::fromLatin1(name));
    }
    // Every text a user can read in the shell: labels, tooltips and menu items.
    QStringList visibleTexts() const {
        QStringList texts;
        for (QWidget* w : app->findChildren<QWidget*>()) {
            if (!w->toolTip().isEmpty()) texts << w->toolTip();
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty()) texts << label->text();
        }
        // Menu items are actions, not widgets, so they are gathered separately from every menu
        // under the app.
        for (QMenu* menu : app->findChildren<QMenu*>())
            for (QAction* a : menu->actions()) texts << a->text();
        return texts;
    }
};

TEST(Shell, ThemeButtonNamesTheNextModeThroughThreePresses) {
    Fixture f;
    auto* button = f.find<QToolButton>("themeButton");
    ASSERT_NE(button, nullptr);
    // Row i is the state after i presses. The icon and tooltip name the mode the next press
    // chooses, so the cycle system, light, dark, system shows as light, dark, system, light.
    const struct {
        const char* icon;
        const char* tooltip;
        bool dark;
    } steps[] = {
        {"light_mode", "Switch to light", false},       // system (offscreen platform is light)
        {"dark_mode", "Switch to dark", false},         // light
        {"brightness_auto", "Switch to system", true},  // dark
        {"light_mode", "Switch to light", false},       // system again
    };
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        if (i > 0) button->click();
        EXPECT_EQ(button->property("iconName").toString(), QLatin1String(steps[i].icon));
        EXPECT_EQ(button->toolTip(), QLatin1String(steps[i].tooltip));
        EXPECT_EQ(orvane::OrvaneTheme::current().isDark(), steps[i].dark);
        // The application palette must follow the theme too, not only the button: its window
        // colour equals the scheme's lowest surface container on every step.
        EXPECT_EQ(QApplication::palette().color(QPalette::Window).rgba(),
                  orvane::OrvaneTheme::current().scheme()[orvane::ColorRole::surfaceContainerLowest]);
    }
    // Three presses give exactly three writes, in order. The starting system state is never
    // written.
    EXPECT_EQ(f.settings->writesOf(QStringLiteral("themeMode")),
              (std::vector<QString>{QStringLiteral("light"), QStringLiteral("dark"), QStringLiteral("system")}));
}

TEST(Shell, UnknownStoredThemeModeMeansSystem) {
    // An unrecognised stored value reads back as system, and the button then offers light, as in
    // the first row of the cycle test.
    Fixture f(QStringLiteral("sepia"));
    EXPECT_EQ(f.scope->read(orvane::themeModeProvider).state(), orvane::ThemeMode::system);
    EXPECT_EQ(f.find<QToolButton>("themeButton")->toolTip(), QStringLiteral("Switch to light"));
}

TEST(Shell, HeaderAndFooterTexts) {
    Fixture f;
    EXPECT_EQ(f.find<QLabel>("productName")->text(), QStringLiteral("Pelloran"));
    EXPECT_EQ(f.find<QLabel>("productVersion")->text(), QStringLiteral("v0.1.0"));
    EXPECT_EQ(f.find<QLabel>("footerText")->text(),
              QStringLiteral("Orvane — utilities for your PC · Feedback on ") + orvane::kMakerSiteName);
    // The footer's tooltip shows the tracked feedback link. Its query carries the app id as
    // source, footer as medium and the version tag as campaign.
    EXPECT_EQ(
        f.find<QWidget>("footer")->toolTip(),
        orvane::kMakerWebsite + QStringLiteral("/feedback/?utm_source=pelloran&utm_medium=footer&utm_campaign=v0.1.0"));
    EXPECT_EQ(f.find<QWidget>("footer")->height(), 30);
}

TEST(Shell, LanguageMenuSwitchesEveryText) {
    Fixture f;
    auto* menu = f.find<QMenu>("languageMenu");
    ASSERT_NE(menu, nullptr);
    const QList<QAction*> items = menu->actions();
    // There are sixteen checkable items, one per locale, with English first and Korean last.
    ASSERT_EQ(items.size(), 16);
    QStringList labels;
    for (QAction* a : items) {
        EXPECT_TRUE(a->isCheckable());
        labels << a->text();
    }
    EXPECT_EQ(labels.first(), QStringLiteral("English"));
    EXPECT_EQ(labels.at(1), QStringLiteral("Русский"));
    EXPECT_EQ(labels.last(), QStringLiteral("한국어"));
    EXPECT_TRUE(items.first()->isChecked());
    // Polishing and sizing the menu first makes actionGeometry report the styled row height. The
    // expected height is 48.
    menu->ensurePolished();
    menu->adjustSize();
    EXPECT_EQ(menu->actionGeometry(items.at(3)).height(), 48);

    const orvane::OrvaneShellStrings& en = orvane::orvaneShellStringsFor(OrvaneLocale::en);
    // These texts all differ in German. Finding none of them after the switch shows that every
    // place was re-translated. switchToLight is included because the theme starts at system.
    const QStringList englishOnly{en.switchToLight, en.languageTooltip, en.aboutLabel, en.tagline, en.feedbackLabel};
    for (const QString& text : englishOnly)
        EXPECT_TRUE(f.visibleTexts().join(u'\n').contains(text)) << text.toStdString();

    // Index 4 is German in the menu's fixed locale order.
    items.at(4)->trigger();  // Deutsch
    const orvane::OrvaneShellStrings& de = orvane::orvaneShellStringsFor(OrvaneLocale::de);
    const QString all = f.visibleTexts().join(u'\n');
    for (const QString& text : englishOnly) EXPECT_FALSE(all.contains(text)) << text.toStdString();
    EXPECT_EQ(f.find<QToolButton>("themeButton")->toolTip(), de.switchToLight);
    EXPECT_EQ(f.find<QToolButton>("languageButton")->toolTip(), de.languageTooltip);
    EXPECT_EQ(f.find<QMenu>("overflowMenu")->actions().first()->text(), QStringLiteral("Über"));
    EXPECT_EQ(f.find<QLabel>("footerText")->text(),
              QStringLiteral("Orvane — Hilfsprogramme für Ihren PC · Feedback auf ") + orvane::kMakerSiteName);
    // The German feedback address gains a /de/ path and is tracked in the same way, through
    // orvaneTrackedUrl with the footer medium.
    EXPECT_EQ(f.find<QWidget>("footer")->toolTip(),
              orvane::orvaneTrackedUrl(pelloran::kAppSpec, orvane::kMakerWebsite + QStringLiteral("/de/feedback/"),
                                       QStringLiteral("footer")));
    EXPECT_TRUE(items.at(4)->isChecked());
    EXPECT_FALSE(items.first()->isChecked());
    // Switching writes the locale once. The English start is never written.
    EXPECT_EQ(f.settings->writesOf(QStringLiteral("locale")), std::vector<QString>{QStringLiteral("de")});
    // The toolkit's own texts follow: the standard Close button of a dialog is German now.
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Close"), QStringLiteral("Schließen"));

    // Switching back restores the toolkit's English texts. The translators are application-wide,
    // so later tests in the process start from English.
    items.first()->trigger();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Close"), QStringLiteral("Close"));
}

TEST(Shell, AboutDialogShowsTheSiteAndTheFreeNote) {
    Fixture f;
    QString title, text;
    // An ASSERT inside the lambda only returns from the lambda. Clicking Close ends the dialog so
    // that the trigger below returns.
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        title = box->windowTitle();
        text = box->text();
        box->button(QMessageBox::Close)->click();
    });
    f.find<QMenu>("overflowMenu")->actions().first()->trigger();
    EXPECT_EQ(title, QStringLiteral("Pelloran"));
    EXPECT_TRUE(text.contains(orvane::kMakerWebsite));
    EXPECT_TRUE(text.contains(QStringLiteral("This utility is free to use and share.")));
}

// Widgets built before the frame take its font at once and keep it through theme changes.
TEST(Shell, TextSizesStayThroughThemeChanges) {
    // Built by hand instead of with Fixture because the body must hold widgets created before the
    // shell exists.
    auto settings = std::make_shared<frametest::RecordingSettings>();
    settings->strings[QStringLiteral("locale")] = QStringLiteral("en");
    auto scope = frametest::makeScope(settings);
    auto* body = new QWidget;
    auto* radio = new QRadioButton(QStringLiteral("Convert to WebP"), body);
    auto* button = new QPushButton(QStringLiteral("Convert"), body);
    orvane::OrvaneApp app(*scope, new OrvaneShell(*scope, body));
    // Showing the app lets the frame's font reach the body's widgets. 14 px is the frame's text
    // size.
    app.show();
    const QFont before = radio->font();
    EXPECT_EQ(before.pixelSize(), 14);
    EXPECT_EQ(button->font().pixelSize(), 14);
    // Every mode change must leave the radio's size and family and the button's size as they were.
    for (auto mode : {orvane::ThemeMode::dark, orvane::ThemeMode::light, orvane::ThemeMode::system}) {
        scope->read(orvane::themeModeProvider).set(mode);
        EXPECT_EQ(radio->font().pixelSize(), before.pixelSize());
        EXPECT_EQ(radio->font().family(), before.family());
        EXPECT_EQ(button->font().pixelSize(), 14);
    }
}

// Where the platform puts an icon on the dialog's close button, it must read on the button in
// the dark theme too.
TEST(Shell, AboutDialogCloseIconReadsInDark) {
    // A stored dark mode makes the dialog open in the dark theme.
    Fixture f(QStringLiteral("dark"));
    QImage icon;
    QColor background;
    QTimer::singleShot(0, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        ASSERT_NE(box, nullptr);
        QAbstractButton* close = box->button(QMessageBox::Close);
        if (!close->icon().isNull()) icon = close->icon().pixmap(close->iconSize()).toImage();
        background = close->palette().color(QPalette::Button);
        close->click();
    });
    f.find<QMenu>("overflowMenu")->actions().first()->trigger();
    if (icon.isNull()) GTEST_SKIP() << "this platform shows no icons on dialog buttons";
    // The icon's most opaque pixel is its colour: it must stand out from the button.
    QColor ink(0, 0, 0, 0);
    for (int y = 0; y < icon.height(); ++y)
        for (int x = 0; x < icon.width(); ++x)
            if (icon.pixelColor(x, y).alpha() > ink.alpha()) ink = icon.pixelColor(x, y);
    // Lightness runs from 0 to 255, so a gap of more than 100 demands clear contrast.
    EXPECT_GT(std::abs(ink.lightness() - background.lightness()), 100)
        << ink.name().toStdString() << " on " << background.name().toStdString();
}

// Throws at the first step. The FAIL in the other two shows that the bootstrap skips the remaining
// window steps once the first one throws.
class FailingWindowControl final : public orvane::WindowControl {
public:
    void ensureInitialized() override { throw std::runtime_error("no window service"); }
    void applyOptions(QWidget*, const Options&) override { FAIL() << "skipped after the failure"; }
    void show(QWidget*) override { FAIL() << "skipped after the failure"; }
};

// Points ORVANE_DATA_DIR at a fresh temporary folder for one test and puts the earlier value back
// on destruction.
struct DataDir {
    QTemporaryDir dir;
    QByteArray saved = qgetenv("ORVANE_DATA_DIR");
    DataDir() { qputenv("ORVANE_DATA_DIR", dir.path().toUtf8()); }
    ~DataDir() { qputenv("ORVANE_DATA_DIR", saved); }
};

TEST(Bootstrap, WindowStepsAndMount) {
    DataDir data;
    QWidget* built = nullptr;
    // run passes the scope it creates to the builder. built keeps the returned pointer so that
    // home() can be compared by identity.
    auto running = orvane::OrvaneBootstrap::run(pelloran::kAppSpec, [&](orvane::ProviderScope& scope) {
        built = new OrvaneShell(scope, new QLabel(QStringLiteral("body")));
        return built;
    });
    ASSERT_NE(running.app, nullptr);
    EXPECT_EQ(running.app->home(), built);
    EXPECT_EQ(running.window->windowTitle(), QStringLiteral("Pelloran"));
    // The product's size where the screen has room; the offscreen screen is 800 × 600.
    const QRect available = running.window->screen()->availableGeometry();
    // The expected size is computed by placeWindow from the wanted 1100 × 760 and the minimum 680
    // × 480 against the available area, so the test follows its rules instead of fixed numbers.
    const auto placed = orvane::placeWindow({1100, 760}, {680, 480}, available, orvane::kEstimatedFrameMargins);
    EXPECT_EQ(running.window->size(), placed.client.size());
    EXPECT_EQ(running.window->minimumSize(), placed.minimumSize);
    // Two reads give the same object, so the scope holds one spec.
    EXPECT_EQ(&running.scope->read(orvane::appSpecProvider), &running.scope->read(orvane::appSpecProvider));
    running.window.reset();
}

TEST(Bootstrap, WindowFailureIsSwallowedAndTheInterfaceStillMounts) {
    DataDir data;
    auto running = orvane::OrvaneBootstrap::run(
        pelloran::kAppSpec,
        [](orvane::ProviderScope& scope) { return new OrvaneShell(scope, new QLabel(QStringLiteral("body"))); },
        std::make_unique<FailingWindowControl>());
    ASSERT_NE(running.app, nullptr);
    EXPECT_NE(running.app->home(), nullptr);
    // Settings work as usual.
    running.scope->read(orvane::themeModeProvider).set(orvane::ThemeMode::dark).waitForFinished();
    EXPECT_EQ(running.scope->read(orvane::settingsServiceProvider).getString(QStringLiteral("themeMode")),
              QStringLiteral("dark"));
    running.scope->read(orvane::themeModeProvider).set(orvane::ThemeMode::system).waitForFinished();
    running.window.reset();
}

}  // namespace
