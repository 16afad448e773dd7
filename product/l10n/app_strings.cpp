#include "product/l10n/app_strings.h"

#include "frame/app/app_providers.h"

namespace pelloran {

using orvane::OrvaneLocale;

const AppStrings& appStringsFor(OrvaneLocale locale) {
    switch (locale) {
        case OrvaneLocale::en: return appStringsEn();
        case OrvaneLocale::ru: return appStringsRu();
        case OrvaneLocale::id: return appStringsId();
        case OrvaneLocale::cs: return appStringsCs();
        case OrvaneLocale::de: return appStringsDe();
        case OrvaneLocale::es: return appStringsEs();
        case OrvaneLocale::fr: return appStringsFr();
        case OrvaneLocale::it: return appStringsIt();
        case OrvaneLocale::nl: return appStringsNl();
        case OrvaneLocale::pl: return appStringsPl();
        case OrvaneLocale::pt: return appStringsPt();
        case OrvaneLocale::sv: return appStringsSv();
        case OrvaneLocale::tr: return appStringsTr();
        case OrvaneLocale::zh: return appStringsZh();
        case OrvaneLocale::ja: return appStringsJa();
        case OrvaneLocale::ko: return appStringsKo();
    }
    return appStringsEn();
}

const orvane::Provider<AppStringsSource> appStringsProvider{
    "appStringsProvider", [](orvane::ProviderScope& scope) {
        auto locale = scope.readShared(orvane::orvaneLocaleProvider);
        auto source = std::make_shared<AppStringsSource>([locale] { return &appStringsFor(locale->state()); });
        QObject::connect(locale.get(), &orvane::OrvaneLocaleController::changed, source.get(),
                         [s = source.get()] { s->recompute(); });
        return source;
    }};

}  // namespace pelloran
