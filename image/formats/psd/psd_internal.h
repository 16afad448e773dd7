// Pieces of the Photoshop decoder shared between its files and its tests: the file header, the
// layer records, PackBits planes, colour conversion and the blend modes.
#pragma once

#include <bit>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "image/core/decoder.h"
#include "image/util/byte_reader.h"

namespace img::psd {

inline constexpr const char* kInvalidLayerData = "Invalid PSD layer data";
inline constexpr const char* kTooSmall = "PSD data is too small for its size";
inline constexpr const char* kBadChannels = "Invalid number of PSD channels: ";
inline constexpr const char* kBadDepth = "PSD: unsupported bit depth: ";
inline constexpr const char* kBadMode = "Unhandled color mode: ";
inline constexpr const char* kBadCompression = "Unsupported compression: ";

enum class ColorMode {
    bitmap = 0,
    grayscale = 1,
    indexed = 2,
    rgb = 3,
    cmyk = 4,
    multichannel = 7,
    duotone = 8,
    lab = 9
};

struct Header {
    int version = 0;
    int channels = 0;
    int64_t height = 0;
    int64_t width = 0;
    int depth = 0;
    ColorMode mode = ColorMode::rgb;
};

// Colour channels a mode draws from (3 for multichannel files of 3 or more channels, read as RGB).
int colorChannels(ColorMode mode, int fileChannels);

// Normalised sample x of a row of big-endian samples (32 bits: float).
inline double sampleAt(const uint8_t* row, int64_t x, int depth) {
    switch (depth) {
        case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
        case 8: return row[x] / 255.0;
        case 16: return (row[2 * x] << 8 | row[2 * x + 1]) / 65535.0;
        default: {
            const uint8_t* p = row + 4 * x;
            return std::bit_cast<float>(uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]);
        }
    }
}

// Bytes of one row of `width` samples at `depth` bits.
inline uint64_t rowBytes(int64_t width, int depth) { return (static_cast<uint64_t>(width) * depth + 7) / 8; }

enum class BlendMode {
    normal,
    darken,
    difference,
    divide,
    hardLight,
    hardMix,
    colorBurn,
    colorDodge,
    linearLight,
    linearBurn,
    linearDodge,
    lighten,
    multiply,
    overlay,
    pinLight,
    softLight,
    screen,
    exclusion,
    vividLight
};

constexpr uint32_t fourCc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 | uint8_t(s[3]);
}

// Keys outside the handled list (dissolve, hue, saturation, ...) and pass-through blend normally.
BlendMode blendModeFromKey(uint32_t key);
// One channel, backdrop cb and source cs in 0..1.
double blendChannel(BlendMode mode, double cb, double cs);

struct LayerChannel {
    int id = 0;                     // 0.. colour, -1 transparency, -2 and -3 masks
    std::span<const uint8_t> data;  // compression word and the samples
};

struct Layer {
    int64_t top = 0, left = 0, bottom = 0, right = 0;
    std::vector<LayerChannel> channels;
    uint32_t blendKey = fourCc("norm");
    int opacity = 255;
    int flags = 0;
    int64_t width() const { return right - left; }
    int64_t height() const { return bottom - top; }
    bool visible() const { return (flags & 2) == 0; }  // bit 1 set: hidden
};

// Reads the layer info block (count, records, channel data) of a version 1 file. Every layer is
// size-checked with empty sizes allowed and charged to `budget`. Records or channel data that do
// not fit the block fail with kInvalidLayerData.
std::vector<Layer> readLayerInfo(ByteReader block, int64_t maxPixels, PixelBudget& budget);

// PackBits: decodes `in` into exactly out.size() bytes; the rest is zero when `in` runs short.
void unpackBits(std::span<const uint8_t> in, std::span<uint8_t> out);

// Reads `planes` planes of `rows` rows of `bytesPerRow` bytes with `compression` (0 raw, 1 PackBits
// with all row counts first) and keeps the first `keep` of them, one after another, in `out`.
void readPlanes(ByteReader& r, int compression, int planes, int keep, uint64_t bytesPerRow, int64_t rows,
                std::vector<uint8_t>& out);

// Palette of the indexed mode (R, G, B tables of 256 entries) with an optional transparent index.
struct IndexedPalette {
    std::vector<uint8_t> rgb = std::vector<uint8_t>(768, 0);
    int transparentIndex = -1;
};

// CIE L*a*b* (L* 0..100, D65 white) to non-linear sRGB in 0..1, clipped.
void labToRgb(double l, double a, double b, double rgb[3]);

// One pixel of normalised channel values in `mode` (multichannel as RGB:
// callers pass grayscale for one-channel multichannel files) to normalised RGB; returns the alpha the
// palette gives it (1 except at the transparent index of an indexed image).
double pixelToRgb(ColorMode mode, int depth, const double* values, const IndexedPalette& palette, double rgb[3]);

// Layers composited bottom first onto a transparent RGBA canvas of the header's size, in uint8
// (1- and 8-bit files), uint16 or float32.
Image compositeLayers(const Header& header, const std::vector<Layer>& layers, const IndexedPalette& palette);

}  // namespace img::psd
