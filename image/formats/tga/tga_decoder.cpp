/*
 * Decodes TGA images with colour-mapped or true-colour pixels, raw or run-length coded, into 8-bit
 * RGB or RGBA. readHeader fills the fixed 18-byte header, isValidFile filters the type, depth and
 * colour-map fields, and doStartDecode keeps the bytes and the header for doDecodeFrame, which
 * must follow it. doDecodeFrame expands the colour map once, checks that the data is long enough,
 * and writes every pixel through one store step that maps file order to image rows and columns.
 */
#include "image/formats/tga/tga_decoder.h"

#include <cstring>
#include <vector>

#include "image/util/byte_reader.h"

namespace img {

namespace {

constexpr const char* kTruncated = "Truncated TGA data";

bool isColorMapped(int type) { return type == 1 || type == 9; }
bool isTrueColor(int type) { return type == 2 || type == 10; }
bool isRle(int type) { return type >= 9; }

// 5-bit channels scale to 0..255 with truncation, as common readers do.
inline uint8_t expand5(uint32_t v) { return static_cast<uint8_t>(v * 255 / 31); }

// Writes one stored pixel (little-endian B, G, R[, A]) as RGB(A) into `out`.
// A1R5G5B5 is read as opaque: the attribute bit carries no alpha without an extension area.
inline void unpack(const uint8_t* p, int depth, uint8_t* out, int channels) {
    switch (depth) {
        case 15:
        case 16: {
            // Bits 10..14 are red, 5..9 green and 0..4 blue; bit 15 is ignored. Example: 5-bit 16
            // becomes 16 × 255 / 31 = 131.
            const uint32_t v = p[0] | p[1] << 8;
            out[0] = expand5((v >> 10) & 31);
            out[1] = expand5((v >> 5) & 31);
            out[2] = expand5(v & 31);
            if (channels == 4) out[3] = 255;
            break;
        }
        case 24:
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            if (channels == 4) out[3] = 255;
            break;
        case 32:
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
            if (channels == 4) out[3] = p[3];
            break;
        default: break;
    }
}

}  // namespace

// Multi-byte fields are little-endian; bytes 8 to 11 are not read.
bool TgaDecoder::readHeader(std::span<const uint8_t> b, Header& h) {
    if (b.size() < 18) return false;
    h.idLength = b[0];
    h.colorMapType = b[1];
    h.imageType = b[2];
    h.cmapFirst = b[3] | b[4] << 8;
    h.cmapLength = b[5] | b[6] << 8;
    h.cmapEntrySize = b[7];
    h.width = b[12] | b[13] << 8;
    h.height = b[14] | b[15] << 8;
    h.pixelDepth = b[16];
    h.descriptor = b[17];
    return true;
}

// Accepts only pixel depths 8, 16, 24 and 32, map types 0 and 1, and image types 1, 2, 3, 9, 10
// and 11. A colour-mapped image needs a map of at most 256 entries of 16, 24 or 32 bits; any other
// type must have no map.
bool TgaDecoder::isValidFile(std::span<const uint8_t> bytes) {
    Header h;
    if (!readHeader(bytes, h)) return false;
    if (h.pixelDepth != 8 && h.pixelDepth != 16 && h.pixelDepth != 24 && h.pixelDepth != 32) return false;
    // Only the defined types and map flags: other RIFF-like headers (a WAVE file) are not TGA.
    if (h.colorMapType > 1) return false;
    if (!isColorMapped(h.imageType) && !isTrueColor(h.imageType) && h.imageType != 3 && h.imageType != 11) return false;
    if (isColorMapped(h.imageType)) {
        return h.colorMapType == 1 && h.cmapLength <= 256 &&
               (h.cmapEntrySize == 16 || h.cmapEntrySize == 24 || h.cmapEntrySize == 32);
    }
    return h.colorMapType != 1;
}

bool TgaDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    bytes_ = bytes;
    // readHeader runs again to fill header_; isValidFile has already shown that the 18 bytes are
    // there.
    started_ = isValidFile(bytes) && readHeader(bytes, header_);
    return started_;
}

std::optional<Image> TgaDecoder::doDecodeFrame(int index) {
    if (!started_ || index != 0) return std::nullopt;
    const Header& h = header_;
    // Grey and unknown types give no image.
    if (!isColorMapped(h.imageType) && !isTrueColor(h.imageType)) return std::nullopt;
    // Colour-mapped images must use 8-bit indices, and true-colour images 16, 24 or 32 bits.
    if (isTrueColor(h.imageType) && h.pixelDepth == 8) return std::nullopt;
    if (isColorMapped(h.imageType) && h.pixelDepth != 8) return std::nullopt;
    checkPixels(h.width, h.height, maxPixels);

    ByteReader r(bytes_);
    // Skips the header and the image ID field.
    r.skip(18 + static_cast<size_t>(h.idLength));

    // Colour map, expanded to RGB(A) once.
    const int sourceDepth = isColorMapped(h.imageType) ? h.cmapEntrySize : h.pixelDepth;
    // 16- and 32-bit sources give RGBA, with 16-bit alpha always 255; 24-bit sources give RGB.
    const int channels = (sourceDepth == 16 || sourceDepth == 32) ? 4 : 3;
    std::vector<uint8_t> cmap;
    if (h.colorMapType == 1) {
        const size_t entryBytes = (static_cast<size_t>(h.cmapEntrySize) + 7) / 8;
        auto raw = r.readBytes(entryBytes * static_cast<size_t>(h.cmapLength));
        if (isColorMapped(h.imageType)) {
            cmap.assign(static_cast<size_t>(h.cmapLength) * channels, 0);
            for (int i = 0; i < h.cmapLength; ++i)
                unpack(raw.data() + i * entryBytes, h.cmapEntrySize, &cmap[static_cast<size_t>(i) * channels],
                       channels);
        }
    }

    const int w = h.width, hgt = h.height;
    const size_t bpp = (static_cast<size_t>(h.pixelDepth) + 7) / 8;
    const size_t count = static_cast<size_t>(w) * hgt;
    // Raw data must be all there before the image is allocated.
    if (!isRle(h.imageType) && r.remaining() / bpp < count) throw ImageException(kTruncated);
    // A packet codes at most 128 pixels, so the data bounds the real size of an RLE image.
    if (isRle(h.imageType) && r.remaining() / (1 + bpp) < (count + 127) / 128) throw ImageException(kTruncated);

    Image image(w, hgt, {.numChannels = channels});
    uint8_t* out = image.bytes();
    // Bit 5 of the descriptor marks top-first rows and bit 4 right-to-left columns; by default the
    // first stored row is the bottom one.
    const bool topDown = (h.descriptor & 0x20) != 0;
    const bool rightToLeft = (h.descriptor & 0x10) != 0;

    // Maps pixel i of file order to its place in the image, then writes it from the colour map or
    // by unpacking.
    auto store = [&](size_t i, const uint8_t* p) {
        const size_t sx = i % static_cast<size_t>(w), sy = i / static_cast<size_t>(w);
        const size_t x = rightToLeft ? w - 1 - sx : sx;
        const size_t y = topDown ? sy : hgt - 1 - sy;
        uint8_t* d = out + (y * w + x) * channels;
        if (isColorMapped(h.imageType)) {
            // Indices count from the map's first entry; indices outside the map give zeros, which
            // is transparent black in RGBA.
            const int idx = p[0] - h.cmapFirst;
            if (idx >= 0 && idx < h.cmapLength) {
                std::memcpy(d, &cmap[static_cast<size_t>(idx) * channels], channels);
            } else {
                std::memset(d, 0, channels);
            }
        } else {
            unpack(p, h.pixelDepth, d, channels);
        }
    };

    if (!isRle(h.imageType)) {
        const uint8_t* p = r.readBytes(count * bpp).data();
        for (size_t i = 0; i < count; ++i) store(i, p + i * bpp);
    } else {
        size_t i = 0;
        while (i < count) {
            const uint8_t packet = r.readByte();
            // A packet's count field of 0..127 codes 1..128 pixels; a packet that runs past the
            // last pixel is cut short.
            const size_t n = std::min<size_t>((packet & 0x7F) + 1, count - i);
            // A run packet repeats one pixel n times; a raw packet holds n pixels one after
            // another.
            if (packet & 0x80) {
                const uint8_t* p = r.readBytes(bpp).data();
                for (size_t k = 0; k < n; ++k) store(i++, p);
            } else {
                const uint8_t* p = r.readBytes(n * bpp).data();
                for (size_t k = 0; k < n; ++k) store(i++, p + k * bpp);
            }
        }
    }
    return image;
}

// Starts, then decodes frame 0 unless another frame is asked for, which yields no image.
std::optional<Image> TgaDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    return decodeFrame(frame.value_or(0));
}

}  // namespace img
