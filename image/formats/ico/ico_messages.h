// The texts of the ICO decoder's exceptions (tests and callers match them).
#pragma once

namespace img::icomsg {
inline constexpr const char* kTruncatedBitmap = "Truncated ICO bitmap";
inline constexpr const char* kInvalidBitmapHeader = "Invalid ICO bitmap header";
inline constexpr const char* kEntry = "ICO entry ";  // + index + kOutsideFile
inline constexpr const char* kOutsideFile = " lies outside the file";
}  // namespace img::icomsg
