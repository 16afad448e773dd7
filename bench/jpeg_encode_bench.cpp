// JPEG encoding speed on the decoded photos of the performance corpus: RGB at qualities 90 (the
// program's default) and 50 for every photo, and on the 2560x1600 evening-glow photo RGBA at 90
// (the 8-bit fast paths) and grey at 90; once for each kernel set the processor runs (portable,
// SSE2, AVX2). Megapixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_encoder.h"
#include "image/formats/jpeg/jpeg_kernels.h"
#include "jpeg_bench_main.h"

namespace {

// The photo decoded once, as 8-bit RGB, RGBA or grey.
const img::Image& photo(const std::string& file, int channels) {
    static std::map<std::pair<std::string, int>, img::Image> cache;
    auto it = cache.find({file, channels});
    if (it != cache.end()) return it->second;
    std::ifstream in(std::filesystem::path(PELLORAN_BENCH_CORPUS_DIR) / file, std::ios::binary);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    img::JpegDecoder decoder;
    auto decoded = bytes.empty() ? std::nullopt : decoder.decode(bytes);
    img::Image image = decoded ? std::move(*decoded) : img::Image(64, 64);
    if (channels != 3) image = image.convert(img::Format::uint8, channels);
    return cache.emplace(std::make_pair(file, channels), std::move(image)).first->second;
}

void encode(benchmark::State& state, const std::string& file, int channels, int quality, img::jpeg::KernelSet set) {
    const img::Image& image = photo(file, channels);
    img::jpeg::useKernelSet(set);
    int64_t pixels = 0;
    size_t size = 0;
    for (auto _ : state) {
        auto bytes = img::encodeJpg(image, quality);
        size = bytes.size();
        benchmark::DoNotOptimize(bytes);
        pixels += int64_t(image.width()) * image.height();
    }
    img::jpeg::useKernelSet(img::jpeg::bestKernelSet());
    state.SetItemsProcessed(pixels);
    state.counters["bytes"] = static_cast<double>(size);
}

}  // namespace

// Names: encode_<rgb|rgba|grey>/<photo>/q<quality>/<kernel set>.
int main(int argc, char** argv) {
    const std::pair<const char*, const char*> photos[] = {
        {"coldripple_2560x1600", "photo-coldripple-2560x1600.jpg"},
        {"eveningglow_2560x1600", "photo-eveningglow-2560x1600.jpg"},
        {"fallenleaf_2560x1600", "photo-fallenleaf-2560x1600.jpg"},
        {"path_4096x2560", "photo-path-4096x2560-progressive.jpg"},
        {"retina_1411", "photo-retina-1411x1411.jpg"},
    };
    struct Case {
        const char* kind;
        int channels;
        int quality;
        const char* name;
        const char* file;
    };
    std::vector<Case> cases;
    for (const auto& [name, file] : photos)
        for (int quality : {90, 50}) cases.push_back({"rgb", 3, quality, name, file});
    cases.push_back({"rgba", 4, 90, photos[1].first, photos[1].second});
    cases.push_back({"grey", 1, 90, photos[1].first, photos[1].second});
    using img::jpeg::KernelSet;
    for (const auto& c : cases)
        for (KernelSet set : {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2}) {
            if (static_cast<int>(set) > static_cast<int>(img::jpeg::bestKernelSet())) continue;
            const std::string label = std::string("encode_") + c.kind + "/" + c.name + "/q" +
                                      std::to_string(c.quality) + "/" + img::jpeg::kernelSetName(set);
            benchmark::RegisterBenchmark(label.c_str(), encode, std::string(c.file), c.channels, c.quality, set)
                ->Unit(benchmark::kMillisecond);
        }
    return runJpegBenchmarks(argc, argv);
}
