// The two entries that start-up supplies from outside: the product identity and the settings
// store. Every owner that needs either reads these entries; none constructs its own.
#pragma once

#include "frame/core/app_identity.h"
#include "frame/core/registry.h"
#include "frame/services/settings.h"

namespace orvane {

inline const Provider<const AppSpec> appSpecProvider{
    "appSpecProvider", [](ProviderScope&) -> std::shared_ptr<const AppSpec> {
        throw NotImplementedError("appSpecProvider must be overridden by OrvaneBootstrap.run");
    }};

inline const Provider<SettingsService> settingsServiceProvider{
    "settingsServiceProvider", [](ProviderScope&) -> std::shared_ptr<SettingsService> {
        throw NotImplementedError("settingsServiceProvider must be overridden by OrvaneBootstrap.run");
    }};

}  // namespace orvane
