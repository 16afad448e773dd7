// The texts of the TIFF decoder's exceptions (tests and callers match them).
#pragma once

namespace img::tiffmsg {
inline constexpr const char* kUnsupportedCompression = "Unsupported Compression Type: ";
inline constexpr const char* kUnsupportedBitsPerSample = "Unsupported bitsPerSample: ";
inline constexpr const char* kUnsupportedSamplesPerPixel = "Unsupported TIFF samplesPerPixel: ";
inline constexpr const char* kUnsupportedPhotometric = "Unsupported TIFF photometric interpretation: ";
inline constexpr const char* kInvalidTag = "Invalid TIFF tag ";  // + tag + " count: " + count
inline constexpr const char* kMissingTag = "Missing TIFF tag ";  // + tag
inline constexpr const char* kInvalidLzw = "Invalid LZW Data";
inline constexpr const char* kTruncated = "Truncated TIFF data";                      // no strip or tile in the file
inline constexpr const char* kSamplesExceed = "TIFF samples exceed the maximum of ";  // + limit + " pixels"
}  // namespace img::tiffmsg
