// JPEG encoding speed at quality 90 (the program's default) on a decoded 2560x1600 photo, as RGB
// and as RGBA (the 8-bit fast paths), and on a grey image (the pixel-by-pixel path is not used
// for it either). Megapixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_encoder.h"

namespace {

const img::Image& photo() {
    static const img::Image image = [] {
        std::ifstream in(std::filesystem::path(PELLORAN_BENCH_CORPUS_DIR) / "photo-eveningglow-2560x1600.jpg",
                         std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        img::JpegDecoder decoder;
        auto decoded = bytes.empty() ? std::nullopt : decoder.decode(bytes);
        return decoded ? std::move(*decoded) : img::Image(64, 64);
    }();
    return image;
}

void encode(benchmark::State& state, const img::Image& image, int quality) {
    int64_t pixels = 0;
    size_t size = 0;
    for (auto _ : state) {
        auto bytes = img::encodeJpg(image, quality);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
        pixels += int64_t(image.width()) * image.height();
    }
    state.SetItemsProcessed(pixels);
    state.counters["bytes"] = static_cast<double>(size);
}

void BM_EncodeRgb(benchmark::State& state) { encode(state, photo(), static_cast<int>(state.range(0))); }
void BM_EncodeRgba(benchmark::State& state) {
    static const img::Image rgba = photo().convert(img::Format::uint8, 4);
    encode(state, rgba, static_cast<int>(state.range(0)));
}
void BM_EncodeGrey(benchmark::State& state) {
    static const img::Image grey = photo().convert(img::Format::uint8, 1);
    encode(state, grey, 90);
}

BENCHMARK(BM_EncodeRgb)->Arg(90)->Arg(50)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeRgba)->Arg(90)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeGrey)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
