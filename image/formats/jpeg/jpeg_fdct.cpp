#include "image/formats/jpeg/jpeg_fdct.h"

namespace img::jpeg {

namespace {

// One 8-point pass over d[0], d[stride], ..., d[7 * stride]. The arithmetic of a pass is done
// in double precision; its results are stored back as floats, so every pass starts from
// single-precision values whatever the compiler does with temporaries.
inline void pass(float* d, int stride) {
    const double d0 = d[0];
    const double d1 = d[stride];
    const double d2 = d[2 * stride];
    const double d3 = d[3 * stride];
    const double d4 = d[4 * stride];
    const double d5 = d[5 * stride];
    const double d6 = d[6 * stride];
    const double d7 = d[7 * stride];

    const double tmp0 = d0 + d7;
    const double tmp7 = d0 - d7;
    const double tmp1 = d1 + d6;
    const double tmp6 = d1 - d6;
    const double tmp2 = d2 + d5;
    const double tmp5 = d2 - d5;
    const double tmp3 = d3 + d4;
    const double tmp4 = d3 - d4;

    // Even part.
    double tmp10 = tmp0 + tmp3;
    const double tmp13 = tmp0 - tmp3;
    double tmp11 = tmp1 + tmp2;
    double tmp12 = tmp1 - tmp2;
    d[0] = static_cast<float>(tmp10 + tmp11);
    d[4 * stride] = static_cast<float>(tmp10 - tmp11);
    const double z1 = (tmp12 + tmp13) * 0.707106781;
    d[2 * stride] = static_cast<float>(tmp13 + z1);
    d[6 * stride] = static_cast<float>(tmp13 - z1);

    // Odd part: one rotation shared by two outputs (z5), as AAN arrange it.
    tmp10 = tmp4 + tmp5;
    tmp11 = tmp5 + tmp6;
    tmp12 = tmp6 + tmp7;
    const double z5 = (tmp10 - tmp12) * 0.382683433;
    const double z2 = 0.5411961 * tmp10 + z5;
    const double z4 = 1.306562965 * tmp12 + z5;
    const double z3 = tmp11 * 0.707106781;
    const double z11 = tmp7 + z3;
    const double z13 = tmp7 - z3;
    d[5 * stride] = static_cast<float>(z13 + z2);
    d[3 * stride] = static_cast<float>(z13 - z2);
    d[stride] = static_cast<float>(z11 + z4);
    d[7 * stride] = static_cast<float>(z11 - z4);
}

}  // namespace

void forwardDct(float* block) {
    for (int row = 0; row < 8; ++row) pass(block + row * 8, 1);
    for (int col = 0; col < 8; ++col) pass(block + col, 8);
}

}  // namespace img::jpeg
