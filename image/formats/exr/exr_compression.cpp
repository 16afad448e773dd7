/*
 * Unpacks one OpenEXR chunk into the uncompressed block layout, and gives the chunk geometry
 * (lines per block, bytes per block) the decoder sizes its buffers with. uncompressBlock copies
 * data at least as long as the block raw. Otherwise it chooses by compression code: RLE and
 * ZIP/ZIPS unpack and then run unpredictAndInterleave, PXR24 inflates to its own smaller size and
 * rebuilds the samples, and PIZ goes to pizUncompress. Output shorter than the block throws the
 * truncated ImageException.
 */
#include "image/formats/exr/exr_compression.h"

#include <cstring>
#include <stdexcept>

#include "image/core/decoder.h"
#include "image/formats/exr/exr_messages.h"
#include "image/util/inflate.h"

namespace img::exr {

namespace {

[[noreturn]] void truncated() { throw ImageException(exrmsg::kTruncated); }

// float32 samples keep three bytes here. Example: channels half and float32, width 10, 16 lines
// give (2 + 3) * 10 * 16 = 800 bytes.
size_t pxr24Size(std::span<const Channel> channels, size_t width, size_t lines) {
    size_t perPixel = 0;
    for (const Channel& c : channels) perPixel += c.type == PixelType::float32 ? 3 : c.bytes();
    return perPixel * width * lines;
}

// PXR24: per line and channel, the samples' bytes split into planes (most significant first) of
// horizontal differences; floats keep only their top 24 bits.
void pxr24Unpack(std::span<const uint8_t> in, std::span<const Channel> channels, size_t width, int lines,
                 std::span<uint8_t> out) {
    // For each line and channel, v restarts at 0 and accumulates the differences across the line.
    // Each byte plane is width bytes long, so src advances by the sample's stored byte count times
    // width. Output samples are little-endian.
    const uint8_t* src = in.data();
    uint8_t* dst = out.data();
    for (int y = 0; y < lines; ++y) {
        for (const Channel& c : channels) {
            const uint8_t* p0 = src;
            switch (c.type) {
                case PixelType::uint32: {
                    const uint8_t *p1 = p0 + width, *p2 = p1 + width, *p3 = p2 + width;
                    uint32_t v = 0;
                    for (size_t x = 0; x < width; ++x) {
                        v += uint32_t(p0[x]) << 24 | uint32_t(p1[x]) << 16 | uint32_t(p2[x]) << 8 | p3[x];
                        dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8), dst[2] = uint8_t(v >> 16),
                        dst[3] = uint8_t(v >> 24);
                        dst += 4;
                    }
                    src += 4 * width;
                    break;
                }
                case PixelType::half: {
                    const uint8_t* p1 = p0 + width;
                    uint16_t v = 0;
                    for (size_t x = 0; x < width; ++x) {
                        // Adds the difference with 16-bit wraparound. Example: v = 0x3C00 plus
                        // planes 0x00, 0x01 gives 0x3C01.
                        v = uint16_t(v + (p0[x] << 8 | p1[x]));
                        dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8);
                        dst += 2;
                    }
                    src += 2 * width;
                    break;
                }
                case PixelType::float32: {
                    const uint8_t *p1 = p0 + width, *p2 = p1 + width;
                    uint32_t v = 0;
                    for (size_t x = 0; x < width; ++x) {
                        // The third plane holds bits 8 to 15, so the low byte of each float always
                        // comes out 0.
                        v += uint32_t(p0[x]) << 24 | uint32_t(p1[x]) << 16 | uint32_t(p2[x]) << 8;
                        dst[0] = uint8_t(v), dst[1] = uint8_t(v >> 8), dst[2] = uint8_t(v >> 16),
                        dst[3] = uint8_t(v >> 24);
                        dst += 4;
                    }
                    src += 3 * width;
                    break;
                }
            }
        }
    }
}

}  // namespace

// Unknown codes give 0, which the decoder rejects before reading chunks.
int linesPerBlock(int compression) {
    switch (compression) {
        case none:
        case rle:
        case zips: return 1;
        case zip:
        case pxr24: return 16;
        case piz:
        case b44:
        case b44a: return 32;
        default: return 0;
    }
}

// Example: three half channels, width 100, 16 lines give 6 * 100 * 16 = 9600 bytes.
size_t blockSize(std::span<const Channel> channels, int64_t width, int64_t lines) {
    size_t perPixel = 0;
    for (const Channel& c : channels) perPixel += static_cast<size_t>(c.bytes());
    return perPixel * static_cast<size_t>(width) * static_cast<size_t>(lines);
}

// Both run forms check the room left in the input and output before copying, so no run reads past
// in or writes past out. Output that stops short of out throws as truncated.
void rleUnpack(std::span<const uint8_t> in, std::span<uint8_t> out) {
    size_t i = 0, o = 0;
    while (i < in.size()) {
        const int count = static_cast<int8_t>(in[i++]);
        if (count < 0) {
            const size_t n = static_cast<size_t>(-count);
            if (n > in.size() - i || n > out.size() - o) throw std::runtime_error(exrmsg::kBadRunLength);
            std::memcpy(out.data() + o, in.data() + i, n);
            i += n;
            o += n;
        } else {
            const size_t n = static_cast<size_t>(count) + 1;
            if (i >= in.size() || n > out.size() - o) throw std::runtime_error(exrmsg::kBadRunLength);
            std::memset(out.data() + o, in[i++], n);
            o += n;
        }
    }
    if (o != out.size()) truncated();
}

void unpredictAndInterleave(std::span<uint8_t> data) {
    const size_t n = data.size();
    if (n == 0) return;
    // Undoes the predictor: each byte becomes the previous decoded byte plus the stored byte minus
    // 128, modulo 256.
    for (size_t i = 1; i < n; ++i) data[i] = static_cast<uint8_t>(data[i - 1] + data[i] - 128);
    std::vector<uint8_t> t(data.begin(), data.end());
    // The first half (rounded up) holds the even positions and the rest the odd ones. Example: n =
    // 5, t = a b c d e, half = 3 gives a d b e c.
    const size_t half = (n + 1) / 2;
    for (size_t i = 0; i < n / 2; ++i) {
        data[2 * i] = t[i];
        data[2 * i + 1] = t[half + i];
    }
    if (n & 1) data[n - 1] = t[half - 1];
}

void uncompressBlock(int compression, std::span<const uint8_t> packed, std::span<const Channel> channels, int width,
                     int lines, std::span<uint8_t> out) {
    // Stored raw when packing would not have shrunk the block; only out.size() bytes are taken.
    if (packed.size() >= out.size()) {
        std::memcpy(out.data(), packed.data(), out.size());
        return;
    }
    switch (compression) {
        // truncated() does not return, so this never falls through to rle.
        case none: truncated();
        case rle:
            rleUnpack(packed, out);
            unpredictAndInterleave(out);
            return;
        case zips:
        case zip: {
            const std::vector<uint8_t> raw = inflate(packed, out.size());
            // An inflated size other than the block's means the data ended early.
            if (raw.size() != out.size()) truncated();
            std::memcpy(out.data(), raw.data(), raw.size());
            unpredictAndInterleave(out);
            return;
        }
        case pxr24: {
            const size_t size = pxr24Size(channels, static_cast<size_t>(width), static_cast<size_t>(lines));
            const std::vector<uint8_t> raw = inflate(packed, size);
            if (raw.size() != size) truncated();
            pxr24Unpack(raw, channels, static_cast<size_t>(width), lines, out);
            return;
        }
        case piz: pizUncompress(packed, channels, width, lines, out); return;
        // b44, b44a and unknown codes end here; the decoder refuses b44 earlier with its own
        // message.
        default: throw ImageException(exrmsg::kUnsupportedCompression + std::to_string(compression));
    }
}

}  // namespace img::exr
