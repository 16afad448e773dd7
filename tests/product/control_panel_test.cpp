// The control panel driven as a user would: its buttons, choices and slider, against the state
// and the settings file they change.
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <algorithm>

#include <gtest/gtest.h>

#include "frame/ui/theme/theme.h"
#include "frame/ui/widgets/switch.h"
#include "home_test_support.h"
#include "product/l10n/app_strings.h"
#include "product/ui/results_view.h"

namespace {

using namespace pelloran;
using namespace home_testing;

// holdBatches keeps each started batch in h.held until the test calls finish on it, so the panel
// can be checked while busy.
TEST(ControlPanel, EnablementFollowsTheListAndTheBatch) {
    Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    auto* add = h.find<QToolButton>("addButton");
    auto* clear = h.find<QToolButton>("clearButton");
    auto* convert = h.find<QPushButton>("convertButton");
    auto* empty = h.find<QLabel>("emptyFiles");
    auto* toWebp = h.find<QRadioButton>("modeToWebp");
    auto* fromWebp = h.find<QRadioButton>("modeFromWebp");
    auto* progress = h.find<ProgressLine>("progress");

    // Empty list.
    EXPECT_TRUE(add->isEnabled());
    // Clear and convert have nothing to act on while the list is empty; add stays open.
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "Add images to convert");
    // English puts zero in the plural; see the French test further down for the other rule.
    EXPECT_EQ(convert->text(), "Convert 0 images");
    // Icon-only buttons carry their names for assistive tools as well as tooltips.
    EXPECT_EQ(add->accessibleName(), "Add images…");
    EXPECT_EQ(add->toolTip(), "Add images…");
    EXPECT_EQ(clear->accessibleName(), "Clear list");

    // A cancelled dialog changes nothing; a chosen file is added once, with the dialog's group.
    add->click();
    // No answer is set yet, so this click acts as a cancelled dialog: the picker runs once and the
    // list stays empty.
    EXPECT_EQ(h.picker->calls, 1);
    EXPECT_TRUE(h.state().files.isEmpty());
    ASSERT_FALSE(h.picker->lastGroups.isEmpty());
    // The first filter group offered to the dialog is the catch-all image group.
    EXPECT_EQ(h.picker->lastGroups.first().label, "All images");
    h.picker->answer = {"/pics/a.png"};
    add->click();
    EXPECT_EQ(h.state().files, QStringList{"/pics/a.png"});
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_FALSE(empty->isVisible());
    // With one file the label switches to the singular.
    EXPECT_EQ(convert->text(), "Convert 1 image");
    EXPECT_FALSE(progress->isVisible());

    // Busy: adding and clearing are closed, the convert button stops the batch; the choices still
    // work and are stored.
    convert->click();
    // ASSERT, because every later step goes through h.held; without a held batch they would read
    // an empty optional.
    ASSERT_TRUE(h.held);
    EXPECT_EQ(h.state().phase, ConvertPhase::busy);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_TRUE(convert->isEnabled());
    // While busy the same button stops the batch, so it stays enabled and carries the cancel
    // label.
    EXPECT_EQ(convert->text(), "Cancel");
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(toWebp->isEnabled());
    EXPECT_TRUE(fromWebp->isEnabled());
    // Switching direction mid-batch changes the state and the settings file at once, but not the
    // batch already under way.
    fromWebp->click();
    EXPECT_EQ(h.state().mode, ConvertMode::fromWebp);
    EXPECT_EQ(h.reread()->getString("webp.mode"), "fromWebp");
    EXPECT_EQ(h.held->mode, ConvertMode::toWebp);  // the running batch keeps its direction
    auto* slider = h.find<QSlider>("qualitySlider");
    h.find<QRadioButton>("formatJpg")->click();
    EXPECT_EQ(h.state().format, OutputFormat::jpg);
    // The format choice stays open while busy, but the quality slider is closed.
    EXPECT_FALSE(slider->isEnabled());

    // finish hands the held batch its outcomes; waitIdle lets the controller return to idle before
    // the enabled states are read.
    h.held->finish({converted("/pics/a.png")});
    h.waitIdle();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(convert->isEnabled());
    // With the batch over the slider reopens, since jpg is still the chosen format.
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_FALSE(progress->isVisible());

    clear->click();
    EXPECT_TRUE(h.state().files.isEmpty());
    // Clearing writes the empty JSON list to the settings file, not only to the state.
    EXPECT_EQ(h.reread()->getString("webp.files"), "[]");
}

// Quality 77 is seeded so that the slider and label can be shown to read the stored value, not a
// default.
TEST(ControlPanel, ReverseOptionsFadeInAndOutWithTheDirection) {
    Home h(R"({"locale": "en", "webp.quality": 77})");
    auto* options = h.find<QWidget>("reverseOptions");
    auto* quality = h.find<QWidget>("qualityOptions");
    // The default mode is toWebp, so the reverse options start hidden.
    EXPECT_FALSE(options->isVisible());

    h.find<QRadioButton>("modeFromWebp")->click();
    EXPECT_TRUE(options->isVisible());  // at once, fading in
    // png is the default output format, so the quality group stays hidden until jpg is chosen.
    EXPECT_TRUE(h.find<QRadioButton>("formatPng")->isChecked());
    EXPECT_FALSE(quality->isVisible());
    h.find<QRadioButton>("formatJpg")->click();
    EXPECT_TRUE(quality->isVisible());
    EXPECT_EQ(h.find<QSlider>("qualitySlider")->value(), 77);
    EXPECT_EQ(h.find<QLabel>("qualityLabel")->text(), "JPG quality: 77");

    h.find<QRadioButton>("modeToWebp")->click();
    // Going back to toWebp starts a fade-out; the widget stays visible until the animation ends,
    // then hides within two seconds.
    EXPECT_TRUE(options->isVisible());  // still fading out
    EXPECT_TRUE(QTest::qWaitFor([&] { return options->isHidden(); }, 2000));
    EXPECT_EQ(h.reread()->getString("webp.mode"), "toWebp");
    // Leaving fromWebp keeps the chosen format stored, so it is still there on the way back.
    EXPECT_EQ(h.reread()->getString("webp.format"), "jpg");
}

// Quality 150 is seeded, above the slider's top of 100, to show how an out-of-range stored value
// is shown and then replaced.
TEST(ControlPanel, SliderStepsAndClampsIntoTheSettings) {
    Home h(R"({"locale": "en", "webp.mode": "fromWebp", "webp.format": "jpg", "webp.quality": 150})");
    auto* slider = h.find<QSlider>("qualitySlider");
    auto* label = h.find<QLabel>("qualityLabel");
    // A stored value beyond the range: the handle sits at the end, the label tells the stored value.
    EXPECT_EQ(slider->value(), 100);
    EXPECT_EQ(label->text(), "JPG quality: 150");
    EXPECT_EQ(h.state().jpgQuality, 150);

    slider->setFocus();
    QTest::keyClick(slider, Qt::Key_Left);
    // The step starts from the handle at 100, not from the stored 150: 100 − 1 = 99, which then
    // replaces 150 in the state.
    EXPECT_EQ(h.state().jpgQuality, 99);
    EXPECT_EQ(label->text(), "JPG quality: 99");
    QTest::keyClick(slider, Qt::Key_Home);
    // Home jumps to the slider's minimum, 50 here.
    EXPECT_EQ(h.state().jpgQuality, 50);
    QTest::keyClick(slider, Qt::Key_Left);  // no step below the range
    EXPECT_EQ(h.state().jpgQuality, 50);
    // Each change from the keyboard is also written through to the settings file.
    EXPECT_EQ(h.reread()->getInt("webp.quality"), 50);

    // A press on the groove moves to the nearest whole value there.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, slider->height() / 2));
    // A press at the right edge of the groove maps to the maximum, 100.
    EXPECT_EQ(h.state().jpgQuality, 100);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    // The middle of the 50..100 groove is 75; the tolerance of one allows for rounding in the
    // mapping from pixels to values.
    EXPECT_NEAR(h.state().jpgQuality, 75, 1);
    EXPECT_EQ(h.reread()->getInt("webp.quality"), h.state().jpgQuality);
    EXPECT_TRUE(h.find<QLabel>("qualityBubble")->isVisible());
    // The bubble shows the current value as a bare number.
    EXPECT_EQ(h.find<QLabel>("qualityBubble")->text(), QString::number(h.state().jpgQuality));
}

// When any file failed, the message reports only the failures; otherwise it reports how many were
// converted.
TEST(ControlPanel, MessageAfterABatch) {
    struct Case {
        QList<ConvertOutcome> outcomes;
        QString message;
    };
    const Case cases[] = {
        {{converted("a"), converted("b"), failed("c", "missing"), converted("d")}, "1 image could not be converted"},
        {{converted("a"), converted("b"), converted("c"), converted("d")}, "Converted 4 images"},
        // Skipped files count as failed.
        {{failed("a", "unsupported"), failed("b", "unsupported")}, "2 images could not be converted"},
        {{converted("a")}, "Converted 1 image"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        // The runner ignores its arguments and returns a future that has already finished with
        // this case's outcomes.
        Home h(R"({"locale": "en"})", [&c](const QStringList&, ConvertMode, OutputFormat, int) {
            QPromise<QList<ConvertOutcome>> done;
            done.start();
            done.addResult(c.outcomes);
            done.finish();
            return done.future();
        });
        QStringList paths;
        // The list is built from the outcomes' input paths, so that each outcome matches a listed
        // file.
        for (const ConvertOutcome& o : c.outcomes) paths << o.inputPath;
        h.controller->addFiles(paths);
        h.find<QPushButton>("convertButton")->click();
        // The message arrives after the future is handled, so the test polls for it for up to five
        // seconds.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
        EXPECT_EQ(h.message(), c.message);
    }
}

TEST(ControlPanel, MessageKeepsTheLanguageTheBatchBeganIn) {
    Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    h.controller->addFiles({"/pics/a.png"});
    h.find<QPushButton>("convertButton")->click();
    // The locale changes while the batch is held, before any message exists.
    h.scope->read(orvane::orvaneLocaleProvider).set(orvane::OrvaneLocale::fr);
    EXPECT_EQ(h.find<QPushButton>("convertButton")->text(), "Annuler");  // the stop button, in the new language
    h.held->finish({converted("/pics/a.png")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
    // Still English, because the message keeps the language the batch began in.
    EXPECT_EQ(h.message(), "Converted 1 image");
}

// French takes the singular for both zero and one, unlike English's "0 images".
TEST(ControlPanel, FrenchUsesTheSingularForZeroAndOne) {
    Home h(R"({"locale": "fr"})");
    auto* convert = h.find<QPushButton>("convertButton");
    EXPECT_EQ(convert->text(), "Convertir 0 image");
    h.controller->addFiles({"/a.png"});
    EXPECT_EQ(convert->text(), "Convertir 1 image");
    // The count line follows the same rule for the plural.
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), "1 image");
    h.controller->addFiles({"/b.png"});
    EXPECT_EQ(convert->text(), "Convertir 2 images");
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), "2 images");
}

// German is chosen so that texts are compared against the German string table rather than against
// literals.
TEST(ControlPanel, MetadataSwitchChangesTheNoteAndIsStored) {
    Home h(R"({"locale": "de"})");
    auto* strip = h.find<orvane::OrvaneSwitch>("stripMetadata");
    auto* info = h.find<QLabel>("infoText");
    EXPECT_EQ(strip->text(), appStringsDe().stripMetadata);
    EXPECT_FALSE(strip->isChecked());
    EXPECT_EQ(info->text(), appStringsDe().infoText);

    // A press at x = 10 hits the switch near its left edge; the toggle and the note change
    // together.
    QTest::mouseClick(strip, Qt::LeftButton, {}, QPoint(10, strip->height() / 2));  // the label toggles too
    EXPECT_TRUE(h.state().stripMetadata);
    EXPECT_TRUE(strip->isChecked());
    EXPECT_EQ(info->text(), appStringsDe().infoTextNoExif);
    // The flag is stored as the integer 1.
    EXPECT_EQ(h.reread()->getInt("webp.stripMetadata"), 1);

    // Stored: a new start shows it on.
    auto stored = h.reread();
    // A second controller built from the reread settings stands for a new start and must see the
    // flag on; the test then goes on with the window in h.
    ConvertController restarted(std::move(stored));
    EXPECT_TRUE(restarted.state().stripMetadata);
    strip->setFocus(Qt::TabFocusReason);
    // Space on the focused switch toggles it back, which restores the default note.
    QTest::keyClick(strip, Qt::Key_Space);
    EXPECT_FALSE(h.state().stripMetadata);
    EXPECT_EQ(info->text(), appStringsDe().infoText);
}

TEST(ControlPanel, KeyboardEntersChoicesOnTheChosenOneAndEnterPresses) {
    // fromWebp with jpg shows the format choices, so the tab order can reach them.
    Home h(R"({"locale": "en", "webp.mode": "fromWebp", "webp.format": "jpg"})", {}, /*holdBatches=*/true);
    h.controller->addFiles({"/pics/a.png"});
    h.app->activateWindow();
    // Focus checks need an active window; ASSERT stops the test if the window never becomes
    // active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(h.app.get()));
    auto focusName = [] { return QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(); };

    h.find<QWidget>("clearButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // Tab from clear enters the mode group on its checked button, fromWebp.
    EXPECT_EQ(focusName(), "modeFromWebp");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // A second Tab leaves the mode group and lands on the checked format button, not on the first
    // one.
    EXPECT_EQ(focusName(), "formatJpg");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab);
    EXPECT_EQ(focusName(), "modeFromWebp");

    // Enter and Return press the focused button.
    h.find<QWidget>("addButton")->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    // The picker opens from the event loop, so its call count is polled.
    EXPECT_TRUE(QTest::qWaitFor([&] { return h.picker->calls == 1; }, 2000));
    auto* convert = h.find<QPushButton>("convertButton");
    convert->setFocus(Qt::TabFocusReason);
    // Keypad Enter is tried here, with Return already shown on the add button.
    QTest::keyClick(convert, Qt::Key_Enter, Qt::KeypadModifier);
    ASSERT_TRUE(QTest::qWaitFor([&] { return h.held.has_value(); }, 2000));
    EXPECT_EQ(QApplication::focusWidget(), convert);  // it stops the batch now, and keeps the keyboard

    // After the batch the keyboard is back where it was.
    h.held->finish({converted("/pics/a.png")});
    h.waitIdle();
    // Focus stays on the convert button through the switch back from cancel.
    EXPECT_EQ(QApplication::focusWidget(), convert);
}

// The disabled slider is grabbed as pixels in both themes, and every pixel is checked against the
// scheme's colours.
TEST(ControlPanel, DisabledSliderTakesTheSchemesDisabledTints) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        Home h(QStringLiteral(R"({"locale": "en", "themeMode": "%1", "webp.mode": "fromWebp", "webp.format": "jpg"})")
                   .arg(theme)
                   .toStdString(),
               {}, /*holdBatches=*/true);
        h.controller->addFiles({"/pics/a.png"});
        h.find<QPushButton>("convertButton")->click();
        auto* slider = h.find<QSlider>("qualitySlider");
        // Disabled because the held batch is running.
        ASSERT_FALSE(slider->isEnabled());
        // Every pixel lies between the background and on-surface at 38 %, the strongest disabled tint.
        const orvane::OrvaneTheme& t = orvane::OrvaneTheme::current();
        const QColor ground = t.color(orvane::ColorRole::surfaceContainerLowest);
        const QColor ink = t.color(orvane::ColorRole::onSurface);
        // A colour's distance is its largest single-channel difference from the background.
        auto distance = [&](const QColor& c) {
            return std::max({std::abs(c.red() - ground.red()), std::abs(c.green() - ground.green()),
                             std::abs(c.blue() - ground.blue())});
        };
        // The limit is 38 % of the ink's distance from the background, plus 3 for antialiasing:
        // channels 0 against 255 give int(0.38 × 255) = 96, so the limit is 99.
        const int strongest =
            int(0.38 * std::max({std::abs(ink.red() - ground.red()), std::abs(ink.green() - ground.green()),
                                 std::abs(ink.blue() - ground.blue())})) +
            3;
        const QImage picture = slider->grab().toImage();
        int far = 0, marked = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const int d = distance(picture.pixelColor(x, y));
                far += d > strongest;
                // Pixels more than 8 away from the background count as drawn, so a blank grab
                // fails the second check.
                marked += d > 8;
            }
        EXPECT_EQ(far, 0);
        EXPECT_GT(marked, 50);  // the track and handle are drawn at all
        // Each pass finishes its held batch and waits for idle before the next theme's Home is
        // built.
        h.held->finish({converted("/pics/a.png")});
        h.waitIdle();
    }
}

}  // namespace
