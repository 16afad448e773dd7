#include "image/util/memory.h"

#include <cstdint>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace img {

void prepareForWriting(const void* data, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
#if defined(MADV_POPULATE_WRITE)
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23;  // Linux 5.14 and later
#endif
    // Only whole pages inside the array: the pages at its ends may belong to other memory too.
    const auto inside = [&](uintptr_t unit, uintptr_t& begin, uintptr_t& end) {
        begin = (reinterpret_cast<uintptr_t>(data) + unit - 1) & ~(unit - 1);
        end = (reinterpret_cast<uintptr_t>(data) + bytes) & ~(unit - 1);
        return end > begin;
    };
    uintptr_t begin = 0;
    uintptr_t end = 0;
    if (inside(uintptr_t{1} << 21, begin, end)) madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
    // Advice only: a kernel older than 5.14 refuses it and the pages fault in one by one.
    if (inside(4096, begin, end)) madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
#else
    (void)data, (void)bytes;
#endif
}

}  // namespace img
