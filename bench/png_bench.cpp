// PNG decode and encode, the deflate cost the encoder cannot avoid (zlib level 6 on the same
// Paeth-filtered rows), and GIF decode.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <chrono>
#include <cstring>
#include <filesystem>

#include "bench_support.h"
#include "image/formats/formats.h"
#include "image/formats/gif/gif_decoder.h"
#include "image/formats/png/png_decoder.h"
#include "image/formats/png/png_filter.h"

namespace {

const std::filesystem::path kBench = PELLORAN_BENCH_CORPUS_DIR;

// A 4000x3000 RGB photo: the 2560x1600 photo tiled with mirrored copies, so that the statistics
// stay those of a photograph.
const img::Image& photo12mp() {
    static const img::Image image = [] {
        auto src = img::decodeImage(bench::readFile(kBench / "photo-bythewater-2560x1600.png"));
        if (!src) throw std::runtime_error("bench photo missing");
        const int sw = src->width(), sh = src->height();
        img::Image out(4000, 3000);
        for (int y = 0; y < 3000; ++y) {
            const int ty = y / sh, yy = ty % 2 ? sh - 1 - y % sh : y % sh;
            const uint8_t* s = src->data()->row(yy);
            uint8_t* d = out.data()->row(y);
            for (int x = 0; x < 4000; ++x) {
                const int tx = x / sw, xx = tx % 2 ? sw - 1 - x % sw : x % sw;
                std::memcpy(d + x * 3, s + xx * 3, 3);
            }
        }
        return out;
    }();
    return image;
}

// The rows exactly as the encoder feeds them to zlib: filter byte 4, then the Paeth residuals.
const std::vector<uint8_t>& filteredRows() {
    static const std::vector<uint8_t> rows = [] {
        const img::Image& image = photo12mp();
        const size_t stride = image.rowStride();
        std::vector<uint8_t> out((stride + 1) * image.height());
        std::vector<uint8_t> zero(stride, 0);
        for (int y = 0; y < image.height(); ++y) {
            uint8_t* o = out.data() + y * (stride + 1);
            o[0] = 4;
            img::filterRow(img::PngFilter::paeth, image.data()->row(y), y ? image.data()->row(y - 1) : zero.data(),
                           o + 1, stride, 3);
        }
        return out;
    }();
    return rows;
}

// zlib alone, row by row, into a 64 KiB buffer that is thrown away as it fills.
size_t deflateRows(const std::vector<uint8_t>& rows, size_t rowLength) {
    z_stream zs;
    std::memset(&zs, 0, sizeof zs);
    deflateInit2(&zs, 6, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
    static uint8_t out[65536];
    size_t total = 0;
    auto pump = [&](int flush) {
        int ret;
        do {
            zs.next_out = out;
            zs.avail_out = sizeof out;
            ret = deflate(&zs, flush);
            total += sizeof out - zs.avail_out;
        } while (zs.avail_out == 0 || (flush == Z_FINISH && ret != Z_STREAM_END));
    };
    for (size_t p = 0; p < rows.size(); p += rowLength) {
        zs.next_in = const_cast<Bytef*>(rows.data() + p);
        zs.avail_in = static_cast<uInt>(rowLength);
        pump(Z_NO_FLUSH);
    }
    pump(Z_FINISH);
    deflateEnd(&zs);
    return total;
}

void BM_EncodePng12MP(benchmark::State& state) {
    const img::Image& image = photo12mp();
    size_t bytes = 0;
    for (auto _ : state) {
        auto out = img::encodePng(image);
        bytes = out.size();
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["outMB"] = bytes / 1e6;
    state.SetBytesProcessed(int64_t(state.iterations()) * image.width() * image.height() * 3);
}
BENCHMARK(BM_EncodePng12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_DeflateOnlyLevel6_12MP(benchmark::State& state) {
    const auto& rows = filteredRows();
    const size_t rowLength = photo12mp().rowStride() + 1;
    for (auto _ : state) benchmark::DoNotOptimize(deflateRows(rows, rowLength));
    state.SetBytesProcessed(int64_t(state.iterations()) * rows.size());
}
BENCHMARK(BM_DeflateOnlyLevel6_12MP)->Unit(benchmark::kMillisecond)->Iterations(3);

// Both in the same iteration, alternating, so that machine load falls on both alike.
void BM_EncodeOverDeflateRatio(benchmark::State& state) {
    const img::Image& image = photo12mp();
    const auto& rows = filteredRows();
    const size_t rowLength = image.rowStride() + 1;
    double encode = 0, deflateOnly = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        auto out = img::encodePng(image);
        const auto t1 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(deflateRows(rows, rowLength));
        const auto t2 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(out.data());
        encode += std::chrono::duration<double>(t1 - t0).count();
        deflateOnly += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["encode_s"] = encode / state.iterations();
    state.counters["deflate_s"] = deflateOnly / state.iterations();
    state.counters["ratio"] = encode / deflateOnly;
}
BENCHMARK(BM_EncodeOverDeflateRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

void decodeFile(benchmark::State& state, const char* name) {
    const auto bytes = bench::readFile(kBench / name);
    for (auto _ : state) {
        auto image = img::decodeImage(bytes);
        if (!image) state.SkipWithError("no image");
        benchmark::DoNotOptimize(image);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void BM_DecodePngPhoto(benchmark::State& s) { decodeFile(s, "photo-bythewater-2560x1600.png"); }
void BM_DecodePngScreenshot(benchmark::State& s) { decodeFile(s, "screenshot-hidpi-2880x1800.png"); }
void BM_DecodePngPalette(benchmark::State& s) { decodeFile(s, "illus-truchet-1600-pal.png"); }
void BM_DecodeGifPhotoPan(benchmark::State& s) { decodeFile(s, "anim-photo-pan-480x300.gif"); }
void BM_DecodeGifFlatScroll(benchmark::State& s) { decodeFile(s, "anim-flat-scroll-400.gif"); }
BENCHMARK(BM_DecodePngPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngScreenshot)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodePngPalette)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGifPhotoPan)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeGifFlatScroll)->Unit(benchmark::kMillisecond);

void BM_EncodePngScreenshot(benchmark::State& state) {
    const auto image = img::decodeImage(bench::readFile(kBench / "screenshot-ui-1920x1080.png"));
    for (auto _ : state) benchmark::DoNotOptimize(img::encodePng(*image));
}
BENCHMARK(BM_EncodePngScreenshot)->Unit(benchmark::kMillisecond);

void BM_EncodeAnimatedGifAsApng(benchmark::State& state) {
    // Multi-frame palette input: gathering the frames' colours into one palette, then deflate.
    const auto image = img::decodeImage(bench::readFile(kBench / "anim-photo-pan-480x300.gif"));
    for (auto _ : state) benchmark::DoNotOptimize(img::encodePng(*image));
}
BENCHMARK(BM_EncodeAnimatedGifAsApng)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
