/*
 * Checks the shell's per-locale text tables: the English table word for word, where each locale
 * puts the feedback site name within its label, and that no other locale reuses an English text.
 * Each test looks a table up through orvaneShellStringsFor and compares its fields with expected
 * strings. The last test compares all eight fields position by position against the English ones.
 */
#include <gtest/gtest.h>

#include "frame/app/shell_strings.h"
#include "frame/core/branding.h"

namespace {

using orvane::OrvaneLocale;
using orvane::orvaneShellStringsFor;

TEST(ShellStrings, EnglishTable) {
    const auto& en = orvaneShellStringsFor(OrvaneLocale::en);
    EXPECT_EQ(en.switchToDark, QStringLiteral("Switch to dark"));
    EXPECT_EQ(en.switchToSystem, QStringLiteral("Switch to system"));
    EXPECT_EQ(en.switchToLight, QStringLiteral("Switch to light"));
    EXPECT_EQ(en.languageTooltip, QStringLiteral("Interface language"));
    EXPECT_EQ(en.aboutLabel, QStringLiteral("About"));
    EXPECT_EQ(en.aboutFree, QStringLiteral("This utility is free to use and share."));
    EXPECT_EQ(en.tagline, QStringLiteral("utilities for your PC"));
    EXPECT_EQ(en.feedbackLabel, QStringLiteral("Feedback on ") + orvane::kMakerSiteName);
}

// Word order differs by language, so the site name comes first, last or in the middle. Comparing
// whole strings catches a name placed at the wrong end or spaced wrongly.
TEST(ShellStrings, FeedbackLabelPlacesTheSiteName) {
    const QString& site = orvane::kMakerSiteName;
    const std::pair<OrvaneLocale, QString> cases[] = {
        {OrvaneLocale::ru, QStringLiteral("Обратная связь на ") + site},
        {OrvaneLocale::de, QStringLiteral("Feedback auf ") + site},
        {OrvaneLocale::fr, QStringLiteral("Votre avis sur ") + site},
        {OrvaneLocale::sv, QStringLiteral("Återkoppling på ") + site},
        {OrvaneLocale::tr, site + QStringLiteral(" üzerinden geri bildirim")},
        {OrvaneLocale::zh, QStringLiteral("在 ") + site + QStringLiteral(" 上反馈")},
        {OrvaneLocale::ja, site + QStringLiteral(" でフィードバック")},
        {OrvaneLocale::ko, site + QStringLiteral("에서 피드백")},
    };
    for (const auto& [locale, expected] : cases) EXPECT_EQ(orvaneShellStringsFor(locale).feedbackLabel, expected);
}

TEST(ShellStrings, EveryLanguageIsTranslated) {
    // The lambda lists the fields in one fixed order for every table, so index i in two lists
    // always refers to the same field.
    auto texts = [](const orvane::OrvaneShellStrings& s) {
        return QStringList{s.switchToDark, s.switchToSystem, s.switchToLight, s.languageTooltip,
                           s.aboutLabel,   s.aboutFree,      s.tagline,       s.feedbackLabel};
    };
    const QStringList english = texts(orvaneShellStringsFor(OrvaneLocale::en));
    for (OrvaneLocale l : orvane::kOrvaneLocales) {
        if (l == OrvaneLocale::en) continue;
        const QStringList t = texts(orvaneShellStringsFor(l));
        // A field still left as the English text fails, and the message carries the locale code
        // and the offending text.
        for (int i = 0; i < t.size(); ++i)
            EXPECT_NE(t[i], english[i]) << orvane::localeCode(l).toStdString() << ": " << t[i].toStdString();
    }
}

}  // namespace
