// Inverse DCT of one 8x8 block (ITU-T T.81 A.3.3), separable fixed point with 12-bit constants.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img::jpeg {

// Dequantises `coefficients` (natural order) with `quant` (natural order), transforms rows then
// columns and writes 8 rows of 8 level-shifted, clamped samples to `out`.
void idctBlock(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride);

}  // namespace img::jpeg
