// Sample and channel conversion of a 12-megapixel 16-bit image down to 8 bits.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "image/core/image.h"

namespace {

void BM_Convert16To8(benchmark::State& state) {
    const int w = 4000, h = 3000;
    img::Image src(w, h, {.format = img::Format::uint16, .numChannels = 3});
    auto* p = src.bytes();
    for (size_t i = 0; i < src.data()->byteSize(); ++i) p[i] = static_cast<uint8_t>(i * 131);
    for (auto _ : state) {
        img::Image out = src.convert(img::Format::uint8, 4);
        benchmark::DoNotOptimize(out.bytes());
    }
    state.counters["MP/s"] = bench::megapixelsPerSecond(int64_t{w} * h);
}
BENCHMARK(BM_Convert16To8)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
