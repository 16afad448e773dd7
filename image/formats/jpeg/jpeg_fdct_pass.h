// One 8-point pass of the forward DCT, shared by every build of jpeg_fdct: the floating-point
// Arai-Agui-Nakajima factorisation in double precision. T is double or a GCC/Clang vector of
// doubles (each lane a separate transform), so every build performs the same operations in the
// same order. Internal linkage: the file is also compiled with AVX2 flags.
#pragma once

namespace img::jpeg {

template <class T>
static inline void fdctPass(const T* d, T* o) {
    const T tmp0 = d[0] + d[7];
    const T tmp7 = d[0] - d[7];
    const T tmp1 = d[1] + d[6];
    const T tmp6 = d[1] - d[6];
    const T tmp2 = d[2] + d[5];
    const T tmp5 = d[2] - d[5];
    const T tmp3 = d[3] + d[4];
    const T tmp4 = d[3] - d[4];

    // Even part.
    T tmp10 = tmp0 + tmp3;
    const T tmp13 = tmp0 - tmp3;
    T tmp11 = tmp1 + tmp2;
    T tmp12 = tmp1 - tmp2;
    o[0] = tmp10 + tmp11;
    o[4] = tmp10 - tmp11;
    const T z1 = (tmp12 + tmp13) * 0.707106781;
    o[2] = tmp13 + z1;
    o[6] = tmp13 - z1;

    // Odd part: one rotation shared by two outputs (z5), as AAN arrange it.
    tmp10 = tmp4 + tmp5;
    tmp11 = tmp5 + tmp6;
    tmp12 = tmp6 + tmp7;
    const T z5 = (tmp10 - tmp12) * 0.382683433;
    const T z2 = 0.5411961 * tmp10 + z5;
    const T z4 = 1.306562965 * tmp12 + z5;
    const T z3 = tmp11 * 0.707106781;
    const T z11 = tmp7 + z3;
    const T z13 = tmp7 - z3;
    o[5] = z13 + z2;
    o[3] = z13 - z2;
    o[1] = z11 + z4;
    o[7] = z11 - z4;
}

}  // namespace img::jpeg
