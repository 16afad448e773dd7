// WebP decoding speed in megapixels per second over the benchmark corpus, one benchmark per file.
// scripts/bench-webp-decode.sh runs it next to dwebp and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/formats/webp/webp_decoder.h"

namespace {

std::vector<uint8_t> readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void decodeFile(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    int64_t pixels = 0;
    for (auto _ : state) {
        img::WebPDecoder decoder;
        std::optional<img::Image> image;
        try {
            image = decoder.decode(bytes);
        } catch (const img::ImageException& e) {
            state.SkipWithError(e.what());
            return;
        }
        if (!image) {
            state.SkipWithError("no image");
            return;
        }
        pixels = 0;
        for (int i = 0; i < image->numFrames(); ++i)
            pixels += int64_t{image->frame(i).width()} * image->frame(i).height();
        benchmark::DoNotOptimize(image->bytes());
    }
    state.counters["MP/s"] =
        benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(PELLORAN_BENCH_CORPUS_DIR, ec))
        if (entry.path().extension() == ".webp") files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    static std::vector<std::vector<uint8_t>> contents;
    contents.reserve(files.size());
    for (const auto& f : files) {
        contents.push_back(readAll(f));
        benchmark::RegisterBenchmark(("WebPDecode/" + f.filename().string()).c_str(), decodeFile, contents.back())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
