// PSD decoding speed: a 2560x1600 RGB photo as PackBits merged image, as raw merged image, and as
// two PackBits layers (the second a 50% multiply layer) without merged image, which composites.
// The documents are built here from the bench photo. Megapixels per second are reported as items.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <stdexcept>
#include <vector>

#include "bench_support.h"
#include "image/formats/formats.h"
#include "image/formats/psd/psd_decoder.h"

namespace {

struct Writer {
    std::vector<uint8_t> b;
    void u8(int v) { b.push_back(static_cast<uint8_t>(v)); }
    void u16(int v) { u8(v >> 8), u8(v); }
    void u32(uint32_t v) { u16(static_cast<int>(v >> 16)), u16(static_cast<int>(v & 0xFFFF)); }
    void raw(const std::vector<uint8_t>& v) { b.insert(b.end(), v.begin(), v.end()); }
};

// PackBits of one row: runs of 3 or more as repeat packets, the rest as literals.
std::vector<uint8_t> packRow(const uint8_t* row, size_t n) {
    std::vector<uint8_t> out;
    size_t i = 0;
    while (i < n) {
        size_t run = 1;
        while (i + run < n && run < 128 && row[i + run] == row[i]) ++run;
        if (run >= 3) {
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(run)));
            out.push_back(row[i]);
            i += run;
            continue;
        }
        size_t lit = 0;
        while (i + lit < n && lit < 128 &&
               !(i + lit + 2 < n && row[i + lit] == row[i + lit + 1] && row[i + lit] == row[i + lit + 2]))
            ++lit;
        out.push_back(static_cast<uint8_t>(lit - 1));
        out.insert(out.end(), row + i, row + i + lit);
        i += lit;
    }
    return out;
}

// Planes of the RGB photo, each w x h.
struct Photo {
    int w = 0, h = 0;
    std::vector<std::vector<uint8_t>> planes;
};

const Photo& photo() {
    static const Photo p = [] {
        auto image = img::decodeImage(
            bench::readFile(std::filesystem::path(PELLORAN_BENCH_CORPUS_DIR) / "photo-bythewater-2560x1600.png"));
        if (!image || image->numChannels() != 3) throw std::runtime_error("bench photo missing");
        Photo out{image->width(), image->height(), std::vector<std::vector<uint8_t>>(3)};
        const size_t count = static_cast<size_t>(out.w) * out.h;
        for (int c = 0; c < 3; ++c) {
            out.planes[c].resize(count);
            for (size_t i = 0; i < count; ++i) out.planes[c][i] = image->bytes()[i * 3 + c];
        }
        return out;
    }();
    return p;
}

// Counts then data of `planes`, the layout of the merged image and of one layer channel.
void packPlanes(Writer& w, const std::vector<const std::vector<uint8_t>*>& planes, int width, int height) {
    std::vector<std::vector<uint8_t>> rows;
    for (const auto* p : planes)
        for (int y = 0; y < height; ++y)
            rows.push_back(packRow(p->data() + static_cast<size_t>(y) * width, static_cast<size_t>(width)));
    for (const auto& r : rows) w.u16(static_cast<int>(r.size()));
    for (const auto& r : rows) w.raw(r);
}

void header(Writer& w, int width, int height) {
    for (char c : {'8', 'B', 'P', 'S'}) w.u8(c);
    w.u16(1), w.u32(0), w.u16(0), w.u16(3), w.u32(height), w.u32(width), w.u16(8), w.u16(3);
    w.u32(0), w.u32(0);  // colour data, resources
}

std::vector<uint8_t> mergedDocument(bool packed) {
    const Photo& p = photo();
    Writer w;
    header(w, p.w, p.h);
    w.u32(0);
    w.u16(packed ? 1 : 0);
    if (packed)
        packPlanes(w, {&p.planes[0], &p.planes[1], &p.planes[2]}, p.w, p.h);
    else
        for (const auto& plane : p.planes) w.raw(plane);
    return w.b;
}

std::vector<uint8_t> layeredDocument() {
    const Photo& p = photo();
    std::vector<std::vector<uint8_t>> channelData;
    for (int layer = 0; layer < 2; ++layer)
        for (int c = 0; c < 3; ++c) {
            Writer cw;
            cw.u16(1);
            packPlanes(cw, {&p.planes[static_cast<size_t>(layer == 0 ? c : 2 - c)]}, p.w, p.h);
            channelData.push_back(cw.b);
        }
    Writer info;
    info.u16(2);
    for (int layer = 0; layer < 2; ++layer) {
        info.u32(0), info.u32(0), info.u32(static_cast<uint32_t>(p.h)), info.u32(static_cast<uint32_t>(p.w)),
            info.u16(3);
        for (int c = 0; c < 3; ++c)
            info.u16(c), info.u32(static_cast<uint32_t>(channelData[static_cast<size_t>(layer * 3 + c)].size()));
        for (char c : {'8', 'B', 'I', 'M'}) info.u8(c);
        for (char c : layer == 0 ? std::string("norm") : std::string("mul ")) info.u8(c);
        info.u8(layer == 0 ? 255 : 128), info.u8(0), info.u8(0), info.u8(0);
        info.u32(12), info.u32(0), info.u32(0), info.u8(3), info.u8('a'), info.u8('b'), info.u8('c');
    }
    for (const auto& d : channelData) info.raw(d);
    if (info.b.size() % 2) info.u8(0);
    Writer w;
    header(w, p.w, p.h);
    w.u32(static_cast<uint32_t>(info.b.size() + 8));
    w.u32(static_cast<uint32_t>(info.b.size()));
    w.raw(info.b);
    w.u32(0);
    return w.b;
}

void decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
    int64_t pixels = 0;
    for (auto _ : state) {
        img::PsdDecoder decoder;
        auto image = decoder.decode(bytes);
        benchmark::DoNotOptimize(image);
        pixels += int64_t(image->width()) * image->height();
    }
    state.SetItemsProcessed(pixels);
    state.SetBytesProcessed(int64_t(bytes.size()) * state.iterations());
}

void mergedPackBits(benchmark::State& state) {
    static const auto bytes = mergedDocument(true);
    decode(state, bytes);
}
void mergedRaw(benchmark::State& state) {
    static const auto bytes = mergedDocument(false);
    decode(state, bytes);
}
void twoLayersComposited(benchmark::State& state) {
    static const auto bytes = layeredDocument();
    decode(state, bytes);
}

BENCHMARK(mergedPackBits)->Unit(benchmark::kMillisecond);
BENCHMARK(mergedRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(twoLayersComposited)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
