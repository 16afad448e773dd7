#include <gtest/gtest.h>

#include "frame/core/locale.h"
#include "frame/core/locale_internal.h"
#include "frame/platform/installer_language.h"
#include "support.h"

namespace {

using orvane::OrvaneLocale;
using orvane::OrvaneLocaleController;
using orvane::detail::parseLocale;

TEST(Locale, ParseTakesTheFirstPieceOfATag) {
    const struct {
        std::optional<QString> text;
        std::optional<OrvaneLocale> expected;
    } cases[] = {
        {std::nullopt, std::nullopt},
        {QStringLiteral(""), std::nullopt},
        {QStringLiteral("   "), std::nullopt},
        {QStringLiteral("pt-BR"), OrvaneLocale::pt},
        {QStringLiteral("PT_br"), OrvaneLocale::pt},
        {QStringLiteral("  pt \n"), OrvaneLocale::pt},
        {QStringLiteral("zh-Hant"), OrvaneLocale::zh},
        {QStringLiteral("zh-Hans-CN"), OrvaneLocale::zh},
        {QStringLiteral("English"), OrvaneLocale::en},
        {QStringLiteral("RUSSIAN"), OrvaneLocale::ru},
        {QStringLiteral("de_AT"), OrvaneLocale::de},
        {QStringLiteral("ko"), OrvaneLocale::ko},
        {QStringLiteral("German"), std::nullopt},
        {QStringLiteral("deu"), std::nullopt},
        {QStringLiteral("nb-NO"), std::nullopt},
        {QStringLiteral("-de"), std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.value_or(QStringLiteral("<absent>")).toStdString());
        EXPECT_EQ(parseLocale(c.text), c.expected);
    }
}

TEST(Locale, CodesAndLabelsInMenuOrder) {
    QStringList codes;
    for (OrvaneLocale l : orvane::kOrvaneLocales) codes << orvane::localeCode(l);
    EXPECT_EQ(codes.join(u','), QStringLiteral("en,ru,id,cs,de,es,fr,it,nl,pl,pt,sv,tr,zh,ja,ko"));
    EXPECT_EQ(orvane::localeLabel(OrvaneLocale::cs), QStringLiteral("Čeština"));
    EXPECT_EQ(orvane::localeLabel(OrvaneLocale::ja), QStringLiteral("日本語"));
}

struct StartCase {
    const char* name;
    std::optional<QString> environment;
    std::optional<QString> installer;
    std::optional<QString> stored;
    QString system;
    OrvaneLocale expected;
    std::optional<QString> storedAfter;  // what "locale" holds after start
    bool installerRead;
};

TEST(Locale, StartChoice) {
    const StartCase cases[] = {
        {"environment wins over the stored value for one run", QStringLiteral("de_AT"), std::nullopt,
         QStringLiteral("fr"), QStringLiteral("en-US"), OrvaneLocale::de, QStringLiteral("fr"), false},
        {"unknown override, nothing stored: system locale, and stored", QStringLiteral("xx"), std::nullopt,
         std::nullopt, QStringLiteral("ja-JP"), OrvaneLocale::ja, QStringLiteral("ja"), true},
        {"system locale with a script", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("zh-Hans-CN"),
         OrvaneLocale::zh, QStringLiteral("zh"), true},
        {"unsupported system locale gives English", std::nullopt, std::nullopt, std::nullopt, QStringLiteral("nb-NO"),
         OrvaneLocale::en, QStringLiteral("en"), true},
        {"first start takes the installer's choice", std::nullopt, QStringLiteral("Russian"), std::nullopt,
         QStringLiteral("en-US"), OrvaneLocale::ru, QStringLiteral("ru"), true},
        {"a stored choice hides the installer", std::nullopt, QStringLiteral("ru"), QStringLiteral("fr"),
         QStringLiteral("en-US"), OrvaneLocale::fr, QStringLiteral("fr"), false},
        {"an unparsable stored value falls through to the system and stays", std::nullopt, QStringLiteral("ru"),
         QStringLiteral("klingon"), QStringLiteral("it-IT"), OrvaneLocale::it, QStringLiteral("klingon"), false},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.name);
        frametest::RecordingSettings settings;
        if (c.stored) settings.strings[QStringLiteral("locale")] = *c.stored;
        bool installerRead = false;
        orvane::LocaleSources sources{
            [&] { return c.environment; },
            [&] {
                installerRead = true;
                return c.installer;
            },
            [&] { return c.system; },
        };
        OrvaneLocaleController controller(settings, sources);
        EXPECT_EQ(controller.state(), c.expected);
        EXPECT_EQ(settings.getString(QStringLiteral("locale")), c.storedAfter);
        EXPECT_EQ(installerRead, c.installerRead);
        // A stored choice is never rewritten at start.
        EXPECT_EQ(settings.writes.size(), c.stored ? 0u : 1u);
    }
}

TEST(Locale, SetReplacesTheStateThenStores) {
    frametest::RecordingSettings settings;
    settings.strings[QStringLiteral("locale")] = QStringLiteral("en");
    OrvaneLocaleController controller(settings, {});
    int notified = 0;
    QObject::connect(&controller, &OrvaneLocaleController::changed, [&] {
        ++notified;
        EXPECT_TRUE(settings.writes.empty());  // observers see the new state before the write
    });
    controller.set(OrvaneLocale::pl).waitForFinished();
    EXPECT_EQ(controller.state(), OrvaneLocale::pl);
    EXPECT_EQ(notified, 1);
    EXPECT_EQ(settings.writesOf(QStringLiteral("locale")), std::vector<QString>{QStringLiteral("pl")});
}

TEST(Locale, InstallerLanguageIsAbsentWithoutAnInstaller) {
#ifndef _WIN32
    EXPECT_FALSE(orvane::readInstallerLanguage(pelloran::kAppSpec.id).has_value());
#endif
}

}  // namespace
