#include "frame/core/startup.h"

#include <QCoreApplication>

#include "frame/platform/data_folder.h"
#include "frame/services/json_settings_service.h"

namespace orvane {

std::unique_ptr<ProviderScope> createRootScope(const AppSpec& appSpec, std::vector<ProviderOverride> extraOverrides) {
    return createRootScope(appSpec, settingsDirectory(appSpec), std::move(extraOverrides));
}

QString settingsDirectory(const AppSpec& appSpec) { return settingsDirectory(appSpec.company, appSpec.id); }

std::unique_ptr<ProviderScope> createRootScope(const AppSpec& appSpec, const QString& settingsFolder,
                                               std::vector<ProviderOverride> extraOverrides) {
    auto settings = std::make_shared<JsonSettingsService>(settingsFolder);
    if (auto* app = QCoreApplication::instance()) {
        // A change made just before the window closes must still reach the disk.
        std::weak_ptr<JsonSettingsService> weak = settings;
        QObject::connect(app, &QCoreApplication::aboutToQuit, app, [weak] {
            if (auto s = weak.lock()) s->waitForPendingWrites();
        });
    }
    std::vector<ProviderOverride> overrides;
    overrides.push_back(appSpecProvider.overrideWithValue(std::make_shared<const AppSpec>(appSpec)));
    overrides.push_back(settingsServiceProvider.overrideWithValue(std::move(settings)));
    for (auto& o : extraOverrides) overrides.push_back(std::move(o));
    return std::make_unique<ProviderScope>(std::move(overrides));
}

}  // namespace orvane
