// The control panel driven as a user would: its buttons, choices and slider, against the state
// and the settings file they change.
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QToolButton>

#include <gtest/gtest.h>

#include "home_test_support.h"
#include "product/ui/results_view.h"

namespace {

using namespace pelloran;
using namespace home_testing;

TEST(ControlPanel, EnablementFollowsTheListAndTheBatch) {
    Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    auto* add = h.find<QToolButton>("addButton");
    auto* clear = h.find<QToolButton>("clearButton");
    auto* convert = h.find<QPushButton>("convertButton");
    auto* empty = h.find<QLabel>("emptyFiles");
    auto* toWebp = h.find<QRadioButton>("modeToWebp");
    auto* fromWebp = h.find<QRadioButton>("modeFromWebp");
    auto* progress = h.find<IndeterminateBar>("progress");

    // Empty list.
    EXPECT_TRUE(add->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->text(), "Add images to convert");
    EXPECT_EQ(convert->text(), "Convert 0 images");
    // Icon-only buttons carry their names for assistive tools as well as tooltips.
    EXPECT_EQ(add->accessibleName(), "Add images…");
    EXPECT_EQ(add->toolTip(), "Add images…");
    EXPECT_EQ(clear->accessibleName(), "Clear list");

    // A cancelled dialog changes nothing; a chosen file is added once, with the dialog's group.
    add->click();
    EXPECT_EQ(h.picker->calls, 1);
    EXPECT_TRUE(h.state().files.isEmpty());
    EXPECT_EQ(h.picker->lastGroup.label, "Images");
    EXPECT_EQ(h.picker->lastGroup.extensions, QStringList({"jpg", "jpeg", "png", "webp", "bmp", "gif"}));
    h.picker->answer = {"/pics/a.png"};
    add->click();
    EXPECT_EQ(h.state().files, QStringList{"/pics/a.png"});
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_FALSE(empty->isVisible());
    EXPECT_EQ(convert->text(), "Convert 1 image");
    EXPECT_FALSE(progress->isVisible());

    // Busy: adding, clearing and converting are closed; the choices still work and are stored.
    convert->click();
    ASSERT_TRUE(h.held);
    EXPECT_EQ(h.state().phase, ConvertPhase::busy);
    EXPECT_FALSE(add->isEnabled());
    EXPECT_FALSE(clear->isEnabled());
    EXPECT_FALSE(convert->isEnabled());
    EXPECT_TRUE(progress->isVisible());
    EXPECT_TRUE(toWebp->isEnabled());
    EXPECT_TRUE(fromWebp->isEnabled());
    fromWebp->click();
    EXPECT_EQ(h.state().mode, ConvertMode::fromWebp);
    EXPECT_EQ(h.reread()->getString("webp.mode"), "fromWebp");
    EXPECT_EQ(h.held->mode, ConvertMode::toWebp);  // the running batch keeps its direction
    auto* slider = h.find<QSlider>("qualitySlider");
    h.find<QRadioButton>("formatJpg")->click();
    EXPECT_EQ(h.state().format, OutputFormat::jpg);
    EXPECT_FALSE(slider->isEnabled());

    h.held->finish({converted("/pics/a.png")});
    h.waitIdle();
    EXPECT_TRUE(add->isEnabled());
    EXPECT_TRUE(clear->isEnabled());
    EXPECT_TRUE(convert->isEnabled());
    EXPECT_TRUE(slider->isEnabled());
    EXPECT_FALSE(progress->isVisible());

    clear->click();
    EXPECT_TRUE(h.state().files.isEmpty());
    EXPECT_EQ(h.reread()->getString("webp.files"), "[]");
}

TEST(ControlPanel, ReverseOptionsFadeInAndOutWithTheDirection) {
    Home h(R"({"locale": "en", "webp.quality": 77})");
    auto* options = h.find<QWidget>("reverseOptions");
    auto* quality = h.find<QWidget>("qualityOptions");
    EXPECT_FALSE(options->isVisible());

    h.find<QRadioButton>("modeFromWebp")->click();
    EXPECT_TRUE(options->isVisible());  // at once, fading in
    EXPECT_TRUE(h.find<QRadioButton>("formatPng")->isChecked());
    EXPECT_FALSE(quality->isVisible());
    h.find<QRadioButton>("formatJpg")->click();
    EXPECT_TRUE(quality->isVisible());
    EXPECT_EQ(h.find<QSlider>("qualitySlider")->value(), 77);
    EXPECT_EQ(h.find<QLabel>("qualityLabel")->text(), "JPG quality: 77");

    h.find<QRadioButton>("modeToWebp")->click();
    EXPECT_TRUE(options->isVisible());  // still fading out
    EXPECT_TRUE(QTest::qWaitFor([&] { return options->isHidden(); }, 2000));
    EXPECT_EQ(h.reread()->getString("webp.mode"), "toWebp");
    EXPECT_EQ(h.reread()->getString("webp.format"), "jpg");
}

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
    EXPECT_EQ(h.state().jpgQuality, 99);
    EXPECT_EQ(label->text(), "JPG quality: 99");
    QTest::keyClick(slider, Qt::Key_Home);
    EXPECT_EQ(h.state().jpgQuality, 50);
    QTest::keyClick(slider, Qt::Key_Left);  // no step below the range
    EXPECT_EQ(h.state().jpgQuality, 50);
    EXPECT_EQ(h.reread()->getInt("webp.quality"), 50);

    // A press on the groove moves to the nearest whole value there.
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() - 1, slider->height() / 2));
    EXPECT_EQ(h.state().jpgQuality, 100);
    QTest::mouseClick(slider, Qt::LeftButton, {}, QPoint(slider->width() / 2, slider->height() / 2));
    EXPECT_NEAR(h.state().jpgQuality, 75, 1);
    EXPECT_EQ(h.reread()->getInt("webp.quality"), h.state().jpgQuality);
    EXPECT_TRUE(h.find<QLabel>("qualityBubble")->isVisible());
    EXPECT_EQ(h.find<QLabel>("qualityBubble")->text(), QString::number(h.state().jpgQuality));
}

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
        Home h(R"({"locale": "en"})", [&c](const QStringList&, ConvertMode, OutputFormat, int) {
            QPromise<QList<ConvertOutcome>> done;
            done.start();
            done.addResult(c.outcomes);
            done.finish();
            return done.future();
        });
        QStringList paths;
        for (const ConvertOutcome& o : c.outcomes) paths << o.inputPath;
        h.controller->addFiles(paths);
        h.find<QPushButton>("convertButton")->click();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
        EXPECT_EQ(h.message(), c.message);
    }
}

TEST(ControlPanel, MessageKeepsTheLanguageTheBatchBeganIn) {
    Home h(R"({"locale": "en"})", {}, /*holdBatches=*/true);
    h.controller->addFiles({"/pics/a.png"});
    h.find<QPushButton>("convertButton")->click();
    h.scope->read(orvane::orvaneLocaleProvider).set(orvane::OrvaneLocale::fr);
    EXPECT_EQ(h.find<QPushButton>("convertButton")->text(), "Convertir 1 image");
    h.held->finish({converted("/pics/a.png")});
    EXPECT_TRUE(QTest::qWaitFor([&] { return !h.message().isEmpty(); }, 5000));
    EXPECT_EQ(h.message(), "Converted 1 image");
}

TEST(ControlPanel, FrenchUsesTheSingularForZeroAndOne) {
    Home h(R"({"locale": "fr"})");
    auto* convert = h.find<QPushButton>("convertButton");
    EXPECT_EQ(convert->text(), "Convertir 0 image");
    h.controller->addFiles({"/a.png"});
    EXPECT_EQ(convert->text(), "Convertir 1 image");
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), "1 image");
    h.controller->addFiles({"/b.png"});
    EXPECT_EQ(convert->text(), "Convertir 2 images");
    EXPECT_EQ(h.find<QLabel>("countLine")->text(), "2 images");
}

}  // namespace
