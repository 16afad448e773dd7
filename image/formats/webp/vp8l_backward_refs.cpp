#include "image/formats/webp/vp8l_backward_refs.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace img {

namespace {

// RFC 9649, section 5.2.2: (xi, yi) of distance codes 1..120.
constexpr int8_t kDistanceMap[120][2] = {
    {0, 1},  {1, 0},  {1, 1},  {-1, 1}, {0, 2},  {2, 0},  {1, 2},  {-1, 2}, {2, 1},  {-2, 1}, {2, 2},  {-2, 2},
    {0, 3},  {3, 0},  {1, 3},  {-1, 3}, {3, 1},  {-3, 1}, {2, 3},  {-2, 3}, {3, 2},  {-3, 2}, {0, 4},  {4, 0},
    {1, 4},  {-1, 4}, {4, 1},  {-4, 1}, {3, 3},  {-3, 3}, {2, 4},  {-2, 4}, {4, 2},  {-4, 2}, {0, 5},  {3, 4},
    {-3, 4}, {4, 3},  {-4, 3}, {5, 0},  {1, 5},  {-1, 5}, {5, 1},  {-5, 1}, {2, 5},  {-2, 5}, {5, 2},  {-5, 2},
    {4, 4},  {-4, 4}, {3, 5},  {-3, 5}, {5, 3},  {-5, 3}, {0, 6},  {6, 0},  {1, 6},  {-1, 6}, {6, 1},  {-6, 1},
    {2, 6},  {-2, 6}, {6, 2},  {-6, 2}, {4, 5},  {-4, 5}, {5, 4},  {-5, 4}, {3, 6},  {-3, 6}, {6, 3},  {-6, 3},
    {0, 7},  {7, 0},  {1, 7},  {-1, 7}, {5, 5},  {-5, 5}, {7, 1},  {-7, 1}, {4, 6},  {-4, 6}, {6, 4},  {-6, 4},
    {2, 7},  {-2, 7}, {7, 2},  {-7, 2}, {3, 7},  {-3, 7}, {7, 3},  {-7, 3}, {5, 6},  {-5, 6}, {6, 5},  {-6, 5},
    {8, 0},  {4, 7},  {-4, 7}, {7, 4},  {-7, 4}, {8, 1},  {8, 2},  {6, 6},  {-6, 6}, {8, 3},  {5, 7},  {-5, 7},
    {7, 5},  {-7, 5}, {8, 4},  {6, 7},  {-6, 7}, {7, 6},  {-7, 6}, {8, 5},  {7, 7},  {-7, 7}, {8, 6},  {8, 7},
};

// Inverse of the map: [yi][xi + 8] -> code 1..120, 0 where no code exists.
struct PlaneCodeTable {
    uint8_t code[8][17] = {};
    constexpr PlaneCodeTable() {
        for (int i = 0; i < 120; ++i) code[kDistanceMap[i][1]][kDistanceMap[i][0] + 8] = static_cast<uint8_t>(i + 1);
    }
};
constexpr PlaneCodeTable kPlaneCodes;

// The chain walks read keys all over the stream; on large images, fewer and larger pages
// save address-translation misses. Only a hint, for memory not yet touched.
void preferHugePages(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    constexpr uintptr_t kHuge = uintptr_t{1} << 21;
    const uintptr_t begin = (reinterpret_cast<uintptr_t>(data) + kHuge - 1) & ~(kHuge - 1);
    const uintptr_t end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(kHuge - 1);
    if (end > begin) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#else
    (void)data, (void)bytes;
#endif
}

// Hash chains of one stream. The chain of position i lists the earlier positions whose pixel
// pair hashes alike, nearest first. Rather than linking them (a walk would chase one pointer
// per candidate), every bucket keeps its positions contiguous in ascending order: the chain of
// i is the run of its bucket just before i, read backwards, and its loads are independent.
struct Lz77 {
    int n = 0;
    std::vector<uint32_t> key;         // green << 24 | red << 16 | blue << 8 | alpha: feeds the hash
    std::vector<int32_t> bucketStart;  // 2^bits + 1 offsets into `order`
    std::unique_ptr<int32_t[]> order;  // positions 0..n-2 grouped by bucket, ascending inside
    std::unique_ptr<int32_t[]> slot;   // index of each position in `order`
    int shift = 0;

    uint32_t hashAt(int i) const { return (key[static_cast<size_t>(i) + 1] * 0xc6a4a793u + key[static_cast<size_t>(i)] * 0x5bd1e996u) >> shift; }
};

void fillChain(Lz77& lz) {
    const int n = lz.n;
    if (n <= 2) return;
    int bits = 18;
    for (int b = 1; b <= 18; ++b) {
        if ((int64_t{1} << b) >= n) {
            bits = b;
            break;
        }
    }
    lz.shift = 32 - bits;
    const size_t buckets = size_t{1} << bits;
    lz.bucketStart.assign(buckets + 1, 0);
    int32_t* start = lz.bucketStart.data();
    for (int i = 0; i + 1 < n; ++i) ++start[lz.hashAt(i) + 1];
    for (size_t h = 0; h < buckets; ++h) start[h + 1] += start[h];
    lz.order = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(n - 1));
    lz.slot = std::make_unique_for_overwrite<int32_t[]>(static_cast<size_t>(n - 1));
    std::vector<int32_t> fill(lz.bucketStart.begin(), lz.bucketStart.end() - 1);
    for (int i = 0; i + 1 < n; ++i) {
        const int32_t at = fill[lz.hashAt(i)]++;
        lz.order[static_cast<size_t>(at)] = i;
        lz.slot[static_cast<size_t>(i)] = at;
    }
}

// Run lengths of the near distances at the positions searched, which come in descending order.
// The run of distance d at i is the number of consecutive positions from i on whose pixel
// equals the one d earlier, at most the longest copy. Rather than carrying counters through
// every position, each search scans upwards from its position to the first mismatch, at most
// to where the previous search of the slot began; from there on the mismatch already found
// (or a bound past the longest copy) holds.
class NearRuns {
public:
    NearRuns(const uint32_t* key, const std::vector<int>& near, int n) : key_(key), near_(near) {
        for (size_t k = 0; k < near.size(); ++k) scanned_[k] = end_[k] = n;
    }

    int at(size_t k, int i) {
        const int d = near_[k];
        if (scanned_[k] == i + 1) {  // the previous position was searched: one pixel to compare
            if (i < d || key_[i] != key_[i - d]) end_[k] = i;
            scanned_[k] = i;
            return std::min(end_[k] - i, kMaxCopyLength);
        }
        const int stop = std::min(scanned_[k], i + kMaxCopyLength);
        const int p = i < d ? i : vp8l_detail::firstMismatch(key_, i, stop, d);
        if (p < stop || stop < scanned_[k]) end_[k] = p;
        scanned_[k] = i;
        return std::min(end_[k] - i, kMaxCopyLength);
    }

private:
    const uint32_t* key_;
    const std::vector<int>& near_;
    int scanned_[5] = {};  // lowest position searched so far
    int end_[5] = {};      // first mismatch at or after it, or a bound past the longest copy
};

}  // namespace

int planeCode(int distance, int width) {
    const int yoffset = distance / width;
    const int xoffset = distance - yoffset * width;
    if (xoffset <= 8 && yoffset < 8) {
        const int code = kPlaneCodes.code[yoffset][xoffset + 8];
        if (code != 0) return code;
    } else if (xoffset > width - 8 && yoffset < 7) {
        const int code = kPlaneCodes.code[yoffset + 1][xoffset - width + 8];
        if (code != 0) return code;
    }
    return distance + 120;
}

VP8LMatches computeMatches(std::span<const uint8_t> red, std::span<const uint8_t> green, std::span<const uint8_t> blue,
                           std::span<const uint8_t> alpha, int n, int width) {
    if (n < 0 || red.size() < static_cast<size_t>(n) || green.size() < static_cast<size_t>(n) ||
        blue.size() < static_cast<size_t>(n) || alpha.size() < static_cast<size_t>(n)) {
        throw std::invalid_argument("computeMatches needs " + std::to_string(n) + " of every plane");
    }
    VP8LMatches result;
    result.match.assign(static_cast<size_t>(n), 0);

    Lz77 lz;
    lz.n = n;
    lz.key.reserve(static_cast<size_t>(n));
    preferHugePages(lz.key.data(), static_cast<size_t>(n) * sizeof(uint32_t));
    lz.key.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) {
        lz.key[static_cast<size_t>(i)] = uint32_t{green[static_cast<size_t>(i)]} << 24 |
                                         uint32_t{red[static_cast<size_t>(i)]} << 16 |
                                         uint32_t{blue[static_cast<size_t>(i)]} << 8 | alpha[static_cast<size_t>(i)];
    }
    fillChain(lz);

    {
        const int candidates[5] = {1, 2, width - 1, width, width + 1};
        for (int d : candidates) {
            if (d > 0 && d < n) result.nearDistances.push_back(d);
        }
        std::sort(result.nearDistances.begin(), result.nearDistances.end());
        result.nearDistances.erase(std::unique(result.nearDistances.begin(), result.nearDistances.end()),
                                   result.nearDistances.end());
    }
    const int slots = static_cast<int>(result.nearDistances.size());
    const int* near = result.nearDistances.data();

    const uint32_t* key = lz.key.data();
    const int32_t* order = lz.order.get();
    NearRuns runs(key, result.nearDistances, n);
    uint32_t* match = result.match.data();
    int i = n - 1;
    while (i >= 1) {
        const int maxLen = std::min(n - i, kMaxCopyLength);
        int bestLen = 0;
        int bestDist = 0;
        for (int k = 0; k < slots; ++k) {
            const int run = runs.at(static_cast<size_t>(k), i);
            if (run > bestLen) {
                bestLen = run;
                bestDist = near[k];
            }
        }
        // The last position starts no pair and has no chain.
        if (bestLen < maxLen && i + 1 < n) {
            const int goodEnough = std::min(maxLen, kGoodEnoughLength);
            const int32_t first = lz.bucketStart[lz.hashAt(i)];
            const int32_t self = lz.slot[static_cast<size_t>(i)];
            const int32_t last = std::max(first, self - kMaxChainCandidates);
            for (int32_t j = self - 1; j >= last; --j) {
                const int v = order[j];
                if (i - v > kWindowSize) break;
                if (key[v + bestLen] != key[i + bestLen]) continue;
                const int w = vp8l_detail::firstMismatch(key, i, i + maxLen, i - v) - i;
                if (w > bestLen) {
                    bestLen = w;
                    bestDist = i - v;
                    if (w >= goodEnough) break;
                }
            }
        }
        match[i] = static_cast<uint32_t>(bestDist) << 12 | static_cast<uint32_t>(bestLen);

        // Reuse the copy for the preceding positions while they match too.
        int len = bestLen;
        while (bestDist > 0 && len < kMaxCopyLength && i - 1 > 0 && i - 1 >= bestDist &&
               key[i - 1] == key[i - 1 - bestDist]) {
            --i;
            ++len;
            match[i] = static_cast<uint32_t>(bestDist) << 12 | static_cast<uint32_t>(len);
        }
        --i;
    }
    result.keys = std::move(lz.key);
    return result;
}

void greedyCover(const VP8LMatches& matches, VP8LCover& cover) {
    const int n = cover.n;
    int pos = 0;
    while (pos < n) {
        const uint32_t m = matches.match[static_cast<size_t>(pos)];
        const int len = static_cast<int>(m & 0xfff);
        const int step = len >= kMinCopyLength ? len : 1;
        cover.lengths[static_cast<size_t>(pos)] = step;
        cover.distances[static_cast<size_t>(pos)] = static_cast<int32_t>(m >> 12);
        pos += step;
    }
}

VP8LBackwardRefs refsFromCover(const VP8LCover& cover) {
    const int n = cover.n;
    const int32_t* lengths = cover.lengths.data();
    size_t tokens = 0;
    size_t copies = 0;
    for (int pos = 0; pos < n;) {
        ++tokens;
        if (lengths[pos] >= 2) {
            ++copies;
            pos += lengths[pos];
        } else {
            ++pos;
        }
    }
    VP8LBackwardRefs refs(tokens, copies);
    size_t t = 0;
    size_t lit = 0;
    size_t cp = 0;
    for (int pos = 0; pos < n; ++t) {
        refs.tokenPositions[t] = pos;
        if (lengths[pos] >= 2) {
            refs.isLiteral[t] = 0;
            refs.copyLengths[cp] = lengths[pos];
            refs.copyDistances[cp] = cover.distances[static_cast<size_t>(pos)];
            ++cp;
            pos += lengths[pos];
        } else {
            refs.isLiteral[t] = 1;
            refs.literalPositions[lit++] = pos;
            ++pos;
        }
    }
    return refs;
}

}  // namespace img
