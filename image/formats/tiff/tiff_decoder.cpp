#include "image/formats/tiff/tiff_decoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <set>
#include <string>

#include "image/exif/exif.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/tiff/tiff_codecs.h"
#include "image/util/byte_reader.h"
#include "image/util/inflate.h"

namespace img {

namespace {

using Directory = TiffDecoder::Directory;
using Entry = TiffDecoder::Entry;

namespace tag {
constexpr uint16_t imageWidth = 256;
constexpr uint16_t imageLength = 257;
constexpr uint16_t bitsPerSample = 258;
constexpr uint16_t compression = 259;
constexpr uint16_t photometric = 262;
constexpr uint16_t fillOrder = 266;
constexpr uint16_t stripOffsets = 273;
constexpr uint16_t samplesPerPixel = 277;
constexpr uint16_t rowsPerStrip = 278;
constexpr uint16_t stripByteCounts = 279;
constexpr uint16_t planarConfig = 284;
constexpr uint16_t t4Options = 292;
constexpr uint16_t predictor = 317;
constexpr uint16_t colorMap = 320;
constexpr uint16_t tileWidth = 322;
constexpr uint16_t tileLength = 323;
constexpr uint16_t tileOffsets = 324;
constexpr uint16_t tileByteCounts = 325;
constexpr uint16_t extraSamples = 338;
constexpr uint16_t sampleFormat = 339;
constexpr uint16_t jpegTables = 347;
constexpr uint16_t jpegInterchangeFormat = 513;
constexpr uint16_t jpegInterchangeFormatLength = 514;
constexpr uint16_t ycbcrCoefficients = 529;
constexpr uint16_t ycbcrSubSampling = 530;
constexpr uint16_t referenceBlackWhite = 532;
constexpr uint16_t iccProfile = 34675;
}  // namespace tag

enum Photometric { kWhiteIsZero = 0, kBlackIsZero = 1, kRgb = 2, kPalette = 3, kSeparated = 5, kYCbCr = 6 };

constexpr bool kHostBigEndian = std::endian::native == std::endian::big;

int typeSize(uint16_t type) {
    static constexpr int sizes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4};
    return type < 14 ? sizes[type] : 0;
}

[[noreturn]] void invalidTag(const Entry& e) {
    throw ImageException(std::string(tiffmsg::kInvalidTag) + std::to_string(e.tag) +
                         " count: " + std::to_string(e.count));
}

// Reads one directory at `offset`; `next` receives the offset of the following one (0 at the end).
Directory readDirectory(std::span<const uint8_t> bytes, bool big, uint32_t offset, uint32_t& next) {
    ByteReader r(bytes, big);
    r.setPosition(offset);
    const uint16_t n = r.readUint16();
    Directory dir;
    dir.entries.reserve(std::min<size_t>(n, r.remaining() / 12));
    for (uint32_t i = 0; i < n; ++i) {
        Entry e;
        e.tag = r.readUint16();
        e.type = r.readUint16();
        e.count = r.readUint32();
        const uint64_t size = static_cast<uint64_t>(e.count) * static_cast<uint64_t>(typeSize(e.type));
        e.valuePos = size <= 4 ? static_cast<uint32_t>(r.position()) : r.readUint32();
        if (size <= 4) r.skip(4);
        dir.entries.push_back(e);
    }
    next = r.remaining() >= 4 ? r.readUint32() : 0;
    return dir;
}

// Typed access to the values of one directory; every read is checked against the file.
class Fields {
public:
    Fields(std::span<const uint8_t> bytes, bool big, const Directory& dir) : bytes_(bytes), big_(big), dir_(dir) {}

    const Entry* find(uint16_t t) const {
        for (const auto& e : dir_.entries)
            if (e.tag == t) return &e;
        return nullptr;
    }
    bool has(uint16_t t) const { return find(t) != nullptr; }

    // The raw value bytes of an entry (any type).
    std::span<const uint8_t> raw(const Entry& e) const {
        const int ts = typeSize(e.type);
        const uint64_t size = static_cast<uint64_t>(e.count) * static_cast<uint64_t>(ts);
        if (ts == 0 || e.valuePos > bytes_.size() || size > bytes_.size() - e.valuePos) invalidTag(e);
        return bytes_.subspan(e.valuePos, static_cast<size_t>(size));
    }

    std::vector<double> doubles(const Entry& e) const {
        ByteReader r(raw(e), big_);
        std::vector<double> v(e.count);
        for (auto& x : v) {
            switch (e.type) {
                case 1:
                case 7: x = r.readByte(); break;
                case 6: x = r.readInt8(); break;
                case 3: x = r.readUint16(); break;
                case 8: x = r.readInt16(); break;
                case 4:
                case 13: x = r.readUint32(); break;
                case 9: x = r.readInt32(); break;
                case 5: {
                    const double num = r.readUint32(), den = r.readUint32();
                    x = den != 0 ? num / den : 0;
                    break;
                }
                case 10: {
                    const double num = r.readInt32(), den = r.readInt32();
                    x = den != 0 ? num / den : 0;
                    break;
                }
                case 11: x = r.readFloat32(); break;
                case 12: x = r.readFloat64(); break;
                default: invalidTag(e);
            }
        }
        return v;
    }

    std::vector<uint64_t> ints(const Entry& e) const {
        const auto d = doubles(e);
        std::vector<uint64_t> v(d.size());
        for (size_t i = 0; i < d.size(); ++i) v[i] = d[i] > 0 ? static_cast<uint64_t>(std::min(d[i], 1e18)) : 0;
        return v;
    }

    uint64_t value(uint16_t t, uint64_t fallback) const {
        const Entry* e = find(t);
        if (!e) return fallback;
        if (e->count == 0) invalidTag(*e);
        const auto v = ints(*e);
        return v[0];
    }

    // The values of an entry that must hold at least `needed` of them.
    std::vector<uint64_t> list(uint16_t t, uint64_t needed) const {
        const Entry* e = find(t);
        if (!e) return {};
        if (e->count < needed) invalidTag(*e);
        return ints(*e);
    }

private:
    std::span<const uint8_t> bytes_;
    bool big_;
    const Directory& dir_;
};

uint8_t reverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Copies `bits` bits from `src` (from bit 0) to `dst` starting at bit `dstBit`, MSB first.
void copyBits(const uint8_t* src, uint8_t* dst, size_t dstBit, size_t bits) {
    if (dstBit % 8 == 0) {
        const size_t whole = bits / 8;
        std::memcpy(dst + dstBit / 8, src, whole);
        for (size_t i = whole * 8; i < bits; ++i) {
            const size_t d = dstBit + i;
            const int bit = src[i >> 3] >> (7 - (i & 7)) & 1;
            dst[d >> 3] = static_cast<uint8_t>((dst[d >> 3] & ~(0x80 >> (d & 7))) | bit << (7 - (d & 7)));
        }
        return;
    }
    for (size_t i = 0; i < bits; ++i) {
        const size_t d = dstBit + i;
        const int bit = src[i >> 3] >> (7 - (i & 7)) & 1;
        dst[d >> 3] = static_cast<uint8_t>((dst[d >> 3] & ~(0x80 >> (d & 7))) | bit << (7 - (d & 7)));
    }
}

uint64_t loadSample(const uint8_t* p, int bytes, bool big) {
    uint64_t v = 0;
    if (big) {
        for (int i = 0; i < bytes; ++i) v = v << 8 | p[i];
    } else {
        for (int i = bytes; i-- > 0;) v = v << 8 | p[i];
    }
    return v;
}

void storeSample(uint8_t* p, int bytes, bool big, uint64_t v) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (big ? bytes - 1 - i : i);
        p[i] = static_cast<uint8_t>(v >> shift);
    }
}

// Everything one page needs, read once from its directory.
struct Page {
    int width = 0;
    int height = 0;
    int spp = 1;
    int bps = 1;
    int compression = 1;
    int photometric = kBlackIsZero;
    int planar = 1;
    int predictor = 1;
    int sampleFormat = 1;
    bool reverseFill = false;
    bool bigEndian = false;
    Format format = Format::uint8;
    int colorChannels = 1;
    int alphaIndex = -1;  // sample index of the alpha channel
    bool associatedAlpha = false;
    int subH = 1;  // YCbCr subsampling of the stored data
    int subV = 1;
    bool tiled = false;
    int tileW = 0;  // tile size, or the image width and the rows per strip
    int tileH = 0;
    std::vector<uint64_t> offsets;
    std::vector<uint64_t> counts;
};

Format sampleFormatFor(int bps, int sampleFormat) {
    switch (bps) {
        case 1: return Format::uint1;
        case 2: return Format::uint2;
        case 4: return Format::uint4;
        case 8: return sampleFormat == 2 ? Format::int8 : Format::uint8;
        case 16: return sampleFormat == 3 ? Format::float16 : sampleFormat == 2 ? Format::int16 : Format::uint16;
        case 32: return sampleFormat == 3 ? Format::float32 : sampleFormat == 2 ? Format::int32 : Format::uint32;
        case 64:
            if (sampleFormat == 3) return Format::float64;
            break;
        default: break;
    }
    throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(bps));
}

bool isJpeg(int compression) { return compression == 6 || compression == 7; }
bool isCcitt(int compression) { return compression >= 2 && compression <= 4; }

// One decompressed strip or tile of one sample plane. The bytes are the file's own where no
// decoding is needed; rows the data does not reach read as zeros.
struct Segment {
    std::vector<uint8_t> owned;
    std::span<const uint8_t> data;
};

// YCbCr to RGB parameters of a page (TIFF 6.0 section 21).
struct YCbCrParams {
    double lr = 0.299, lg = 0.587, lb = 0.114;
    double ref[6] = {0, 255, 128, 255, 128, 255};
};

class PageDecoder {
public:
    PageDecoder(std::span<const uint8_t> bytes, bool big, const Directory& dir, int64_t maxPixels)
        : bytes_(bytes), f_(bytes, big, dir), maxPixels_(maxPixels) {
        p_.bigEndian = big;
        p_.width = static_cast<int>(std::min<uint64_t>(dir.width, INT32_MAX));
        p_.height = static_cast<int>(std::min<uint64_t>(dir.height, INT32_MAX));
    }

    std::optional<Image> decode();

private:
    void readLayout();
    bool hasPixelData() const;
    Segment segmentData(size_t index, size_t expected, int segCols, int segRows);
    void undoPredictor(uint8_t* row, size_t cols, int samples) const;
    std::optional<Image> decodeJpeg();
    Image makeImage();
    void convertRow(Image& image, const std::vector<const uint8_t*>& rows, size_t col0, size_t planeRow, size_t cols);
    void finish(Image& image) const;
    void attachMetadata(Image& image) const;

    std::span<const uint8_t> bytes_;
    Fields f_;
    int64_t maxPixels_;
    Page p_;
    YCbCrParams ycc_;
};

void PageDecoder::readLayout() {
    Page& p = p_;
    checkPixels(p.width, p.height, maxPixels_);
    p.compression = static_cast<int>(std::min<uint64_t>(f_.value(tag::compression, 1), INT32_MAX));
    switch (p.compression) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 6:
        case 7:
        case 8:
        case 32946:
        case 32773: break;
        default: throw ImageException(std::string(tiffmsg::kUnsupportedCompression) + std::to_string(p.compression));
    }
    p.spp = static_cast<int>(std::min<uint64_t>(f_.value(tag::samplesPerPixel, 1), 65535));
    if (p.spp < 1 || p.spp > 8) throw ImageException("Unsupported TIFF samplesPerPixel: " + std::to_string(p.spp));
    p.bps = static_cast<int>(std::min<uint64_t>(f_.value(tag::bitsPerSample, 1), 65535));
    p.sampleFormat = static_cast<int>(std::min<uint64_t>(f_.value(tag::sampleFormat, 1), 65535));
    const uint64_t defaultPhotometric = isCcitt(p.compression) ? kWhiteIsZero : p.spp >= 3 ? kRgb : kBlackIsZero;
    p.photometric = static_cast<int>(std::min<uint64_t>(f_.value(tag::photometric, defaultPhotometric), 65535));
    p.planar = f_.value(tag::planarConfig, 1) == 2 ? 2 : 1;
    p.predictor = static_cast<int>(std::min<uint64_t>(f_.value(tag::predictor, 1), 65535));
    p.reverseFill = f_.value(tag::fillOrder, 1) == 2;
    if (!isJpeg(p.compression)) p.format = sampleFormatFor(p.bps, p.sampleFormat);
    if (isCcitt(p.compression) && p.bps != 1)
        throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(p.bps));
    // Eight 64-bit samples per pixel would need 64 bytes a pixel, beyond what the pixel limit
    // is meant to bound: keep a page within the size of a float RGBA image at that limit.
    const double sampleBytes = static_cast<double>(p.spp) * ((p.bps + 7) / 8);
    if (maxPixels_ >= 1 && sampleBytes * p.width * p.height > 16.0 * static_cast<double>(maxPixels_))
        throw LimitException("TIFF samples exceed the maximum of " + std::to_string(maxPixels_) + " pixels");

    switch (p.photometric) {
        case kWhiteIsZero:
        case kBlackIsZero:
        case kPalette: p.colorChannels = 1; break;
        case kRgb:
        case kYCbCr: p.colorChannels = 3; break;
        case kSeparated: p.colorChannels = 4; break;
        default: throw ImageException("Unsupported TIFF photometric interpretation: " + std::to_string(p.photometric));
    }
    if (p.spp < p.colorChannels && !isJpeg(p.compression))
        throw ImageException("Unsupported TIFF samplesPerPixel: " + std::to_string(p.spp));
    if (p.spp > p.colorChannels) {
        const auto extra = f_.list(tag::extraSamples, 0);
        if (!extra.empty() && (extra[0] == 1 || extra[0] == 2)) {
            p.alphaIndex = p.colorChannels;
            p.associatedAlpha = extra[0] == 1;
        }
    }
    if (p.photometric == kYCbCr && !isJpeg(p.compression)) {
        const auto sub = f_.list(tag::ycbcrSubSampling, 2);
        if (!sub.empty()) {
            p.subH = static_cast<int>(std::clamp<uint64_t>(sub[0], 1, 4));
            p.subV = static_cast<int>(std::clamp<uint64_t>(sub[1], 1, 4));
        } else {
            p.subH = p.subV = 2;
        }
        if (p.bps != 8) throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(p.bps));
        if (p.planar == 2) p.subH = p.subV = 1;
    }

    p.tiled = f_.has(tag::tileWidth) && f_.has(tag::tileOffsets);
    size_t segments = 0;
    if (p.tiled) {
        p.tileW = static_cast<int>(std::min<uint64_t>(f_.value(tag::tileWidth, 0), INT32_MAX));
        p.tileH = static_cast<int>(std::min<uint64_t>(f_.value(tag::tileLength, 0), INT32_MAX));
        checkPixels(p.tileW, p.tileH, maxPixels_);
        const uint64_t across = (static_cast<uint64_t>(p.width) + p.tileW - 1) / p.tileW;
        const uint64_t down = (static_cast<uint64_t>(p.height) + p.tileH - 1) / p.tileH;
        segments = static_cast<size_t>(across * down);
    } else {
        uint64_t rps = f_.value(tag::rowsPerStrip, UINT32_MAX);
        if (rps == 0 || rps > static_cast<uint64_t>(p.height)) rps = static_cast<uint64_t>(p.height);
        p.tileW = p.width;
        p.tileH = static_cast<int>(rps);
        segments = static_cast<size_t>((static_cast<uint64_t>(p.height) + rps - 1) / rps);
    }
    if (p.planar == 2 && !isJpeg(p.compression)) segments *= static_cast<size_t>(p.spp);
    const uint16_t offsetTag = p.tiled ? tag::tileOffsets : tag::stripOffsets;
    const uint16_t countTag = p.tiled ? tag::tileByteCounts : tag::stripByteCounts;
    if (!f_.has(offsetTag)) {
        if (!(p.compression == 6 && f_.has(tag::jpegInterchangeFormat)))
            throw ImageException("Missing TIFF tag " + std::to_string(offsetTag));
    } else {
        p.offsets = f_.list(offsetTag, segments);
        p.offsets.resize(segments);
    }
    p.counts = f_.list(countTag, segments);
    p.counts.resize(p.counts.empty() ? 0 : segments);
}

// Reverses the horizontal differencing of one row of `cols` pixels with `samples` samples each.
void PageDecoder::undoPredictor(uint8_t* row, size_t cols, int samples) const {
    const size_t n = cols * static_cast<size_t>(samples);
    if (p_.predictor == 2) {
        const int bytes = p_.bps / 8;
        if (p_.bps < 8 || p_.bps % 8 != 0) return;
        if (bytes == 1) {
            for (size_t i = static_cast<size_t>(samples); i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
            return;
        }
        const uint64_t mask = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
        for (size_t i = static_cast<size_t>(samples); i < n; ++i) {
            uint8_t* cur = row + i * bytes;
            const uint64_t left = loadSample(cur - samples * bytes, bytes, p_.bigEndian);
            storeSample(cur, bytes, p_.bigEndian, (loadSample(cur, bytes, p_.bigEndian) + left) & mask);
        }
    } else if (p_.predictor == 3 && p_.sampleFormat == 3 && p_.bps % 8 == 0) {
        // Floating-point predictor: bytes differenced across the row, then stored as byte planes
        // with the most significant byte first.
        const int bytes = p_.bps / 8;
        const size_t len = n * static_cast<size_t>(bytes);
        for (size_t i = static_cast<size_t>(samples); i < len; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
        std::vector<uint8_t> tmp(row, row + len);
        for (size_t k = 0; k < n; ++k)
            for (int b = 0; b < bytes; ++b) {
                const int dst = p_.bigEndian ? b : bytes - 1 - b;
                row[k * bytes + static_cast<size_t>(dst)] = tmp[static_cast<size_t>(b) * n + k];
            }
    }
}

// Whether any strip or tile has a byte inside the file: without one there is no pixel data, and
// no page is allocated for it.
bool PageDecoder::hasPixelData() const {
    if (p_.compression == 6 && f_.has(tag::jpegInterchangeFormat) &&
        f_.value(tag::jpegInterchangeFormat, 0) < bytes_.size())
        return true;
    for (size_t i = 0; i < p_.offsets.size(); ++i) {
        if (p_.offsets[i] >= bytes_.size()) continue;
        if (i < p_.counts.size() && p_.counts[i] == 0) continue;
        return true;
    }
    return false;
}

// The decompressed bytes of strip or tile `index`, at most `expected` bytes; what is missing
// reads as zeros.
Segment PageDecoder::segmentData(size_t index, size_t expected, int segCols, int segRows) {
    const uint64_t offset = index < p_.offsets.size() ? p_.offsets[index] : 0;
    uint64_t count = 0;
    if (index < p_.counts.size()) {
        count = p_.counts[index];
    } else if (p_.compression == 1) {
        count = expected;
    } else {
        count = UINT64_MAX;  // no byte counts: the data runs to the end of the file
    }
    // Offsets and counts beyond the file are clipped to it.
    std::span<const uint8_t> src;
    if (offset < bytes_.size())
        src = bytes_.subspan(static_cast<size_t>(offset),
                             static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset)));
    Segment seg;
    if (p_.compression == 1 && !p_.reverseFill) {
        seg.data = src.first(std::min(src.size(), expected));
        return seg;
    }
    std::vector<uint8_t> reversed;
    if (p_.reverseFill) {
        reversed.assign(src.begin(), src.end());
        for (auto& b : reversed) b = reverseBits(b);
        src = reversed;
    }
    std::vector<uint8_t>& out = seg.owned;
    switch (p_.compression) {
        case 1: out = std::move(reversed); break;
        case 2:
        case 3:
        case 4: {
            tiff::CcittOptions o;
            o.mode = p_.compression == 2   ? tiff::CcittMode::modifiedHuffman
                     : p_.compression == 3 ? tiff::CcittMode::t4
                                           : tiff::CcittMode::t6;
            o.twoDimensional = p_.compression == 3 && (f_.value(tag::t4Options, 0) & 1) != 0;
            out = tiff::ccittDecode(src, segCols, segRows, o);
            // Decoded bits are set for black; BlackIsZero stores black as 0.
            if (p_.photometric != kWhiteIsZero)
                for (auto& b : out) b = static_cast<uint8_t>(~b);
            break;
        }
        case 5: out = tiff::lzwDecode(src, expected); break;
        case 8:
        case 32946: out = inflate(src, expected); break;
        case 32773: out = tiff::packBitsDecode(src, expected); break;
        default: break;
    }
    seg.data = std::span<const uint8_t>(out).first(std::min(out.size(), expected));
    return seg;
}

std::optional<Image> PageDecoder::decode() {
    readLayout();
    if (!hasPixelData()) throw ImageException(tiffmsg::kTruncated);
    if (isJpeg(p_.compression)) return decodeJpeg();

    const Page& p = p_;
    const int planes = p.planar == 2 ? p.spp : 1;
    const int samplesInPlane = p.planar == 2 ? 1 : p.spp;
    // A column is a pixel, or for subsampled YCbCr a block of subH x subV pixels.
    const bool blocks = p.subH > 1 || p.subV > 1;
    const size_t bitsPerCol = blocks ? static_cast<size_t>(p.subH * p.subV + 2) * 8
                                     : static_cast<size_t>(samplesInPlane) * static_cast<size_t>(p.bps);
    const size_t planeCols = (static_cast<size_t>(p.width) + p.subH - 1) / p.subH;
    const size_t planeRows = (static_cast<size_t>(p.height) + p.subV - 1) / p.subV;
    const size_t segCols = (static_cast<size_t>(p.tileW) + p.subH - 1) / p.subH;
    const size_t segRows = (static_cast<size_t>(p.tileH) + p.subV - 1) / p.subV;
    const size_t segStride = (segCols * bitsPerCol + 7) / 8;
    const size_t across = p.tiled ? (planeCols + segCols - 1) / segCols : 1;
    const size_t down = (planeRows + segRows - 1) / segRows;
    const bool predict = !blocks && p.predictor != 1;

    // Each strip or tile goes straight into the page: the page plus one segment per plane is
    // all the memory a page needs.
    Image image = makeImage();
    std::vector<Segment> segments(static_cast<size_t>(planes));
    std::vector<const uint8_t*> rows(static_cast<size_t>(planes));
    std::vector<std::vector<uint8_t>> rowCopies(static_cast<size_t>(planes));
    for (size_t seg = 0; seg < across * down; ++seg) {
        const size_t col0 = (seg % across) * segCols;
        const size_t row0 = (seg / across) * segRows;
        // Strips end at the image; tiles are always whole.
        const size_t segmentRows = p.tiled ? segRows : std::min(segRows, planeRows - row0);
        for (size_t plane = 0; plane < segments.size(); ++plane)
            segments[plane] = segmentData(plane * across * down + seg, segmentRows * segStride,
                                          static_cast<int>(segCols * p.subH), static_cast<int>(segmentRows * p.subV));
        const size_t copyRows = std::min(segmentRows, planeRows - row0);
        const size_t copyCols = std::min(segCols, planeCols - col0);
        for (size_t r = 0; r < copyRows; ++r) {
            for (size_t plane = 0; plane < segments.size(); ++plane) {
                const std::span<const uint8_t> data = segments[plane].data;
                const size_t begin = r * segStride;
                if (!predict && begin + segStride <= data.size()) {
                    rows[plane] = data.data() + begin;
                    continue;
                }
                // A row the data does not cover whole, or one to undo the predictor on.
                std::vector<uint8_t>& copy = rowCopies[plane];
                copy.assign(segStride, 0);
                if (begin < data.size())
                    std::memcpy(copy.data(), data.data() + begin, std::min(segStride, data.size() - begin));
                if (predict) undoPredictor(copy.data(), segCols, samplesInPlane);
                rows[plane] = copy.data();
            }
            convertRow(image, rows, col0, row0 + r, copyCols);
        }
    }
    finish(image);
    attachMetadata(image);
    return image;
}

std::optional<Image> PageDecoder::decodeJpeg() {
    const Page& p = p_;
    JpegStreamOptions options;
    options.ignoreOrientation = true;
    if (const Entry* t = f_.find(tag::jpegTables)) options.tables = f_.raw(*t);
    if (p.photometric == kYCbCr) options.colorTransform = 1;
    if (p.photometric == kRgb) options.colorTransform = 0;

    Image::Options o;
    o.format = Format::uint8;
    o.numChannels = 3;
    o.frameType = FrameType::page;
    Image image(p.width, p.height, o);
    const auto paste = [&](const Image& part, size_t x0, size_t y0) {
        if (part.numChannels() != 3 || part.format() != Format::uint8) return;
        const size_t w = std::min<size_t>(static_cast<size_t>(part.width()), static_cast<size_t>(p.width) - x0);
        const size_t h = std::min<size_t>(static_cast<size_t>(part.height()), static_cast<size_t>(p.height) - y0);
        for (size_t y = 0; y < h; ++y)
            std::memcpy(image.data()->row(static_cast<int>(y0 + y)) + x0 * 3, part.data()->row(static_cast<int>(y)),
                        w * 3);
    };

    // Old-style JPEG (6) may point at one whole interchange stream instead of strips.
    if (p.compression == 6 && f_.has(tag::jpegInterchangeFormat)) {
        const uint64_t off = f_.value(tag::jpegInterchangeFormat, 0);
        const uint64_t len = f_.value(tag::jpegInterchangeFormatLength, bytes_.size());
        if (off < bytes_.size()) {
            JpegDecoder jpeg;
            jpeg.maxPixels = maxPixels_;
            paste(jpeg.decodeStream(bytes_.subspan(static_cast<size_t>(off),
                                                   static_cast<size_t>(std::min<uint64_t>(len, bytes_.size() - off))),
                                    options),
                  0, 0);
            attachMetadata(image);
            return image;
        }
    }
    const size_t across = p.tiled ? (static_cast<size_t>(p.width) + p.tileW - 1) / p.tileW : 1;
    for (size_t index = 0; index < p.offsets.size(); ++index) {
        const uint64_t offset = p.offsets[index];
        if (offset >= bytes_.size()) continue;
        const uint64_t count = index < p.counts.size() ? p.counts[index] : bytes_.size() - offset;
        const auto src = bytes_.subspan(static_cast<size_t>(offset),
                                        static_cast<size_t>(std::min<uint64_t>(count, bytes_.size() - offset)));
        JpegDecoder jpeg;
        jpeg.maxPixels = maxPixels_;
        const Image part = jpeg.decodeStream(src, options);
        paste(part, (index % across) * static_cast<size_t>(p.tileW), (index / across) * static_cast<size_t>(p.tileH));
    }
    attachMetadata(image);
    return image;
}

// The empty page in its output layout: photometric interpretation, sample format, alpha, palette.
Image PageDecoder::makeImage() {
    const Page& p = p_;
    Image::Options o;
    o.frameType = FrameType::page;
    if (p.photometric == kPalette) {
        if (p.bps > 16) throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(p.bps));
        const int colors = 1 << p.bps;
        const Entry* cm = f_.find(tag::colorMap);
        if (!cm) throw ImageException("Missing TIFF tag " + std::to_string(tag::colorMap));
        if (cm->count != static_cast<uint32_t>(3 * colors)) invalidTag(*cm);
        const auto map = f_.ints(*cm);
        auto palette = std::make_shared<Palette>(colors, 3, Format::uint16);
        for (int i = 0; i < colors; ++i)
            for (int c = 0; c < 3; ++c)
                palette->set(i, c, static_cast<double>(map[static_cast<size_t>(c * colors + i)] & 0xFFFF));
        o.format = p.format;
        o.numChannels = 1;
        o.palette = palette;
    } else if (p.photometric == kSeparated) {
        if (p.format != Format::uint8 && p.format != Format::uint16)
            throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(p.bps));
        o.format = p.format;
        o.numChannels = p.alphaIndex >= 0 ? 4 : 3;
    } else if (p.photometric == kYCbCr) {
        if (const Entry* e = f_.find(tag::ycbcrCoefficients); e && e->count >= 3) {
            const auto c = f_.doubles(*e);
            ycc_.lr = c[0];
            ycc_.lg = c[1];
            ycc_.lb = c[2];
        }
        if (const Entry* e = f_.find(tag::referenceBlackWhite); e && e->count >= 6) {
            const auto r = f_.doubles(*e);
            std::copy(r.begin(), r.begin() + 6, ycc_.ref);
        }
        if (ycc_.lg == 0) ycc_.lg = 0.587;
        o.format = Format::uint8;
        o.numChannels = 3;
    } else {
        // Grey or RGB, with an optional alpha channel.
        o.format = p.format;
        o.numChannels = p.colorChannels + (p.alphaIndex >= 0 ? 1 : 0);
    }
    return Image(p.width, p.height, o);
}

// Converts one row of a strip or tile (for subsampled YCbCr a row of blocks) into the page:
// `cols` columns from column `col0` of plane row `planeRow`; `rows` holds the row of each plane.
void PageDecoder::convertRow(Image& image, const std::vector<const uint8_t*>& rows, size_t col0, size_t planeRow,
                             size_t cols) {
    const Page& p = p_;
    const bool chunky = rows.size() == 1;
    const int bytesPerSample = p.bps / 8;
    const bool swap = bytesPerSample > 1 && p.bigEndian != kHostBigEndian;
    ImageData& d = *image.data();
    const int y = static_cast<int>(planeRow);

    // Sample `s` of column `x` of this row, in file byte order, as an unsigned integer.
    const auto sampleAt = [&](size_t x, int s) -> uint64_t {
        const uint8_t* row = rows[chunky ? 0 : static_cast<size_t>(s)];
        const size_t index = chunky ? x * static_cast<size_t>(p.spp) + static_cast<size_t>(s) : x;
        if (p.bps >= 8)
            return loadSample(row + index * static_cast<size_t>(bytesPerSample), bytesPerSample, p.bigEndian);
        const size_t bit = index * static_cast<size_t>(p.bps);
        return (row[bit >> 3] >> (8 - p.bps - static_cast<int>(bit & 7))) & ((1u << p.bps) - 1);
    };

    if (p.photometric == kPalette) {
        if (chunky && p.spp == 1) {
            copyBits(rows[0], d.row(y), col0 * static_cast<size_t>(p.bps), cols * static_cast<size_t>(p.bps));
            if (swap) {
                uint8_t* row = d.row(y);
                for (size_t x = col0; x < col0 + cols; ++x) std::swap(row[2 * x], row[2 * x + 1]);
            }
        } else {
            for (size_t x = 0; x < cols; ++x)
                d.setSample(static_cast<int>(col0 + x), y, 0, static_cast<double>(sampleAt(x, 0)));
        }
        return;
    }

    if (p.photometric == kSeparated) {
        // Naive CMYK to RGB, as without a colour profile: channel = (max - c) x (max - k) / max.
        const double max = formatMaxValue(p.format);
        for (size_t x = 0; x < cols; ++x) {
            const int px = static_cast<int>(col0 + x);
            const double k = static_cast<double>(sampleAt(x, 3));
            for (int c = 0; c < 3; ++c) {
                const double v = (max - static_cast<double>(sampleAt(x, c))) * (max - k) / max;
                d.setSample(px, y, c, std::floor(v + 0.5));
            }
            if (p.alphaIndex >= 0) d.setSample(px, y, 3, static_cast<double>(sampleAt(x, p.alphaIndex)));
        }
        return;
    }

    if (p.photometric == kYCbCr) {
        const double* ref = ycc_.ref;
        const double lr = ycc_.lr, lg = ycc_.lg, lb = ycc_.lb;
        const auto scale = [](double v, double lo, double hi, double range) {
            return hi != lo ? (v - lo) * range / (hi - lo) : v - lo;
        };
        const auto put = [&](size_t x, size_t yy, double luma, double cb, double cr) {
            const double ys = scale(luma, ref[0], ref[1], 255);
            const double cbs = scale(cb, ref[2], ref[3], 127);
            const double crs = scale(cr, ref[4], ref[5], 127);
            const double r = crs * (2 - 2 * lr) + ys;
            const double b = cbs * (2 - 2 * lb) + ys;
            const double g = (ys - lb * b - lr * r) / lg;
            uint8_t* px = d.row(static_cast<int>(yy)) + x * 3;
            px[0] = static_cast<uint8_t>(std::clamp(std::lround(r), 0L, 255L));
            px[1] = static_cast<uint8_t>(std::clamp(std::lround(g), 0L, 255L));
            px[2] = static_cast<uint8_t>(std::clamp(std::lround(b), 0L, 255L));
        };
        if (p.subH == 1 && p.subV == 1) {
            for (size_t x = 0; x < cols; ++x)
                put(col0 + x, planeRow, static_cast<double>(sampleAt(x, 0)), static_cast<double>(sampleAt(x, 1)),
                    static_cast<double>(sampleAt(x, 2)));
            return;
        }
        const size_t unit = static_cast<size_t>(p.subH * p.subV + 2);
        const size_t w = static_cast<size_t>(p.width), h = static_cast<size_t>(p.height);
        for (size_t bx = 0; bx < cols; ++bx) {
            const uint8_t* u = rows[0] + bx * unit;
            const double cb = u[unit - 2], cr = u[unit - 1];
            for (int j = 0; j < p.subV; ++j)
                for (int i = 0; i < p.subH; ++i) {
                    const size_t x = (col0 + bx) * static_cast<size_t>(p.subH) + static_cast<size_t>(i);
                    const size_t yy = planeRow * static_cast<size_t>(p.subV) + static_cast<size_t>(j);
                    if (x < w && yy < h) put(x, yy, u[j * p.subH + i], cb, cr);
                }
        }
        return;
    }

    // Grey or RGB, with an optional alpha channel; byte order, white-is-zero and premultiplied
    // alpha are settled once the page is whole.
    const int outChannels = d.numChannels();
    if (chunky && outChannels == p.spp) {
        const size_t bitsPerPixel = static_cast<size_t>(p.spp) * static_cast<size_t>(p.bps);
        copyBits(rows[0], d.row(y), col0 * bitsPerPixel, cols * bitsPerPixel);
    } else if (p.bps >= 8) {
        const size_t B = static_cast<size_t>(bytesPerSample);
        uint8_t* dst = d.row(y) + col0 * static_cast<size_t>(outChannels) * B;
        for (int c = 0; c < outChannels; ++c) {
            const int s = c < p.colorChannels ? c : p.alphaIndex;
            const uint8_t* src = chunky ? rows[0] + static_cast<size_t>(s) * B : rows[static_cast<size_t>(s)];
            const size_t step = chunky ? static_cast<size_t>(p.spp) * B : B;
            for (size_t x = 0; x < cols; ++x)
                std::memcpy(dst + (x * static_cast<size_t>(outChannels) + static_cast<size_t>(c)) * B, src + x * step,
                            B);
        }
    } else {
        for (size_t x = 0; x < cols; ++x)
            for (int c = 0; c < outChannels; ++c)
                d.setSample(static_cast<int>(col0 + x), y, c,
                            static_cast<double>(sampleAt(x, c < p.colorChannels ? c : p.alphaIndex)));
    }
}

// Grey and RGB pages: native byte order, white-is-zero inverted, premultiplied colour undone.
void PageDecoder::finish(Image& image) const {
    const Page& p = p_;
    if (p.photometric == kPalette || p.photometric == kSeparated || p.photometric == kYCbCr) return;
    ImageData& d = *image.data();
    const int w = p.width;
    const int h = p.height;
    const int outChannels = d.numChannels();
    const int bytesPerSample = p.bps / 8;
    if (bytesPerSample > 1 && p.bigEndian != kHostBigEndian) {
        uint8_t* b = d.bytes();
        const size_t n = d.byteSize() / static_cast<size_t>(bytesPerSample);
        for (size_t i = 0; i < n; ++i) std::reverse(b + i * bytesPerSample, b + (i + 1) * bytesPerSample);
    }

    if (p.photometric == kWhiteIsZero) {
        if (p.format == Format::uint1 || p.format == Format::uint2 || p.format == Format::uint4 ||
            p.format == Format::uint8) {
            if (outChannels == 1) {
                for (int y = 0; y < h; ++y) {
                    uint8_t* row = d.row(y);
                    for (size_t i = 0; i < d.rowStride(); ++i) row[i] = static_cast<uint8_t>(~row[i]);
                }
            } else {
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) d.setSample(x, y, 0, formatMaxValue(p.format) - d.getSample(x, y, 0));
            }
        } else {
            const bool isFloat = isFloatFormat(p.format);
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) {
                    const double v = d.getSample(x, y, 0);
                    d.setSample(x, y, 0, isFloat ? 1.0 - v : formatMaxValue(p.format) - v);
                }
        }
    }

    if (p.associatedAlpha) {
        // Premultiplied colour back to straight colour, truncated as ImageMagick does.
        const int a = outChannels - 1;
        const double max = formatMaxValue(p.format);
        const bool isFloat = isFloatFormat(p.format);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const double alpha = d.getSample(x, y, a);
                if (alpha <= 0) continue;
                for (int c = 0; c < a; ++c) {
                    const double v = d.getSample(x, y, c) * (isFloat ? 1.0 : max) / alpha;
                    d.setSample(x, y, c, isFloat ? v : std::min(max, std::floor(v)));
                }
            }
    }
}

void PageDecoder::attachMetadata(Image& image) const {
    if (const Entry* e = f_.find(tag::iccProfile); e && e->count > 0) {
        try {
            const auto raw = f_.raw(*e);
            IccProfile icc;
            icc.data.assign(raw.begin(), raw.end());
            image.iccp = std::move(icc);
        } catch (const ImageException&) {
            // A profile outside the file is dropped; the pixels stand.
        }
    }
}

// The EXIF record of the file: the first directory's descriptive tags and its EXIF and GPS
// directories. Tags that describe the raster or carry other metadata blocks stay behind.
ExifData exifOf(std::span<const uint8_t> bytes) {
    ExifData all = readExif(bytes);
    ExifData exif;
    const IfdDirectory* ifd0 = all.find("ifd0");
    if (!ifd0) return exif;
    static const std::set<uint16_t> kStructural = {
        254, 255, 256, 257, 258, 259, 262, 263, 266, 273, 277, 278, 279, 280, 281, 284, 292,   293,   317,   320,  322,
        323, 324, 325, 330, 338, 339, 340, 341, 347, 513, 514, 529, 530, 531, 532, 700, 33723, 34377, 34675, 37724};
    IfdDirectory out;
    for (const auto& [t, v] : ifd0->entries())
        if (!kStructural.count(t)) out.set(t, v);
    out.sub = ifd0->sub;
    exif["ifd0"] = std::move(out);
    return exif;
}

}  // namespace

bool TiffDecoder::isValidFile(std::span<const uint8_t> bytes) {
    try {
        if (bytes.size() <= 7) return false;
        const bool big = bytes[0] == 'M' && bytes[1] == 'M';
        if (!big && !(bytes[0] == 'I' && bytes[1] == 'I')) return false;
        ByteReader r(bytes, big);
        r.skip(2);
        if (r.readUint16() != 42) return false;
        const uint32_t offset = r.readUint32();
        uint32_t next = 0;
        const Directory dir = readDirectory(bytes, big, offset, next);
        Fields f(bytes, big, dir);
        return f.value(tag::imageWidth, 0) != 0 && f.value(tag::imageLength, 0) != 0;
    } catch (...) {
        return false;
    }
}

std::optional<DeclaredSize> TiffDecoder::declaredSize() const {
    if (pages_.empty()) return std::nullopt;
    DeclaredSize h{0, 0, static_cast<int64_t>(pages_.size())};
    for (const Directory& page : pages_) {
        h.width = std::max<int64_t>(h.width, page.width);
        h.height = std::max<int64_t>(h.height, page.height);
    }
    return h;
}

bool TiffDecoder::doStartDecode(std::span<const uint8_t> bytes) {
    pages_.clear();
    bytes_ = bytes;
    if (!isValidFile(bytes)) return false;
    bigEndian_ = bytes[0] == 'M';
    ByteReader r(bytes, bigEndian_);
    r.setPosition(4);
    uint32_t offset = r.readUint32();
    std::set<uint32_t> visited;
    // Directories are chained by offsets: a visited offset or one past the file ends the chain.
    while (offset != 0 && offset < bytes.size() && visited.insert(offset).second) {
        uint32_t next = 0;
        Directory dir;
        try {
            dir = readDirectory(bytes, bigEndian_, offset, next);
        } catch (const std::out_of_range&) {
            if (pages_.empty()) throw;
            break;  // a damaged later directory ends the pages
        }
        Fields f(bytes, bigEndian_, dir);
        dir.width = static_cast<uint32_t>(std::min<uint64_t>(f.value(tag::imageWidth, 0), UINT32_MAX));
        dir.height = static_cast<uint32_t>(std::min<uint64_t>(f.value(tag::imageLength, 0), UINT32_MAX));
        pages_.push_back(std::move(dir));
        offset = next;
    }
    return !pages_.empty();
}

std::optional<Image> TiffDecoder::doDecodeFrame(int index) {
    if (index < 0 || index >= static_cast<int>(pages_.size())) return std::nullopt;
    PageDecoder page(bytes_, bigEndian_, pages_[static_cast<size_t>(index)], maxPixels);
    auto image = page.decode();
    if (image && index == 0) image->setExif(exifOf(bytes_));
    return image;
}

std::optional<Image> TiffDecoder::doDecode(std::span<const uint8_t> bytes, std::optional<int> frame) {
    if (!startDecode(bytes)) return std::nullopt;
    if (frame) return decodeFrame(*frame);
    PixelBudget budget(maxPixels);
    for (const auto& page : pages_) budget.add(page.width, page.height);
    std::optional<Image> result;
    for (int i = 0; i < static_cast<int>(pages_.size()); ++i) {
        auto page = decodeFrame(i);
        if (!page) continue;
        page->frameType = FrameType::page;
        if (!result) {
            result = std::move(page);
        } else {
            result->addFrame(std::move(*page));
        }
    }
    return result;
}

}  // namespace img
