// Large buffers (decoded images, coefficient and row buffers) on huge pages where Linux offers
// them for the asking: a 12 MB picture is then a handful of page faults instead of three
// thousand, and on virtual machines those faults can cost more than decoding the picture.
// Linked into imgtool and the JPEG benchmarks; elsewhere nothing changes.
#include "huge_pages.h"

#if defined(__linux__)

#include <malloc.h>
#include <sys/mman.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
constexpr std::size_t kLarge = std::size_t{1} << 20;
std::atomic<bool> hugePages{true};

// A buffer of a megabyte or more starts on a huge-page boundary and its whole huge pages are
// advised. Its size is rounded up to whole huge pages when that adds at most a sixteenth (the
// last huge page is then backed in full); otherwise its tail stays on small pages, so that
// memory the buffer does not use is not held (what a buffer of less than one huge page does
// altogether).
void* allocate(std::size_t size) {
    if (size >= kLarge && hugePages.load(std::memory_order_relaxed)) {
        const std::size_t rounded = (size + kHugePage - 1) & ~(kHugePage - 1);
        const bool round = rounded - size <= size / 16;
        const std::size_t advised = round ? rounded : size & ~(kHugePage - 1);
        if (advised > 0) {
            if (void* p = std::aligned_alloc(kHugePage, round ? rounded : size)) {
                madvise(p, advised, MADV_HUGEPAGE);  // advice only: failure changes nothing
                return p;
            }
        }
    }
    if (void* p = std::malloc(size > 0 ? size : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

void setLargeBuffersOnHugePages(bool on) { hugePages.store(on, std::memory_order_relaxed); }

void reuseFreedMemory() {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, 4 << 20);
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_TRIM_THRESHOLD, 1 << 20);
#endif
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

#else

void setLargeBuffersOnHugePages(bool) {}
void reuseFreedMemory() {}

#endif
