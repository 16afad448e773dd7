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

constexpr double kLn2 = 0.6931471805599453;
constexpr double kClusterThreshold = 160.0;  // bits a new group must save; also the map's fixed charge
constexpr size_t kMaxClusters = 16;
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

double lnCount(uint32_t n) {
    if (n < 4096) return logTable()[n];
    return std::log(static_cast<double>(n));
}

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

void VP8LHistogram::addTo(VP8LHistogram& dest) const {
    for (size_t k = 0; k < 5; ++k) {
        const uint32_t* src = counts_.data() + offsets_[k];
        uint32_t* dst = dest.counts_.data() + dest.offsets_[k];
        for (uint16_t s : touched_[k]) {
            if (dst[s] == 0) dest.touch(static_cast<int>(k), s);
            dst[s] += src[s];
        }
    }
    dest.statsValid_ = false;
}

template <class Ln>
void VP8LHistogram::computeStats(Ln ln) const {
    for (size_t k = 0; k < 5; ++k) {
        const uint32_t* c = counts_.data() + offsets_[k];
        double e = 0.0;
        uint32_t t = 0;
        for (uint16_t s : touched_[k]) {
            const uint32_t v = c[s];
            e -= static_cast<double>(v) * ln(v);
            t += v;
        }
        entropy_[k] = e;
        total_[k] = t;
        used_[k] = static_cast<uint32_t>(touched_[k].size());
    }
    statsValid_ = true;
}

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
        const uint32_t* theirs = other.counts_.data() + other.offsets_[k];
        double e = entropy_[k];
        uint32_t z = used_[k];
        for (uint16_t s : other.touched_[k]) {
            const uint32_t a = mine[s];
            const uint32_t sum = a + theirs[s];
            if (a > 0) {
                e += static_cast<double>(a) * ln(a);
            } else {
                ++z;
            }
            e -= static_cast<double>(sum) * ln(sum);
        }
        const uint32_t t = total_[k] + other.total_[k];
        const double shannon = t > 0 ? (e + static_cast<double>(t) * ln(t)) / kLn2 : 0.0;
        const double contribution = shannon + 4.0 * static_cast<double>(z);
        total += contribution;
    }
    return total;
}

double VP8LHistogram::mergedCostWith(const VP8LHistogram& other, LnMemo* memo) const {
    ensureStats(memo);
    other.ensureStats(memo);
    if (memo != nullptr) return mergedCostImpl(other, [memo](uint32_t n) { return (*memo)(n); });
    return mergedCostImpl(other, TableLn{lnTable()});
}

std::optional<VP8LClustering> clusterHistograms(const std::vector<VP8LHistogram>& tiles, LnMemo* memo) {
    const size_t n = tiles.size();
    if (n <= 1) return std::nullopt;
    const int greenSize = tiles[0].greenAlphabetSize();

    // First pass: grow clusters greedily in tile order.
    std::vector<VP8LHistogram> clusters;
    clusters.reserve(kMaxClusters);
    std::vector<double> tileCost(n);
    for (size_t t = 0; t < n; ++t) {
        if ((t & 255) == 0) pollStop();
        const VP8LHistogram& tile = tiles[t];
        const double tc = tile.cost(memo);
        tileCost[t] = tc;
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
            const double gain = clusters[j].mergedCostWith(tile, memo) - clusters[j].cost(memo) - tc;
            if (gain < bestGain) {
                bestGain = gain;
                best = j;
            }
        }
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
    for (size_t t = 0; t < n; ++t) {
        if ((t & 255) == 0) pollStop();
        int group = previous;
        if (tileCost[t] != 0.0) {
            double bestDelta = std::numeric_limits<double>::infinity();
            for (size_t j = 0; j < clusters.size(); ++j) {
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
        mapEntropy += -k * (std::log(k / tileCount) / kLn2);
    }
    const double total = (groupsCost + mapEntropy) + kClusterThreshold;

    VP8LHistogram single(greenSize);
    for (const VP8LHistogram& tile : tiles) tile.addTo(single);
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
    std::optional<MetaHuffman> best;
    // Every count of every array is at most the number of tokens.
    LnMemo memo(std::min<size_t>(refs.isLiteral.size() + 1, size_t{1} << 22));
    for (int bits = 4; bits <= 6; ++bits) {
        const int tilesX = (width + (1 << bits) - 1) >> bits;
        const int tilesY = (height + (1 << bits) - 1) >> bits;
        const int64_t tileCount = int64_t{tilesX} * tilesY;
        if (tileCount < 2 || tileCount > kMaxTiles) continue;
        pollStop();

        std::vector<VP8LHistogram> tiles;
        tiles.reserve(static_cast<size_t>(tileCount));
        for (int64_t t = 0; t < tileCount; ++t) tiles.emplace_back(greenAlphabetSize);

        // A row of tiles takes the tokens that start in its rows, in stream order: the tokens of
        // row r are [firstToken[r], firstToken[r + 1]), and firstLiteral[r] literals come before.
        const std::vector<int32_t>& positions = refs.tokenPositions;
        std::vector<size_t> firstToken(static_cast<size_t>(tilesY) + 1);
        std::vector<size_t> firstLiteral(static_cast<size_t>(tilesY) + 1, 0);
        for (int r = 0; r <= tilesY; ++r) {
            const int64_t start = std::min<int64_t>(int64_t{r} << bits, height) * width;
            firstToken[static_cast<size_t>(r)] =
                static_cast<size_t>(std::lower_bound(positions.begin(), positions.end(), start) - positions.begin());
        }
        const int rowThreads = tilesY >= 4 ? threads : 1;
        vp8l_detail::parallelFor(rowThreads, tilesY, [&](int r) {
            size_t literals = 0;
            for (size_t t = firstToken[static_cast<size_t>(r)]; t < firstToken[static_cast<size_t>(r) + 1]; ++t) {
                literals += refs.isLiteral[t];
            }
            firstLiteral[static_cast<size_t>(r) + 1] = literals;
        });
        for (size_t r = 0; r < static_cast<size_t>(tilesY); ++r) firstLiteral[r + 1] += firstLiteral[r];
        pollStop();
        vp8l_detail::parallelFor(rowThreads, tilesY, [&](int r) {
            int y = r << bits;
            int rowStart = y * width;
            size_t literal = firstLiteral[static_cast<size_t>(r)];
            size_t copy = firstToken[static_cast<size_t>(r)] - literal;
            for (size_t t = firstToken[static_cast<size_t>(r)]; t < firstToken[static_cast<size_t>(r) + 1]; ++t) {
                const int p = positions[t];
                while (p >= rowStart + width) {
                    rowStart += width;
                    ++y;
                }
                VP8LHistogram& h = tiles[static_cast<size_t>((y >> bits) * tilesX + ((p - rowStart) >> bits))];
                if (refs.isLiteral[t]) {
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
        });
        std::optional<VP8LClustering> clustering = clusterHistograms(tiles, &memo);
        if (clustering && (!best || clustering->totalCost < best->clustering.totalCost)) {
            best = MetaHuffman{bits, tilesX, tilesY, std::move(*clustering)};
        }
    }
    return best;
}

}  // namespace img
