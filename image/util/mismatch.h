// Where a run of equal 32-bit words ends: the inner loop of copy searches that compare a stream
// with itself shifted.
#pragma once

#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img {

// First position p in [from, stop) whose word differs from the word d positions earlier; stop
// when there is none. Words at p - d must exist for every p tried.
inline int firstMismatch(const uint32_t* key, int from, int stop, int d) {
    int p = from;
#if defined(__SSE2__)
    for (; p + 4 <= stop; p += 4) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + p));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + p - d));
        const int equal = _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(a, b)));
        if (equal != 15) return p + __builtin_ctz(static_cast<unsigned>(~equal & 15));
    }
#endif
    while (p < stop && key[p] == key[p - d]) ++p;
    return p;
}

}  // namespace img
