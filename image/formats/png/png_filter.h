// PNG row filters (ISO/IEC 15948, clause 9): filter type byte values and the per-row transforms.
#pragma once

#include <cstddef>
#include <cstdint>

namespace img {

enum class PngFilter : uint8_t { none = 0, sub = 1, up = 2, average = 3, paeth = 4 };

// Undoes `filter` on `row` in place. `prior` is the unfiltered row above (all zero for the first
// row of a pass); `bpp` is the byte distance to the corresponding byte of the left pixel.
// Returns false for an unknown filter type.
bool unfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t length, size_t bpp);

// Writes `filter` applied to `row` into `out` (length bytes, without the filter-type byte).
void filterRow(PngFilter filter, const uint8_t* row, const uint8_t* prior, uint8_t* out, size_t length, size_t bpp);

// The Paeth predictor; ties go to left, then above, then upper-left.
inline uint8_t paethPredictor(int a, int b, int c) {
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc) return static_cast<uint8_t>(a);
    if (pb <= pc) return static_cast<uint8_t>(b);
    return static_cast<uint8_t>(c);
}

}  // namespace img
