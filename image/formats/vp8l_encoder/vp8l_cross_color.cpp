/*
 * Fits and applies the VP8L cross-colour transform on 16x16 tiles. selectCrossColor splits the
 * tile rows into pieces. For each tile it fits green-to-red and green-to-blue multipliers, then
 * red-to-blue on the blue that is left after green's term. It also keeps red and blue histograms
 * from before and after. The multipliers are kept only if the summed entropy drop beats 24 bits
 * per tile. applyCrossColor rewrites red and blue in place with the same arithmetic, and
 * writeCrossColorSubImage stores the multipliers as a tilesX by tilesY image stream.
 */
#include "image/formats/vp8l_encoder/vp8l_cross_color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_image_stream.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/stop.h"

namespace img {

namespace {

// ln 2, which turns natural logarithms into bits.
constexpr double kLn2 = 0.6931471805599453;
constexpr int kTileBits = 4;
constexpr int kTileSize = 1 << kTileBits;
// Storing one tile's three multipliers costs about this many bits.
constexpr double kBitsPerTile = 24;

// Size of a byte residual read modulo 256 as signed: 250 gives 6, -3 gives 3, 128 gives 128.
inline int wrappedMagnitude(int v) {
    const int r = v & 0xff;
    return r < 128 ? r : 256 - r;
}

}  // namespace

namespace vp8l_detail {

// Examples: 2.5 gives 3, -2.5 gives -3, 2.49 gives 2.
double roundHalfAway(double q) {
    const double a = std::fabs(q);
    double r = std::floor(a);
    if (a - r >= 0.5) r += 1;
    return q < 0 ? -r : r;
}

uint8_t fitMultiplier(const uint8_t* x, const uint8_t* y, int count) {
    int64_t sxx = 0;
    int64_t sxy = 0;
    for (int i = 0; i < count; ++i) {
        // Bytes are read as signed, the same way colorDelta reads them.
        const int64_t sx = static_cast<int8_t>(x[i]);
        const int64_t sy = static_cast<int8_t>(y[i]);
        sxx += sx * sx;
        sxy += sx * sy;
    }
    // When every x is zero, or count is 0, there is no slope to fit, so the neutral multiplier is
    // returned.
    if (sxx == 0) return 0;
    // colorDelta shifts right by 5, so a least-squares slope of 1 maps to 32. For example, sxy =
    // 96 and sxx = 64 give q = 48.
    const double q = 32.0 * static_cast<double>(sxy) / static_cast<double>(sxx);
    const int m = static_cast<int>(std::clamp(roundHalfAway(q), -128.0, 127.0));

    // The rounded fit need not be best once the shift rounding and byte wrap apply. So 0 and the
    // in-range values from m - 2 to m + 2 are each scored by wrapped residual size; at most six
    // fit the array.
    std::array<int, 6> candidates{};
    int numCandidates = 0;
    candidates[numCandidates++] = 0;
    for (int c = m - 2; c <= m + 2; ++c) {
        if (c >= -128 && c <= 127) candidates[numCandidates++] = c;
    }
    int best = 0;
    int64_t bestCost = -1;
    for (int k = 0; k < numCandidates; ++k) {
        const int c = candidates[k];
        int64_t cost = 0;
        for (int i = 0; i < count; ++i) {
            cost += wrappedMagnitude(static_cast<int>(y[i]) - ((c * static_cast<int8_t>(x[i])) >> 5));
        }
        // The strict < keeps the first minimum, so 0, which is tried first, wins any tie.
        if (bestCost < 0 || cost < bestCost) {
            bestCost = cost;
            best = c;
        }
    }
    return static_cast<uint8_t>(best);
}

double entropy(const uint32_t* histogram) {
    uint64_t total = 0;
    for (int i = 0; i < 256; ++i) total += histogram[i];
    if (total == 0) return 0;
    const double t = static_cast<double>(total);
    double bits = 0;
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = histogram[i];
        if (c == 0) continue;
        bits += -static_cast<double>(c) * (std::log(static_cast<double>(c) / t) / kLn2);
    }
    return bits;
}

}  // namespace vp8l_detail

std::optional<std::vector<VP8LColorMultipliers>> selectCrossColor(PlaneView planes, int threads) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const int width = planes.width;
    const int height = planes.height;
    using vp8l_detail::colorDelta;
    using vp8l_detail::fitMultiplier;
    // Tile counts round up: width 100 gives 7 columns, the last one 4 pixels wide.
    const int tilesX = (width + kTileSize - 1) >> kTileBits;
    const int tilesY = (height + kTileSize - 1) >> kTileBits;
    std::vector<VP8LColorMultipliers> result(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY));
    // Residual counts before and after, per piece of tile rows; sums are the same in any split.
    using Counts = std::array<uint32_t, 512>;
    // pieces is threads capped at tilesY, and at least 1. Each piece owns a run of tile rows, its
    // own counters and its own entries of result, so the threads share no writes.
    const int pieces = std::max(1, std::min(threads, tilesY));
    std::vector<Counts> before(static_cast<size_t>(pieces), Counts{});
    std::vector<Counts> after(static_cast<size_t>(pieces), Counts{});
    const vp8l_detail::EvenSplit split{static_cast<size_t>(tilesY), pieces};

    vp8l_detail::parallelFor(threads, pieces, [&](int piece) {
        Counts& countsBefore = before[static_cast<size_t>(piece)];
        Counts& countsAfter = after[static_cast<size_t>(piece)];
        // Buffers for one tile of up to 256 pixels. k counts the pixels actually gathered, which
        // is fewer for edge tiles.
        std::array<uint8_t, 256> g{}, r{}, b{}, bAdjusted{};
        const int tyEnd = static_cast<int>(split.begin(piece + 1));
        for (int ty = static_cast<int>(split.begin(piece)); ty < tyEnd; ++ty) {
            pollStop();
            const int y1 = std::min(ty * kTileSize + kTileSize, height);
            for (int tx = 0; tx < tilesX; ++tx) {
                const int x1 = std::min(tx * kTileSize + kTileSize, width);
                int k = 0;
                for (int y = ty * kTileSize; y < y1; ++y) {
                    const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
                    for (int x = tx * kTileSize; x < x1; ++x, ++k) {
                        g[k] = green[row + x];
                        r[k] = red[row + x];
                        b[k] = blue[row + x];
                    }
                }
                VP8LColorMultipliers m;
                m.greenToRed = fitMultiplier(g.data(), r.data(), k);
                m.greenToBlue = fitMultiplier(g.data(), b.data(), k);
                // Blue's residual after the green term. red-to-blue is fitted on this and on the
                // original red, in the order applyCrossColor subtracts them.
                for (int i = 0; i < k; ++i) bAdjusted[i] = static_cast<uint8_t>(b[i] - colorDelta(m.greenToBlue, g[i]));
                m.redToBlue = fitMultiplier(r.data(), bAdjusted.data(), k);
                result[static_cast<size_t>(ty) * static_cast<size_t>(tilesX) + static_cast<size_t>(tx)] = m;
                // Counters 0-255 hold red and 256-511 hold blue: raw values before, residuals
                // after.
                for (int i = 0; i < k; ++i) {
                    ++countsBefore[r[i]];
                    ++countsBefore[256 + b[i]];
                    ++countsAfter[static_cast<uint8_t>(r[i] - colorDelta(m.greenToRed, g[i]))];
                    ++countsAfter[256 + static_cast<uint8_t>(bAdjusted[i] - colorDelta(m.redToBlue, r[i]))];
                }
            }
        }
    });
    // Merges the pieces into piece 0; integer sums do not depend on the split.
    for (int piece = 1; piece < pieces; ++piece) {
        for (size_t v = 0; v < 512; ++v) {
            before[0][v] += before[static_cast<size_t>(piece)][v];
            after[0][v] += after[static_cast<size_t>(piece)][v];
        }
    }
    using vp8l_detail::entropy;
    const double saving = entropy(before[0].data()) + entropy(before[0].data() + 256) - entropy(after[0].data()) -
                          entropy(after[0].data() + 256);
    const double overhead = static_cast<double>(static_cast<int64_t>(tilesX) * tilesY) * kBitsPerTile;
    // The negated test also rejects a NaN saving. Example: 4 tiles need a saving above 96 bits.
    if (!(saving > overhead)) return std::nullopt;
    return result;
}

void applyCrossColor(MutablePlaneView planes, const std::vector<VP8LColorMultipliers>& multipliers, int threads) {
    uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    uint8_t* blue = planes.blue;
    const int width = planes.width;
    const int height = planes.height;
    using vp8l_detail::colorDelta;
    const int tilesX = (width + kTileSize - 1) >> kTileBits;
    const int tilesY = (height + kTileSize - 1) >> kTileBits;
    vp8l_detail::parallelFor(threads, tilesY, [&](int ty) {
        pollStop();
        // Each tile row reads its own run of multipliers, and x >> 4 picks the tile column.
        const VP8LColorMultipliers* tileRow = multipliers.data() + static_cast<size_t>(ty) * tilesX;
        for (int y = ty * kTileSize; y < std::min(ty * kTileSize + kTileSize, height); ++y) {
            const size_t row = static_cast<size_t>(y) * static_cast<size_t>(width);
            for (int x = 0; x < width; ++x) {
                const VP8LColorMultipliers& m = tileRow[x >> kTileBits];
                const size_t i = row + x;
                // The original red is kept because the red-to-blue term uses it, not the rewritten
                // red.
                const uint8_t r = red[i];
                const uint8_t g = green[i];
                red[i] = static_cast<uint8_t>(r - colorDelta(m.greenToRed, g));
                // The byte casts wrap modulo 256.
                blue[i] = static_cast<uint8_t>(blue[i] - colorDelta(m.greenToBlue, g) - colorDelta(m.redToBlue, r));
            }
        }
    });
}

void writeCrossColorSubImage(VP8LBitWriter& writer, int tilesX, int tilesY,
                             const std::vector<VP8LColorMultipliers>& multipliers) {
    // ColorTransformElement layout of RFC 9649 section 3.5.2: red_to_blue in red, green_to_blue in green,
    // green_to_red in blue.
    const size_t count = static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY);
    // Alpha carries no multiplier and is filled with 255.
    std::vector<uint8_t> red(count), green(count), blue(count), alpha(count, 255);
    for (size_t i = 0; i < count; ++i) {
        red[i] = multipliers[i].redToBlue;
        green[i] = multipliers[i].greenToBlue;
        blue[i] = multipliers[i].greenToRed;
    }
    writeImageStream(writer, {red.data(), green.data(), blue.data(), alpha.data(), tilesX, tilesY}, false);
}

}  // namespace img
