// The texts of the WebP container's exceptions (tests and callers match them).
#pragma once

namespace img::webpmsg {
inline constexpr const char* kTooLarge = "WebP file too large: the RIFF size exceeds 4294967295 bytes";
}  // namespace img::webpmsg
