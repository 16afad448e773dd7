// The texts of the OpenEXR decoder's exceptions (tests and callers match them).
#pragma once

namespace img::exrmsg {
inline constexpr const char* kNotExr = "File is not an OpenEXR image file.";
inline constexpr const char* kBadHeader = "Error reading image header";
inline constexpr const char* kTruncated = "Truncated EXR data";
inline constexpr const char* kBadTileSize = "Invalid EXR tile size";
inline constexpr const char* kB44 = "B44 compression not yet supported.";
inline constexpr const char* kUnsupportedCompression = "Unsupported EXR compression: ";  // + compression
inline constexpr const char* kUnsupportedSampling = "Unsupported EXR channel sampling";
inline constexpr const char* kChannelsExceed = "EXR channels exceed the maximum of ";  // + limit + " pixels"
inline constexpr const char* kInvalidChunkOffset = "Invalid EXR chunk offset";
inline constexpr const char* kInvalidChunk = "Invalid EXR chunk";
inline constexpr const char* kBadRunLength =
    "bad EXR run-length data";                                // std::runtime_error: "Invalid image data: " + this
inline constexpr const char* kBadPiz = "bad EXR PIZ data: ";  // std::runtime_error, + what
inline constexpr const char* kPizInvalidCode = "invalid Huffman code";  // the details of kBadPiz
inline constexpr const char* kPizTableRange = "bad Huffman table range";
inline constexpr const char* kPizRun = "bad Huffman run";
inline constexpr const char* kPizBitmapRange = "bad bitmap range";
}  // namespace img::exrmsg
