// Internals of the prefix-code writer, exposed for tests.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "image/formats/vp8l/vp8l_common.h"

namespace img::vp8l_detail {

// One symbol of the run-length coded code lengths (RFC 9649, section 3.7.2.1.2).
struct ClSymbol {
    int symbol = 0;     // 0..18
    int extraBits = 0;  // 0, 2, 3 or 7
    int extraValue = 0;
};

std::vector<ClSymbol> buildRleSequence(std::span<const int> codeLengths, int alphabetSize);

}  // namespace img::vp8l_detail
