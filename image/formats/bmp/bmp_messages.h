// The texts of the BMP decoder's exceptions (tests and callers match them).
#pragma once

namespace img::bmpmsg {
inline constexpr const char* kUnsupportedCompression = "Unsupported BMP compression type: ";  // + compression
inline constexpr const char* kTruncated = "Truncated BMP data";
inline constexpr const char* kUnsupportedBitsPerPixel =
    "Unsupported bitsPerPixel (";  // + bits + kOrCompression + name + kUnsupportedEnd
inline constexpr const char* kOrCompression = ") or compression (BmpCompression.";
inline constexpr const char* kUnsupportedEnd = ").";
}  // namespace img::bmpmsg
