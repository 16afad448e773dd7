// Decompressors of TIFF 6.0 strips and tiles, exposed for the decoder, tests and benchmarks.
// Each one is bounded by the size the strip should have: data past that point is never decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace img::tiff {

// TIFF LZW (section 13): MSB-first codes of 9 to 12 bits, early change. Stops at EOI, at the end
// of the data or at `maxOutput` bytes. Throws ImageException "Invalid LZW Data" on a code that
// is not in the table.
std::vector<uint8_t> lzwDecode(std::span<const uint8_t> data, size_t maxOutput);

// PackBits (section 9). Stops at the end of the data or at `maxOutput` bytes.
std::vector<uint8_t> packBitsDecode(std::span<const uint8_t> data, size_t maxOutput);

enum class CcittMode {
    modifiedHuffman,  // compression 2: 1-D, every row starts on a byte boundary, no EOL
    t4,               // compression 3: EOL codes, 1-D or (with T4Options bit 0) mixed 1-D/2-D
    t6,               // compression 4: 2-D only, no EOL
};

struct CcittOptions {
    CcittMode mode = CcittMode::t4;
    bool twoDimensional = false;  // T4Options bit 0
    bool reverseBits = false;     // FillOrder 2: least significant bit first
};

// Decodes `rows` rows of `width` pixels into packed rows (ceil(width / 8) bytes each, MSB
// first) where a set bit is black. Damaged data ends decoding: the rows not reached stay white.
std::vector<uint8_t> ccittDecode(std::span<const uint8_t> data, int width, int rows, const CcittOptions& options);

}  // namespace img::tiff
