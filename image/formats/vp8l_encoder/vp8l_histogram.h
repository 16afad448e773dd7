// Symbol histograms of one prefix-code group with a cached entropy estimate, and the
// clustering of per-tile histograms that decides the meta prefix codes (RFC 9649 section
// 3.7.2.2: the entropy image).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"

namespace img {

// ln n of a count: a shared table below 4096, computed directly above. A memo remembers the
// direct values of one clustering run (same numbers, computed once each).
const double* lnTable();
double lnCount(uint32_t n);

class LnMemo {
public:
    explicit LnMemo(size_t limit);
    ~LnMemo();
    LnMemo(const LnMemo&) = delete;
    LnMemo& operator=(const LnMemo&) = delete;

    double operator()(uint32_t n) {
        if (n < 4096) return table_[n];
        if (n >= limit_) return lnCount(n);
        double& v = memo_[n];
        if (v == 0.0) v = lnCount(n);  // ln n > 8 here, so 0 marks "not yet"
        return v;
    }

private:
    const double* table_;
    double* memo_;  // calloc: pages never touched cost nothing
    size_t limit_;
};

class VP8LHistogram {
public:
    enum Array { kGreen = 0, kRed = 1, kBlue = 2, kAlpha = 3, kDistance = 4 };

    explicit VP8LHistogram(int greenAlphabetSize);
    // An empty compact histogram: a place to assign one to.
    VP8LHistogram() = default;

    int greenAlphabetSize() const { return sizes_[kGreen]; }
    std::span<const uint32_t> counts(int array) const {
        return {counts_.data() + offsets_[static_cast<size_t>(array)],
                static_cast<size_t>(sizes_[static_cast<size_t>(array)])};
    }

    void addLiteral(int red, int green, int blue, int alpha) {
        add(kGreen, green);
        add(kRed, red);
        add(kBlue, blue);
        add(kAlpha, alpha);
    }
    void addCopy(int lengthSymbol, int distanceSymbol) {
        add(kGreen, lengthSymbol);
        add(kDistance, distanceSymbol);
    }
    void addCacheHit(int cacheIndex) { add(kGreen, vp8l_detail::kCacheSymbolBase + cacheIndex); }

    // Records that `symbol` of `array` became non-zero.
    void touch(int array, int symbol) { touched_[static_cast<size_t>(array)].push_back(static_cast<uint16_t>(symbol)); }

    // Adds every count into dest, in this histogram's touch order; invalidates dest's statistics.
    void addTo(VP8LHistogram& dest) const;

    // The same counts in a histogram that keeps only the used symbols, in touch order (a few
    // bytes per symbol instead of the whole alphabets); this one is left empty for reuse. The
    // compact one can only be read and added to others. Counts of 2^16 or more stay as they are.
    VP8LHistogram takeCompact();

    // Estimated bits: per array its Shannon cost plus 4 bits per used symbol.
    double cost(LnMemo* memo = nullptr) const;
    // cost() of the sum of both histograms, without building it.
    double mergedCostWith(const VP8LHistogram& other, LnMemo* memo = nullptr) const;

private:
    void add(int array, int symbol) {
        uint32_t& c = counts_[static_cast<size_t>(offsets_[static_cast<size_t>(array)] + symbol)];
        if (c == 0) touch(array, symbol);
        ++c;
    }
    // Calls f(symbol, count) for every used symbol of array k, in touch order, in either form.
    template <class F>
    void forEachCount(size_t k, F f) const;
    void ensureStats(LnMemo* memo) const;
    template <class Ln>
    void computeStats(Ln ln) const;
    template <class Ln>
    double costWith(Ln ln) const;
    template <class Ln>
    double mergedCostImpl(const VP8LHistogram& other, Ln ln) const;

    std::array<int, 5> sizes_{};
    std::array<int, 5> offsets_{};
    std::vector<uint32_t> counts_;
    std::array<std::vector<uint16_t>, 5> touched_;
    // Compact form (counts_ empty): per used symbol `symbol | count << 16`, the arrays one after
    // another, array k at [compactEnd_[k - 1], compactEnd_[k]).
    std::vector<uint32_t> compact_;
    std::array<uint32_t, 5> compactEnd_{};
    // Cached per array: E = -sum c ln c, T = sum c, Z = used symbols.
    mutable std::array<double, 5> entropy_{};
    mutable std::array<uint32_t, 5> total_{};
    mutable std::array<uint32_t, 5> used_{};
    mutable bool statsValid_ = false;
};

struct VP8LClustering {
    std::vector<int32_t> groupOfTile;
    int groups = 0;
    double totalCost = 0.0;
};

// Groups tile histograms into at most 16 clusters; nothing when one group codes as well.
// `memo`, when given, must cover the clustering's counts (any limit is correct, larger is faster).
std::optional<VP8LClustering> clusterHistograms(const std::vector<VP8LHistogram>& tiles, LnMemo* memo = nullptr);

struct MetaHuffman {
    int histogramBits = 0;
    int tilesX = 0;
    int tilesY = 0;
    VP8LClustering clustering;
};

// Tries tile sizes 2^4, 2^5, 2^6 and keeps the cheapest clustering, if any pays off. The tiles'
// histograms are built a row of tiles per thread, up to `threads`, each exactly as in one pass.
std::optional<MetaHuffman> selectMetaHuffman(PlaneView planes, const VP8LBackwardRefs& refs,
                                             std::span<const int32_t> lengthSymbols,
                                             std::span<const int32_t> distanceSymbols,
                                             std::span<const int32_t> cacheIndices, int greenAlphabetSize,
                                             int threads = 1);

}  // namespace img
