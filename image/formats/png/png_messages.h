// The texts of the PNG decoder's and encoder's exceptions (tests and callers match them).
#pragma once

namespace img::pngmsg {
inline constexpr const char* kChecksumPrefix = "Invalid ";  // + chunk type + kChecksumSuffix
inline constexpr const char* kChecksumSuffix = " checksum";
inline constexpr const char* kInvalidGama = "Invalid gAMA chunk";
inline constexpr const char* kInvalidFrame = "Invalid Frame Number: ";                       // + index
inline constexpr const char* kTextEncodingError = "Text cannot be encoded as ISO 8859-1: ";  // + the text
inline constexpr const char* kDeflateInit = "Cannot initialise deflate";
inline constexpr const char* kDeflateFailed = "Deflate failed";
}  // namespace img::pngmsg
