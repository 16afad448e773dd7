/*
 * Counts the tokens of a backward-reference stream into per-tile histograms of five symbol arrays,
 * prices each histogram as Shannon bits plus 4 bits per used symbol, and groups tiles so that
 * tiles with similar statistics share one set of prefix codes. selectMetaHuffman tries three tile
 * sizes. For each size it fills one row of full histograms per thread, compacts them with
 * takeCompact, and passes the tiles to clusterHistograms, which does a greedy pass and then a
 * reassignment pass. Costs are cached per histogram by ensureStats and must be recomputed after
 * any addTo. The log table is shared read-only, and each LnMemo belongs to one thread.
 */
#include "image/formats/vp8l_encoder/vp8l_histogram.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/stop.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace img {

namespace {

// Divides natural-log sums so that costs come out in bits.
constexpr double kLn2 = 0.6931471805599453;
constexpr double kClusterThreshold = 160.0;  // bits a new group must save; also the map's fixed charge
constexpr size_t kMaxClusters = 16;
// Trials whose tile count exceeds this are skipped, which bounds the clustering work per trial.
constexpr int kMaxTiles = 2600;

const std::array<double, 4096>& logTable() {
    // Built once; the only data the encoder shares between threads.
    static const std::array<double, 4096> table = [] {
        std::array<double, 4096> t{};
        for (int i = 1; i < 4096; ++i) t[static_cast<size_t>(i)] = std::log(static_cast<double>(i));
        return t;
    }();
    return table;
}

}  // namespace

const double* lnTable() { return logTable().data(); }

// Gives the same values as the table below 4096, so callers get identical numbers whichever path
// they take.
double lnCount(uint32_t n) {
    if (n < 4096) return logTable()[n];
    return std::log(static_cast<double>(n));
}

// A memo is only worth having above 4096, because the shared table already covers smaller counts.
// If calloc fails, limit_ stays 0 and every larger count goes to lnCount: slower, but the same
// numbers.
LnMemo::LnMemo(size_t limit) : table_(lnTable()), memo_(nullptr), limit_(0) {
    if (limit > 4096) {
        memo_ = static_cast<double*>(std::calloc(limit, sizeof(double)));
        if (memo_ != nullptr) limit_ = limit;
    }
}

LnMemo::~LnMemo() { std::free(memo_); }

namespace {
// Plain table lookup, for histograms used without a memo.
struct TableLn {
    const double* table;
    double operator()(uint32_t n) const { return n < 4096 ? table[n] : std::log(static_cast<double>(n)); }
};
}  // namespace

// Lays the five alphabets end to end in counts_ (green, red, blue, alpha, distance). With green
// size G and literal size L, the offsets are 0, G, G+L, G+2L and G+3L.
VP8LHistogram::VP8LHistogram(int greenAlphabetSize) {
    sizes_ = {greenAlphabetSize, vp8l_detail::kNumLiteralCodes, vp8l_detail::kNumLiteralCodes,
              vp8l_detail::kNumLiteralCodes, vp8l_detail::kNumDistanceCodes};
    int offset = 0;
    for (size_t k = 0; k < 5; ++k) {
        offsets_[k] = offset;
        offset += sizes_[k];
    }
    counts_.assign(static_cast<size_t>(offset), 0);
}

template <class F>
void VP8LHistogram::forEachCount(size_t k, F f) const {
    // An empty counts_ marks the compact form. Each entry holds the symbol in its low 16 bits and
    // the count in its high 16 bits. The full form walks touched_, so both forms cost time in
    // proportion to used symbols, not alphabet size.
    if (counts_.empty()) {
        for (uint32_t j = k == 0 ? 0 : compactEnd_[k - 1]; j < compactEnd_[k]; ++j)
            f(compact_[j] & 0xffff, compact_[j] >> 16);
    } else {
        const uint32_t* c = counts_.data() + offsets_[k];
        for (uint16_t s : touched_[k]) f(uint32_t{s}, c[s]);
    }
}

// dest must be in full form, because its counts_ is indexed directly. Touching only when a count
// goes from zero keeps one touched entry per used symbol in dest.
void VP8LHistogram::addTo(VP8LHistogram& dest) const {
    for (size_t k = 0; k < 5; ++k) {
        uint32_t* dst = dest.counts_.data() + dest.offsets_[k];
        forEachCount(k, [&](uint32_t s, uint32_t v) {
            if (dst[s] == 0) dest.touch(static_cast<int>(k), static_cast<int>(s));
            dst[s] += v;
        });
    }
    dest.statsValid_ = false;
}

// Compaction needs every count below 65536 so that it fits in the high 16 bits; symbols already
// fit in 16 bits.
VP8LHistogram VP8LHistogram::takeCompact() {
    size_t used = 0;
    bool fits = true;
    for (size_t k = 0; k < 5; ++k) {
        used += touched_[k].size();
        for (uint16_t s : touched_[k]) fits = fits && counts_[static_cast<size_t>(offsets_[k] + s)] < 65536;
    }
    VP8LHistogram out;
    out.sizes_ = sizes_;
    out.offsets_ = offsets_;
    if (!fits) {
        // Kept whole; this one starts again from fresh storage.
        out.counts_ = std::move(counts_);
        out.touched_ = std::move(touched_);
        // Fresh zeroed storage lets this histogram go on counting the next row of tiles.
        counts_.assign(out.counts_.size(), 0);
        for (auto& t : touched_) t.clear();
        statsValid_ = false;
        return out;
    }
    out.compact_.reserve(used);
    for (size_t k = 0; k < 5; ++k) {
        uint32_t* c = counts_.data() + offsets_[k];
        for (uint16_t s : touched_[k]) {
            out.compact_.push_back(s | c[s] << 16);
            // Zeroing only the touched entries resets the full arrays without clearing whole
            // alphabets.
            c[s] = 0;
        }
        out.compactEnd_[k] = static_cast<uint32_t>(out.compact_.size());
        touched_[k].clear();
    }
    statsValid_ = false;
    return out;
}

template <class Ln>
void VP8LHistogram::computeStats(Ln ln) const {
    for (size_t k = 0; k < 5; ++k) {
        double e = 0.0;
        uint32_t t = 0;
        uint32_t z = 0;
        forEachCount(k, [&](uint32_t, uint32_t v) {
            e -= static_cast<double>(v) * ln(v);
            t += v;
            ++z;
        });
        entropy_[k] = e;
        total_[k] = t;
        used_[k] = z;
    }
    statsValid_ = true;
}

// The memo changes only speed: it returns the same values as the table or lnCount, so cached stats
// are the same either way.
void VP8LHistogram::ensureStats(LnMemo* memo) const {
    if (statsValid_) return;
    if (memo != nullptr) {
        computeStats([memo](uint32_t n) { return (*memo)(n); });
    } else {
        computeStats(TableLn{lnTable()});
    }
}

template <class Ln>
double VP8LHistogram::costWith(Ln ln) const {
    double total = 0.0;
    for (size_t k = 0; k < 5; ++k) {
        const uint32_t t = total_[k];
        const double shannon = t > 0 ? (entropy_[k] + static_cast<double>(t) * ln(t)) / kLn2 : 0.0;
        const double contribution = shannon + 4.0 * static_cast<double>(used_[k]);
        total += contribution;
    }
    return total;
}

double VP8LHistogram::cost(LnMemo* memo) const {
    ensureStats(memo);
    if (memo != nullptr) return costWith([memo](uint32_t n) { return (*memo)(n); });
    return costWith(TableLn{lnTable()});
}

template <class Ln>
double VP8LHistogram::mergedCostImpl(const VP8LHistogram& other, Ln ln) const {
    double total = 0.0;
    for (size_t k = 0; k < 5; ++k) {
        const uint32_t* mine = counts_.data() + offsets_[k];
        double e = entropy_[k];
        uint32_t z = used_[k];
        other.forEachCount(k, [&](uint32_t s, uint32_t theirs) {
            const uint32_t a = mine[s];
            const uint32_t sum = a + theirs;
            if (a > 0) {
                e += static_cast<double>(a) * ln(a);
            } else {
                ++z;
            }
            e -= static_cast<double>(sum) * ln(sum);
        });
        const uint32_t t = total_[k] + other.total_[k];
        const double shannon = t > 0 ? (e + static_cast<double>(t) * ln(t)) / kLn2 : 0.0;
        const double contribution = shannon + 4.0 * static_cast<double>(z);
        total += contribution;
    }
    return total;
}

// Both sets of stats are needed: the cached E and Z of this histogram, and the total of other.
double VP8LHistogram::mergedCostWith(const VP8LHistogram& other, LnMemo* memo) const {
    ensureStats(memo);
    other.ensureStats(memo);
    if (memo != nullptr) return mergedCostImpl(other, [memo](uint32_t n) { return (*memo)(n); });
    return mergedCostImpl(other, TableLn{lnTable()});
}

std::optional<VP8LClustering> clusterHistograms(const std::vector<VP8LHistogram>& tiles, LnMemo* memo) {
    const size_t n = tiles.size();
    // With zero or one tile there is nothing to split.
    if (n <= 1) return std::nullopt;
    const int greenSize = tiles[0].greenAlphabetSize();

    // First pass: grow clusters greedily in tile order.
    std::vector<VP8LHistogram> clusters;
    clusters.reserve(kMaxClusters);
    std::vector<double> tileCost(n);
    for (size_t t = 0; t < n; ++t) {
        // pollStop runs once per 256 tiles, keeping its cost small.
        if ((t & 255) == 0) pollStop();
        const VP8LHistogram& tile = tiles[t];
        const double tc = tile.cost(memo);
        tileCost[t] = tc;
        // A cost of exactly 0 means the tile has no symbols at all, since any used symbol adds 4
        // bits. Such a tile only seeds the first cluster when none exists yet.
        if (tc == 0.0) {
            if (clusters.empty()) {
                clusters.emplace_back(greenSize);
                tile.addTo(clusters.back());
            }
            continue;
        }
        size_t best = 0;
        double bestGain = std::numeric_limits<double>::infinity();
        for (size_t j = 0; j < clusters.size(); ++j) {
            // The extra bits that merging costs beyond the two separate costs. Shared symbol
            // statistics make this small or negative.
            const double gain = clusters[j].mergedCostWith(tile, memo) - clusters[j].cost(memo) - tc;
            if (gain < bestGain) {
                bestGain = gain;
                best = j;
            }
        }
        // A tile starts its own cluster only when even its best merge wastes more than the
        // threshold and fewer than 16 clusters exist. The first non-empty tile always starts one.
        if (clusters.empty() || (bestGain > kClusterThreshold && clusters.size() < kMaxClusters)) {
            clusters.emplace_back(greenSize);
            tile.addTo(clusters.back());
        } else {
            tile.addTo(clusters[best]);
        }
    }
    if (clusters.size() < 2) return std::nullopt;

    // Second pass: every tile moves to the first-pass cluster it adds least to.
    std::vector<VP8LHistogram> groups;
    groups.reserve(clusters.size());
    for (size_t j = 0; j < clusters.size(); ++j) groups.emplace_back(greenSize);
    std::vector<int32_t> groupOf(n, 0);
    std::vector<uint32_t> tilesIn(clusters.size(), 0);
    std::vector<double> clusterCost(clusters.size());
    for (size_t j = 0; j < clusters.size(); ++j) clusterCost[j] = clusters[j].cost(memo);
    int previous = 0;
    // Empty tiles take the previous tile's group, so they stay in the run of the tiles before
    // them. An empty first tile gets group 0.
    for (size_t t = 0; t < n; ++t) {
        if ((t & 255) == 0) pollStop();
        int group = previous;
        if (tileCost[t] != 0.0) {
            double bestDelta = std::numeric_limits<double>::infinity();
            for (size_t j = 0; j < clusters.size(); ++j) {
                // Tiles are compared against the fixed first-pass clusters and their cached costs,
                // while the groups are rebuilt from scratch out of these choices.
                const double delta = clusters[j].mergedCostWith(tiles[t], memo) - clusterCost[j];
                if (delta < bestDelta) {
                    bestDelta = delta;
                    group = static_cast<int>(j);
                }
            }
        }
        tiles[t].addTo(groups[static_cast<size_t>(group)]);
        ++tilesIn[static_cast<size_t>(group)];
        groupOf[t] = group;
        previous = group;
    }

    // Drop groups that received no tile and number the rest densely.
    std::vector<int32_t> renumber(clusters.size(), -1);
    int kept = 0;
    for (size_t j = 0; j < clusters.size(); ++j) {
        if (tilesIn[j] > 0) renumber[j] = kept++;
    }
    if (kept < 2) return std::nullopt;

    double groupsCost = 0.0;
    double mapEntropy = 0.0;
    const double tileCount = static_cast<double>(n);
    for (size_t j = 0; j < clusters.size(); ++j) {
        if (tilesIn[j] == 0) continue;
        groupsCost += groups[j].cost(memo);
    }
    for (size_t j = 0; j < clusters.size(); ++j) {
        if (tilesIn[j] == 0) continue;
        const double k = static_cast<double>(tilesIn[j]);
        // Bits for coding the group index per tile: -sum k log2(k/n). For 3 tiles in one group and
        // 1 in another out of 4: 3 x 0.415 + 2 = about 3.25 bits.
        mapEntropy += -k * (std::log(k / tileCount) / kLn2);
    }
    // The threshold is added once more as a fixed charge for the map itself.
    const double total = (groupsCost + mapEntropy) + kClusterThreshold;

    VP8LHistogram single(greenSize);
    for (const VP8LHistogram& tile : tiles) tile.addTo(single);
    // Ties go to the single group, because the split must be strictly cheaper.
    if (!(total < single.cost(memo))) return std::nullopt;

    VP8LClustering result;
    result.groupOfTile.resize(n);
    for (size_t t = 0; t < n; ++t) result.groupOfTile[t] = renumber[static_cast<size_t>(groupOf[t])];
    result.groups = kept;
    result.totalCost = total;
    return result;
}

std::optional<MetaHuffman> selectMetaHuffman(PlaneView planes, const VP8LBackwardRefs& refs,
                                             std::span<const int32_t> lengthSymbols,
                                             std::span<const int32_t> distanceSymbols,
                                             std::span<const int32_t> cacheIndices, int greenAlphabetSize,
                                             int threads) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    const int width = planes.width;
    const int height = planes.height;
    threads = vp8l_detail::threadsForStage(planes.size(), threads);
    constexpr int kMinBits = 4;
    constexpr int kTrials = 3;  // tile sizes 2^4, 2^5, 2^6
    // Every count of every array is at most the number of tokens.
    const size_t memoLimit = std::min<size_t>(refs.isLiteral.size() + 1, size_t{1} << 22);
    // The trials are independent: with threads to spare each runs on a thread of its own (the
    // largest tiles first, so the smallest ones finish on whichever thread is free), each with
    // its own memo; otherwise one after another, their rows of tiles spread over the threads.
    const bool trialsAtOnce = threads > 1;
    std::optional<LnMemo> sharedMemo;
    // One memo serves all trials only when they run one after another on this thread, so no memo
    // is ever used by two threads.
    if (!trialsAtOnce) sharedMemo.emplace(memoLimit);
    std::array<std::optional<MetaHuffman>, kTrials> found;
    vp8l_detail::parallelFor(trialsAtOnce ? threads : 1, kTrials, [&](int trial) {
        const int bits = kMinBits + trial;
        // Tile counts round up. For example, width 100 with bits 4 gives (100 + 15) >> 4 = 7 tiles
        // across.
        const int tilesX = (width + (1 << bits) - 1) >> bits;
        const int tilesY = (height + (1 << bits) - 1) >> bits;
        const int64_t tileCount = int64_t{tilesX} * tilesY;
        // A single tile offers nothing to cluster.
        if (tileCount < 2 || tileCount > kMaxTiles) return;
        pollStop();
        std::optional<LnMemo> ownMemo;
        if (trialsAtOnce) ownMemo.emplace(memoLimit);
        LnMemo& memo = trialsAtOnce ? *ownMemo : *sharedMemo;

        // Each row of tiles is counted in a row of full histograms, then kept compact: the
        // tiles of small images have few symbols each.
        std::vector<VP8LHistogram> tiles(static_cast<size_t>(tileCount));

        // A row of tiles takes the tokens that start in its rows, in stream order: the tokens of
        // row r are [firstToken[r], firstToken[r + 1]), and firstLiteral[r] literals come before.
        const std::vector<int32_t>& positions = refs.tokenPositions;
        std::vector<size_t> firstToken(static_cast<size_t>(tilesY) + 1);
        std::vector<size_t> firstLiteral(static_cast<size_t>(tilesY) + 1, 0);
        // lower_bound needs tokenPositions in ascending order. Row r = tilesY clamps to height x
        // width, which gives the end of the token list.
        for (int r = 0; r <= tilesY; ++r) {
            const int64_t start = std::min<int64_t>(int64_t{r} << bits, height) * width;
            firstToken[static_cast<size_t>(r)] =
                static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), start) - positions.begin());
        }
        const int rowThreads = !trialsAtOnce && tilesY >= 4 ? threads : 1;
        // Each row's literal count goes into slot r + 1; the prefix sum below turns
        // firstLiteral[r] into the literals before row r.
        vp8l_detail::parallelFor(rowThreads, tilesY, [&](int r) {
            size_t literals = 0;
            for (size_t t = firstToken[static_cast<size_t>(r)]; t < firstToken[static_cast<size_t>(r) + 1]; ++t) {
                literals += refs.isLiteral[t];
            }
            firstLiteral[static_cast<size_t>(r) + 1] = literals;
        });
        for (size_t r = 0; r < static_cast<size_t>(tilesY); ++r) firstLiteral[r + 1] += firstLiteral[r];
        pollStop();
        // Pieces of whole rows of tiles, each with one row of full histograms to count in.
        const int pieces = std::min(rowThreads, tilesY);
        const vp8l_detail::EvenSplit split{static_cast<size_t>(tilesY), pieces};
        vp8l_detail::parallelFor(rowThreads, pieces, [&](int piece) {
            std::vector<VP8LHistogram> row;
            row.reserve(static_cast<size_t>(tilesX));
            for (int x = 0; x < tilesX; ++x) row.emplace_back(greenAlphabetSize);
            for (int r = static_cast<int>(split.begin(piece)); r < static_cast<int>(split.begin(piece + 1)); ++r) {
                int y = r << bits;
                int rowStart = y * width;
                size_t literal = firstLiteral[static_cast<size_t>(r)];
                // Tokens before the row minus literals before it gives the copy index. For
                // example, 10 tokens of which 7 are literals gives copy index 3.
                size_t copy = firstToken[static_cast<size_t>(r)] - literal;
                for (size_t t = firstToken[static_cast<size_t>(r)]; t < firstToken[static_cast<size_t>(r) + 1]; ++t) {
                    const int p = positions[t];
                    // A token can start several pixel rows further down, so rowStart is advanced
                    // to the row that holds p.
                    while (p >= rowStart + width) {
                        rowStart += width;
                        ++y;
                    }
                    VP8LHistogram& h = row[static_cast<size_t>((p - rowStart) >> bits)];
                    if (refs.isLiteral[t]) {
                        // cacheIndices has one entry per literal token. A negative entry means the
                        // colour is coded directly from the planes at p.
                        const int32_t index = cacheIndices[literal++];
                        if (index >= 0) {
                            h.addCacheHit(index);
                        } else {
                            const size_t q = static_cast<size_t>(p);
                            h.addLiteral(red[q], green[q], blue[q], alpha[q]);
                        }
                    } else {
                        h.addCopy(lengthSymbols[copy], distanceSymbols[copy]);
                        ++copy;
                    }
                }
                // takeCompact moves each tile's counts out and leaves the row histograms zeroed
                // for the piece's next row of tiles.
                for (int x = 0; x < tilesX; ++x) {
                    tiles[static_cast<size_t>(r) * static_cast<size_t>(tilesX) + static_cast<size_t>(x)] =
                        row[static_cast<size_t>(x)].takeCompact();
                }
            }
        });
        if (std::optional<VP8LClustering> clustering = clusterHistograms(tiles, &memo)) {
            found[static_cast<size_t>(trial)] = MetaHuffman{bits, tilesX, tilesY, std::move(*clustering)};
        }
    });
    // The cheapest trial; on a tie the smaller tiles.
    std::optional<MetaHuffman> best;
    // The found entries run from bits 4 to 6, and the strict < keeps the earlier, smaller tiles on
    // a tie.
    for (std::optional<MetaHuffman>& trial : found) {
        if (trial && (!best || trial->clustering.totalCost < best->clustering.totalCost)) best = std::move(trial);
    }
    return best;
}

}  // namespace img
