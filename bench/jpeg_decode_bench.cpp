// JPEG decoding speed over every photo JPEG of the performance corpus (three baseline 2560x1600,
// progressive 4096x2560, retina 1411x1411), once for each kernel set the processor runs
// (portable, SSE2, AVX2). Megapixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "jpeg_bench_main.h"

namespace {

void decodeFile(benchmark::State& state, const std::string& name, img::jpeg::KernelSet set) {
    const auto bytes = bench::readFile(std::filesystem::path(PELLORAN_BENCH_CORPUS_DIR) / name);
    if (bytes.empty()) {
        state.SkipWithError(("missing " + name).c_str());
        return;
    }
    img::jpeg::useKernelSet(set);
    int64_t pixels = 0;
    for (auto _ : state) {
        img::JpegDecoder decoder;
        auto image = decoder.decode(bytes);
        benchmark::DoNotOptimize(image);
        pixels += int64_t(image->width()) * image->height();
    }
    img::jpeg::useKernelSet(img::jpeg::bestKernelSet());
    state.SetItemsProcessed(pixels);
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

}  // namespace

// Names: decode/<file>/<kernel set>.
int main(int argc, char** argv) {
    const std::pair<const char*, const char*> files[] = {
        {"baseline_coldripple_2560x1600", "photo-coldripple-2560x1600.jpg"},
        {"baseline_eveningglow_2560x1600", "photo-eveningglow-2560x1600.jpg"},
        {"baseline_fallenleaf_2560x1600", "photo-fallenleaf-2560x1600.jpg"},
        {"baseline_retina_1411", "photo-retina-1411x1411.jpg"},
        {"progressive_path_4096x2560", "photo-path-4096x2560-progressive.jpg"},
    };
    using img::jpeg::KernelSet;
    for (const auto& [name, file] : files)
        for (KernelSet set : {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2}) {
            if (static_cast<int>(set) > static_cast<int>(img::jpeg::bestKernelSet())) continue;
            const std::string label = std::string("decode/") + name + "/" + img::jpeg::kernelSetName(set);
            benchmark::RegisterBenchmark(label.c_str(), decodeFile, std::string(file), set)
                ->Unit(benchmark::kMillisecond);
        }
    return runJpegBenchmarks(argc, argv);
}
