// JPEG encoding speed on a decoded 2560x1600 photo: RGB at qualities 90 (the program's default)
// and 50, RGBA at 90 (the 8-bit fast paths), and grey at 90; once for each kernel set the
// processor runs (portable, SSE2, AVX2). Megapixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/formats/formats.h"
#include "image/formats/jpeg/jpeg_decoder.h"
#include "image/formats/jpeg/jpeg_encoder.h"
#include "huge_pages.h"
#include "image/formats/jpeg/jpeg_kernels.h"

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

const img::Image& withChannels(int channels) {
    static const img::Image rgba = photo().convert(img::Format::uint8, 4);
    static const img::Image grey = photo().convert(img::Format::uint8, 1);
    return channels == 4 ? rgba : channels == 1 ? grey : photo();
}

void encode(benchmark::State& state, int channels, int quality, img::jpeg::KernelSet set) {
    const img::Image& image = withChannels(channels);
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

// Names: encode_<rgb|rgba|grey>/q<quality>/<kernel set>.
int main(int argc, char** argv) {
    const struct {
        const char* kind;
        int channels;
        int quality;
    } cases[] = {{"rgb", 3, 90}, {"rgb", 3, 50}, {"rgba", 4, 90}, {"grey", 1, 90}};
    using img::jpeg::KernelSet;
    for (const auto& c : cases)
        for (KernelSet set : {KernelSet::scalar, KernelSet::sse2, KernelSet::avx2}) {
            if (static_cast<int>(set) > static_cast<int>(img::jpeg::bestKernelSet())) continue;
            const std::string label = std::string("encode_") + c.kind + "/q" + std::to_string(c.quality) + "/" +
                                      img::jpeg::kernelSetName(set);
            benchmark::RegisterBenchmark(label.c_str(), encode, c.channels, c.quality, set)->Unit(benchmark::kMillisecond);
        }
    // --small_pages: plain allocation instead of huge pages for large buffers.
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--small_pages") == 0) {
            setLargeBuffersOnHugePages(false);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
