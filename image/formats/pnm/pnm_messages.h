// The texts of the PNM decoder's exceptions (tests and callers match them).
#pragma once

namespace img::pnmmsg {
inline constexpr const char* kTruncated = "Truncated PNM data";
inline constexpr const char* kInvalidMaxValue = "Invalid PNM maximum value ";  // + value
}  // namespace img::pnmmsg
