// OpenEXR decode of a 2560x1600 half RGB photo in each lossless compression and PXR24. The files
// are written once by ImageMagick from the bench photo (no EXR ships in the bench corpus).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "image/formats/exr/exr_decoder.h"

namespace {

const std::filesystem::path kBench = PELLORAN_BENCH_CORPUS_DIR;

const std::vector<uint8_t>& exrFile(const std::string& compression) {
    static std::map<std::string, std::vector<uint8_t>> cache;
    auto it = cache.find(compression);
    if (it != cache.end()) return it->second;
    const auto dir = std::filesystem::temp_directory_path() / "pelloran-exr-bench";
    std::filesystem::create_directories(dir);
    const auto path = dir / ("photo-" + compression + ".exr");
    if (!std::filesystem::exists(path)) {
        const std::string cmd = "convert-im6.q16 '" + (kBench / "photo-bythewater-2560x1600.png").string() +
                                "' -compress " + compression + " '" + path.string() + "' 2>/dev/null";
        if (std::system(cmd.c_str()) != 0) std::filesystem::remove(path);
    }
    std::ifstream in(path, std::ios::binary);
    return cache[compression] = {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decodeExr(benchmark::State& state, const char* compression) {
    const auto& bytes = exrFile(compression);
    if (bytes.empty()) {
        state.SkipWithError("ImageMagick could not write the EXR input");
        return;
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        img::ExrDecoder decoder;
        auto image = decoder.decode(bytes);
        benchmark::DoNotOptimize(image);
        pixels += image ? int64_t(image->width()) * image->height() : 0;
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(pixels) / 1e6, benchmark::Counter::kIsRate);
}

void BM_DecodeExrNone(benchmark::State& s) { decodeExr(s, "None"); }
void BM_DecodeExrZip(benchmark::State& s) { decodeExr(s, "Zip"); }
void BM_DecodeExrPiz(benchmark::State& s) { decodeExr(s, "Piz"); }
void BM_DecodeExrPxr24(benchmark::State& s) { decodeExr(s, "Pxr24"); }
BENCHMARK(BM_DecodeExrNone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExrZip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExrPiz)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeExrPxr24)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
