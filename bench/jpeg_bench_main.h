// The end of both JPEG benchmark programs' main: --small_pages, then Google Benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "huge_pages.h"

// --small_pages: plain allocation instead of huge pages for large buffers.
inline int runJpegBenchmarks(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--small_pages") == 0) {
            setLargeBuffersOnHugePages(false);
            for (int j = i; j + 1 < argc; ++j) argv[j] = argv[j + 1];
            --argc;
            break;
        }
    return bench::runBenchmarks(argc, argv);
}
