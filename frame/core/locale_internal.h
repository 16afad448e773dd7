#pragma once

#include <QString>

#include <optional>

#include "frame/core/locale.h"

namespace orvane::detail {

// "pt-BR", " PT_br " -> pt; "english" -> en; "German", "deu" -> nothing.
std::optional<OrvaneLocale> parseLocale(const std::optional<QString>& text);

}  // namespace orvane::detail
