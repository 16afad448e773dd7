/*
 * Builds the decoding tables from a DHT definition by assigning canonical codes length by length,
 * filling the MAXCODE/VALPTR arrays that symbolFor walks and the 9-bit tables that
 * BitReader::decode and peekWithValue read.
 */
#include "image/formats/jpeg/jpeg_huffman.h"

namespace img::jpeg {

HuffmanTable::HuffmanTable(std::span<const uint8_t, 16> counts, std::span<const uint8_t> symbols) {
    // -1 makes symbolFor reject every code of a length that receives none.
    maxCode_.fill(-1);
    int32_t code = 0;
    int k = 0;
    for (int length = 1; length <= 16; ++length) {
        const int n = counts[static_cast<size_t>(length - 1)];
        valPtr_[length] = k;
        minCode_[length] = code;
        int added = 0;
        for (int i = 0; i < n && k < static_cast<int>(symbols.size()) && k < 256; ++i) {
            if (code >= (1 << length)) break;  // over-full: no room left at this length
            const uint8_t symbol = symbols[static_cast<size_t>(k)];
            symbols_[static_cast<size_t>(k)] = symbol;
            if (length <= kLookupBits) {
                const int shift = kLookupBits - length;
                const uint16_t entry = static_cast<uint16_t>(length << 8 | symbol);
                const int s = symbol & 15;
                for (int j = 0; j < (1 << shift); ++j) {
                    // Every 9-bit index that starts with this code gets the entry; e.g. a 3-bit
                    // code 5 fills indices 320..383.
                    const size_t at = static_cast<size_t>((code << shift) | j);
                    lookup_[at] = entry;
                    if (length + s <= kLookupBits) {
                        const int bits = j >> (shift - s) & ((1 << s) - 1);
                        // EXTEND on the s bits that follow the code: with s = 3, bits 2 give -5
                        // and bits 5 give 5.
                        const int value = s == 0 ? 0 : bits < (1 << (s - 1)) ? bits - (1 << s) + 1 : bits;
                        withValue_[at] =
                            static_cast<int32_t>(static_cast<uint32_t>(value) << 16 | symbol << 8 | length);
                    }
                }
            }
            ++code;
            ++k;
            ++added;
        }
        if (added > 0) maxCode_[length] = code - 1;
        // Canonical order: the next length's first code is this one doubled.
        code <<= 1;
    }
    count_ = k;
}

}  // namespace img::jpeg
