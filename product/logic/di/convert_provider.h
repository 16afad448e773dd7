// Registry entry of the conversion controller.
#pragma once

#include <memory>

#include "frame/core/core_providers.h"
#include "frame/core/registry.h"
#include "product/logic/conversion/convert_controller.h"

namespace pelloran {

inline const orvane::Provider<ConvertController> convertProvider{
    "convertProvider", [](orvane::ProviderScope& scope) {
        return std::make_shared<ConvertController>(scope.readShared(orvane::settingsServiceProvider));
    }};

}  // namespace pelloran
