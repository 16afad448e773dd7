// Directories and their fields: the values a page is described by, read and checked once.
#include <algorithm>
#include <string>

#include "image/formats/tiff/tiff_internal.h"

namespace img::tiff {

namespace {

// The message ends with the rejected bit count.
[[noreturn]] void unsupportedBitsPerSample(int bps) {
    throw ImageException(std::string(tiffmsg::kUnsupportedBitsPerSample) + std::to_string(bps));
}

// 1, 2 and 4 bits are unsigned whatever the sample format. For 8 bits, any SampleFormat but 2
// gives uint8. 16 and 32 bits give float for 3, signed for 2, else unsigned. 64 bits must be
// float. Every other width throws; 12 bits, for example.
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
    unsupportedBitsPerSample(bps);
}

[[noreturn]] void unsupportedSamplesPerPixel(int spp) {
    throw ImageException(std::string(tiffmsg::kUnsupportedSamplesPerPixel) + std::to_string(spp));
}

// Caps at max before the cast to int so large values cannot wrap. A compression of 5e9 becomes
// INT32_MAX and is then rejected as unsupported.
int clampedValue(const Fields& f, uint16_t t, uint64_t fallback, uint64_t max) {
    return static_cast<int>(std::min<uint64_t>(f.value(t, fallback), max));
}

void readCompression(Page& p, const Fields& f) {
    // An absent tag means 1, uncompressed. A value not in the list throws with its number.
    p.compression = clampedValue(f, tag::compression, 1, INT32_MAX);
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
}

// Photometric interpretation, colour channels and the alpha channel of ExtraSamples.
void readChannels(Page& p, const Fields& f) {
    // Needs photometric, compression, spp, bps and planar, which readPage has set before the call.
    switch (p.photometric) {
        case kWhiteIsZero:
        case kBlackIsZero:
        case kPalette: p.colorChannels = 1; break;
        case kRgb:
        case kYCbCr: p.colorChannels = 3; break;
        case kSeparated: p.colorChannels = 4; break;
        default: throw ImageException(std::string(tiffmsg::kUnsupportedPhotometric) + std::to_string(p.photometric));
    }
    // JPEG pages are exempt because decodeJpeg always produces 3-channel output.
    if (p.spp < p.colorChannels && !isJpeg(p.compression)) unsupportedSamplesPerPixel(p.spp);
    if (p.spp > p.colorChannels) {
        const auto extra = f.list(tag::extraSamples, 0);
        // Only the first extra sample is considered: 1 is associated alpha and 2 unassociated. The
        // alpha index follows the colour channels, so RGBA with spp 4 gives 3.
        if (!extra.empty() && (extra[0] == 1 || extra[0] == 2)) {
            p.alphaIndex = p.colorChannels;
            p.associatedAlpha = extra[0] == 1;
        }
    }
    if (p.photometric == kYCbCr && !isJpeg(p.compression)) {
        // The tag must hold two values or list throws, so sub[1] exists whenever the list is
        // non-empty. An absent tag means 2x2.
        const auto sub = f.list(tag::ycbcrSubSampling, 2);
        if (!sub.empty()) {
            p.subH = static_cast<int>(std::clamp<uint64_t>(sub[0], 1, 4));
            p.subV = static_cast<int>(std::clamp<uint64_t>(sub[1], 1, 4));
        } else {
            p.subH = p.subV = 2;
        }
        // Subsampled and plain uncompressed YCbCr both require 8 bits per sample.
        if (p.bps != 8) unsupportedBitsPerSample(p.bps);
        // With separate planes the samples are read without subsampling.
        if (p.planar == 2) p.subH = p.subV = 1;
    }
}

// Strips or tiles: their size and the offsets and byte counts of each one.
void readSegments(Page& p, const Fields& f, int64_t maxPixels) {
    // A page is tiled only when both TileWidth and TileOffsets are present; otherwise strips are
    // used.
    p.tiled = f.has(tag::tileWidth) && f.has(tag::tileOffsets);
    size_t segments = 0;
    if (p.tiled) {
        p.tileW = clampedValue(f, tag::tileWidth, 0, INT32_MAX);
        p.tileH = clampedValue(f, tag::tileLength, 0, INT32_MAX);
        checkPixels(p.tileW, p.tileH, maxPixels);
        // Rounded up. A width of 1000 with tileW 256 gives 4 tiles across.
        const uint64_t across = (static_cast<uint64_t>(p.width) + p.tileW - 1) / p.tileW;
        const uint64_t down = (static_cast<uint64_t>(p.height) + p.tileH - 1) / p.tileH;
        segments = static_cast<size_t>(across * down);
    } else {
        uint64_t rps = f.value(tag::rowsPerStrip, UINT32_MAX);
        // An absent RowsPerStrip, 0, or a value above the height all mean one strip. With height
        // 100 and rps 30 there are 4 strips, the last holding 10 rows.
        if (rps == 0 || rps > static_cast<uint64_t>(p.height)) rps = static_cast<uint64_t>(p.height);
        p.tileW = p.width;
        p.tileH = static_cast<int>(rps);
        segments = static_cast<size_t>((static_cast<uint64_t>(p.height) + rps - 1) / rps);
    }
    // Separate planes store one full set of segments for each sample.
    if (p.planar == 2 && !isJpeg(p.compression)) segments *= static_cast<size_t>(p.spp);
    const uint16_t offsetTag = p.tiled ? tag::tileOffsets : tag::stripOffsets;
    const uint16_t countTag = p.tiled ? tag::tileByteCounts : tag::stripByteCounts;
    // Offsets may be missing only for old-style JPEG that names an interchange stream.
    if (!f.has(offsetTag)) {
        if (!(p.compression == 6 && f.has(tag::jpegInterchangeFormat)))
            throw ImageException(tiffmsg::kMissingTag + std::to_string(offsetTag));
    } else {
        // list throws when there are fewer offsets than segments; resize drops any extra.
        p.offsets = f.list(offsetTag, segments);
        p.offsets.resize(segments);
    }
    // Byte counts are optional. When present they must cover every segment; when absent the vector
    // stays empty.
    p.counts = f.list(countTag, segments);
    p.counts.resize(p.counts.empty() ? 0 : segments);
}

}  // namespace

void invalidTag(const IfdEntry& e) {
    throw ImageException(std::string(tiffmsg::kInvalidTag) + std::to_string(e.tag) +
                         " count: " + std::to_string(e.count));
}

std::optional<Directory> readDirectory(std::span<const uint8_t> bytes, bool big, uint32_t offset, uint32_t& next) {
    auto read = readIfdEntries(bytes, big, offset);
    // A directory the file cuts short is rejected even though some of its entries were read.
    if (!read || read->cutShort) return std::nullopt;
    next = read->next;
    Directory dir;
    dir.entries = std::move(read->entries);
    return dir;
}

std::span<const uint8_t> Fields::raw(const IfdEntry& e) const {
    const auto value = ifdValueBytes(bytes_, e);
    if (!value) invalidTag(e);
    return *value;
}

std::vector<double> Fields::doubles(const IfdEntry& e) const {
    auto value = readIfdValue(bytes_, big_, e);
    // ASCII values, and values that cannot be read, throw through invalidTag.
    if (!value || value->type() == IfdValueType::ascii) invalidTag(e);
    std::vector<double> v(e.count);
    for (size_t i = 0; i < v.size(); ++i) v[i] = value->toDouble(i);
    return v;
}

std::vector<uint64_t> Fields::ints(const IfdEntry& e) const {
    const auto d = doubles(e);
    std::vector<uint64_t> v(d.size());
    // Fractions are truncated, negatives and NaN become 0, and values are capped at 1e18. For
    // example, 2.7 becomes 2.
    for (size_t i = 0; i < d.size(); ++i) v[i] = d[i] > 0 ? static_cast<uint64_t>(std::min(d[i], 1e18)) : 0;
    return v;
}

uint64_t Fields::value(uint16_t t, uint64_t fallback) const {
    const IfdEntry* e = find(t);
    if (!e) return fallback;
    // A tag present with no values throws rather than falling back.
    if (e->count == 0) invalidTag(*e);
    return ints(*e)[0];
}

std::vector<uint64_t> Fields::list(uint16_t t, uint64_t needed) const {
    const IfdEntry* e = find(t);
    // An absent tag gives an empty list, which callers take as "not given".
    if (!e) return {};
    if (e->count < needed) invalidTag(*e);
    return ints(*e);
}

// The order matters. Compression and spp set the default photometric, and readChannels and
// readSegments rely on everything read before them.
Page readPage(const Fields& f, int width, int height, bool big, int64_t maxPixels) {
    Page p;
    p.bigEndian = big;
    p.width = width;
    p.height = height;
    checkPixels(p.width, p.height, maxPixels);
    readCompression(p, f);
    p.spp = clampedValue(f, tag::samplesPerPixel, 1, 65535);
    if (p.spp < 1 || p.spp > 8) unsupportedSamplesPerPixel(p.spp);
    p.bps = clampedValue(f, tag::bitsPerSample, 1, 65535);
    p.sampleFormat = clampedValue(f, tag::sampleFormat, 1, 65535);
    // CCITT pages default to WhiteIsZero, 3 or more samples to RGB, and the rest to BlackIsZero.
    const uint64_t defaultPhotometric = isCcitt(p.compression) ? kWhiteIsZero : p.spp >= 3 ? kRgb : kBlackIsZero;
    p.photometric = clampedValue(f, tag::photometric, defaultPhotometric, 65535);
    p.planar = f.value(tag::planarConfig, 1) == 2 ? 2 : 1;
    p.predictor = clampedValue(f, tag::predictor, 1, 65535);
    p.reverseFill = f.value(tag::fillOrder, 1) == 2;
    // JPEG pages keep the default uint8 format.
    if (!isJpeg(p.compression)) p.format = sampleFormatFor(p.bps, p.sampleFormat);
    if (isCcitt(p.compression) && p.bps != 1) unsupportedBitsPerSample(p.bps);
    // Eight 64-bit samples per pixel would need 64 bytes a pixel, beyond what the pixel limit
    // is meant to bound: keep a page within the size of a float RGBA image at that limit.
    const double sampleBytes = static_cast<double>(p.spp) * ((p.bps + 7) / 8);
    // With maxPixels 1000000, spp 8 and bps 64, a pixel takes 64 bytes. The limit of 16000000
    // bytes then allows 250000 pixels.
    if (maxPixels >= 1 && sampleBytes * p.width * p.height > 16.0 * static_cast<double>(maxPixels))
        throw LimitException(tiffmsg::kSamplesExceed + std::to_string(maxPixels) + " pixels");
    readChannels(p, f);
    readSegments(p, f, maxPixels);
    return p;
}

}  // namespace img::tiff
