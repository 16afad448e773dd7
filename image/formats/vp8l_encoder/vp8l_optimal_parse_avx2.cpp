// The optimal parse compiled for AVX2, only called where the processor has it. Everything
// included before the target switch (the standard library, the shared helpers) stays baseline
// code, so no copy of it built for AVX2 can end up shared with the rest of the program.
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_optimal_parse.h"
#include "image/util/mismatch.h"
#include "image/util/stop.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#pragma GCC push_options
#pragma GCC target("avx2")
#define PELLORAN_PARSE_AVX2 1
#endif
#include "image/formats/vp8l_encoder/vp8l_optimal_parse_core.h"

namespace img::vp8l_detail {

ShortestPath shortestPathAvx2(int slots, const VP8LMatches& matches, const VP8LCostModel& model, PlaneView planes,
                              const uint32_t* px, int n) {
    return shortestPathFor(slots, matches, model, planes, px, n);
}

}  // namespace img::vp8l_detail

#if defined(PELLORAN_PARSE_AVX2)
#pragma GCC pop_options
#endif
