// Every text on the home screen reads at 4.5:1 against what is painted behind it, in both themes:
// the text colour is the one the widget paints with, the background the colour that fills most
// of the widget's place in a picture of the window.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QPushButton>
#include <cmath>
#include <map>

#include "home_test_support.h"

namespace {

using namespace pelloran;
using namespace home_testing;

double contrastRatio(const QColor& a, const QColor& b) {
    auto luminance = [](const QColor& c) {
        auto linear = [](int v8) {
            const double v = v8 / 255.0;
            return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

QColor mostCommon(const QImage& picture, const QRect& area) {
    std::map<QRgb, int> counts;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) ++counts[picture.pixel(x, y)];
    return QColor(
        std::max_element(counts.begin(), counts.end(), [](auto& a, auto& b) { return a.second < b.second; })->first);
}

QColor blended(QColor text, const QColor& ground) {
    const double a = text.alphaF();
    return QColor(int(std::lround(text.red() * a + ground.red() * (1 - a))),
                  int(std::lround(text.green() * a + ground.green() * (1 - a))),
                  int(std::lround(text.blue() * a + ground.blue() * (1 - a))));
}

TEST(TextContrast, EveryVisibleTextReadsInBothThemes) {
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        Home h(QStringLiteral(R"({"locale": "en", "themeMode": "%1", "webp.mode": "fromWebp", "webp.format": "jpg"})")
                   .arg(theme)
                   .toStdString());
        h.controller->addFiles({"/p/a.png"});
        QTest::qWait(250);  // the reverse options have faded in
        const QImage picture = h.home->grab().toImage();
        int checked = 0;
        for (QWidget* w : h.home->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(h.home) || !w->isEnabled()) continue;
            QString text;
            if (auto* label = qobject_cast<QLabel*>(w); label && !label->text().isEmpty() && label->pixmap().isNull())
                text = label->text();
            else if (auto* button = qobject_cast<QAbstractButton*>(w))
                text = button->text();
            if (text.trimmed().isEmpty()) continue;
            const QRect place(w->mapTo(h.home, QPoint(0, 0)), w->size());
            const QRect inside = place.intersected(picture.rect());
            if (inside.isEmpty()) continue;
            const QColor ground = mostCommon(picture, inside);
            const QColor ink = blended(w->palette().color(w->foregroundRole()), ground);
            const double ratio = contrastRatio(ink, ground);
            EXPECT_GE(ratio, 4.5) << w->metaObject()->className() << " \"" << text.toStdString()
                                  << "\": " << ink.name().toStdString() << " on " << ground.name().toStdString();
            ++checked;
        }
        EXPECT_GE(checked, 15);
    }
}

}  // namespace
