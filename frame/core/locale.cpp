#include "frame/core/locale.h"

#include <QLocale>
#include <QRegularExpression>

#include "frame/core/locale_internal.h"
#include "frame/platform/installer_language.h"
#include "frame/services/settings.h"

namespace orvane {
namespace {

const QString kLocaleKey = QStringLiteral("locale");

struct LocaleName {
    OrvaneLocale locale;
    const char* code;
    const char* label;  // UTF-8
};

constexpr LocaleName kNames[] = {
    {OrvaneLocale::en, "en", "English"},          {OrvaneLocale::ru, "ru", "Русский"},
    {OrvaneLocale::id, "id", "Bahasa Indonesia"}, {OrvaneLocale::cs, "cs", "Čeština"},
    {OrvaneLocale::de, "de", "Deutsch"},          {OrvaneLocale::es, "es", "Español"},
    {OrvaneLocale::fr, "fr", "Français"},         {OrvaneLocale::it, "it", "Italiano"},
    {OrvaneLocale::nl, "nl", "Nederlands"},       {OrvaneLocale::pl, "pl", "Polski"},
    {OrvaneLocale::pt, "pt", "Português"},        {OrvaneLocale::sv, "sv", "Svenska"},
    {OrvaneLocale::tr, "tr", "Türkçe"},           {OrvaneLocale::zh, "zh", "中文"},
    {OrvaneLocale::ja, "ja", "日本語"},           {OrvaneLocale::ko, "ko", "한국어"},
};

}  // namespace

namespace detail {

std::optional<OrvaneLocale> parseLocale(const std::optional<QString>& text) {
    if (!text) return std::nullopt;
    const QString cleaned = text->trimmed().toLower();
    if (cleaned.isEmpty()) return std::nullopt;
    static const QRegularExpression separator(QStringLiteral("[-_]"));
    const QString first = cleaned.split(separator).first();
    if (first == QLatin1String("english")) return OrvaneLocale::en;
    if (first == QLatin1String("russian")) return OrvaneLocale::ru;
    for (const LocaleName& n : kNames)
        if (first == QLatin1String(n.code)) return n.locale;
    return std::nullopt;
}

}  // namespace detail

QString localeCode(OrvaneLocale locale) {
    for (const LocaleName& n : kNames)
        if (n.locale == locale) return QString::fromLatin1(n.code);
    return QStringLiteral("en");
}

QString localeLabel(OrvaneLocale locale) {
    for (const LocaleName& n : kNames)
        if (n.locale == locale) return QString::fromUtf8(n.label);
    return localeCode(locale);
}

OrvaneLocale resolveLocale(const std::optional<QString>& environment, const std::optional<QString>& installer,
                           const std::optional<QString>& stored, const std::optional<QString>& systemLocaleName) {
    for (const auto* candidate : {&environment, &stored, &installer, &systemLocaleName})
        if (auto parsed = detail::parseLocale(*candidate)) return *parsed;
    return OrvaneLocale::en;
}

LocaleSources LocaleSources::system(const QString& productId) {
    return {
        []() -> std::optional<QString> {
            if (!qEnvironmentVariableIsSet("ORVANE_LOCALE")) return std::nullopt;
            return qEnvironmentVariable("ORVANE_LOCALE");
        },
        [productId] { return readInstallerLanguage(productId); },
        // The BCP 47 form (en-US, zh-Hans-CN); its first piece is the language either way.
        [] { return QLocale::system().bcp47Name(); },
    };
}

OrvaneLocaleController::OrvaneLocaleController(SettingsService& settings, const LocaleSources& sources)
    : settings_(settings) {
    const std::optional<QString> stored = settings_.getString(kLocaleKey);
    // The installer's choice only matters until a choice is stored.
    const std::optional<QString> installer = (!stored && sources.installer) ? sources.installer() : std::nullopt;
    const std::optional<QString> environment = sources.environment ? sources.environment() : std::nullopt;
    const std::optional<QString> systemName =
        sources.systemLocaleName ? std::optional<QString>(sources.systemLocaleName()) : std::nullopt;
    state_ = resolveLocale(environment, installer, stored, systemName);
    if (!stored) settings_.setString(kLocaleKey, localeCode(state_));
}

QFuture<void> OrvaneLocaleController::set(OrvaneLocale locale) {
    if (locale != state_) {
        state_ = locale;
        emit changed();
    }
    return settings_.setString(kLocaleKey, localeCode(locale));
}

}  // namespace orvane
