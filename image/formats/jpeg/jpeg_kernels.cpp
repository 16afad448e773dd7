/*
 * Holds one constant table of function pointers per build and a process-wide atomic pointer to the
 * active table. bestKernelSet detects the processor once through a function-local static, and
 * current() seeds its pointer from that on first use. useKernelSet caps the request at the best
 * set and swaps the pointer with relaxed ordering, which orders no other memory.
 */
#include "image/formats/jpeg/jpeg_kernels.h"

#include <atomic>

namespace img::jpeg {

namespace {

constexpr Kernels kScalar = {KernelSet::scalar, idctScalar,       ycbcrToRgbScalar,
                             upsample2xScalar,  rgbToYcbcrScalar, fdctQuantiseScalar};

#if defined(__x86_64__) || defined(_M_X64)
constexpr Kernels kSse2 = {KernelSet::sse2, idctSse2, ycbcrToRgbSse2, upsample2xSse2, rgbToYcbcrSse2, fdctQuantiseSse2};
constexpr Kernels kAvx2 = {KernelSet::avx2, idctAvx2, ycbcrToRgbAvx2, upsample2xAvx2, rgbToYcbcrAvx2, fdctQuantiseAvx2};
#else
// Off x86-64 these names are references to the scalar table, so kernelsFor returns a usable table
// for every enumerator.
constexpr const Kernels& kSse2 = kScalar;
constexpr const Kernels& kAvx2 = kScalar;
#endif

KernelSet detect() {
#if defined(__x86_64__) || defined(_M_X64)
    // Every x86-64 processor has SSE2. AVX2 also needs the system to save the wide registers,
    // which the compiler's check includes.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") ? KernelSet::avx2 : KernelSet::sse2;
#else
    return KernelSet::scalar;
#endif
}

std::atomic<const Kernels*>& current() {
    // Set once, on the first call, from the detected set; after that only useKernelSet changes it.
    static std::atomic<const Kernels*> chosen{&kernelsFor(bestKernelSet())};
    return chosen;
}

}  // namespace

KernelSet bestKernelSet() {
    static const KernelSet best = detect();
    return best;
}

const Kernels& kernelsFor(KernelSet set) {
    switch (set) {
        case KernelSet::avx2: return kAvx2;
        case KernelSet::sse2: return kSse2;
        case KernelSet::scalar: break;
    }
    return kScalar;
}

const Kernels& kernels() { return *current().load(std::memory_order_relaxed); }

void useKernelSet(KernelSet set) {
    // Relies on the enumerator order scalar < sse2 < avx2: on a processor without AVX2, asking for
    // avx2 gives sse2.
    if (static_cast<int>(set) > static_cast<int>(bestKernelSet())) set = bestKernelSet();
    current().store(&kernelsFor(set), std::memory_order_relaxed);
}

const char* kernelSetName(KernelSet set) {
    switch (set) {
        case KernelSet::avx2: return "avx2";
        case KernelSet::sse2: return "sse2";
        case KernelSet::scalar: break;
    }
    return "scalar";
}

}  // namespace img::jpeg
