// The texts of the codec library's common exceptions (tests and callers match them).
#pragma once

namespace img::coremsg {
inline constexpr const char* kInvalidDimensions = "Invalid image dimensions ";  // + width + "x" + height
inline constexpr const char* kImageDimensions =
    "Image dimensions ";  // + width + "x" + height + kExceedsMaximum + limit + kPixels
inline constexpr const char* kExceedsMaximum = " exceed the maximum of ";
inline constexpr const char* kPixels = " pixels";
inline constexpr const char* kEmptyImage = "Cannot encode an empty image";
inline constexpr const char* kInvalidData = "Invalid image data: ";  // + the text of what a decoding step threw
inline constexpr const char* kInvalidDataUnknown = "Invalid image data: unknown error";
inline constexpr const char* kPaletteChannels = "A palette needs single-channel index data";
inline constexpr const char* kOutsideBuffer = "pixel access outside the sample buffer";
}  // namespace img::coremsg
