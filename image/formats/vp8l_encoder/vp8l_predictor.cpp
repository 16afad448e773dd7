/*
 * Predictor transform of VP8L over 16-pixel tiles. For each tile, it picks the one of 14
 * prediction modes whose residuals have the smallest summed wrapped byte magnitude. It then turns
 * the whole image into per-channel residuals in four byte planes, and writes the chosen modes as a
 * Huffman-coded sub-image. selectPredictorModes must run before applyPredictorTransform and
 * writePredictorSubImage, which read the modes vector it fills, indexed ty * tilesX + tx. Both
 * passes read the packed ARGB words and split their rows across threads with parallelFor, each
 * call touching only its own tile row or band.
 */
#include "image/formats/vp8l_encoder/vp8l_predictor.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/stop.h"

namespace img {

namespace {

inline int channel(uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xff); }

// Per-byte floor of (a + b) / 2 with no carry between channels: the shared bits plus half of the
// differing bits, masked so no low bit shifts into the byte below. For bytes 3 and 6: (5 & 0xfe)
// >> 1 = 2, plus 3 & 6 = 2, gives 4.
inline uint32_t average2(uint32_t a, uint32_t b) { return (((a ^ b) & 0xfefefefeu) >> 1) + (a & b); }

inline int clamp255(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Select (RFC 9649 section 3.5.1): the neighbour nearer, in Manhattan distance, to the gradient estimate.
uint32_t select(uint32_t top, uint32_t left, uint32_t topLeft) {
    int distLeft = 0;
    int distTop = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        // The estimate is not clamped, so it can range from -255 to 510 before the distances are
        // taken.
        const int estimate = channel(left, shift) + channel(top, shift) - channel(topLeft, shift);
        distLeft += std::abs(estimate - channel(left, shift));
        distTop += std::abs(estimate - channel(top, shift));
    }
    // Ties go to top; left wins only with a strictly smaller distance.
    return distLeft < distTop ? left : top;
}

uint32_t addSubFull(uint32_t left, uint32_t top, uint32_t topLeft) {
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int v = channel(left, shift) + channel(top, shift) - channel(topLeft, shift);
        out |= static_cast<uint32_t>(clamp255(v)) << shift;
    }
    return out;
}

// Per channel, clamp(a + (a - topLeft) / 2), where a is the carry-free floor average of left and
// top. For a = 10 and topLeft = 13 this gives 10 + (-3 / 2) = 10 - 1 = 9.
uint32_t addSubHalf(uint32_t left, uint32_t top, uint32_t topLeft) {
    const uint32_t avg = average2(left, top);
    uint32_t out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = channel(avg, shift);
        // Integer division truncates toward zero, as the standard's formula does.
        const int v = a + (a - channel(topLeft, shift)) / 2;
        out |= static_cast<uint32_t>(clamp255(v)) << shift;
    }
    return out;
}

}  // namespace

// Fills out[0..13] in mode order with the same value predict returns for each mode, so out needs
// room for 14 words.
void predictAll(uint32_t left, uint32_t top, uint32_t topLeft, uint32_t topRight, uint32_t* out) {
    out[0] = 0xff000000u;
    out[1] = left;
    out[2] = top;
    out[3] = topRight;
    out[4] = topLeft;
    out[5] = average2(average2(left, topRight), top);
    out[6] = average2(left, topLeft);
    out[7] = average2(left, top);
    out[8] = average2(topLeft, top);
    out[9] = average2(top, topRight);
    out[10] = average2(average2(left, topLeft), average2(top, topRight));
    out[11] = select(top, left, topLeft);
    out[12] = addSubFull(left, top, topLeft);
    out[13] = addSubHalf(left, top, topLeft);
}

// A mode outside 0..12 falls to the default and predicts like mode 13.
uint32_t predict(int mode, uint32_t left, uint32_t top, uint32_t topLeft, uint32_t topRight) {
    switch (mode) {
        case 0: return 0xff000000u;
        case 1: return left;
        case 2: return top;
        case 3: return topRight;
        case 4: return topLeft;
        case 5: return average2(average2(left, topRight), top);
        case 6: return average2(left, topLeft);
        case 7: return average2(left, top);
        case 8: return average2(topLeft, top);
        case 9: return average2(top, topRight);
        case 10: return average2(average2(left, topLeft), average2(top, topRight));
        case 11: return select(top, left, topLeft);
        case 12: return addSubFull(left, top, topLeft);
        default: return addSubHalf(left, top, topLeft);
    }
}

namespace {

// Wrapped magnitude of every byte difference: r for r < 128, else 256 - r.
constexpr std::array<uint8_t, 256> kMagnitude = [] {
    std::array<uint8_t, 256> t{};
    for (int r = 0; r < 256; ++r) t[r] = static_cast<uint8_t>(r < 128 ? r : 256 - r);
    return t;
}();

// Adds the residual magnitudes of all 14 modes for one pixel. Channel by channel, the same
// values as predictAll, without packing the predictions into words.
inline void addModeCosts(uint32_t pixel, uint32_t left, uint32_t top, uint32_t topLeft, uint32_t topRight,
                         int64_t* costs) {
    int distLeft = 0;
    int distTop = 0;
    int l[4], t[4], tl[4], tr[4], p[4];
    for (int c = 0; c < 4; ++c) {
        const int shift = 24 - 8 * c;  // alpha, red, green, blue
        l[c] = channel(left, shift);
        t[c] = channel(top, shift);
        tl[c] = channel(topLeft, shift);
        tr[c] = channel(topRight, shift);
        p[c] = channel(pixel, shift);
        const int estimate = l[c] + t[c] - tl[c];
        distLeft += std::abs(estimate - l[c]);
        distTop += std::abs(estimate - t[c]);
    }
    // The same strict comparison as select, so ties choose top and mode 11 costs match predict.
    const bool selectLeft = distLeft < distTop;
    for (int c = 0; c < 4; ++c) {
        const int v = p[c];
        // The byte cast wraps the difference into 0..255 before the lookup: a residual of -3
        // becomes 253 and costs 3.
        const auto cost = [v](int prediction) { return kMagnitude[static_cast<uint8_t>(v - prediction)]; };
        // A floor average of two channel values equals the matching byte of average2, so these
        // modes cost exactly what predict would give.
        const int avgLT = (l[c] + t[c]) >> 1;
        // Alpha (c == 0) is predicted as 255 and the other channels as 0, the bytes of 0xff000000.
        costs[0] += cost(c == 0 ? 255 : 0);
        costs[1] += cost(l[c]);
        costs[2] += cost(t[c]);
        costs[3] += cost(tr[c]);
        costs[4] += cost(tl[c]);
        costs[5] += cost((((l[c] + tr[c]) >> 1) + t[c]) >> 1);
        costs[6] += cost((l[c] + tl[c]) >> 1);
        costs[7] += cost(avgLT);
        costs[8] += cost((tl[c] + t[c]) >> 1);
        costs[9] += cost((t[c] + tr[c]) >> 1);
        costs[10] += cost((((l[c] + tl[c]) >> 1) + ((t[c] + tr[c]) >> 1)) >> 1);
        costs[11] += cost(selectLeft ? l[c] : t[c]);
        costs[12] += cost(clamp255(l[c] + t[c] - tl[c]));
        // The division truncates toward zero as in addSubHalf; a right shift would round -3 / 2 to
        // -2 instead of -1.
        costs[13] += cost(clamp255(avgLT + (avgLT - tl[c]) / 2));
    }
}

}  // namespace

std::vector<int> selectPredictorModes(std::span<const uint32_t> argb, int width, int height, int tilesX, int tilesY,
                                      int threads) {
    // Every tile starts at mode 0. A tile with no pixel in range keeps it, because all its costs
    // stay zero and the strict search below never leaves mode 0.
    std::vector<int> modes(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY), 0);
    // One call per tile row: it writes only that row's entries of modes and keeps its own cost
    // array, so rows need no shared state.
    vp8l_detail::parallelFor(threads, tilesY, [&](int ty) {
        pollStop();
        std::array<int64_t, kNumPredictorModes> costs{};
        // Row 0 and column 0 are left out because applyPredictorTransform predicts them by fixed
        // rules whatever the mode. With height 1, every tile keeps mode 0.
        const int y0 = std::max(ty * 16, 1);
        const int y1 = std::min(ty * 16 + 16, height);
        for (int tx = 0; tx < tilesX; ++tx) {
            const int x0 = std::max(tx * 16, 1);
            const int x1 = std::min(tx * 16 + 16, width);
            costs.fill(0);
            for (int y = y0; y < y1; ++y) {
                const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width);
                for (int x = x0; x < x1; ++x) {
                    const size_t i = rowStart + static_cast<size_t>(x);
                    // In the last column i - width + 1 is the first pixel of this row (RFC 9649 section 3.5.1).
                    addModeCosts(argb[i], argb[i - 1], argb[i - width], argb[i - width - 1], argb[i - width + 1],
                                 costs.data());
                }
            }
            int best = 0;
            // The strict comparison keeps the lowest-numbered mode among equal costs.
            for (int m = 1; m < kNumPredictorModes; ++m) {
                if (costs[m] < costs[best]) best = m;
            }
            modes[static_cast<size_t>(ty) * tilesX + tx] = best;
        }
    });
    return modes;
}

void applyPredictorTransform(std::span<const uint32_t> argb, MutablePlaneView planes, int tilesX,
                             std::span<const int> modes, int threads) {
    uint8_t* red = planes.red;
    uint8_t* green = planes.green;
    uint8_t* blue = planes.blue;
    uint8_t* alpha = planes.alpha;
    const int width = planes.width;
    const int height = planes.height;
    // Bands of 16 rows line up with the tile rows, so each row reads one row of modes. Prediction
    // reads only argb, never the planes being written.
    vp8l_detail::parallelFor(threads, (height + 15) >> 4, [&](int band) {
        pollStop();
        for (int y = band * 16; y < std::min(band * 16 + 16, height); ++y) {
            const size_t rowStart = static_cast<size_t>(y) * static_cast<size_t>(width);
            const int* tileRow = modes.data() + static_cast<size_t>(y >> 4) * tilesX;
            for (int x = 0; x < width; ++x) {
                const size_t i = rowStart + static_cast<size_t>(x);
                uint32_t prediction;
                // Row 0 predicts from the left pixel, its first pixel from opaque black, and
                // column 0 from the pixel above, whatever the tile's mode.
                if (y == 0) {
                    prediction = x == 0 ? 0xff000000u : argb[i - 1];
                } else if (x == 0) {
                    prediction = argb[i - width];
                } else {
                    prediction = predict(tileRow[x >> 4], argb[i - 1], argb[i - width], argb[i - width - 1],
                                         argb[i - width + 1]);
                }
                const uint32_t pixel = argb[i];
                // Only the low byte of each shifted difference is kept, so channels stay
                // independent modulo 256. A green of 2 under a predicted 5 is stored as 253.
                alpha[i] = static_cast<uint8_t>((pixel >> 24) - (prediction >> 24));
                red[i] = static_cast<uint8_t>((pixel >> 16) - (prediction >> 16));
                green[i] = static_cast<uint8_t>((pixel >> 8) - (prediction >> 8));
                blue[i] = static_cast<uint8_t>(pixel - prediction);
            }
        }
    });
}

void writePredictorSubImage(VP8LBitWriter& writer, int tilesX, int tilesY, std::span<const int> modes) {
    // Green alphabet without colour cache: 256 literals + 24 length prefixes.
    constexpr int kGreenAlphabet = vp8l_detail::kCacheSymbolBase;
    const size_t count = static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY);
    std::vector<uint32_t> histogram(kGreenAlphabet, 0);
    // Modes index the histogram directly, so each must lie inside the green alphabet; the
    // length-prefix symbols keep a count of zero.
    for (size_t i = 0; i < count; ++i) ++histogram[modes[i]];
    std::vector<int> lengths = buildHuffmanCodeLengths(histogram, kGreenAlphabet);

    writer.writeBits(0, 1);  // no colour cache
    writeHuffmanCode(writer, kGreenAlphabet, lengths);
    // Red, blue: simple code with the one symbol 0; alpha: the one symbol 255; distance like red.
    const auto writeZeroCode = [&writer] {
        writer.writeBits(1, 1);
        writer.writeBits(0, 1);
        writer.writeBits(0, 1);
        writer.writeBits(0, 1);
    };
    writeZeroCode();
    writeZeroCode();
    // Simple code with one symbol of eight bits: the simple flag, symbol count minus one, the
    // wide-symbol flag, then 255.
    writer.writeBits(1, 1);
    writer.writeBits(0, 1);
    writer.writeBits(1, 1);
    writer.writeBits(255, 8);
    writeZeroCode();

    // Canonical codes follow from the lengths alone, which is all the sub-image header carries, so
    // the decoder rebuilds the same table.
    const std::vector<int> codes = canonicalCodes(lengths, kGreenAlphabet);
    // Each tile's mode is written in tile order, row by row, as lengths[mode] bits of its code.
    for (size_t i = 0; i < count; ++i) writer.writeBits(codes[modes[i]], lengths[modes[i]]);
}

}  // namespace img
