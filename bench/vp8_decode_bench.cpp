// VP8 key-frame decoding speed in megapixels per second, one benchmark per lossy file of the
// benchmark corpus. The "VP8 " chunk is taken out of its container first, so only the bitstream
// decoder and the RGBA conversion are timed. Compare with `dwebp -v -pam` on the same files.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "bench_support.h"
#include "image/formats/vp8/vp8_decoder.h"

namespace {

std::vector<uint8_t> vp8Chunk(const std::vector<uint8_t>& file) {
    size_t pos = 12;
    while (pos + 8 <= file.size()) {
        const uint32_t size =
            file[pos + 4] | (file[pos + 5] << 8) | (file[pos + 6] << 16) | (uint32_t(file[pos + 7]) << 24);
        if (std::memcmp(&file[pos], "VP8 ", 4) == 0) {
            const size_t end = std::min<size_t>(file.size(), pos + 8 + size);
            return {file.begin() + static_cast<ptrdiff_t>(pos + 8), file.begin() + static_cast<ptrdiff_t>(end)};
        }
        pos += 8 + size + (size & 1);
    }
    return {};
}

void decodePayload(benchmark::State& state, const std::vector<uint8_t>& payload) {
    int64_t pixels = 0;
    for (auto _ : state) {
        try {
            img::Image image = img::decodeVP8(payload);
            pixels = int64_t{image.width()} * image.height();
            benchmark::DoNotOptimize(image.bytes());
        } catch (const img::ImageException& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["MP/s"] = bench::megapixelsPerSecond(pixels);
}

}  // namespace

int main(int argc, char** argv) {
    const auto files = bench::corpusFiles([](const std::string& name) { return name.rfind("webp-lossy-", 0) == 0; });
    static std::vector<std::vector<uint8_t>> payloads;
    payloads.reserve(files.size());
    for (const auto& f : files) {
        payloads.push_back(vp8Chunk(bench::readFile(f)));
        benchmark::RegisterBenchmark(("VP8Decode/" + f.filename().string()).c_str(), decodePayload, payloads.back())
            ->Unit(benchmark::kMillisecond)
            ->UseRealTime();
    }
    return bench::runBenchmarks(argc, argv);
}
