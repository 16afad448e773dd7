/*
 * Decodes Windows bitmaps in two steps. doStartDecode checks the signature and reads the file and
 * info headers into file_.info. It derives a shift and a scale for each channel mask, copies any
 * palette, then marks the file started. doDecodeFrame handles frame 0 only: it validates the row
 * layout with checkLayout before allocating, then either copies packed index rows into a paletted
 * image or converts every row to 8-bit RGB or RGBA with one converter chosen up front. The
 * forceRgba_ flag halves the height, forces four channels and changes when alpha is kept.
 */
#include "image/formats/bmp/bmp_decoder.h"

#include <bit>
#include <cstring>
#include <functional>

#include "image/formats/bmp/bmp_messages.h"
#include "image/util/byte_reader.h"

namespace img {

namespace {

// Default 16-bit masks: five bits each for red (bits 10 to 14), green (5 to 9) and blue (0 to 4),
// with bit 15 carrying nothing.
constexpr uint32_t kRedMask16 = 0x7C00, kGreenMask16 = 0x03E0, kBlueMask16 = 0x001F;
// Default masks for a little-endian 32-bit value stored as bytes B, G, R, A. The 24-bit and
// unmasked 32-bit converters read bytes directly and never use them.
constexpr uint32_t kRedMask = 0x00FF0000, kGreenMask = 0x0000FF00, kBlueMask = 0x000000FF, kAlphaMask = 0xFF000000;

}  // namespace

// Indexing by the enum value stays in range because doStartDecode rejects compression codes above
// 13, and the table holds the 14 names 0 to 13 in enum order.
const char* bmpCompressionName(BmpCompression c) {
    static const char* const names[] = {"none",       "rle8",           "rle4",      "bitfields", "jpeg",
                                        "png",        "alphaBitfields", "reserved7", "reserved8", "reserved9",
                                        "reserved10", "cmyk",           "cmykRle8",  "cmykRle4"};
    return names[static_cast<int>(c)];
}

// The height is widened to 64 bits before negating, so a declared INT32_MIN does not overflow.
// Example: declared -64 (top-down) with icon set gives 64 / 2 = 32 colour rows.
int64_t BmpDecoder::Info::imageHeight(bool icon) const {
    const int64_t h = height < 0 ? -int64_t(height) : int64_t(height);
    return icon ? h / 2 : h;
}

// Needs at least 18 bytes: the 'B','M' signature, then the little-endian info header size at
// offset 14, which must be between 12 and 124.
bool BmpDecoder::isValidFile(std::span<const uint8_t> bytes) {
    if (bytes.size() <= 17 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t headerSize =
        uint32_t(bytes[14]) | uint32_t(bytes[15]) << 8 | uint32_t(bytes[16]) << 16 | uint32_t(bytes[17]) << 24;
    return headerSize >= 12 && headerSize <= 124;
}

// True when the fourth channel is written as 255 instead of read from the data. 'plain' covers
// 40-byte headers, and 124-byte headers whose alpha mask is zero. For icons the 40-byte case is
// dropped, so its fourth byte is kept as alpha. Example: a 40-byte header gives true normally and
// false when forceRgba_ is set.
bool BmpDecoder::ignoreAlpha() const {
    const bool plain = file_.info.headerSize == 40 || (file_.info.headerSize == 124 && file_.info.masks[3] == 0);
    return forceRgba_ ? file_.info.headerSize != 40 && plain : plain;
}

bool BmpDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    // Resetting first means a failed or throwing start leaves started false, not the state of an
    // earlier file.
    file_ = File{};
    file_.bytes = bytes;
    if (!isValidFile(bytes)) return false;
    ByteReader in(bytes, false);
    in.skip(2);
    in.readUint32();  // file size
    in.readUint32();  // reserved
    // Offset of the first stored pixel row; checkLayout checks the rows against the file size from
    // here.
    file_.info.pixelOffset = in.readUint32();
    const size_t headerStart = in.position();
    file_.info.headerSize = in.readUint32();
    // Given isValidFile's minimum of 12, this is the 12-byte header, whose fields are read at
    // their 16-bit widths.
    const bool core = file_.info.headerSize < 16;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
    if (core) {
        file_.info.width = in.readUint16();
        file_.info.height = in.readInt16();
        in.readUint16();  // planes
        file_.info.bitCount = in.readUint16();
    } else {
        // The 40-byte layout; fields a shorter header does not hold read as 0.
        ByteReader h = in.subReader(headerStart, std::min<size_t>(file_.info.headerSize, 40));
        // Skips the header size field, already read through in.
        h.skip(4);
        // A field is read only when the header still holds all its bytes; otherwise the rest is
        // drained and 0 is returned. Example: a 16-byte header yields width, height, planes and
        // bitCount, while compression and colorsUsed become 0.
        auto field32 = [&]() -> uint32_t { return h.remaining() >= 4 ? h.readUint32() : (h.skip(h.remaining()), 0); };
        auto field16 = [&]() -> uint32_t { return h.remaining() >= 2 ? h.readUint16() : (h.skip(h.remaining()), 0); };
        file_.info.width = static_cast<int32_t>(field32());
        file_.info.height = static_cast<int32_t>(field32());
        field16();  // planes
        file_.info.bitCount = static_cast<int>(field16());
        const uint32_t compression = field32();
        // Codes past cmykRle4 have no enum member; rejecting them here keeps bmpCompressionName's
        // index valid.
        if (compression > 13) throw ImageException(bmpmsg::kUnsupportedCompression + std::to_string(compression));
        file_.info.compression = static_cast<BmpCompression>(compression);
        field32();  // image size
        field32();  // horizontal resolution
        field32();  // vertical resolution
        file_.info.colorsUsed = field32();
        field32();  // colours important
        // Moves to the end of the 40-byte part (or of a shorter header), where any masks are read
        // next.
        in.setPosition(headerStart + std::min<size_t>(file_.info.headerSize, 40));
    }

    const bool bitfields =
        file_.info.compression == BmpCompression::bitfields || file_.info.compression == BmpCompression::alphaBitfields;
    // Masks are read when the header is longer than 40 bytes, or when a 40-byte header declares
    // bitfields and the masks follow it. An alpha mask is read only for longer headers or
    // alphaBitfields; plain bitfields take the default 0xFF000000.
    if (!core && (file_.info.headerSize > 40 || bitfields)) {
        file_.info.masks[0] = in.readUint32();
        file_.info.masks[1] = in.readUint32();
        file_.info.masks[2] = in.readUint32();
        file_.info.masks[3] = file_.info.headerSize > 40 || file_.info.compression == BmpCompression::alphaBitfields
                                  ? in.readUint32()
                                  : kAlphaMask;
    } else if (file_.info.bitCount == 16) {
        // With no alpha mask, 16-bit output has three channels unless forceRgba_ is set.
        file_.info.masks = {kRedMask16, kGreenMask16, kBlueMask16, 0};
    } else {
        file_.info.masks = {kRedMask, kGreenMask, kBlueMask, kAlphaMask};
    }
    // The shift is the mask's trailing zero count, and the scale stretches the mask's top value to
    // 255. Example: green 0x03E0 gives shift 5, top 31 and scale 255/31 ≈ 8.23, so a field value
    // of 31 maps to 255. A zero mask gives shift 0 and scale 0, so that channel always reads 0.
    for (int c = 0; c < 4; ++c) {
        const uint32_t m = file_.info.masks[c];
        file_.info.shifts[c] = m == 0 ? 0 : std::countr_zero(m);
        const uint32_t top = m >> file_.info.shifts[c];
        file_.info.scales[c] = top == 0 ? 0.0 : 255.0 / top;
    }
    // Skips unread header bytes so the palette starts at the header's end. It never moves
    // backwards, so masks read past a 40-byte header are not re-read.
    if (in.position() < headerStart + file_.info.headerSize) in.setPosition(headerStart + file_.info.headerSize);

    // Without colorsUsed, the table holds 2^bits entries. Example: 4 bits gives 16 entries of 4
    // bytes (3 in core files), i.e. 64 bytes. Depths such as 3 also get a palette here, but
    // checkLayout rejects them.
    if (file_.info.bitCount >= 1 && file_.info.bitCount <= 8) {
        const uint32_t count = file_.info.colorsUsed != 0 ? file_.info.colorsUsed : (1u << file_.info.bitCount);
        const size_t entrySize = core ? 3 : 4;
        // The table must be in the file before anything is sized by its count.
        const auto table = in.readBytes(static_cast<size_t>(count) * entrySize);
        file_.palette = std::make_shared<Palette>(static_cast<int>(count), 3);
        for (uint32_t i = 0; i < count; ++i) {
            const uint8_t* e = table.data() + i * entrySize;
            // Entries are stored blue, green, red (plus one unused byte in 4-byte entries) and are
            // set as red, green, blue.
            file_.palette->setRgba(static_cast<int>(i), e[2], e[1], e[0]);
        }
    }
    // declaredSize and doDecodeFrame both depend on this flag.
    file_.started = true;
    return true;
}

namespace {

// Where and how the pixel rows of a started file lie. Every check of the header against the data
// happens here, in the order the messages are promised, before anything is allocated.
struct RowLayout {
    int width = 0;
    int height = 0;
    // Bytes per stored row, padded to a multiple of four.
    int64_t stride = 0;
    size_t start = 0;
    // Set from a negative declared height; otherwise the first stored row is the bottom one.
    bool topDown = false;
    bool paletted = false;
    bool masked = false;
};

// Checks run in this order: pixel count against maxPixels, then that height rows of stride bytes
// fit after pixelOffset, then that depth and compression form a supported pair with a palette
// where needed. Example: width 10 at 24 bits gives a stride of ((240 + 31) / 32) * 4 = 32, so 5
// rows need 160 bytes after pixelOffset.
RowLayout checkLayout(const BmpDecoder::Info& info, size_t fileSize, bool hasPalette, bool icon, int64_t maxPixels) {
    const int64_t width = info.width;
    const int64_t height = info.imageHeight(icon);
    checkPixels(width, height, maxPixels);
    const int bits = info.bitCount;
    const int64_t stride = info.rowStride();
    const size_t start = info.pixelOffset;
    // A pixelOffset at or past the end leaves 0 bytes, so any non-empty image counts as truncated.
    const size_t available = start < fileSize ? fileSize - start : 0;
    // A negative stride, as from a negative width, is refused as truncated too.
    if (stride < 0 || static_cast<uint64_t>(height) * static_cast<uint64_t>(stride) > available)
        throw ImageException(bmpmsg::kTruncated);

    const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
    const BmpCompression comp = info.compression;
    const bool masked = comp == BmpCompression::bitfields || comp == BmpCompression::alphaBitfields;
    // Run-length data read as plain indices would be a wrong picture: refuse it instead.
    const bool runLength = comp == BmpCompression::rle8 || comp == BmpCompression::rle4;
    // Paletted depths are accepted unless run-length coded; 32 and 16 bits when uncompressed or
    // masked; 24 bits only when uncompressed.
    const bool supported = (paletted && !runLength) || (bits == 32 && (comp == BmpCompression::none || masked)) ||
                           (bits == 24 && comp == BmpCompression::none) ||
                           (bits == 16 && (comp == BmpCompression::none || masked));
    if (!supported || (paletted && !hasPalette))
        throw ImageException(bmpmsg::kUnsupportedBitsPerPixel + std::to_string(bits) + bmpmsg::kOrCompression +
                             bmpCompressionName(comp) + bmpmsg::kUnsupportedEnd);
    return {static_cast<int>(width), static_cast<int>(height), stride, start, info.height < 0, paletted, masked};
}

}  // namespace

// Only frame 0 exists. Output row y comes from file row h-1-y for bottom-up files. Example: h = 4
// bottom-up, so output row 0 reads at start + 3 * stride.
std::optional<Image> BmpDecoder::doDecodeFrame(int index) {
    if (!file_.started || index != 0) return std::nullopt;
    const Info& info = file_.info;
    // Passing forceRgba_ as the icon flag halves the height for icon bitmaps.
    const RowLayout layout = checkLayout(info, file_.bytes.size(), file_.palette != nullptr, forceRgba_, maxPixels);
    const int bits = info.bitCount;
    const int w = layout.width;
    const int h = layout.height;
    auto fileRow = [&](int y) {
        const int64_t r = layout.topDown ? y : h - 1 - y;
        return file_.bytes.data() + layout.start + static_cast<size_t>(r * layout.stride);
    };

    if (layout.paletted && !forceRgba_) {
        const Format format = bits == 1   ? Format::uint1
                              : bits == 2 ? Format::uint2
                              : bits == 4 ? Format::uint4
                                          : Format::uint8;
        // The image gets its own copy of the palette rather than sharing file_'s object.
        ImageData pixels(w, h, format, 1, std::make_shared<Palette>(*file_.palette));
        // BMP index rows are packed most significant bits first, as the raster model's rows.
        const size_t rowBytes = pixels.rowStride();
        for (int y = 0; y < h; ++y) std::memcpy(pixels.row(y), fileRow(y), rowBytes);
        return Image(std::move(pixels));
    }

    const bool forceOpaque = ignoreAlpha();
    // 16-bit pixels carry alpha only through a kept, non-zero alpha mask (ARGB1555, ARGB4444).
    const bool alpha16 = bits == 16 && !forceOpaque && info.masks[3] != 0;
    // Example: 24-bit non-icon gives 3 channels; 16-bit with the default masks gives 3, because
    // the alpha mask is 0; any icon gives 4.
    const int channels = forceRgba_ || bits == 32 || alpha16 ? 4 : 3;
    ImageData pixels(w, h, Format::uint8, channels);
    // The channel is isolated by its mask, moved to bit 0 and scaled, with the fraction dropped.
    // Example: 5-bit red 16 becomes 16 * 8.226 ≈ 131.6, stored as 131.
    auto channel = [&](uint32_t v, int c) {
        return static_cast<uint8_t>(static_cast<uint32_t>(((v & info.masks[c]) >> info.shifts[c]) * info.scales[c]));
    };

    // One converter for every row, chosen from the layout.
    std::function<void(const uint8_t*, uint8_t*)> convertRow;
    // Reached only with forceRgba_ set, since other paletted files returned above; channels is
    // then 4, so dst advances 4 bytes per pixel.
    if (layout.paletted) {
        const Palette& palette = *file_.palette;
        convertRow = [&palette, bits, w](const uint8_t* src, uint8_t* dst) {
            const int mask = (1 << bits) - 1;
            for (int x = 0; x < w; ++x) {
                const size_t bit = static_cast<size_t>(x) * bits;
                // Indices are packed most significant bits first. Example: 4 bits at x = 3 is bit
                // 12, i.e. byte 1 shifted by 8 - 4 - 4 = 0, its low nibble.
                const int index = (src[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
                uint8_t* o = dst + x * 4;
                o[0] = static_cast<uint8_t>(palette.get(index, 0));
                o[1] = static_cast<uint8_t>(palette.get(index, 1));
                o[2] = static_cast<uint8_t>(palette.get(index, 2));
                o[3] = 255;
            }
        };
    } else if (bits == 24) {
        // Stored order is B, G, R; with four channels, alpha is opaque.
        convertRow = [channels, w](const uint8_t* src, uint8_t* dst) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = src + x * 3;
                uint8_t* o = dst + x * channels;
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                if (channels == 4) o[3] = 255;
            }
        };
    } else if (bits == 32 && !layout.masked) {
        // Stored order is B, G, R, A; the fourth byte is alpha unless ignoreAlpha chose opaque.
        convertRow = [forceOpaque, w](const uint8_t* src, uint8_t* dst) {
            for (int x = 0; x < w; ++x) {
                const uint8_t* s = src + x * 4;
                uint8_t* o = dst + x * 4;
                o[0] = s[2];
                o[1] = s[1];
                o[2] = s[0];
                o[3] = forceOpaque ? 255 : s[3];
            }
        };
    } else {
        // Masked 16- or 32-bit values. Without an alpha mask there is no alpha information.
        const bool opaque = forceOpaque || info.masks[3] == 0;
        convertRow = [&channel, opaque, bits, channels, w](const uint8_t* src, uint8_t* dst) {
            for (int x = 0; x < w; ++x) {
                // Assembles the little-endian 32-bit or 16-bit stored value that the masks apply
                // to.
                const uint32_t v = bits == 32 ? (uint32_t(src[x * 4]) | uint32_t(src[x * 4 + 1]) << 8 |
                                                 uint32_t(src[x * 4 + 2]) << 16 | uint32_t(src[x * 4 + 3]) << 24)
                                              : (uint32_t(src[x * 2]) | uint32_t(src[x * 2 + 1]) << 8);
                uint8_t* o = dst + x * channels;
                o[0] = channel(v, 0);
                o[1] = channel(v, 1);
                o[2] = channel(v, 2);
                if (channels == 4) o[3] = opaque ? 255 : channel(v, 3);
            }
        };
    }
    // fileRow applies the bottom-up or top-down order; the converter only sees one row.
    for (int y = 0; y < h; ++y) convertRow(fileRow(y), pixels.row(y));
    return Image(std::move(pixels));
}

// Goes through the public start and frame calls; a start that returns false gives no image, and
// any frame other than 0 gives none.
std::optional<Image> BmpDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    return decodeFrame(frame.value_or(0));
}

}  // namespace img
