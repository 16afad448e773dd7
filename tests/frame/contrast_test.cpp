// Every text the interface draws reads at 4.5:1 or more against what it is drawn on, in the
// light and the dark theme (WCAG 2 contrast, computed here from the sRGB values).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "frame/ui/theme/theme.h"

namespace {

double relativeLuminance(const QColor& c) {
    auto linear = [](int v8) {
        const double v = v8 / 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.red()) + 0.7152 * linear(c.green()) + 0.0722 * linear(c.blue());
}

double contrastRatio(const QColor& a, const QColor& b) {
    const double x = relativeLuminance(a), y = relativeLuminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

TEST(Contrast, EveryTextRoleReadsInBothThemes) {
    for (const orvane::OrvaneTheme* theme : {&orvane::OrvaneTheme::light(), &orvane::OrvaneTheme::dark()}) {
        const auto roles = theme->textRoles();
        ASSERT_GE(roles.size(), 20u);
        for (const auto& r : roles) {
            SCOPED_TRACE(std::string(theme->isDark() ? "dark: " : "light: ") + r.role);
            ASSERT_EQ(r.text.alpha(), 255);
            ASSERT_EQ(r.background.alpha(), 255);
            EXPECT_GE(contrastRatio(r.text, r.background), 4.5)
                << r.text.name().toStdString() << " on " << r.background.name().toStdString();
        }
    }
}

}  // namespace
