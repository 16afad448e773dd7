// Forward DCT of one 8x8 block: the Arai-Agui-Nakajima factorisation in single precision.
#pragma once

namespace img::jpeg {

// Transforms 64 level-shifted samples (natural order) in place, rows first, then columns. The
// results are the T.81 A.3.3 coefficients scaled by 8 * f[u] * f[v] (f[0] = 1,
// f[k] = sqrt(2) * cos(k * pi / 16)); the quantiser's divisors fold that scale in.
void forwardDct(float* block);

// The AAN scale factors f[k].
inline constexpr double kAanScale[8] = {1.0, 1.387039845, 1.306562965, 1.175875602,
                                        1.0, 0.785694958, 0.5411961,   0.275899379};

}  // namespace img::jpeg
