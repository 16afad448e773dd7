/*
 * Decodes PowerVR textures into 8-bit images. doStartDecode recognises a version 3 header, a
 * version 2 header or a headerless square texture, and records the layout, size and data offset.
 * doDecodeFrame then either expands packed pixels one by one through unpackPixel or hands the
 * blocks to decodePvrtc4. The start call must come first, because the frame call works only from
 * the state it leaves in bytes_, layout_, width_, height_ and dataOffset_. PVRTC decoding first
 * reads every block into per-block colour and modulation tables in row order, then builds each
 * pixel from the four nearest block colours and its own block's 2-bit modulation.
 */
#include "image/formats/pvr/pvr_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "image/formats/pvr/pvr_messages.h"
#include "image/util/byte_reader.h"

namespace img {

namespace {

constexpr uint32_t kV3Magic = 0x03525650;  // "PVR\3" little-endian
constexpr uint32_t kV2Tag = 0x21525650;    // "PVR!"

// Zero is excluded; subtracting one clears the lowest set bit, so only a value with a single set
// bit leaves zero.
bool isPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }

using Layout = PvrDecoder::Layout;

// Bytes one stored pixel takes; 0 for none and PVRTC, which are not read pixel by pixel. The
// default covers every 16-bit packed layout, including the two-channel ai88 and la88.
int bytesPerPixel(Layout l) {
    switch (l) {
        case Layout::rgba8888: return 4;
        case Layout::rgb888: return 3;
        case Layout::i8:
        case Layout::l8: return 1;
        case Layout::none:
        case Layout::pvrtc4: return 0;
        default: return 2;
    }
}

// Channels of the output image: grey and index layouts give one, the two 8+8 layouts two, RGB
// layouts three, and everything else, including the 16-bit layouts with alpha, four.
int channelsOf(Layout l) {
    switch (l) {
        case Layout::i8:
        case Layout::l8: return 1;
        case Layout::rgb565:
        case Layout::rgb555:
        case Layout::rgb888: return 3;
        case Layout::ai88:
        case Layout::la88: return 2;
        default: return 4;
    }
}

// Bit replication from n bits to 8.
inline uint8_t widen(uint32_t v, int bits) {
    // Repeats the n-bit value until at least 8 bits are filled, then keeps the top 8, so the
    // maximum maps to 255 and zero to 0. Example: 5-bit 16 becomes 10000 10000, shifted right by 2
    // to 132; 6-bit 63 gives 255.
    uint32_t out = 0;
    int filled = 0;
    while (filled < 8) {
        out = (out << bits) | v;
        filled += bits;
    }
    return static_cast<uint8_t>(out >> (filled - 8));
}

// The low byte of the version 2 flags word picks the layout; unlisted values give none, which
// makes doStartDecode fail.
Layout v2Layout(uint32_t type) {
    switch (type) {
        case 0x10: return Layout::rgba4444;
        case 0x11: return Layout::rgba5551;
        case 0x12: return Layout::rgba8888;
        case 0x13: return Layout::rgb565;
        case 0x14: return Layout::rgb555;
        case 0x15: return Layout::rgb888;
        case 0x16: return Layout::i8;
        case 0x17: return Layout::ai88;
        case 0x19: return Layout::pvrtc4;
        default: return Layout::none;
    }
}

Layout v3Layout(uint64_t format) {
    if ((format >> 32) == 0) {
        // Predefined formats: 2 and 3 are PVRTC 4 bpp RGB and RGBA.
        return (format == 2 || format == 3) ? Layout::pvrtc4 : Layout::none;
    }
    // The low four bytes hold channel names and the high four the matching bit counts; the zero
    // fifth byte of names ends the string, so a three-channel format reads as "rgb".
    char names[5] = {};
    uint8_t bits[4];
    for (int i = 0; i < 4; ++i) {
        names[i] = static_cast<char>((format >> (8 * i)) & 0xFF);
        bits[i] = static_cast<uint8_t>((format >> (32 + 8 * i)) & 0xFF);
    }
    const std::string n(names);
    // Matches the name exactly, but only as many bit counts as the list holds; counts past the
    // list are not checked.
    auto is = [&](const char* nm, std::initializer_list<int> b) {
        if (n != nm) return false;
        int i = 0;
        for (int v : b)
            if (bits[i++] != v) return false;
        return true;
    };
    if (is("rgba", {8, 8, 8, 8})) return Layout::rgba8888;
    if (is("rgba", {4, 4, 4, 4})) return Layout::rgba4444;
    if (is("rgba", {5, 5, 5, 1})) return Layout::rgba5551;
    if (is("rgb", {8, 8, 8})) return Layout::rgb888;
    if (is("rgb", {5, 6, 5})) return Layout::rgb565;
    if (is("l", {8})) return Layout::l8;
    if (is("i", {8})) return Layout::i8;
    if (is("la", {8, 8})) return Layout::la88;
    return Layout::none;
}

// Writes one pixel of layout l from p into out, which has channelsOf(l) bytes.
void unpackPixel(Layout l, const uint8_t* p, uint8_t* out) {
    if (l == Layout::i8 || l == Layout::l8) {
        out[0] = p[0];  // one byte per pixel: the second byte may lie past the data
        return;
    }
    // The 16-bit layouts are little-endian words with the first channel in the highest bits.
    const uint32_t v16 = p[0] | p[1] << 8;
    switch (l) {
        case Layout::rgba4444:
            out[0] = widen((v16 >> 12) & 15, 4);
            out[1] = widen((v16 >> 8) & 15, 4);
            out[2] = widen((v16 >> 4) & 15, 4);
            out[3] = widen(v16 & 15, 4);
            break;
        case Layout::rgba5551:
            out[0] = widen((v16 >> 11) & 31, 5);
            out[1] = widen((v16 >> 6) & 31, 5);
            out[2] = widen((v16 >> 1) & 31, 5);
            out[3] = (v16 & 1) ? 255 : 0;
            break;
        case Layout::rgb565:
            out[0] = widen((v16 >> 11) & 31, 5);
            out[1] = widen((v16 >> 5) & 63, 6);
            out[2] = widen(v16 & 31, 5);
            break;
        // The top bit of an rgb555 word is ignored.
        case Layout::rgb555:
            out[0] = widen((v16 >> 10) & 31, 5);
            out[1] = widen((v16 >> 5) & 31, 5);
            out[2] = widen(v16 & 31, 5);
            break;
        case Layout::ai88:
        case Layout::la88:
            out[0] = p[0];
            out[1] = p[1];
            break;
        case Layout::rgba8888: std::memcpy(out, p, 4); break;
        case Layout::rgb888: std::memcpy(out, p, 3); break;
        default: break;
    }
}

// ---- PVRTC 4 bpp ----------------------------------------------------------------------------

// Block colours at 5 bits per colour channel and 4 bits of alpha.
struct BlockColor {
    int r, g, b, a;
};

// Colour A comes from the low half of the colour word. Bit 15 set means opaque, with 5-bit red and
// green and 4-bit blue widened to 5. Bit 15 clear means 3-bit alpha, 4-bit red and green and 3-bit
// blue, all widened. Alpha 15 is opaque, and translucent alpha is at most 14.
BlockColor colorA(uint32_t w) {
    if (w & 0x8000) {
        const int b4 = (w >> 1) & 15;
        return {static_cast<int>((w >> 10) & 31), static_cast<int>((w >> 5) & 31), (b4 << 1) | (b4 >> 3), 15};
    }
    const int a3 = (w >> 12) & 7, r4 = (w >> 8) & 15, g4 = (w >> 4) & 15, b3 = (w >> 1) & 7;
    return {(r4 << 1) | (r4 >> 3), (g4 << 1) | (g4 >> 3), (b3 << 2) | (b3 >> 1), a3 << 1};
}

// Colour B comes from the high half: as colour A, but with one more bit of blue in each mode.
BlockColor colorB(uint32_t w) {
    if (w & 0x8000)
        return {static_cast<int>((w >> 10) & 31), static_cast<int>((w >> 5) & 31), static_cast<int>(w & 31), 15};
    const int a3 = (w >> 12) & 7, r4 = (w >> 8) & 15, g4 = (w >> 4) & 15, b4 = w & 15;
    return {(r4 << 1) | (r4 >> 3), (g4 << 1) | (g4 >> 3), (b4 << 1) | (b4 >> 3), a3 << 1};
}

// Morton order with x in the odd bits while both coordinates have bits left; the longer side's
// remaining bits follow.
uint32_t twiddle(uint32_t x, uint32_t y, uint32_t bw, uint32_t bh) {
    // Example with bw = 4, bh = 2: minSide 2 gives one round, putting y bit 0 into out bit 0 and x
    // bit 0 into out bit 1; then x / 2 is added from bit 2, so block (3, 1) lands at 1 + 2 + 4 =
    // 7.
    const uint32_t minSide = std::min(bw, bh);
    uint32_t out = 0;
    int shift = 0;
    uint32_t bit = 1;
    while (bit < minSide) {
        if (y & bit) out |= 1u << shift;
        if (x & bit) out |= 1u << (shift + 1);
        shift += 2;
        bit <<= 1;
    }
    const uint32_t rest = bw > bh ? x : y;
    out |= (rest / bit) << shift;
    return out;
}

}  // namespace

void decodePvrtc4(std::span<const uint8_t> blocks, int width, int height, uint8_t* rgba) {
    // PVRTC uses at least 2 × 2 blocks of 4 × 4 pixels, so even a 1 × 1 image needs 32 bytes.
    const int bw = std::max((width + 3) / 4, 2), bh = std::max((height + 3) / 4, 2);
    const size_t count = static_cast<size_t>(bw) * bh;
    if (blocks.size() < count * 8) throw ImageException(pvrmsg::kTruncated);
    std::vector<BlockColor> ca(count), cb(count);
    std::vector<uint32_t> mod(count);
    std::vector<uint8_t> punch(count);
    for (int by = 0; by < bh; ++by) {
        for (int bx = 0; bx < bw; ++bx) {
            const size_t src = twiddle(static_cast<uint32_t>(bx), static_cast<uint32_t>(by), static_cast<uint32_t>(bw),
                                       static_cast<uint32_t>(bh));
            // Non-power-of-two block counts can twiddle past the data; such blocks keep zero
            // colours and modulation, which is transparent black.
            if (src >= count) continue;
            const uint8_t* p = blocks.data() + src * 8;
            // Each 8-byte block holds a little-endian modulation word and then a colour word; bit
            // 0 of the colour word selects punch-through modulation.
            const uint32_t m = p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
            const uint32_t c = p[4] | p[5] << 8 | p[6] << 16 | static_cast<uint32_t>(p[7]) << 24;
            // The tables are stored in plain row order, so the pixel pass needs no twiddling.
            const size_t i = static_cast<size_t>(by) * bw + bx;
            mod[i] = m;
            punch[i] = c & 1;
            ca[i] = colorA(c & 0xFFFF);
            cb[i] = colorB(c >> 16);
        }
    }
    // Modulation weights in eighths of colour B: standard blocks use 0, 3, 5, 8; punch-through
    // blocks use 0, 4, 4, 8, and value 2 also makes the pixel transparent.
    static const int kWeights[2][4] = {{0, 3, 5, 8}, {0, 4, 4, 8}};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Block colours sit at block centres; interpolate the four neighbours (wrapping).
            const int px = x - 2, py = y - 2;
            // Floor division for negative offsets: px = -2 gives (-5) / 4 = -1 and fx = 2, so
            // pixel 0 sits halfway between the wrapped last block and block 0.
            const int bx0 = (px >= 0 ? px / 4 : (px - 3) / 4), by0 = (py >= 0 ? py / 4 : (py - 3) / 4);
            const int fx = px - bx0 * 4, fy = py - by0 * 4;
            const int xs[2] = {(bx0 % bw + bw) % bw, ((bx0 + 1) % bw + bw) % bw};
            const int ys[2] = {(by0 % bh + bh) % bh, ((by0 + 1) % bh + bh) % bh};
            // The bilinear weights sum to 16, so a and b end as the four-block mix scaled by 16.
            const int wgt[4] = {(4 - fx) * (4 - fy), fx * (4 - fy), (4 - fx) * fy, fx * fy};
            int a[4] = {0, 0, 0, 0}, b[4] = {0, 0, 0, 0};
            for (int k = 0; k < 4; ++k) {
                const size_t i = static_cast<size_t>(ys[k >> 1]) * bw + xs[k & 1];
                a[0] += ca[i].r * wgt[k];
                a[1] += ca[i].g * wgt[k];
                a[2] += ca[i].b * wgt[k];
                a[3] += ca[i].a * wgt[k];
                b[0] += cb[i].r * wgt[k];
                b[1] += cb[i].g * wgt[k];
                b[2] += cb[i].b * wgt[k];
                b[3] += cb[i].a * wgt[k];
            }
            const size_t own = static_cast<size_t>(y / 4) * bw + x / 4;
            // Each pixel has 2 modulation bits in its own block, taken row by row from the low
            // bits.
            const int bits = (mod[own] >> (2 * ((y & 3) * 4 + (x & 3)))) & 3;
            const int w = kWeights[punch[own]][bits];
            uint8_t* out = rgba + (static_cast<size_t>(y) * width + x) * 4;
            // a and b are 5-bit (alpha 4-bit) values scaled by 16; mix in eighths.
            for (int c = 0; c < 4; ++c) {
                const int v = a[c] * (8 - w) + b[c] * w;  // scaled by 128
                // Rescales to 0..255 with rounding: a channel of 31 in all four blocks with w = 0
                // gives v = 3968 = maxv and so 255.
                const int maxv = (c == 3 ? 15 : 31) * 128;
                out[c] = static_cast<uint8_t>((v * 255 + maxv / 2) / maxv);
            }
            if (punch[own] && bits == 2) out[3] = 0;
        }
    }
}

// Accepts a version 3 magic at the start, or a version 2 header whose size field is 52 with the
// tag at offset 44; failing both, it tries a bare block array.
bool PvrDecoder::isValidFile(std::span<const uint8_t> b) {
    if (b.size() >= 52) {
        ByteReader r(b);
        if (r.readUint32() == kV3Magic) return true;
        r.setPosition(0);
        if (r.readUint32() == 52) {
            r.setPosition(44);
            if (r.readUint32() == kV2Tag) return true;
        }
    }
    // Headerless square PVRTC 4 bpp texture: w * w / 2 bytes.
    if (!isPowerOfTwo(b.size()) || b.size() < 32) return false;
    // Example: 512 bytes give 1024 pixels, a 32 × 32 texture; 1024 bytes give 2048, which is not a
    // square, so they are refused.
    const uint64_t pixels = static_cast<uint64_t>(b.size()) * 2;
    const uint64_t side = static_cast<uint64_t>(std::sqrt(static_cast<double>(pixels)));
    return side * side == pixels;
}

// Fills bytes_, layout_, the size and dataOffset_ for doDecodeFrame. It returns false when the
// layout is not one it can unpack, but the size has already gone through checkPixels.
bool PvrDecoder::doStartDecode(std::span<const uint8_t> b) {
    bytes_ = b;
    layout_ = Layout::none;
    ByteReader r(b);
    // The version 3 header is 52 bytes, and meta bytes of metadata come before the pixels.
    if (b.size() >= 52 && r.readUint32() == kV3Magic) {
        r.readUint32();  // flags
        const uint64_t format = r.readUint64();
        r.readUint32();  // colour space
        r.readUint32();  // channel type
        // Height comes before width in both header versions.
        const uint32_t h = r.readUint32();
        const uint32_t w = r.readUint32();
        r.skip(16);  // depth, surfaces, faces, mip levels
        const uint32_t meta = r.readUint32();
        layout_ = v3Layout(format);
        checkPixels(w, h, maxPixels);
        width_ = static_cast<int>(w);
        height_ = static_cast<int>(h);
        dataOffset_ = 52 + static_cast<size_t>(meta);
        return layout_ != Layout::none;
    }
    r.setPosition(0);
    if (b.size() >= 52 && r.readUint32() == 52) {
        r.setPosition(44);
        if (r.readUint32() == kV2Tag) {
            // The version 2 fields start after the 4-byte header size.
            r.setPosition(4);
            const uint32_t h = r.readUint32();
            const uint32_t w = r.readUint32();
            r.readUint32();  // mip levels
            const uint32_t flags = r.readUint32();
            layout_ = v2Layout(flags & 0xFF);
            checkPixels(w, h, maxPixels);
            width_ = static_cast<int>(w);
            height_ = static_cast<int>(h);
            dataOffset_ = 52;
            return layout_ != Layout::none;
        }
    }
    // Headerless data: the side is recomputed from the size that isValidFile accepted.
    if (!isValidFile(b)) return false;
    const auto side = static_cast<int64_t>(std::sqrt(static_cast<double>(b.size()) * 2));
    checkPixels(side, side, maxPixels);
    width_ = height_ = static_cast<int>(side);
    dataOffset_ = 0;
    layout_ = Layout::pvrtc4;
    return true;
}

std::optional<Image> PvrDecoder::doDecodeFrame(int index) {
    if (index != 0 || layout_ == Layout::none) return std::nullopt;
    // A metadata length can point past the end of the file.
    if (dataOffset_ > bytes_.size()) throw ImageException(pvrmsg::kTruncated);
    const auto data = bytes_.subspan(dataOffset_);
    if (layout_ == Layout::pvrtc4) {
        // Same block count as decodePvrtc4, checked here before the image is allocated.
        const size_t blocks = static_cast<size_t>(std::max((width_ + 3) / 4, 2)) * std::max((height_ + 3) / 4, 2);
        // Dividing the data size keeps the check from multiplying the block or pixel count.
        if (data.size() / 8 < blocks) throw ImageException(pvrmsg::kTruncated);
        Image image(width_, height_, {.numChannels = 4});
        decodePvrtc4(data, width_, height_, image.bytes());
        return image;
    }
    // bpp is never 0 here, because none returned early and PVRTC is handled above.
    const int bpp = bytesPerPixel(layout_);
    const size_t count = static_cast<size_t>(width_) * height_;
    if (data.size() / static_cast<size_t>(bpp) < count) throw ImageException(pvrmsg::kTruncated);
    const int channels = channelsOf(layout_);
    Image image(width_, height_, {.numChannels = channels});
    uint8_t* out = image.bytes();
    for (size_t i = 0; i < count; ++i) unpackPixel(layout_, data.data() + i * bpp, out + i * channels);
    return image;
}

// Single-call form: starts, then decodes the requested frame, 0 when none is given; any other
// index gives no image.
std::optional<Image> PvrDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    return decodeFrame(frame.value_or(0));
}

}  // namespace img
