// Strips and tiles: which bytes of the file make up each one, and their decompression.
#include <algorithm>
#include <cstring>

#include "image/formats/tiff/tiff_codecs.h"
#include "image/formats/tiff/tiff_internal.h"
#include "image/util/inflate.h"

namespace img::tiff {

namespace {

// Swaps nibbles, then bit pairs, then single bits, so 0x01 becomes 0x80.
uint8_t reverseBits(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// The inverse of loadSample: writes the low `bytes` bytes of v in the file's byte order.
void storeSample(uint8_t* p, int bytes, bool big, uint64_t v) {
    for (int i = 0; i < bytes; ++i) {
        const int shift = 8 * (big ? bytes - 1 - i : i);
        p[i] = static_cast<uint8_t>(v >> shift);
    }
}

}  // namespace

Grid gridOf(const Page& p) {
    Grid g;
    g.planes = p.planar == 2 ? p.spp : 1;
    g.samplesInPlane = p.planar == 2 ? 1 : p.spp;
    g.blocks = p.subH > 1 || p.subV > 1;
    // A subsampled block holds subH*subV luma samples plus one Cb and one Cr, so 2x2 gives 6 bytes
    // or 48 bits.
    const size_t bitsPerCol = g.blocks ? static_cast<size_t>(p.subH * p.subV + 2) * 8
                                       : static_cast<size_t>(g.samplesInPlane) * static_cast<size_t>(p.bps);
    // Counted in blocks, rounded up: a width of 101 with subH 2 gives 51.
    g.planeCols = (static_cast<size_t>(p.width) + p.subH - 1) / p.subH;
    g.planeRows = (static_cast<size_t>(p.height) + p.subV - 1) / p.subV;
    g.segCols = (static_cast<size_t>(p.tileW) + p.subH - 1) / p.subH;
    g.segRows = (static_cast<size_t>(p.tileH) + p.subV - 1) / p.subV;
    // Rows are padded to whole bytes. Ten 1-bit columns take 2 bytes.
    g.segStride = (g.segCols * bitsPerCol + 7) / 8;
    g.across = p.tiled ? (g.planeCols + g.segCols - 1) / g.segCols : 1;
    g.down = (g.planeRows + g.segRows - 1) / g.segRows;
    // Predictors are never undone for subsampled YCbCr.
    g.predict = !g.blocks && p.predictor != 1;
    return g;
}

// Without a strip or tile that has a byte inside the file there is no pixel data, and no page
// is allocated for it.
bool hasPixelData(const Page& p, const Fields& f, std::span<const uint8_t> bytes) {
    if (p.compression == 6 && f.has(tag::jpegInterchangeFormat) &&
        f.value(tag::jpegInterchangeFormat, 0) < bytes.size())
        return true;
    for (size_t i = 0; i < p.offsets.size(); ++i) {
        if (p.offsets[i] >= bytes.size()) continue;
        // An explicit count of 0 is skipped, while a missing count still counts as data.
        if (i < p.counts.size() && p.counts[i] == 0) continue;
        return true;
    }
    return false;
}

// What is missing reads as zeros.
Segment segmentData(const Page& p, const Fields& f, std::span<const uint8_t> bytes, size_t index, size_t expected,
                    int segCols, int segRows) {
    const uint64_t offset = index < p.offsets.size() ? p.offsets[index] : 0;
    uint64_t count = 0;
    // Without byte counts, uncompressed data is taken as exactly the expected size.
    if (index < p.counts.size()) {
        count = p.counts[index];
    } else if (p.compression == 1) {
        count = expected;
    } else {
        count = UINT64_MAX;  // no byte counts: the data runs to the end of the file
    }
    // Offsets and counts beyond the file are clipped to it.
    std::span<const uint8_t> src;
    if (offset < bytes.size())
        src = bytes.subspan(static_cast<size_t>(offset),
                            static_cast<size_t>(std::min<uint64_t>(count, bytes.size() - offset)));
    Segment seg;
    // Uncompressed data in normal fill order borrows the file's bytes, so the file must outlive
    // the Segment.
    if (p.compression == 1 && !p.reverseFill) {
        seg.data = src.first(std::min(src.size(), expected));
        return seg;
    }
    std::vector<uint8_t> reversed;
    // FillOrder 2 reverses the bits of every byte before decompression.
    if (p.reverseFill) {
        reversed.assign(src.begin(), src.end());
        for (auto& b : reversed) b = reverseBits(b);
        src = reversed;
    }
    std::vector<uint8_t>& out = seg.owned;
    switch (p.compression) {
        // Reached only with reverseFill, when reversed already holds the data.
        case 1: out = std::move(reversed); break;
        case 2:
        case 3:
        case 4: {
            CcittOptions o;
            o.mode = p.compression == 2   ? CcittMode::modifiedHuffman
                     : p.compression == 3 ? CcittMode::t4
                                          : CcittMode::t6;
            // Bit 0 of T4Options selects two-dimensional coding.
            o.twoDimensional = p.compression == 3 && (f.value(tag::t4Options, 0) & 1) != 0;
            out = ccittDecode(src, segCols, segRows, o);
            // Decoded bits are set for black; BlackIsZero stores black as 0.
            if (p.photometric != kWhiteIsZero)
                for (auto& b : out) b = static_cast<uint8_t>(~b);
            break;
        }
        // Each decoder is given the expected size as its bound.
        case 5: out = lzwDecode(src, expected); break;
        case 8:
        case 32946: out = inflate(src, expected); break;
        case 32773: out = packBitsDecode(src, expected); break;
        default: break;
    }
    // Output longer than expected is cut. Shorter output stays short, and the caller zero-fills
    // the rest.
    seg.data = std::span<const uint8_t>(out).first(std::min(out.size(), expected));
    return seg;
}

void undoPredictor(const Page& p, uint8_t* row, size_t cols, int samples) {
    const size_t n = cols * static_cast<size_t>(samples);
    // Predictor 2 adds each sample's left neighbour of the same channel. Widths below 8 bits, or
    // not a multiple of 8, are left unchanged.
    if (p.predictor == 2) {
        const int bytes = p.bps / 8;
        if (p.bps < 8 || p.bps % 8 != 0) return;
        if (bytes == 1) {
            for (size_t i = static_cast<size_t>(samples); i < n; ++i)
                row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
            return;
        }
        // Sums wrap within the sample width. For 16 bits, 0xFFFF + 2 gives 1.
        const uint64_t mask = bytes == 8 ? ~uint64_t{0} : (uint64_t{1} << (8 * bytes)) - 1;
        for (size_t i = static_cast<size_t>(samples); i < n; ++i) {
            uint8_t* cur = row + i * bytes;
            const uint64_t left = loadSample(cur - samples * bytes, bytes, p.bigEndian);
            storeSample(cur, bytes, p.bigEndian, (loadSample(cur, bytes, p.bigEndian) + left) & mask);
        }
    } else if (p.predictor == 3 && p.sampleFormat == 3 && p.bps % 8 == 0) {
        // Floating-point predictor: bytes differenced across the row, then stored as byte planes
        // with the most significant byte first.
        const int bytes = p.bps / 8;
        const size_t len = n * static_cast<size_t>(bytes);
        // Bytes are first summed across the row with a step of `samples`.
        for (size_t i = static_cast<size_t>(samples); i < len; ++i)
            row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
        std::vector<uint8_t> tmp(row, row + len);
        for (size_t k = 0; k < n; ++k)
            for (int b = 0; b < bytes; ++b) {
                const int dst = p.bigEndian ? b : bytes - 1 - b;
                // Byte b of sample k sits at tmp[b*n + k], most significant plane first. It is
                // placed last within the sample in little-endian files.
                row[k * bytes + static_cast<size_t>(dst)] = tmp[static_cast<size_t>(b) * n + k];
            }
    }
}

}  // namespace img::tiff
