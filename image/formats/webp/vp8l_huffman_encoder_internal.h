// Internals of the prefix-code writer, exposed for tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace img::vp8l_detail {

// One symbol of the run-length coded code lengths (RFC 9649, section 3.7.2.1.2).
struct ClSymbol {
    int symbol = 0;     // 0..18
    int extraBits = 0;  // 0, 2, 3 or 7
    int extraValue = 0;
};

std::vector<ClSymbol> buildRleSequence(std::span<const int> codeLengths, int alphabetSize);

// Order in which the 19 code-length-code lengths are stored.
inline constexpr int kCodeLengthOrder[19] = {17, 18, 0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};

}  // namespace img::vp8l_detail
