// The frame's own texts (header actions, about dialog, footer), one record per language.
#pragma once

#include <QString>

#include "frame/core/locale.h"

namespace orvane {

struct OrvaneShellStrings {
    QString switchToDark;
    QString switchToSystem;
    QString switchToLight;
    QString languageTooltip;
    QString aboutLabel;
    QString aboutFree;
    QString tagline;
    QString feedbackLabel;
};

// The record of a language; English for a language without one.
const OrvaneShellStrings& orvaneShellStringsFor(OrvaneLocale locale);

}  // namespace orvane
