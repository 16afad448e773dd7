// What the benchmark programs share: the files of the benchmark corpus, the megapixel rate and
// the end of main.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace bench {

inline std::vector<uint8_t> readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The files of the benchmark corpus whose names `keep` accepts, in name order.
inline std::vector<std::filesystem::path> corpusFiles(const std::function<bool(const std::string&)>& keep) {
    std::vector<std::filesystem::path> files;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(PELLORAN_BENCH_CORPUS_DIR, ec))
        if (keep(entry.path().filename().string())) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

// Megapixels per second, `pixels` being those of one iteration.
inline benchmark::Counter megapixelsPerSecond(int64_t pixels) {
    return benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsIterationInvariantRate);
}

// Runs what was registered, with Google Benchmark's own options: the end of main.
inline int runBenchmarks(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

}  // namespace bench
