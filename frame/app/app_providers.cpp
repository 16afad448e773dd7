/*
 * Defines three registry entries. The theme and language controllers are built from the settings
 * service, and the shell-text source is derived from the language controller and recomputed
 * whenever the language changes.
 */
#include "frame/app/app_providers.h"

namespace orvane {

const Provider<ThemeModeController> themeModeProvider{
    "themeModeProvider",
    [](ProviderScope& scope) { return std::make_shared<ThemeModeController>(scope.read(settingsServiceProvider)); }};

const Provider<OrvaneLocaleController> orvaneLocaleProvider{
    "orvaneLocaleProvider", [](ProviderScope& scope) {
        return std::make_shared<OrvaneLocaleController>(scope.read(settingsServiceProvider),
                                                        LocaleSources::system(scope.read(appSpecProvider).id));
    }};

const Provider<ShellStringsSource> orvaneShellStringsProvider{
    "orvaneShellStringsProvider", [](ProviderScope& scope) {
        // Taken as a shared pointer so the captured lambda keeps the controller alive as long as
        // the source reads its state.
        auto locale = scope.readShared(orvaneLocaleProvider);
        auto source =
            std::make_shared<ShellStringsSource>([locale] { return &orvaneShellStringsFor(locale->state()); });
        QObject::connect(locale.get(), &OrvaneLocaleController::changed, source.get(),
                         [s = source.get()] { s->recompute(); });
        return source;
    }};

}  // namespace orvane
