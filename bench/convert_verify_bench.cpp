// Cost of the batch's check of every WebP it writes (decode the new file, compare each frame with
// the encoder's 8-bit input), per megapixel, next to the cost of the encoding it guards.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

#include "image/formats/formats.h"
#include "product/core/webp_check.h"

namespace {

namespace fs = std::filesystem;

struct Prepared {
    img::Image image;
    std::vector<uint8_t> webp;
    double megapixels = 0;
};

std::optional<Prepared> prepare(const char* name) {
    std::ifstream in(fs::path(PELLORAN_BENCH_CORPUS_DIR) / name, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    try {
        auto image = img::decodeImage(bytes);
        if (!image) return std::nullopt;
        Prepared p{*image, img::encodeWebP(*image), 0};
        for (int f = 0; f < p.image.numFrames(); ++f)
            p.megapixels += double(p.image.frame(f).width()) * p.image.frame(f).height() / 1e6;
        return p;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

const pelloran::detail::DecodeFn kDecode = [](std::span<const uint8_t> b) { return img::decodeImage(b); };

void verify(benchmark::State& state, const char* name) {
    const auto p = prepare(name);
    if (!p) return state.SkipWithError("cannot decode or encode this file");
    for (auto _ : state) {
        const std::string mismatch = pelloran::detail::checkWebPRoundTrip(p->image, p->webp, kDecode);
        if (!mismatch.empty()) return state.SkipWithError(mismatch.c_str());
    }
    state.counters["ms_per_MP"] = benchmark::Counter(
        p->megapixels / 1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The decoding part of the check alone.
void decode(benchmark::State& state, const char* name) {
    const auto p = prepare(name);
    if (!p) return state.SkipWithError("cannot decode or encode this file");
    for (auto _ : state) benchmark::DoNotOptimize(img::decodeImage(p->webp));
    state.counters["ms_per_MP"] = benchmark::Counter(
        p->megapixels / 1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void encode(benchmark::State& state, const char* name) {
    const auto p = prepare(name);
    if (!p) return state.SkipWithError("cannot decode or encode this file");
    for (auto _ : state) benchmark::DoNotOptimize(img::encodeWebP(p->image));
    state.counters["ms_per_MP"] = benchmark::Counter(
        p->megapixels / 1000, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

#define FILES(X)                                \
    X(photo, "photo-astronaut-1024.png")        \
    X(screenshot, "screenshot-ui-1024x768.png") \
    X(animation, "anim-flat-scroll-400.gif")

#define REGISTER(id, file)                                                            \
    BENCHMARK_CAPTURE(verify, id, file)->Unit(benchmark::kMillisecond)->MinTime(0.5); \
    BENCHMARK_CAPTURE(decode, id, file)->Unit(benchmark::kMillisecond)->MinTime(0.5); \
    BENCHMARK_CAPTURE(encode, id, file)->Unit(benchmark::kMillisecond)->Iterations(2);
FILES(REGISTER)

}  // namespace

BENCHMARK_MAIN();
