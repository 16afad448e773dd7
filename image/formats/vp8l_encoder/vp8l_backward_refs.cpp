#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <utility>

#include "image/formats/vp8l/vp8l_common.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/mismatch.h"
#include "image/util/stop.h"

namespace img {

namespace {

using vp8l_detail::kDistanceMap;

// Inverse of the map: [yi][xi + 8] -> code 1..120, 0 where no code exists.
struct PlaneCodeTable {
    uint8_t code[8][17] = {};
    constexpr PlaneCodeTable() {
        for (int i = 0; i < 120; ++i) code[kDistanceMap[i][1]][kDistanceMap[i][0] + 8] = static_cast<uint8_t>(i + 1);
    }
};
constexpr PlaneCodeTable kPlaneCodes;

// Hash chains of one stream. The chain of position i lists the earlier positions whose pixel
// pair hashes alike, nearest first. Rather than linking them (a walk would chase one pointer
// per candidate), every bucket keeps its positions contiguous in ascending order: the chain of
// i is the run of its bucket just before i, read backwards, and its loads are independent.
struct Lz77 {
    int n = 0;
    int bits = 0;   // of the hash
    int shift = 0;  // 32 - bits
    WordArray key;  // green << 24 | red << 16 | blue << 8 | alpha: feeds the hash
    // `bucketStarts`, then `order`, in one block.
    std::unique_ptr<uint64_t[]> block;
    // Positions 0..n-2 grouped by bucket, ascending inside. A position takes the low bits of
    // its word (positionMask); the bits above hold a fingerprint of its next pixels: the field
    // threeMask of its first three, the rest of its fourth alone.
    uint32_t* order = nullptr;
    uint64_t* bucketStarts = nullptr;  // bit j set where a bucket begins in `order`
    uint32_t positionMask = 0;
    uint32_t threeMask = 0;
    std::vector<int> bounds;  // for a search in chunks: where they begin (ascending, the first 1, then n)

    uint32_t hashAt(int i) const { return (key[i + 1] * 0xc6a4a793u + key[i] * 0x5bd1e996u) >> shift; }

    // Equal pixels give equal fields, so a chain candidate whose field of three differs from
    // the searched position's cannot copy three pixels, nor four when the fourth field differs:
    // the walk passes it without reading its pixels. Fields without their pixels in the stream
    // are 0 (they are never compared). Keys of palette indices differ in their top byte only,
    // hence the mixing.
    uint32_t fingerprintAt(int i) const {
        uint32_t print = 0;
        if (i + 2 < n) {
            uint32_t h = key[i] * 0x9e3779b1u;
            h = (h ^ (h >> 15) ^ key[i + 1]) * 0x85ebca77u;
            h = (h ^ (h >> 13) ^ key[i + 2]) * 0xc2b2ae3du;
            print = (h ^ (h >> 16)) & threeMask;
        }
        if (i + 3 < n) {
            uint32_t h = key[i + 3] * 0x27d4eb2fu;
            h = (h ^ (h >> 15)) * 0x165667b1u;
            print |= (h ^ (h >> 16)) & ~threeMask & ~positionMask;
        }
        return print;
    }

    void markBucketStart(uint32_t at) { bucketStarts[at >> 6] |= uint64_t{1} << (at & 63); }

    // Where the chain of the position at `self` in `order` ends: its bucket's first slot, or
    // the last of the candidates a walk may take if that comes first.
    int32_t chainEnd(int32_t self) const {
        const int32_t lowest = std::max(0, self - kMaxChainCandidates);
        int32_t word = self >> 6;
        uint64_t begins = bucketStarts[word] & (~uint64_t{0} >> (63 - (self & 63)));
        while (begins == 0) {
            if (word * 64 <= lowest) return lowest;
            begins = bucketStarts[--word];
        }
        return std::max(lowest, word * 64 + 63 - std::countl_zero(begins));
    }
};

// Below this many positions the buckets are filled on one thread: every further thread counts
// in a table of 2^bits words of its own, which costs more in faults than the thread saves
// (measured on two cores: a wash at two million positions, a gain at four).
constexpr int kParallelFillPositions = 3 << 20;

// The hash of every pair of pixels in [from, to) into `hash`; a loop of its own runs on whole vectors.
void hashPairs(const Lz77& lz, uint32_t* hash, int from, int to) {
    const uint32_t* __restrict key = lz.key.data();
    uint32_t* __restrict out = hash;
    const int shift = lz.shift;
    for (int i = from; i < to; ++i) out[i] = (key[i + 1] * 0xc6a4a793u + key[i] * 0x5bd1e996u) >> shift;
}

// Places positions [from, to) after those already placed in their buckets; cursor[h] is where
// the next one of bucket h goes, and moves past it. Each position's word in `slots` turns from
// its hash into its index in `order`.
void placePositions(const Lz77& lz, uint32_t* cursor, uint32_t* slots, int from, int to) {
    uint32_t* order = lz.order;
    // Neighbouring pairs often hash alike (flat areas): such a run fills its bucket in one go.
    for (int i = from; i < to;) {
        const uint32_t h = slots[i];
        uint32_t at = cursor[h];
        do {
            order[at] = static_cast<uint32_t>(i) | lz.fingerprintAt(i);
            slots[i++] = at++;
        } while (i < to && slots[i] == h);
        cursor[h] = at;
    }
}

// A counting sort of the positions by hash over a table of 2^bits + 1 words (zeroed). The count
// of bucket h goes to start[h + 1], which then turns into the bucket's start and, as its
// positions are placed, into its end: the start of bucket h + 1.
void fillBuckets(Lz77& lz, uint32_t* start, uint32_t* slots) {
    const int end = lz.n - 1;
    const size_t buckets = size_t{1} << lz.bits;
    uint32_t* count = start + 1;
    hashPairs(lz, slots, 0, end);
    pollStop();
    // Counted per run of equal hashes, as the buckets are filled below.
    for (int i = 0; i < end;) {
        const uint32_t h = slots[i];
        const int from = i;
        do {
            ++i;
        } while (i < end && slots[i] == h);
        count[h] += static_cast<uint32_t>(i - from);
    }
    uint32_t at = 0;
    for (size_t h = 0; h < buckets; ++h) {
        const uint32_t c = count[h];
        count[h] = at;
        at += c;
    }
    pollStop();
    placePositions(lz, count, slots, 0, end);
}

// The same with the positions split into pieces hashed, counted and placed at once: a piece's
// positions go to each bucket after those of the pieces below. The top piece counts in the
// table itself, the others in tables of their own, dropped once the positions are placed.
void fillBucketsInPieces(Lz77& lz, uint32_t* start, uint32_t* slots, int pieces) {
    const int end = lz.n - 1;
    const size_t buckets = size_t{1} << lz.bits;
    const vp8l_detail::EvenSplit split{static_cast<size_t>(end), pieces};
    const auto from = [&](int p) { return static_cast<int>(split.begin(p)); };
    std::vector<std::unique_ptr<uint32_t[]>> own(static_cast<size_t>(pieces) - 1);
    for (auto& counts : own) counts = std::make_unique<uint32_t[]>(buckets);
    const auto cursorsOf = [&](int p) { return p + 1 < pieces ? own[static_cast<size_t>(p)].get() : start + 1; };
    vp8l_detail::parallelFor(pieces, pieces, [&](int p) {
        const int to = from(p + 1);
        hashPairs(lz, slots, from(p), to);
        uint32_t* counts = cursorsOf(p);
        for (int i = from(p); i < to; ++i) ++counts[slots[i]];
    });
    pollStop();
    uint32_t at = 0;
    for (size_t h = 0; h < buckets; ++h) {
        for (int p = 0; p < pieces; ++p) {
            uint32_t& cursor = cursorsOf(p)[h];
            const uint32_t c = cursor;
            cursor = at;
            at += c;
        }
    }
    pollStop();
    vp8l_detail::parallelFor(pieces, pieces,
                             [&](int p) { placePositions(lz, cursorsOf(p), slots, from(p), from(p + 1)); });
}

// The same order by a radix sort in two passes of half the hash bits each, for streams with
// fewer positions than buckets: its tables are small, where a table of every bucket would be
// the largest array of the search, zeroed and faulted in per encode. The first pass sorts the
// positions into `order` by the low bits; the second takes them from there in that order and
// gives each its slot by the high bits, marking where a bucket begins; then every position
// takes its slot in `order`.
void sortBuckets(Lz77& lz, uint32_t* slots) {
    const int end = lz.n - 1;
    const int lowBits = lz.bits / 2;
    const uint32_t lowMask = (uint32_t{1} << lowBits) - 1;
    std::vector<uint32_t> low(size_t{1} << lowBits, 0);
    std::vector<uint32_t> high(size_t{1} << (lz.bits - lowBits), 0);
    hashPairs(lz, slots, 0, end);
    for (int i = 0; i < end; ++i) {
        ++low[slots[i] & lowMask];
        ++high[slots[i] >> lowBits];
    }
    const auto toStarts = [](std::vector<uint32_t>& counts) {
        uint32_t at = 0;
        for (uint32_t& c : counts) at += std::exchange(c, at);
    };
    toStarts(low);
    toStarts(high);
    pollStop();
    uint32_t* order = lz.order;
    for (int i = 0; i < end; ++i) order[low[slots[i] & lowMask]++] = static_cast<uint32_t>(i);
    pollStop();
    // Inside a group of equal high bits the positions come in ascending hash: a hash unlike the
    // group's last one begins a bucket.
    std::vector<uint32_t> lastHash(high.size(), ~uint32_t{0});
    for (int k = 0; k < end; ++k) {
        const uint32_t i = order[k];
        const uint32_t h = slots[i];
        const uint32_t group = h >> lowBits;
        const uint32_t at = high[group]++;
        if (lastHash[group] != h) {
            lastHash[group] = h;
            lz.markBucketStart(at);
        }
        slots[i] = at;
    }
    pollStop();
    for (int i = 0; i < end; ++i) order[slots[i]] = static_cast<uint32_t>(i) | lz.fingerprintAt(i);
}

// Lays out the buckets; `slots` receives each position's index in `order` (the caller's match
// array, which the search overwrites only below positions it has read).
void fillChain(Lz77& lz, uint32_t* slots, int threads) {
    const int n = lz.n;
    if (n <= 2) return;
    lz.bits = 18;
    for (int b = 1; b <= 18; ++b) {
        if ((int64_t{1} << b) >= n) {
            lz.bits = b;
            break;
        }
    }
    lz.shift = 32 - lz.bits;
    const size_t buckets = size_t{1} << lz.bits;
    const size_t positions = static_cast<size_t>(n - 1);
    const size_t bitmapWords = (positions + 63) / 64;
    const size_t words = bitmapWords + (positions + 1) / 2;
    lz.block = std::make_unique_for_overwrite<uint64_t[]>(words);
    prepareForWriting(lz.block.get(), words * sizeof(uint64_t));
    lz.bucketStarts = lz.block.get();
    lz.order = reinterpret_cast<uint32_t*>(lz.block.get() + bitmapWords);
    std::fill_n(lz.bucketStarts, bitmapWords, 0);
    // Positions up to n - 2 in the low bits of an order word, the fingerprint's two fields
    // above them (the upper one, of three pixels, takes the odd bit).
    const int positionBits = 32 - std::countl_zero(static_cast<uint32_t>(n - 2) | 1u);
    const int fourthBits = (32 - positionBits) / 2;
    lz.positionMask = ~uint32_t{0} >> (32 - positionBits);
    lz.threeMask = ~uint32_t{0} << (positionBits + fourthBits);
    if (buckets >= positions) {
        sortBuckets(lz, slots);
        return;
    }
    // The table goes once the bucket starts are marked.
    std::unique_ptr<uint32_t[]> start = std::make_unique_for_overwrite<uint32_t[]>(buckets + 1);
    prepareForWriting(start.get(), (buckets + 1) * sizeof(uint32_t));
    std::fill_n(start.get(), buckets + 1, 0u);
    if (threads > 1 && n >= kParallelFillPositions) {
        fillBucketsInPieces(lz, start.get(), slots, std::min(threads, 16));
    } else {
        fillBuckets(lz, start.get(), slots);
    }
    for (size_t h = 0; h < buckets; ++h) {
        const uint32_t at = start[h];
        if (at < start[h + 1]) lz.markBucketStart(at);
    }
}

// Highest position q in [lowest, from] whose key differs from the key d positions earlier;
// lowest - 1 when there is none. Keys at lowest - d must exist.
int lastMismatch(const uint32_t* key, int from, int lowest, int d) {
    int q = from;
#if defined(__SSE2__)
    for (; q - 3 >= lowest; q -= 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + q - 3));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + q - 3 - d));
        const unsigned differ = ~static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)))) & 15;
        if (differ != 0) return q - 3 + (31 - __builtin_clz(differ));
    }
#endif
    while (q >= lowest && key[q] == key[q - d]) --q;
    return q;
}

// Run lengths of the near distances at the positions searched, which come in descending order.
// The run of distance d at i is the number of consecutive positions from i on whose pixel
// equals the one d earlier, at most the longest copy. Rather than carrying counters through
// every position, each search scans upwards from its position to the first mismatch, at most
// to where the previous search began; from there on the mismatch already found (or a bound
// past the longest copy) holds. Fewer than five distances are padded with the last one: its
// run ties with the slot it repeats, and a tie never replaces the best.
class NearRuns {
public:
    static constexpr int kSlots = 5;

    NearRuns(const uint32_t* key, const std::vector<int>& near, int n) : key_(key), scanned_(n) {
        for (int k = 0; k < kSlots; ++k) {
            d_[k] = near.empty() ? 1 : near[std::min(static_cast<size_t>(k), near.size() - 1)];
            end_[k] = n;
        }
        screen_ = near.size() == kSlots && d_[0] == 1 && d_[1] == 2 && d_[3] == d_[2] + 1 && d_[4] == d_[3] + 1;
    }

    // The longest run at i and its distance, the shorter distance on a tie; none (0, 0) when
    // every run is empty.
    void best(int i, int& bestLen, int& bestDist) {
        if (scanned_ == i + 1 && i >= d_[kSlots - 1]) {
            // The previous position was searched: one pixel to compare per distance.
#if defined(__SSE2__)
            if (screen_) {
                // 1, 2, w - 1, w, w + 1: the pixels at i - 2, i - 1 and at i - w - 1 .. i - w + 1.
                const __m128i here = _mm_set1_epi32(static_cast<int>(key_[i]));
                const __m128i left =
                    _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key_ + i - 3)), here);
                const __m128i up =
                    _mm_cmpeq_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(key_ + i - d_[4])), here);
                // The first four slots' lanes: i - 1 and i - 2 on the left, i - w + 1 and i - w above.
                const __m128i same = _mm_unpacklo_epi64(_mm_shuffle_epi32(left, _MM_SHUFFLE(0, 0, 1, 2)),
                                                        _mm_shuffle_epi32(up, _MM_SHUFFLE(0, 0, 1, 2)));
                __m128i* ends = reinterpret_cast<__m128i*>(end_);
                const __m128i end = _mm_loadu_si128(ends);
                _mm_storeu_si128(ends,
                                 _mm_or_si128(_mm_and_si128(same, end), _mm_andnot_si128(same, _mm_set1_epi32(i))));
                end_[4] = _mm_cvtsi128_si32(up) != 0 ? end_[4] : i;
            } else
#endif
            {
                const uint32_t here = key_[i];
                for (int k = 0; k < kSlots; ++k) end_[k] = key_[i - d_[k]] != here ? i : end_[k];
            }
        } else if (scanned_ == i + 1) {
            for (int k = 0; k < kSlots; ++k) {
                if (i < d_[k] || key_[i] != key_[i - d_[k]]) end_[k] = i;
            }
        } else {
            const int stop = std::min(scanned_, i + kMaxCopyLength);
            for (int k = 0; k < kSlots; ++k) {
                const int d = d_[k];
                const int p = i < d ? i : firstMismatch(key_, i, stop, d);
                if (p < stop || stop < scanned_) end_[k] = p;
            }
        }
        scanned_ = i;
        for (int k = 0; k < kSlots; ++k) {
            const int run = std::min(end_[k] - i, kMaxCopyLength);
            if (run > bestLen) {
                bestLen = run;
                bestDist = d_[k];
            }
        }
    }

    // After best(i) found the distance-1 run at i past the longest copy: positions below i whose
    // pixel equals the one before keep that run past the longest copy, so each gets the same
    // word and has no chain walk. Takes them all down to the first such position p > 0 whose
    // pixel differs from the one before, or down to where every distance reaches back into
    // the stream, and updates the other runs as one-at-a-time searches would; returns the
    // lowest position taken.
    int skipRepeats(int i) {
        const int lowest = std::max(d_[kSlots - 1], 1);
        if (i - 1 < lowest) return i;
        const int low = lastMismatch(key_, i - 1, lowest, 1) + 1;
        if (low >= i) return i;
        // Pixels low..i are all alike, so a mismatch at distance d is the pixel d back differing.
        for (int k = 1; k < kSlots; ++k) {
            const int q = firstMismatch(key_, low, i, d_[k]);
            if (q < i) end_[k] = q;
        }
        scanned_ = low;
        return low;
    }

private:
    const uint32_t* key_;
    int d_[kSlots] = {};
    bool screen_ = false;   // the five distances of a stream at least four pixels wide
    int scanned_;           // lowest position searched so far
    int end_[kSlots] = {};  // per distance the first mismatch at or after it, or a bound past the longest copy
};

// Where a search at one position leaves the match words: every position in [low, i] gets
// `base` (a run of repeats) or `base - q` (a copy reused for the positions before it, whose
// length grows by one per position), and the next search is at low - 1.
struct Decision {
    int low;
    uint32_t base;
    bool constant;
};

// The chain of a search visiting positions in descending order: a position's slot in `order`
// waits in its match word until the search reads it.
struct DirectSlots {
    const Lz77* lz;
    const uint32_t* slots;

    void prefetch(int i) const { __builtin_prefetch(lz->order + std::max(slots[i], 1u) - 1); }
    int32_t slot(int i) const { return static_cast<int32_t>(slots[i]); }
};

// The chain of any position in any order: its slot by bisection of `order`, which is sorted by
// hash and then position.
struct BisectSlots {
    const Lz77* lz;

    void prefetch(int) const {}
    int32_t slot(int i) const {
        const Lz77& z = *lz;
        const uint32_t h = z.hashAt(i);
        const auto below = [&z, h](uint32_t word, int position) {
            const int p = static_cast<int>(word & z.positionMask);
            const uint32_t hp = z.hashAt(p);
            return hp < h || (hp == h && p < position);
        };
        return static_cast<int32_t>(std::lower_bound(z.order, z.order + (z.n - 1), i, below) - z.order);
    }
};

// The search for the best copy at each position, walking down from a top position. The
// result of a search depends on its position only; which positions are searched depends on
// where the walk starts, since each search decides the words of the positions below it.
class MatchSearch {
public:
    MatchSearch(const Lz77& lz, const std::vector<int>& near)
        : lz_(lz),
          key_(lz.key.data()),
          order_(lz.order),
          positionMask_(lz.positionMask),
          runs_(lz.key.data(), near, lz.n) {}

    template <typename Slots>
    Decision search(Slots& slots, int i) {
        const int n = lz_.n;
        const uint32_t* key = key_;
        const int maxLen = std::min(n - i, kMaxCopyLength);
        int bestLen = 0;
        int bestDist = 0;
        runs_.best(i, bestLen, bestDist);
        if (bestLen == kMaxCopyLength && bestDist == 1) {
            return Decision{runs_.skipRepeats(i), uint32_t{1} << 12 | kMaxCopyLength, true};
        }
        // The last position starts no pair and has no chain.
        if (bestLen < maxLen && i + 1 < n) {
            const int goodEnough = std::min(maxLen, kGoodEnoughLength);
            const int32_t self = slots.slot(i);
            const uint32_t mask = positionMask_;
            const auto positionAt = [&](int32_t j) { return static_cast<int>(order_[j] & mask); };
            int32_t last = lz_.chainEnd(self);
            // Positions fall along the chain: where its last candidate is inside the window,
            // every one is, and the walk needs no window test.
            if (i > kWindowSize && last < self && i - positionAt(last) > kWindowSize) {
                int32_t inside = self;
                while (inside > last && i - positionAt(inside - 1) <= kWindowSize) --inside;
                last = inside;
            }
            const uint32_t* at = key + bestLen;  // each candidate's pixel at the best length so far
            uint32_t wanted = key[i + bestLen];
            // Takes the copy from v when longer; true once it is long enough to end the walk.
            const auto tryCandidate = [&](int v) {
                if (at[v] != wanted) return false;
                const int w = firstMismatch(key, i, i + maxLen, i - v) - i;
                if (w <= bestLen) return false;
                bestLen = w;
                bestDist = i - v;
                if (w >= goodEnough) return true;
                at = key + bestLen;
                wanted = key[i + bestLen];
                return false;
            };
            int32_t j = self - 1;
            bool done = false;
            for (; j >= last && bestLen < 2 && !done; --j) done = tryCandidate(positionAt(j));
            if (!done && j >= last) {
                // Two pixels matched and fewer than the longest copy (which ends the walk), so
                // only a candidate matching three can do better, four once three are matched:
                // the others show it by their fingerprint alone.
                const uint32_t print = lz_.fingerprintAt(i);
                const auto fieldsFor = [&] { return bestLen >= 3 ? ~mask : lz_.threeMask; };
                uint32_t fields = fieldsFor();
#if defined(__SSE2__)
                // Eight words at a time: the candidates to try come out as the bits of a mask,
                // and most groups have none.
                for (; j - 7 >= last && !done; j -= 8) {
                    const __m128i keep = _mm_set1_epi32(static_cast<int>(fields));
                    const __m128i wanted4 = _mm_set1_epi32(static_cast<int>(print & fields));
                    const auto same = [&](const uint32_t* words) {
                        const __m128i w = _mm_loadu_si128(reinterpret_cast<const __m128i*>(words));
                        return static_cast<unsigned>(
                            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_and_si128(w, keep), wanted4))));
                    };
                    unsigned pass = same(order_ + j - 7) | same(order_ + j - 3) << 4;
                    while (pass != 0) {
                        const int lane = 31 - __builtin_clz(pass);
                        pass &= ~(1u << lane);
                        if (tryCandidate(static_cast<int>(order_[j - 7 + lane] & mask))) {
                            done = true;
                            break;
                        }
                    }
                    fields = fieldsFor();
                }
#endif
                for (; j >= last && !done; --j) {
                    const uint32_t word = order_[j];
                    if ((word & fields) != (print & fields)) continue;
                    done = tryCandidate(static_cast<int>(word & mask));
                    fields = fieldsFor();
                }
            }
        }
        // Reuse the copy for the preceding positions while they match too: position q gets
        // the length bestLen + i - q, at most the longest copy.
        int low = i;
        if (bestDist > 0 && bestLen < kMaxCopyLength) {
            const int lowest = std::max({1, bestDist, i - (kMaxCopyLength - bestLen)});
            low = lastMismatch(key, i - 1, lowest, bestDist) + 1;
        }
        return Decision{low, (static_cast<uint32_t>(bestDist) << 12) + static_cast<uint32_t>(bestLen + i), false};
    }

    static void apply(uint32_t* match, int i, const Decision& d) {
        if (d.constant) {
            for (int q = d.low; q <= i; ++q) match[q] = d.base;
        } else {
            for (int q = d.low; q <= i; ++q) match[q] = d.base - static_cast<uint32_t>(q);
        }
    }

    // Searches from `top` down while the words a search decides stay at or above `bottom`.
    // Returns the next position to search: below `bottom`, or the position whose search would
    // decide words below `bottom` (left for the caller, its words unwritten). Each searched
    // position's bit is set in `searched` when given.
    template <typename Slots>
    int run(Slots& slots, uint32_t* match, int top, int bottom, uint64_t* searched) {
        int i = top;
        int nextStopCheck = i;  // a stop check every 64K positions, outside the search itself
        while (i >= bottom) {
            if (i <= nextStopCheck) {
                pollStop();
                nextStopCheck = i - 65536;
            }
            // The next search most likely starts one position down: fetch its chain ahead.
            if (i - 1 >= bottom && i >= 2) slots.prefetch(i - 1);
            const Decision d = search(slots, i);
            if (searched) searched[static_cast<size_t>(i) >> 6] |= uint64_t{1} << (i & 63);
            if (d.low < bottom) return i;
            apply(match, i, d);
            i = d.low - 1;
        }
        return i;
    }

private:
    const Lz77& lz_;
    const uint32_t* key_;
    const uint32_t* order_;
    uint32_t positionMask_;
    NearRuns runs_;
};

// The search of [1, n) in chunks searched at once, each from its top as if the search of the
// chunks above had ended exactly there, then joined from the top down. Where the true walk
// enters a chunk elsewhere, it is redone up to the first position the chunk's own walk
// searched too: from there on both walks are the same.
void searchInChunks(Lz77& lz, const std::vector<int>& near, uint32_t* match, int threads) {
    const int n = lz.n;
    const int chunks = static_cast<int>(lz.bounds.size()) - 1;
    std::vector<uint64_t> searched((static_cast<size_t>(n) + 63) / 64, 0);
    std::vector<int> exits(static_cast<size_t>(chunks));
    vp8l_detail::parallelFor(threads, chunks, [&](int c) {
        const int top = lz.bounds[static_cast<size_t>(c) + 1] - 1;
        const int bottom = lz.bounds[static_cast<size_t>(c)];
        MatchSearch search(lz, near);
        // A chunk's walk reads and writes the match words of its own positions only.
        DirectSlots slots{&lz, match};
        exits[static_cast<size_t>(c)] = search.run(slots, match, top, bottom, searched.data());
    });

    // The chunks' walks have overwritten the slots of the positions they passed.
    BisectSlots slots{&lz};
    MatchSearch redo(lz, near);
    const auto redoAt = [&](int i) {
        const Decision d = redo.search(slots, i);
        MatchSearch::apply(match, i, d);
        return d.low - 1;
    };
    const auto wasSearched = [&](int i) { return (searched[static_cast<size_t>(i) >> 6] >> (i & 63) & 1) != 0; };
    int i = n - 1;
    int c = chunks - 1;
    while (i >= 1) {
        pollStop();
        while (i < lz.bounds[static_cast<size_t>(c)]) --c;
        const int bottom = lz.bounds[static_cast<size_t>(c)];
        while (i >= bottom && !wasSearched(i)) i = redoAt(i);
        if (i < bottom) continue;
        // The walks meet at i: the chunk's words hold down to where its walk left off.
        const int exit = exits[static_cast<size_t>(c)];
        i = exit >= bottom ? redoAt(exit) : exit;
    }
}

}  // namespace

int planeCode(int distance, int width) {
    // Eight rows up or more: no 2-D code. Below that the row is counted without a division.
    if (distance / 8 >= width) return distance + 120;
    int yoffset = 0;
#pragma GCC unroll 7
    for (int k = 1; k < 8; ++k) yoffset += distance >= k * width ? 1 : 0;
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

VP8LMatches computeMatches(PlaneView planes, int threads) {
    const int n = planes.pixelCount();
    const int width = planes.width;
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    VP8LMatches result;
    // Every position gets its word below.
    sizeForWriting(result.match, static_cast<size_t>(n));

    uint32_t* match = result.match.data();

    Lz77 lz;
    lz.n = n;
    sizeForWriting(lz.key, static_cast<size_t>(n));
    // Chunks of at least 32K positions, twice as many as threads (their searches take unequal
    // times), bounds on whole words of the bitmap of searched positions.
    const int chunks = threads <= 1 ? 1 : std::min({2 * threads, 16, n / 32768});
    if (chunks > 1) {
        const vp8l_detail::EvenSplit split{static_cast<size_t>(n), chunks};
        lz.bounds.push_back(1);
        for (int c = 1; c < chunks; ++c) lz.bounds.push_back(static_cast<int>(split.begin(c) & ~size_t{63}));
        lz.bounds.push_back(n);
    }
    // Pieces of whole vectors, one per thread.
    const int keyPieces = chunks > 1 ? vp8l_detail::threadsForStage(static_cast<size_t>(n), threads) : 1;
    vp8l_detail::parallelFor(threads, keyPieces, [&](int piece) {
        uint32_t* words = lz.key.data();
        const vp8l_detail::EvenSplit split{static_cast<size_t>(n) / 16, keyPieces};
        size_t i = split.begin(piece) * 16;
        const size_t end = piece + 1 < keyPieces ? split.begin(piece + 1) * 16 : static_cast<size_t>(n);
#if defined(__SSE2__)
        // Sixteen pixels at a time: the word's bytes from low to high are alpha, blue, red, green.
        for (; i + 16 <= end; i += 16) {
            const auto load = [&](const uint8_t* plane) {
                return _mm_loadu_si128(reinterpret_cast<const __m128i*>(plane + i));
            };
            const __m128i r = load(red), g = load(green), b = load(blue), a = load(alpha);
            const __m128i abLow = _mm_unpacklo_epi8(a, b), abHigh = _mm_unpackhi_epi8(a, b);
            const __m128i rgLow = _mm_unpacklo_epi8(r, g), rgHigh = _mm_unpackhi_epi8(r, g);
            __m128i* out = reinterpret_cast<__m128i*>(words + i);
            _mm_storeu_si128(out, _mm_unpacklo_epi16(abLow, rgLow));
            _mm_storeu_si128(out + 1, _mm_unpackhi_epi16(abLow, rgLow));
            _mm_storeu_si128(out + 2, _mm_unpacklo_epi16(abHigh, rgHigh));
            _mm_storeu_si128(out + 3, _mm_unpackhi_epi16(abHigh, rgHigh));
        }
#endif
        for (; i < end; ++i) {
            words[i] = uint32_t{green[i]} << 24 | uint32_t{red[i]} << 16 | uint32_t{blue[i]} << 8 | alpha[i];
        }
    });
    pollStop();
    fillChain(lz, match, threads);
    pollStop();

    {
        const int candidates[5] = {1, 2, width - 1, width, width + 1};
        for (int d : candidates) {
            if (d > 0 && d < n) result.nearDistances.push_back(d);
        }
        std::sort(result.nearDistances.begin(), result.nearDistances.end());
        result.nearDistances.erase(std::unique(result.nearDistances.begin(), result.nearDistances.end()),
                                   result.nearDistances.end());
    }

    if (chunks <= 1) {
        DirectSlots slots{&lz, match};
        MatchSearch search(lz, result.nearDistances);
        search.run(slots, match, n - 1, 1, nullptr);
    } else {
        searchInChunks(lz, result.nearDistances, match, threads);
    }
    // Position 0 has no earlier pixel to copy; its word held its slot so far.
    if (n > 0) match[0] = 0;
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
