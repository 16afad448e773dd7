// The installer's record in the Windows registry. Plain C++, no Qt.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvane::native {

// The string value InstallerLanguage under Software\Orvane\<productId>, per user first, then per
// machine, read with RegGetValueW into a 128-byte buffer and trimmed of white space. Nothing when
// neither has it, when it is not a string or too long, or on any failure; always nothing where
// there is no Windows registry.
std::optional<std::wstring> readInstallerLanguageValue(std::wstring_view productId);

}  // namespace orvane::native
