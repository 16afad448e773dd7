// JPEG decoding speed over the photo JPEGs of the performance corpus (baseline 2560x1600,
// progressive 4096x2560, retina 1411x1411). Megapixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/formats/jpeg/jpeg_decoder.h"

namespace {

std::vector<uint8_t> readFile(const std::string& name) {
    std::ifstream in(std::filesystem::path(PELLORAN_BENCH_CORPUS_DIR) / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void decodeFile(benchmark::State& state, const std::string& name) {
    const auto bytes = readFile(name);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + name).c_str());
        return;
    }
    int64_t pixels = 0;
    for (auto _ : state) {
        img::JpegDecoder decoder;
        auto image = decoder.decode(bytes);
        benchmark::DoNotOptimize(image);
        pixels += int64_t(image->width()) * image->height();
    }
    state.SetItemsProcessed(pixels);
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

BENCHMARK_CAPTURE(decodeFile, baseline_eveningglow_2560x1600, std::string("photo-eveningglow-2560x1600.jpg"))
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeFile, baseline_retina_1411, std::string("photo-retina-1411x1411.jpg"))->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(decodeFile, progressive_path_4096x2560, std::string("photo-path-4096x2560-progressive.jpg"))
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
