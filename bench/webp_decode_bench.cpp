// WebP decoding speed in megapixels per second over the benchmark corpus, one benchmark per file.
// scripts/bench-webp-decode.sh runs it next to dwebp and prints the ratios.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "image/formats/webp/webp_decoder.h"

namespace {

// Decodes the same bytes with a new decoder each iteration. A thrown ImageException or an empty
// result skips the benchmark with that reason.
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
        // Recounted each iteration over every frame, so animations report all decoded pixels. For
        // example, 10 frames of 100×100 give 100000.
        pixels = 0;
        for (int i = 0; i < image->numFrames(); ++i)
            pixels += int64_t{image->frame(i).width()} * image->frame(i).height();
        benchmark::DoNotOptimize(image->bytes());
    }
    state.counters["MP/s"] = bench::megapixelsPerSecond(pixels);
}

}  // namespace

int main(int argc, char** argv) {
    const auto files =
        bench::corpusFiles([](const std::string& name) { return std::filesystem::path(name).extension() == ".webp"; });
    static std::vector<std::vector<uint8_t>> contents;
    // Reserving first means push_back never reallocates, so the element handed to each
    // registration keeps its address for the whole run.
    contents.reserve(files.size());
    for (const auto& f : files) {
        contents.push_back(bench::readFile(f));
        // One benchmark per .webp file, named after it and timed by the wall clock.
        benchmark::RegisterBenchmark(("WebPDecode/" + f.filename().string()).c_str(), decodeFile, contents.back())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return bench::runBenchmarks(argc, argv);
}
