// The part of start-up that needs no window: resolve the data folder, open the settings store
// synchronously and build the root scope with the two start-up overrides. The bootstrap calls
// this after the toolkit and the window are set up and mounts the interface inside the scope.
#pragma once

#include <memory>
#include <vector>

#include "frame/core/app_identity.h"
#include "frame/core/core_providers.h"
#include "frame/core/registry.h"

namespace orvane {

// Overrides appSpecProvider with `appSpec` and settingsServiceProvider with a JsonSettingsService on
// settingsDirectory(appSpec), followed by `extraOverrides`. When a QCoreApplication exists, pending
// settings writes are awaited on aboutToQuit. Throws SettingsError when the settings folder
// cannot be created.
std::unique_ptr<ProviderScope> createRootScope(const AppSpec& appSpec,
                                               std::vector<ProviderOverride> extraOverrides = {});

// Same, on an explicit settings folder (tests, tools).
std::unique_ptr<ProviderScope> createRootScope(const AppSpec& appSpec, const QString& settingsFolder,
                                               std::vector<ProviderOverride> extraOverrides = {});

// The per-user folder of the product's settings (platform settingsDirectory).
QString settingsDirectory(const AppSpec& appSpec);

}  // namespace orvane
