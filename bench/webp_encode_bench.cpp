// Lossless WebP encoding speed (megapixels per second) and size (bits per pixel) over the
// benchmark corpus, plus micro-benchmarks of the transform stages on a synthetic photo.
//
// Inputs that no decoder of ours reads yet can be supplied pre-converted: with
// PELLORAN_BENCH_DECODED_DIR set, "<name>.ppm" / "<name>.pgm" in that folder stands in for <name>.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "bench_support.h"
#include "image/formats/formats.h"
#include "image/formats/vp8l_encoder/vp8l_analysis.h"
#include "image/formats/vp8l_encoder/vp8l_cross_color.h"
#include "image/formats/vp8l_encoder/vp8l_palette.h"
#include "image/formats/vp8l_encoder/vp8l_predictor.h"

namespace {

namespace fs = std::filesystem;

// Tries the file itself first and swallows any decoding exception. On failure it sets *standIn
// (when given) even if nothing else is found, then searches PELLORAN_BENCH_DECODED_DIR if that
// variable is set.
std::optional<img::Image> loadInput(const fs::path& file, bool* standIn = nullptr) {
    try {
        const std::vector<uint8_t> bytes = bench::readFile(file);
        if (auto image = img::decodeImage(bytes)) return image;
    } catch (const std::exception&) {
    }
    if (standIn) *standIn = true;
    if (const char* dir = std::getenv("PELLORAN_BENCH_DECODED_DIR")) {
        for (const char* ext : {".ppm", ".pgm", ".pam"}) {
            // The extension is appended to the full file name, so photo.png is looked up as
            // photo.png.ppm, then photo.png.pgm, then photo.png.pam. The first that exists and
            // decodes wins.
            const fs::path alt = fs::path(dir) / (file.filename().string() + ext);
            if (!fs::exists(alt)) continue;
            try {
                const std::vector<uint8_t> bytes = bench::readFile(alt);
                if (auto image = img::decodeImage(bytes)) return image;
            } catch (const std::exception&) {
            }
        }
    }
    return std::nullopt;
}

void encodeFile(benchmark::State& state, const fs::path& file) {
    // Decoded here, outside the timed loop, so that filtered-out files cost nothing.
    bool standIn = false;
    const std::optional<img::Image> input = loadInput(file, &standIn);
    if (!input) {
        state.SkipWithError("no decoder reads this file");
        return;
    }
    if (standIn) state.SetLabel("stand-in");
    const img::Image& image = *input;
    int64_t pixels = 0;
    // Summed over all frames in 64 bits, so a 1000×1000 image with 3 frames counts 3000000 pixels.
    for (int i = 0; i < image.numFrames(); ++i) pixels += int64_t{image.frame(i).width()} * image.frame(i).height();
    size_t bytes = 0;
    for (auto _ : state) {
        const std::vector<uint8_t> out = img::encodeWebP(image);
        // Only the last iteration's output size feeds the size counters.
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MP/s"] = bench::megapixelsPerSecond(pixels);
    // Bits per pixel over all frames: 100000 bytes for 400000 pixels gives 800000 / 400000 = 2.
    state.counters["bpp"] = static_cast<double>(bytes) * 8 / static_cast<double>(pixels);
    state.counters["bytes"] = static_cast<double>(bytes);
    state.counters["pixels"] = static_cast<double>(pixels);
}

// Smooth colour field with mild noise: predictor and cross-colour territory.
struct Synthetic {
    // 512×512 = 262144 pixels, all fully opaque.
    int width = 512, height = 512;
    std::vector<uint32_t> argb;
    std::vector<uint8_t> red, green, blue, alpha;
    Synthetic() {
        // A fixed seed, so every run benchmarks identical pixels.
        std::mt19937 rng(5);
        const size_t n = static_cast<size_t>(width) * height;
        argb.resize(n);
        red.resize(n), green.resize(n), blue.resize(n), alpha.assign(n, 255);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const size_t i = static_cast<size_t>(y) * width + x;
                // v lies in [0.1, 0.9]. At x = y = 0 it is 0.5, so g is 127 plus noise from -3 to
                // 3, clamped to 0..255.
                const double v = 0.5 + 0.4 * std::sin(x * 0.02) * std::cos(y * 0.03);
                const int g = std::clamp(static_cast<int>(v * 255) + static_cast<int>(rng() % 7) - 3, 0, 255);
                // Red and blue both follow green: red is g + 20 capped at 255, and blue is g / 2
                // plus 0..2. This ties the three channels together.
                red[i] = static_cast<uint8_t>(std::min(255, g + 20));
                green[i] = static_cast<uint8_t>(g);
                blue[i] = static_cast<uint8_t>(g / 2 + static_cast<int>(rng() % 3));
                // The same pixels packed as ARGB, with alpha 0xff in the top byte, for the stages
                // that take packed pixels.
                argb[i] = 0xff000000u | uint32_t{red[i]} << 16 | uint32_t{green[i]} << 8 | blue[i];
            }
    }
};

const Synthetic& synthetic() {
    // Built once on first use and shared by all the synthetic benchmarks.
    static const Synthetic s;
    return s;
}

void setPixelRate(benchmark::State& state) {
    const Synthetic& s = synthetic();
    state.counters["MP/s"] = bench::megapixelsPerSecond(int64_t{s.width} * s.height);
}

void BM_AnalyzeEntropy(benchmark::State& state) {
    const Synthetic& s = synthetic();
    for (auto _ : state) benchmark::DoNotOptimize(img::analyzeEntropy(s.argb, s.width, s.height));
    setPixelRate(state);
}
BENCHMARK(BM_AnalyzeEntropy)->Unit(benchmark::kMillisecond);

void BM_PredictorTransform(benchmark::State& state) {
    const Synthetic& s = synthetic();
    // Tile counts by ceiling division into 16-pixel tiles: 512 gives (512 + 15) / 16 = 32, and 500
    // would also give 32.
    const int tx = (s.width + 15) / 16, ty = (s.height + 15) / 16;
    // Output planes are allocated once outside the loop and overwritten each iteration.
    std::vector<uint8_t> r(s.red.size()), g(r.size()), b(r.size()), a(r.size());
    for (auto _ : state) {
        const std::vector<int> modes = img::selectPredictorModes(s.argb, s.width, s.height, tx, ty);
        img::applyPredictorTransform(s.argb, {r.data(), g.data(), b.data(), a.data(), s.width, s.height}, tx, modes);
        benchmark::DoNotOptimize(r.data());
    }
    setPixelRate(state);
}
BENCHMARK(BM_PredictorTransform)->Unit(benchmark::kMillisecond);

void BM_CrossColor(benchmark::State& state) {
    const Synthetic& s = synthetic();
    std::vector<uint8_t> g = s.green;  // only read
    for (auto _ : state) {
        // Fresh copies each iteration, so every selection starts from untransformed red and blue.
        std::vector<uint8_t> r = s.red, b = s.blue;
        const img::MutablePlaneView planes{r.data(), g.data(), b.data(), nullptr, s.width, s.height};
        auto m = img::selectCrossColor(planes);
        // The transform is applied only when a selection is returned.
        if (m) img::applyCrossColor(planes, *m);
        benchmark::DoNotOptimize(r.data());
    }
    setPixelRate(state);
}
BENCHMARK(BM_CrossColor)->Unit(benchmark::kMillisecond);

void BM_PaletteSearch(benchmark::State& state) {
    // Few colours: the search runs over the whole image and then bundles the indices.
    const Synthetic& s = synthetic();
    std::vector<uint8_t> g(s.green.size());
    // Keeping the top 4 bits leaves at most 16 distinct greens. With red and blue zero and alpha
    // opaque, the image has at most 16 colours.
    for (size_t i = 0; i < g.size(); ++i) g[i] = s.green[i] & 0xf0;
    const std::vector<uint8_t> zero(g.size(), 0), opaque(g.size(), 255);
    for (auto _ : state) {
        const img::PlaneView planes{zero.data(), g.data(), zero.data(), opaque.data(), s.width, s.height};
        auto p = img::buildPalette(planes);
        benchmark::DoNotOptimize(img::bundlePaletteIndices(*p, planes));
    }
    setPixelRate(state);
}
BENCHMARK(BM_PaletteSearch)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    const fs::path corpus = PELLORAN_BENCH_CORPUS_DIR;
    std::vector<fs::path> files;
    if (fs::is_directory(corpus)) {
        // Takes every regular file of the corpus except its manifest and readme, sorted afterwards
        // so the benchmarks register in name order.
        for (const auto& e : fs::directory_iterator(corpus)) {
            const std::string name = e.path().filename().string();
            if (e.is_regular_file() && name != "MANIFEST.tsv" && name != "README.md") files.push_back(e.path());
        }
    }
    std::sort(files.begin(), files.end());
    for (const fs::path& f : files) {
        // The path is captured by value for each benchmark. Timing uses the wall clock plus the
        // CPU time of the whole process across all its threads.
        benchmark::RegisterBenchmark(("encode/" + f.filename().string()).c_str(),
                                     [f](benchmark::State& st) { encodeFile(st, f); })
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime()
            ->MeasureProcessCPUTime();
    }
    return bench::runBenchmarks(argc, argv);
}
