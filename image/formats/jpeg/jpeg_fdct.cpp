// Forward DCT and quantisation of one 8x8 block, portable build: the AAN factorisation over the
// 8 rows, then over the 8 columns, each pass computed in double precision and its results stored
// as floats; then each term times the reciprocal divisor, rounded half away from zero. The SSE2
// and AVX2 builds (jpeg_fdct_sse2.cpp, jpeg_fdct_avx2.cpp) repeat these operations exactly.
#include "image/formats/jpeg/jpeg_fdct_pass.h"
#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

// One pass over d[0], d[stride], ..., d[7 * stride], stored back as floats.
inline void pass(float* d, int stride) {
    double x[8];
    double o[8];
    for (int i = 0; i < 8; ++i) x[i] = d[i * stride];
    fdctPass(x, o);
    for (int i = 0; i < 8; ++i) d[i * stride] = static_cast<float>(o[i]);
}

}  // namespace

uint64_t fdctQuantiseScalar(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms) {
    float block[64];
    for (int row = 0; row < 8; ++row)
        for (int col = 0; col < 8; ++col) block[row * 8 + col] = samples[static_cast<size_t>(row) * stride + col];
    for (int row = 0; row < 8; ++row) pass(block + row * 8, 1);
    for (int col = 0; col < 8; ++col) pass(block + col, 8);
    uint64_t nonZero = 0;
    for (int i = 0; i < 64; ++i) {
        const double v = static_cast<double>(block[i]) * divisors[i];
        const int q = static_cast<int>(v > 0 ? v + 0.5 : v - 0.5);
        terms[i] = static_cast<int16_t>(q);
        nonZero |= static_cast<uint64_t>(q != 0) << i;
    }
    return nonZero;
}

}  // namespace img::jpeg
