#include "image/formats/bmp/bmp_decoder.h"

#include <bit>
#include <cstring>

#include "image/util/byte_reader.h"

namespace img {

namespace {

constexpr uint32_t kRedMask16 = 0x7C00, kGreenMask16 = 0x03E0, kBlueMask16 = 0x001F;
constexpr uint32_t kRedMask = 0x00FF0000, kGreenMask = 0x0000FF00, kBlueMask = 0x000000FF, kAlphaMask = 0xFF000000;

}  // namespace

const char* bmpCompressionName(BmpCompression c) {
    static const char* const names[] = {"none",      "rle8",      "rle4",       "bitfields", "jpeg",
                                        "png",       "alphaBitfields", "reserved7", "reserved8", "reserved9",
                                        "reserved10", "cmyk",     "cmykRle8",   "cmykRle4"};
    return names[static_cast<int>(c)];
}

int64_t BmpDecoder::Info::imageHeight(bool icon) const {
    const int64_t h = height < 0 ? -int64_t(height) : int64_t(height);
    return icon ? h / 2 : h;
}

bool BmpDecoder::isValidFile(std::span<const uint8_t> bytes) {
    if (bytes.size() <= 17 || bytes[0] != 'B' || bytes[1] != 'M') return false;
    const uint32_t headerSize = uint32_t(bytes[14]) | uint32_t(bytes[15]) << 8 | uint32_t(bytes[16]) << 16 |
                                uint32_t(bytes[17]) << 24;
    return headerSize >= 12 && headerSize <= 124;
}

bool BmpDecoder::ignoreAlpha() const {
    const bool plain = info_.headerSize == 40 || (info_.headerSize == 124 && info_.masks[3] == 0);
    return forceRgba_ ? info_.headerSize != 40 && plain : plain;
}

bool BmpDecoder::startDecode(std::span<const uint8_t> bytes) {
    return guardDecode([&]() -> bool {
        started_ = false;
        bytes_ = bytes;
        info_ = Info{};
        palette_.reset();
        if (!isValidFile(bytes)) return false;
        ByteReader in(bytes, false);
        in.skip(2);
        in.readUint32();  // file size
        in.readUint32();  // reserved
        info_.pixelOffset = in.readUint32();
        const size_t headerStart = in.position();
        info_.headerSize = in.readUint32();
        const bool core = info_.headerSize < 16;  // OS/2 1.x: 16-bit sizes, 3-byte palette entries
        if (core) {
            info_.width = in.readUint16();
            info_.height = in.readInt16();
            in.readUint16();  // planes
            info_.bitCount = in.readUint16();
        } else {
            // The 40-byte layout; fields a shorter header does not hold read as 0.
            ByteReader h = in.subReader(headerStart, std::min<size_t>(info_.headerSize, 40));
            h.skip(4);
            auto field32 = [&]() -> uint32_t { return h.remaining() >= 4 ? h.readUint32() : (h.skip(h.remaining()), 0); };
            auto field16 = [&]() -> uint32_t { return h.remaining() >= 2 ? h.readUint16() : (h.skip(h.remaining()), 0); };
            info_.width = static_cast<int32_t>(field32());
            info_.height = static_cast<int32_t>(field32());
            field16();  // planes
            info_.bitCount = static_cast<int>(field16());
            const uint32_t compression = field32();
            if (compression > 13) throw ImageException(kUnsupportedCompression + std::to_string(compression));
            info_.compression = static_cast<BmpCompression>(compression);
            field32();  // image size
            field32();  // horizontal resolution
            field32();  // vertical resolution
            info_.colorsUsed = field32();
            field32();  // colours important
            in.setPosition(headerStart + std::min<size_t>(info_.headerSize, 40));
        }

        const bool bitfields =
            info_.compression == BmpCompression::bitfields || info_.compression == BmpCompression::alphaBitfields;
        if (!core && (info_.headerSize > 40 || bitfields)) {
            info_.masks[0] = in.readUint32();
            info_.masks[1] = in.readUint32();
            info_.masks[2] = in.readUint32();
            info_.masks[3] = info_.headerSize > 40 || info_.compression == BmpCompression::alphaBitfields
                                 ? in.readUint32()
                                 : kAlphaMask;
        } else if (info_.bitCount == 16) {
            info_.masks = {kRedMask16, kGreenMask16, kBlueMask16, 0};
        } else {
            info_.masks = {kRedMask, kGreenMask, kBlueMask, kAlphaMask};
        }
        for (int c = 0; c < 4; ++c) {
            const uint32_t m = info_.masks[c];
            info_.shifts[c] = m == 0 ? 0 : std::countr_zero(m);
            const uint32_t top = m >> info_.shifts[c];
            info_.scales[c] = top == 0 ? 0.0 : 255.0 / top;
        }
        if (in.position() < headerStart + info_.headerSize) in.setPosition(headerStart + info_.headerSize);

        if (info_.bitCount >= 1 && info_.bitCount <= 8) {
            const uint32_t count = info_.colorsUsed != 0 ? info_.colorsUsed : (1u << info_.bitCount);
            const size_t entrySize = core ? 3 : 4;
            // The table must be in the file before anything is sized by its count.
            const auto table = in.readBytes(static_cast<size_t>(count) * entrySize);
            palette_ = std::make_shared<Palette>(static_cast<int>(count), 3);
            for (uint32_t i = 0; i < count; ++i) {
                const uint8_t* e = table.data() + i * entrySize;
                palette_->setRgba(static_cast<int>(i), e[2], e[1], e[0]);
            }
        }
        started_ = true;
        return true;
    });
}

std::optional<Image> BmpDecoder::decodeFrame(int index) {
    return guardDecode([&]() -> std::optional<Image> {
        if (!started_ || index != 0) return std::nullopt;
        const int64_t width = info_.width;
        const int64_t height = info_.imageHeight(forceRgba_);
        checkPixels(width, height, maxPixels);
        const int bits = info_.bitCount;
        const int64_t stride = info_.rowStride();
        const size_t start = info_.pixelOffset;
        const size_t available = start < bytes_.size() ? bytes_.size() - start : 0;
        if (stride < 0 || static_cast<uint64_t>(height) * static_cast<uint64_t>(stride) > available)
            throw ImageException(kTruncated);

        const bool paletted = bits == 1 || bits == 2 || bits == 4 || bits == 8;
        const BmpCompression comp = info_.compression;
        const bool masked = comp == BmpCompression::bitfields || comp == BmpCompression::alphaBitfields;
        // Run-length data read as plain indices would be a wrong picture: refuse it instead.
        const bool runLength = comp == BmpCompression::rle8 || comp == BmpCompression::rle4;
        const bool supported = (paletted && !runLength) || (bits == 32 && (comp == BmpCompression::none || masked)) ||
                               (bits == 24 && comp == BmpCompression::none) ||
                               (bits == 16 && (comp == BmpCompression::none || masked));
        if (!supported || (paletted && !palette_))
            throw ImageException("Unsupported bitsPerPixel (" + std::to_string(bits) + ") or compression (" +
                                 "BmpCompression." + bmpCompressionName(comp) + ").");

        const int w = static_cast<int>(width);
        const int h = static_cast<int>(height);
        const bool topDown = info_.height < 0;
        auto fileRow = [&](int y) {
            const int64_t r = topDown ? y : height - 1 - y;
            return bytes_.data() + start + static_cast<size_t>(r * stride);
        };

        if (paletted && !forceRgba_) {
            const Format format = bits == 1 ? Format::uint1 : bits == 2 ? Format::uint2 : bits == 4 ? Format::uint4 : Format::uint8;
            ImageData pixels(w, h, format, 1, std::make_shared<Palette>(*palette_));
            // BMP index rows are packed most significant bits first, as the raster model's rows.
            const size_t rowBytes = pixels.rowStride();
            for (int y = 0; y < h; ++y) std::memcpy(pixels.row(y), fileRow(y), rowBytes);
            return Image(std::move(pixels));
        }

        const bool forceOpaque = ignoreAlpha();
        // 16-bit pixels carry alpha only through a kept, non-zero alpha mask (ARGB1555, ARGB4444).
        const bool alpha16 = bits == 16 && !forceOpaque && info_.masks[3] != 0;
        const int channels = forceRgba_ || bits == 32 || alpha16 ? 4 : 3;
        ImageData pixels(w, h, Format::uint8, channels);
        auto channel = [&](uint32_t v, int c) {
            return static_cast<uint8_t>(static_cast<uint32_t>(((v & info_.masks[c]) >> info_.shifts[c]) * info_.scales[c]));
        };
        for (int y = 0; y < h; ++y) {
            const uint8_t* src = fileRow(y);
            uint8_t* dst = pixels.row(y);
            if (paletted) {
                const int mask = (1 << bits) - 1;
                for (int x = 0; x < w; ++x) {
                    const size_t bit = static_cast<size_t>(x) * bits;
                    const int index = (src[bit >> 3] >> (8 - bits - (bit & 7))) & mask;
                    uint8_t* o = dst + x * 4;
                    o[0] = static_cast<uint8_t>(palette_->get(index, 0));
                    o[1] = static_cast<uint8_t>(palette_->get(index, 1));
                    o[2] = static_cast<uint8_t>(palette_->get(index, 2));
                    o[3] = 255;
                }
            } else if (bits == 24) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* s = src + x * 3;
                    uint8_t* o = dst + x * channels;
                    o[0] = s[2];
                    o[1] = s[1];
                    o[2] = s[0];
                    if (channels == 4) o[3] = 255;
                }
            } else if (bits == 32 && !masked) {
                for (int x = 0; x < w; ++x) {
                    const uint8_t* s = src + x * 4;
                    uint8_t* o = dst + x * 4;
                    o[0] = s[2];
                    o[1] = s[1];
                    o[2] = s[0];
                    o[3] = forceOpaque ? 255 : s[3];
                }
            } else {
                // Masked 16- or 32-bit values. Without an alpha mask there is no alpha information.
                const bool opaque = forceOpaque || info_.masks[3] == 0;
                for (int x = 0; x < w; ++x) {
                    const uint32_t v = bits == 32 ? (uint32_t(src[x * 4]) | uint32_t(src[x * 4 + 1]) << 8 |
                                                     uint32_t(src[x * 4 + 2]) << 16 | uint32_t(src[x * 4 + 3]) << 24)
                                                  : (uint32_t(src[x * 2]) | uint32_t(src[x * 2 + 1]) << 8);
                    uint8_t* o = dst + x * channels;
                    o[0] = channel(v, 0);
                    o[1] = channel(v, 1);
                    o[2] = channel(v, 2);
                    if (channels == 4) o[3] = opaque ? 255 : channel(v, 3);
                }
            }
        }
        return Image(std::move(pixels));
    });
}

std::optional<Image> BmpDecoder::decode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    return guardDecode([&]() -> std::optional<Image> {
        if (!startDecode(bytes)) return std::nullopt;
        return decodeFrame(frame.value_or(0));
    });
}

}  // namespace img
