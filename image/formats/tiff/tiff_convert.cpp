// From stored samples to our image: one row converter per photometric interpretation, chosen
// once a page, and what is settled when the page is whole.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>

#include "image/formats/tiff/tiff_internal.h"

namespace img::tiff {

namespace {

// Copies `bits` bits from `src` (from bit 0) to `dst` starting at bit `dstBit`, MSB first.
void copyBits(const uint8_t* src, uint8_t* dst, size_t dstBit, size_t bits) {
    // When the destination is byte-aligned, whole bytes are copied with memcpy and only the tail
    // goes bit by bit. For example, dstBit 8 and 12 bits copy one byte, then four single bits.
    size_t i = 0;
    if (dstBit % 8 == 0) {
        const size_t whole = bits / 8;
        std::memcpy(dst + dstBit / 8, src, whole);
        i = whole * 8;
    }
    for (; i < bits; ++i) {
        const size_t d = dstBit + i;
        const int bit = src[i >> 3] >> (7 - (i & 7)) & 1;
        // Clears the destination bit and then sets it from the source, so bits outside the copied
        // range are left as they were.
        dst[d >> 3] = static_cast<uint8_t>((dst[d >> 3] & ~(0x80 >> (d & 7))) | bit << (7 - (d & 7)));
    }
}

// Sample `s` of column `x` of one row, in file byte order, as an unsigned integer.
class Samples {
public:
    // Chunky when the row has one plane, with samples interleaved; otherwise there is one plane a
    // sample. planes_ refers to the row's vector, so a Samples must not outlive its row.
    Samples(const Page& p, const SegmentRow& row)
        : planes_(row.planes),
          chunky_(row.planes.size() == 1),
          spp_(static_cast<size_t>(p.spp)),
          bps_(p.bps),
          bytes_(p.bps / 8),
          big_(p.bigEndian) {}

    uint64_t operator()(size_t x, int s) const {
        const uint8_t* row = planes_[chunky_ ? 0 : static_cast<size_t>(s)];
        const size_t index = chunky_ ? x * spp_ + static_cast<size_t>(s) : x;
        if (bps_ >= 8) return loadSample(row + index * static_cast<size_t>(bytes_), bytes_, big_);
        const size_t bit = index * static_cast<size_t>(bps_);
        // Sub-byte samples are packed most significant first. For example, with bps 4 and index 3,
        // bit = 12, so byte 1 is read with shift 8 - 4 - 4 = 0 and mask 0xF, giving its low
        // nibble.
        return (row[bit >> 3] >> (8 - bps_ - static_cast<int>(bit & 7))) & ((1u << bps_) - 1);
    }

private:
    const std::vector<const uint8_t*>& planes_;
    bool chunky_;
    size_t spp_;
    int bps_;
    int bytes_;
    bool big_;
};

// Palette indices, kept as indices.
void convertPaletteRow(const Page& p, const YCbCrParams&, ImageData& d, const SegmentRow& row) {
    const int y = static_cast<int>(row.planeRow);
    // A single chunky sample is copied bit for bit. 16-bit indices are then swapped byte-pairwise
    // when the file order differs from the host order.
    if (row.planes.size() == 1 && p.spp == 1) {
        copyBits(row.planes[0], d.row(y), row.col0 * static_cast<size_t>(p.bps), row.cols * static_cast<size_t>(p.bps));
        if (p.bps / 8 > 1 && p.bigEndian != kHostBigEndian) {
            uint8_t* out = d.row(y);
            for (size_t x = row.col0; x < row.col0 + row.cols; ++x) std::swap(out[2 * x], out[2 * x + 1]);
        }
        return;
    }
    // Planar data or extra samples go sample by sample, keeping only sample 0 as the index.
    const Samples sample(p, row);
    for (size_t x = 0; x < row.cols; ++x)
        d.setSample(static_cast<int>(row.col0 + x), y, 0, static_cast<double>(sample(x, 0)));
}

// Naive CMYK to RGB, as without a colour profile: channel = (max - c) x (max - k) / max.
void convertSeparatedRow(const Page& p, const YCbCrParams&, ImageData& d, const SegmentRow& row) {
    const Samples sample(p, row);
    const int y = static_cast<int>(row.planeRow);
    const double max = formatMaxValue(p.format);
    for (size_t x = 0; x < row.cols; ++x) {
        const int px = static_cast<int>(row.col0 + x);
        const double k = static_cast<double>(sample(x, 3));
        for (int c = 0; c < 3; ++c) {
            // For example, with max 255, c = 55 and k = 55: 200 × 200 / 255 = 156.86, which rounds
            // to 157.
            const double v = (max - static_cast<double>(sample(x, c))) * (max - k) / max;
            d.setSample(px, y, c, std::floor(v + 0.5));
        }
        if (p.alphaIndex >= 0) d.setSample(px, y, 3, static_cast<double>(sample(x, p.alphaIndex)));
    }
}

// Maps [lo, hi] onto 0..range. When hi equals lo, only the offset is removed. For example, with lo
// 0, hi 255 and range 255, the value 128 stays 128.
double scaleYCbCr(double v, double lo, double hi, double range) {
    return hi != lo ? (v - lo) * range / (hi - lo) : v - lo;
}

void putYCbCr(const YCbCrParams& ycc, ImageData& d, size_t x, size_t y, double luma, double cb, double cr) {
    const double* ref = ycc.ref;
    const double ys = scaleYCbCr(luma, ref[0], ref[1], 255);
    const double cbs = scaleYCbCr(cb, ref[2], ref[3], 127);
    const double crs = scaleYCbCr(cr, ref[4], ref[5], 127);
    // Inverts the luma equation Y = lr·R + lg·G + lb·B using the scaled Y, Cb and Cr. Each channel
    // is rounded and clamped to 0..255, and three bytes are written at x × 3.
    const double r = crs * (2 - 2 * ycc.lr) + ys;
    const double b = cbs * (2 - 2 * ycc.lb) + ys;
    const double g = (ys - ycc.lb * b - ycc.lr * r) / ycc.lg;
    uint8_t* px = d.row(static_cast<int>(y)) + x * 3;
    px[0] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
    px[1] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
    px[2] = static_cast<uint8_t>(std::clamp(std::lround(b), 0L, 255L));
}

// YCbCr without subsampling: three samples a pixel.
void convertYCbCrRow(const Page& p, const YCbCrParams& ycc, ImageData& d, const SegmentRow& row) {
    const Samples sample(p, row);
    for (size_t x = 0; x < row.cols; ++x)
        putYCbCr(ycc, d, row.col0 + x, row.planeRow, static_cast<double>(sample(x, 0)),
                 static_cast<double>(sample(x, 1)), static_cast<double>(sample(x, 2)));
}

// Subsampled YCbCr: units of subH x subV luma samples, then Cb and Cr, for a block of pixels.
void convertYCbCrBlockRow(const Page& p, const YCbCrParams& ycc, ImageData& d, const SegmentRow& row) {
    // Each unit holds subH × subV luma bytes, then Cb, then Cr; for example, 2×2 subsampling gives
    // 6 bytes. Here cols and planeRow count blocks, not pixels.
    const size_t unit = static_cast<size_t>(p.subH * p.subV + 2);
    const size_t w = static_cast<size_t>(p.width), h = static_cast<size_t>(p.height);
    for (size_t bx = 0; bx < row.cols; ++bx) {
        const uint8_t* u = row.planes[0] + bx * unit;
        const double cb = u[unit - 2], cr = u[unit - 1];
        for (int j = 0; j < p.subV; ++j)
            for (int i = 0; i < p.subH; ++i) {
                const size_t x = (row.col0 + bx) * static_cast<size_t>(p.subH) + static_cast<size_t>(i);
                const size_t y = row.planeRow * static_cast<size_t>(p.subV) + static_cast<size_t>(j);
                // Edge blocks can reach past the image; those pixels are skipped.
                if (x < w && y < h) putYCbCr(ycc, d, x, y, u[j * p.subH + i], cb, cr);
            }
    }
}

// Grey or RGB (with an optional alpha channel) stored as the page stores it: the bits copied.
// Byte order, white-is-zero and premultiplied alpha are settled once the page is whole.
void copyDirectRow(const Page& p, const YCbCrParams&, ImageData& d, const SegmentRow& row) {
    // Chosen only for chunky data whose samples all become channels, so the file's bit layout
    // already matches the image's.
    const size_t bitsPerPixel = static_cast<size_t>(p.spp) * static_cast<size_t>(p.bps);
    copyBits(row.planes[0], d.row(static_cast<int>(row.planeRow)), row.col0 * bitsPerPixel, row.cols * bitsPerPixel);
}

// Grey or RGB of whole bytes a sample, from separate planes or with samples left out.
void convertDirectBytesRow(const Page& p, const YCbCrParams&, ImageData& d, const SegmentRow& row) {
    const bool chunky = row.planes.size() == 1;
    const int outChannels = d.numChannels();
    const size_t B = static_cast<size_t>(p.bps / 8);
    uint8_t* dst = d.row(static_cast<int>(row.planeRow)) + row.col0 * static_cast<size_t>(outChannels) * B;
    for (int c = 0; c < outChannels; ++c) {
        // Colour channels take samples of the same index; the one extra output channel takes
        // alphaIndex, so other extra samples are skipped.
        const int s = c < p.colorChannels ? c : p.alphaIndex;
        const uint8_t* src = chunky ? row.planes[0] + static_cast<size_t>(s) * B : row.planes[static_cast<size_t>(s)];
        // Chunky samples of a pixel lie spp × B bytes apart; planar samples are adjacent within
        // their plane.
        const size_t step = chunky ? static_cast<size_t>(p.spp) * B : B;
        for (size_t x = 0; x < row.cols; ++x)
            std::memcpy(dst + (x * static_cast<size_t>(outChannels) + static_cast<size_t>(c)) * B, src + x * step, B);
    }
}

// Grey or RGB of fewer than 8 bits a sample, sample by sample.
void convertDirectBitsRow(const Page& p, const YCbCrParams&, ImageData& d, const SegmentRow& row) {
    // Used when whole-byte copies do not apply, so each sample is read through Samples and set
    // channel by channel.
    const Samples sample(p, row);
    const int y = static_cast<int>(row.planeRow);
    const int outChannels = d.numChannels();
    for (size_t x = 0; x < row.cols; ++x)
        for (int c = 0; c < outChannels; ++c)
            d.setSample(static_cast<int>(row.col0 + x), y, c,
                        static_cast<double>(sample(x, c < p.colorChannels ? c : p.alphaIndex)));
}

std::shared_ptr<Palette> readPalette(const Page& p, const Fields& f) {
    // More than 16 bits would need more than 65536 palette entries.
    if (p.bps > 16) throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(p.bps));
    const int colors = 1 << p.bps;
    const IfdEntry* cm = f.find(tag::colorMap);
    if (!cm) throw ImageException(tiffmsg::kMissingTag + std::to_string(tag::colorMap));
    // ColorMap must hold exactly 3 × 2^bps values: all reds, then all greens, then all blues. For
    // example, with bps 8, the green of index 5 is value 261.
    if (cm->count != static_cast<uint32_t>(3 * colors)) invalidTag(*cm);
    const auto map = f.ints(*cm);
    auto palette = std::make_shared<Palette>(colors, 3, Format::uint16);
    for (int i = 0; i < colors; ++i)
        for (int c = 0; c < 3; ++c)
            palette->set(i, c, static_cast<double>(map[static_cast<size_t>(c * colors + i)] & 0xFFFF));
    return palette;
}

YCbCrParams readYCbCr(const Fields& f) {
    YCbCrParams ycc;
    if (const IfdEntry* e = f.find(tag::ycbcrCoefficients); e && e->count >= 3) {
        const auto c = f.doubles(*e);
        ycc.lr = c[0];
        ycc.lg = c[1];
        ycc.lb = c[2];
    }
    if (const IfdEntry* e = f.find(tag::referenceBlackWhite); e && e->count >= 6) {
        const auto r = f.doubles(*e);
        std::copy(r.begin(), r.begin() + 6, ycc.ref);
    }
    // lg is the divisor for green in putYCbCr, so a zero from the file is replaced.
    if (ycc.lg == 0) ycc.lg = 0.587;
    return ycc;
}

// Native byte order for samples of more than one byte.
void toHostOrder(const Page& p, ImageData& d) {
    const int bytesPerSample = p.bps / 8;
    // One-byte samples and matching byte order need no swapping; otherwise each sample's bytes are
    // reversed in place.
    if (bytesPerSample <= 1 || p.bigEndian == kHostBigEndian) return;
    uint8_t* b = d.bytes();
    const size_t n = d.byteSize() / static_cast<size_t>(bytesPerSample);
    for (size_t i = 0; i < n; ++i) std::reverse(b + i * bytesPerSample, b + (i + 1) * bytesPerSample);
}

void invertWhiteIsZero(const Page& p, ImageData& d) {
    const int w = p.width;
    const int h = p.height;
    // For integer formats of at most 8 bits with a single channel, max − v equals the bitwise
    // complement within each packed sample, so whole row bytes are inverted. Otherwise only
    // channel 0 is inverted and alpha is left alone.
    if (p.format == Format::uint1 || p.format == Format::uint2 || p.format == Format::uint4 ||
        p.format == Format::uint8) {
        if (d.numChannels() == 1) {
            for (int y = 0; y < h; ++y) {
                uint8_t* row = d.row(y);
                for (size_t i = 0; i < d.rowStride(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
            }
        } else {
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) d.setSample(x, y, 0, formatMaxValue(p.format) - d.getSample(x, y, 0));
        }
        return;
    }
    const bool isFloat = isFloatFormat(p.format);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double v = d.getSample(x, y, 0);
            // Float samples invert within 0..1; integer samples invert against the format's
            // maximum.
            d.setSample(x, y, 0, isFloat ? 1.0 - v : formatMaxValue(p.format) - v);
        }
}

// Premultiplied colour back to straight colour, truncated as ImageMagick does.
void unpremultiply(const Page& p, ImageData& d) {
    const int a = d.numChannels() - 1;
    const double max = formatMaxValue(p.format);
    const bool isFloat = isFloatFormat(p.format);
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const double alpha = d.getSample(x, y, a);
            // Pixels with zero alpha keep their colour, so there is no division by zero.
            if (alpha <= 0) continue;
            for (int c = 0; c < a; ++c) {
                // The last channel is alpha. For example, with uint8, c = 64 and alpha 128: 64 ×
                // 255 / 128 = 127.5, which is floored to 127 and capped at 255.
                const double v = d.getSample(x, y, c) * (isFloat ? 1.0 : max) / alpha;
                d.setSample(x, y, c, isFloat ? v : std::min(max, std::floor(v)));
            }
        }
}

}  // namespace

PageOutput preparePage(const Page& p, const Fields& f) {
    PageOutput out;
    Image::Options o;
    o.frameType = FrameType::page;
    o.format = p.format;
    // With one sample a pixel, planar and chunky layouts are the same.
    const bool chunky = p.planar != 2 || p.spp == 1;
    switch (p.photometric) {
        case kPalette:
            o.palette = readPalette(p, f);
            o.numChannels = 1;
            out.convertRow = convertPaletteRow;
            break;
        case kSeparated:
            // The CMYK formula is only used for 8- and 16-bit unsigned samples.
            if (p.format != Format::uint8 && p.format != Format::uint16)
                throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(p.bps));
            o.numChannels = p.alphaIndex >= 0 ? 4 : 3;
            out.convertRow = convertSeparatedRow;
            break;
        case kYCbCr:
            out.ycc = readYCbCr(f);
            // The YCbCr converters write 8-bit RGB whatever the stored sample size.
            o.format = Format::uint8;
            o.numChannels = 3;
            out.convertRow = p.subH == 1 && p.subV == 1 ? convertYCbCrRow : convertYCbCrBlockRow;
            break;
        default:  // white-is-zero, black-is-zero, RGB
            o.numChannels = p.colorChannels + (p.alphaIndex >= 0 ? 1 : 0);
            // Direct bit copies when the layouts match, byte copies for whole-byte samples, and
            // sample-by-sample reads otherwise.
            out.convertRow = chunky && o.numChannels == p.spp ? copyDirectRow
                             : p.bps >= 8                     ? convertDirectBytesRow
                                                              : convertDirectBitsRow;
            break;
    }
    out.image = Image(p.width, p.height, o);
    return out;
}

void finishPage(const Page& p, Image& image) {
    // Palette, CMYK and YCbCr rows were already final when converted.
    if (p.photometric == kPalette || p.photometric == kSeparated || p.photometric == kYCbCr) return;
    ImageData& d = *image.data();
    // Byte order is fixed first, because the inversion and unpremultiply steps read samples back
    // through getSample.
    toHostOrder(p, d);
    if (p.photometric == kWhiteIsZero) invertWhiteIsZero(p, d);
    if (p.associatedAlpha) unpremultiply(p, d);
}

}  // namespace img::tiff
