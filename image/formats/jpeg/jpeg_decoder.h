// JPEG (ITU-T T.81) baseline and progressive Huffman-coded files in the JFIF/EXIF layout, with
// the Adobe APP14 colour transform. Output: 8-bit RGB, stored upright (EXIF orientation applied).
#pragma once

#include <optional>
#include <span>

#include "image/core/decoder.h"

namespace img {

namespace jpegmsg {
inline constexpr const char* kNoSoi = "Start Of Image marker not found.";
inline constexpr const char* kInvalidBlock = "Invalid Block";
inline constexpr const char* kUnhandledFrameType = "Unhandled frame type ";
inline constexpr const char* kUnknownMarker = "Unknown JPEG marker ";
inline constexpr const char* kSingleFrameOnly = "Only single frame JPEGs supported";
inline constexpr const char* kDuplicateFrame = "Duplicate JPG frame data found.";
inline constexpr const char* kInvalidDimensions = "Invalid JPEG dimensions ";
inline constexpr const char* kDimensionsPrefix = "JPEG dimensions ";
inline constexpr const char* kUnsupportedComponents = "Unsupported number of JPEG components: ";
inline constexpr const char* kInvalidSampling = "Invalid JPEG sampling factor";
inline constexpr const char* kInvalidQuantTables = "Invalid number of quantization tables";
inline constexpr const char* kBadDqtLength = "Bad length for DQT block";
inline constexpr const char* kTooManyScans = "Too many JPEG scans";
inline constexpr const char* kInvalidSos = "Invalid SOS block";
inline constexpr const char* kInvalidSosComponent = "Invalid Component in SOS block";
inline constexpr const char* kUnsupportedColor4 = "Unsupported color mode (4 components)";
inline constexpr const char* kUnsupportedColor = "Unsupported color mode";
inline constexpr const char* kNoScanData = "Invalid image data: no scan data";
}  // namespace jpegmsg

// Options for JPEG streams embedded in other containers (TIFF compression 7).
struct JpegStreamOptions {
    // An abbreviated table-specification stream (SOI, DQT/DHT/DRI, EOI) read before the data,
    // as the TIFF JPEGTables field holds it.
    std::span<const uint8_t> tables;
    // Overrides the Adobe transform byte: 0 = components are RGB/CMYK, 1 or 2 = YCbCr/YCCK.
    std::optional<int> colorTransform;
    // Leave the raster as stored, ignoring any EXIF orientation.
    bool ignoreOrientation = false;
};

class JpegDecoder final : public Decoder {
public:
    bool isValidFile(std::span<const uint8_t> bytes) override;
    std::optional<DeclaredSize> declaredSize() const override { return header_; }

    // Decodes a JPEG stream inside another container (always in full mode).
    Image decodeStream(std::span<const uint8_t> bytes, const JpegStreamOptions& options);

private:
    // The steps of the public calls, which run them inside guardDecode.
    std::optional<Image> doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) override;
    bool doStartDecode(std::span<const uint8_t> bytes) override;
    std::optional<Image> doDecodeFrame(int index) override;

    std::span<const uint8_t> bytes_;
    std::optional<DeclaredSize> header_;
};

}  // namespace img
