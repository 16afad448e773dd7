// The interface languages and the owner of the current one.
#pragma once

#include <QFuture>
#include <QObject>
#include <QString>

#include <array>
#include <functional>
#include <optional>

namespace orvane {

class SettingsService;

enum class OrvaneLocale { en, ru, id, cs, de, es, fr, it, nl, pl, pt, sv, tr, zh, ja, ko };

// Menu order.
inline constexpr std::array<OrvaneLocale, 16> kOrvaneLocales{
    OrvaneLocale::en, OrvaneLocale::ru, OrvaneLocale::id, OrvaneLocale::cs, OrvaneLocale::de, OrvaneLocale::es,
    OrvaneLocale::fr, OrvaneLocale::it, OrvaneLocale::nl, OrvaneLocale::pl, OrvaneLocale::pt, OrvaneLocale::sv,
    OrvaneLocale::tr, OrvaneLocale::zh, OrvaneLocale::ja, OrvaneLocale::ko};

// The language code: setting value, path segment of the feedback address.
QString localeCode(OrvaneLocale locale);
// The language's name in itself, for the language menu.
QString localeLabel(OrvaneLocale locale);

// The first of the candidates that names a supported language, in this order; English when none does.
OrvaneLocale resolveLocale(const std::optional<QString>& environment, const std::optional<QString>& installer,
                           const std::optional<QString>& stored, const std::optional<QString>& systemLocaleName);

// Where the start-up choice looks. Defaults read ORVANE_LOCALE, the installer's registry value and
// the operating system's locale name.
struct LocaleSources {
    std::function<std::optional<QString>()> environment;
    std::function<std::optional<QString>()> installer;
    std::function<QString()> systemLocaleName;

    static LocaleSources system(const QString& productId);  // the installer value of this product
};

class OrvaneLocaleController final : public QObject {
    Q_OBJECT
public:
    // Chooses the language at start: the environment variable, else the stored setting, else (only
    // when no setting is stored) the installer's choice, else the system locale, else English. When
    // nothing was stored the choice is written back so later starts keep it.
    OrvaneLocaleController(SettingsService& settings, const LocaleSources& sources);

    OrvaneLocale state() const { return state_; }
    // Replaces the language (observers rebuild at once), then stores it.
    QFuture<void> set(OrvaneLocale locale);

signals:
    void changed();

private:
    SettingsService& settings_;
    OrvaneLocale state_ = OrvaneLocale::en;
};

}  // namespace orvane
