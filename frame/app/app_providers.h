// The frame's registry entries beyond the two that start-up supplies.
#pragma once

#include "frame/app/shell_strings.h"
#include "frame/app/theme_mode.h"
#include "frame/core/core_providers.h"
#include "frame/core/locale.h"
#include "frame/core/observable.h"

namespace orvane {

extern const Provider<ThemeModeController> themeModeProvider;
extern const Provider<OrvaneLocaleController> orvaneLocaleProvider;

// The shell texts of the current language, recomputed when the language changes.
using ShellStringsSource = DerivedValue<const OrvaneShellStrings*>;
extern const Provider<ShellStringsSource> orvaneShellStringsProvider;

}  // namespace orvane
