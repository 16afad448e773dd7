// The VP8L entropy coder on raw planes (no transforms): LZ77 matching, the optimal parse,
// colour-cache choice, meta-prefix-code clustering and the whole image-stream writer.
// Inputs: bench-corpus images read through ImageMagick when it is installed, else skipped.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "bench_support.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_color_cache_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_histogram.h"
#include "image/formats/vp8l_encoder/vp8l_huffman_encoder.h"
#include "image/formats/vp8l_encoder/vp8l_image_stream.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse.h"

namespace {

// Four separate 8-bit planes. A zero width and height mean the file could not be read, and each
// benchmark tests for that through n().
struct Planes {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> red, green, blue, alpha;
    int n() const { return width * height; }
    // The view points into the vectors, so it stays valid only while these Planes live. Its order
    // is red, green, blue, alpha, width, height.
    img::PlaneView view() const { return {red.data(), green.data(), blue.data(), alpha.data(), width, height}; }
};

// RGBA pixels of a bench-corpus file through ImageMagick; empty planes when unavailable.
const Planes& load(const std::string& name) {
    // One entry per file name for the whole process, so all benchmarks share each decoded image. A
    // failed load stays cached as empty planes and is not retried. std::map keeps the returned
    // references valid across later insertions.
    static std::map<std::string, Planes> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return it->second;
    Planes& p = cache[name];
    const std::string path = std::string(PELLORAN_BENCH_CORPUS_DIR) + "/" + name;
    // Raw RGBA bytes of the first frame ([0]), 8 bits per channel with alpha forced on, written to
    // standard output. The size is read beforehand with identify.
    const std::string cmd = "convert-im6.q16 '" + path + "[0]' -depth 8 -alpha on RGBA:- 2>/dev/null";
    const std::string sizeCmd = "identify-im6.q16 -format '%w %h' '" + path + "[0]' 2>/dev/null";
    FILE* f = popen(sizeCmd.c_str(), "r");
    if (f == nullptr) return p;
    if (std::fscanf(f, "%d %d", &p.width, &p.height) != 2) p.width = p.height = 0;
    pclose(f);
    if (p.width <= 0 || p.height <= 0) return p;
    std::vector<uint8_t> rgba(static_cast<size_t>(p.n()) * 4);
    f = popen(cmd.c_str(), "r");
    const size_t got = f != nullptr ? std::fread(rgba.data(), 1, rgba.size(), f) : 0;
    if (f != nullptr) pclose(f);
    // A short read, such as from a missing tool, clears the size so the benchmarks skip this
    // image.
    if (got != rgba.size()) {
        p.width = p.height = 0;
        return p;
    }
    const size_t n = static_cast<size_t>(p.n());
    p.red.resize(n);
    p.green.resize(n);
    p.blue.resize(n);
    p.alpha.resize(n);
    // Splits interleaved RGBA: pixel i holds bytes 4i to 4i+3, so pixel 2 is bytes 8 to 11.
    for (size_t i = 0; i < n; ++i) {
        p.red[i] = rgba[4 * i];
        p.green[i] = rgba[4 * i + 1];
        p.blue[i] = rgba[4 * i + 2];
        p.alpha[i] = rgba[4 * i + 3];
    }
    return p;
}

// Indexed by the benchmark argument, and DenseRange(0, 2) runs all three entries.
const char* const kImages[] = {"screenshot-doc-1366x768.png", "photo-astronaut-1024.png", "icon-chromium.png"};

void setRate(benchmark::State& state, const Planes& p) { state.counters["MP/s"] = bench::megapixelsPerSecond(p.n()); }

void BM_ComputeMatches(benchmark::State& state) {
    const Planes& p = load(kImages[state.range(0)]);
    if (p.n() == 0) return state.SkipWithError("ImageMagick or the bench corpus is missing");
    state.SetLabel(kImages[state.range(0)]);
    for (auto _ : state) {
        img::VP8LMatches m = img::computeMatches(p.view());
        benchmark::DoNotOptimize(m.match.data());
    }
    setRate(state, p);
}
BENCHMARK(BM_ComputeMatches)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_OptimalParse(benchmark::State& state) {
    const Planes& p = load(kImages[state.range(0)]);
    if (p.n() == 0) return state.SkipWithError("ImageMagick or the bench corpus is missing");
    state.SetLabel(kImages[state.range(0)]);
    // Matches are found once outside the loop, so only the parse is timed.
    const img::VP8LMatches m = img::computeMatches(p.view());
    for (auto _ : state) {
        // A fresh cover each iteration. The greedy pass fills it, the cost model is taken from
        // that result, and the optimal pass then rewrites it in place.
        img::VP8LCover cover(p.n());
        img::greedyCover(m, cover);
        const auto model = img::VP8LCostModel::fromCover(cover, p.view());
        img::optimalCover(m, model, p.view(), cover);
        benchmark::DoNotOptimize(cover.lengths.data());
    }
    setRate(state, p);
}
BENCHMARK(BM_OptimalParse)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Runs the same steps as BM_OptimalParse, untimed, to give the references the clustering benchmark
// starts from.
img::VP8LBackwardRefs refsOf(const Planes& p) {
    const img::VP8LMatches m = img::computeMatches(p.view());
    img::VP8LCover cover(p.n());
    img::greedyCover(m, cover);
    const auto model = img::VP8LCostModel::fromCover(cover, p.view());
    img::optimalCover(m, model, p.view(), cover);
    return img::refsFromCover(cover);
}

void BM_CacheAndClustering(benchmark::State& state) {
    const Planes& p = load(kImages[state.range(0)]);
    if (p.n() == 0) return state.SkipWithError("ImageMagick or the bench corpus is missing");
    state.SetLabel(kImages[state.range(0)]);
    const img::VP8LBackwardRefs refs = refsOf(p);
    std::vector<int32_t> lengthSymbols, distanceSymbols;
    for (size_t c = 0; c < refs.copyLengths.size(); ++c) {
        // Length symbols follow the 256 literals of the green alphabet. Distances are mapped with
        // the image width before prefix coding.
        lengthSymbols.push_back(256 + img::prefixCode(refs.copyLengths[c]));
        distanceSymbols.push_back(img::prefixCode(img::planeCode(refs.copyDistances[c], p.width)));
    }
    for (auto _ : state) {
        std::vector<int32_t> cache;
        const int bits = img::selectColorCacheBits(p.view(), refs, cache);
        // Green alphabet size is 256 literals plus 24 length prefixes, plus 1 << bits cache
        // entries when a cache is chosen. For example, 10 bits gives 280 + 1024 = 1304, and 0 bits
        // gives 280.
        auto meta = img::selectMetaHuffman(p.view(), refs, lengthSymbols, distanceSymbols, cache,
                                           280 + (bits > 0 ? 1 << bits : 0));
        benchmark::DoNotOptimize(meta);
    }
    setRate(state, p);
}
BENCHMARK(BM_CacheAndClustering)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_WriteImageStream(benchmark::State& state) {
    const Planes& p = load(kImages[state.range(0)]);
    if (p.n() == 0) return state.SkipWithError("ImageMagick or the bench corpus is missing");
    state.SetLabel(kImages[state.range(0)]);
    size_t bytes = 0;
    for (auto _ : state) {
        img::VP8LBitWriter writer;
        img::writeImageStream(writer, p.view(), true);
        // Flushed before used() so the count covers everything written. bytes keeps the size from
        // the last iteration.
        writer.flush();
        bytes = writer.used();
    }
    state.counters["bytes"] = static_cast<double>(bytes);
    setRate(state, p);
}
BENCHMARK(BM_WriteImageStream)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
