// TIFF decode speed in megapixels per second, per compression, over corpus files and one large
// uncompressed page built from a bench photo.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <stdexcept>

#include "bench_support.h"
#include "image/formats/formats.h"
#include "image/formats/tiff/tiff_decoder.h"

namespace {

// A little-endian, one-strip, uncompressed RGB TIFF of the 2560x1600 bench photo.
const std::vector<uint8_t>& largeTiff() {
    static const std::vector<uint8_t> file = [] {
        auto src = img::decodeImage(
            bench::readFile(std::filesystem::path(PELLORAN_BENCH_CORPUS_DIR) / "photo-bythewater-2560x1600.png"));
        if (!src || src->numChannels() != 3) throw std::runtime_error("bench photo missing");
        const uint32_t w = static_cast<uint32_t>(src->width()), h = static_cast<uint32_t>(src->height());
        const uint32_t size = w * h * 3;
        std::vector<uint8_t> out = {'I', 'I', 42, 0};
        auto put = [&](uint32_t v, int n) {
            for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        put(8 + size, 4);
        out.insert(out.end(), src->bytes(), src->bytes() + size);
        const uint32_t entries[][3] = {{256, 4, w}, {257, 4, h}, {258, 3, 8}, {259, 3, 1},   {262, 3, 2},
                                       {273, 4, 8}, {277, 3, 3}, {278, 4, h}, {279, 4, size}};
        put(9, 2);
        for (const auto& e : entries) {
            put(e[0], 2);
            put(e[1], 2);
            put(1, 4);
            put(e[2], e[1] == 3 ? 2 : 4);
            if (e[1] == 3) put(0, 2);
        }
        put(0, 4);
        return out;
    }();
    return file;
}

void decodeBytes(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    int64_t pixels = 0;
    for (auto _ : state) {
        img::TiffDecoder decoder;
        auto image = decoder.decode(bytes);
        if (!image) {
            state.SkipWithError("no image");
            return;
        }
        pixels += static_cast<int64_t>(image->width()) * image->height();
        benchmark::DoNotOptimize(image->bytes());
    }
    state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_TiffCorpus(benchmark::State& state, const char* name) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto& bytes = cache[name];
    if (bytes.empty()) bytes = bench::readFile(std::filesystem::path(PELLORAN_CORPUS_DIR) / "tiff" / name);
    decodeBytes(state, bytes);
}

void BM_TiffLargeUncompressed(benchmark::State& state) { decodeBytes(state, largeTiff()); }

BENCHMARK_CAPTURE(BM_TiffCorpus, none, "rgb-none.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, lzw, "rgb-lzw.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, lzw_predictor, "rgb-lzw-predictor.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, deflate, "rgb-deflate.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, packbits, "rgb-packbits.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, tiled_lzw, "rgb-tiled.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, planar, "rgb-planar-separate.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, rgb16, "rgb16.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, float32, "rgb-float32.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, jpeg, "rgb-jpeg.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, ccitt_g3, "bilevel-g3.tif");
BENCHMARK_CAPTURE(BM_TiffCorpus, ccitt_g4, "bilevel-g4.tif");
BENCHMARK(BM_TiffLargeUncompressed)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
