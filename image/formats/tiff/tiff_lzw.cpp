// LZW and PackBits decompression of TIFF strips (TIFF 6.0 sections 13 and 9).
#include <algorithm>
#include <array>

#include "image/core/decoder.h"
#include "image/formats/tiff/tiff_codecs.h"
#include "image/formats/tiff/tiff_messages.h"

namespace img::tiff {

// Decodes TIFF LZW: codes are read most significant bit first, 9 to 12 bits wide, until EOI, the
// end of the data, or maxOutput bytes. A code that is not yet defined, or a non-literal first code
// after a clear, throws kInvalidLzw.
std::vector<uint8_t> lzwDecode(std::span<const uint8_t> data, size_t maxOutput) {
    constexpr int kClear = 256;
    constexpr int kEoi = 257;
    constexpr int kTableSize = 4096;

    // Grown geometrically up to the bound; `produced` bytes are valid.
    std::vector<uint8_t> out(std::min(maxOutput, data.size() * 4 + 1024));
    size_t produced = 0;
    // Each entry's string is the string of prefix[code] followed by suffix[code]; first and length
    // cache its first byte and its size, so nothing has to walk the chain to find them.
    std::array<uint16_t, kTableSize> prefix{};
    std::array<uint8_t, kTableSize> suffix{};
    std::array<uint8_t, kTableSize> first{};
    std::array<uint16_t, kTableSize> length{};
    // Codes 0..255 are the single bytes themselves; entries 258 and up are filled while decoding.
    for (int i = 0; i < 256; ++i) {
        suffix[i] = first[i] = static_cast<uint8_t>(i);
        length[i] = 1;
    }

    int width = 9;
    int next = 258;
    int prev = -1;
    size_t pos = 0;
    uint32_t bitBuf = 0;
    int bitCount = 0;

    // Appends the string of `code` (bounded by maxOutput); false once the bound is reached.
    auto emit = [&](int code) {
        const size_t len = length[code];
        // Grows to double the size, or to exactly what this string needs if that is larger, and
        // never past maxOutput.
        if (out.size() - produced < len && out.size() < maxOutput)
            out.resize(std::min(maxOutput, std::max(out.size() * 2, produced + len)));
        const size_t keep = std::min(len, out.size() - produced);
        uint8_t* dst = out.data() + produced;
        int c = code;
        // When the string does not fit, the walk skips its last len - keep bytes, so only the
        // leading bytes are written. For example, with len 5 and keep 2, three prefixes are
        // skipped, then dst[1] and dst[0] are written.
        for (size_t i = len; i > keep; --i) c = prefix[c];
        for (size_t i = keep; i-- > 0;) {
            dst[i] = suffix[c];
            c = prefix[c];
        }
        produced += keep;
        return produced < maxOutput;
    };

    while (produced < maxOutput) {
        while (bitCount < width && pos < data.size()) {
            bitBuf = bitBuf << 8 | data[pos++];
            bitCount += 8;
        }
        if (bitCount < width) break;  // data ends without EOI
        // Takes the oldest `width` unread bits; older bits still left in bitBuf are masked off.
        const int code = static_cast<int>((bitBuf >> (bitCount - width)) & ((1u << width) - 1));
        bitCount -= width;
        if (code == kEoi) break;
        if (code == kClear) {
            width = 9;
            next = 258;
            prev = -1;
            continue;
        }
        // No entry is added for the first code after a clear, since there is no previous string.
        if (prev < 0) {
            if (code > 255) throw ImageException(tiffmsg::kInvalidLzw);
            if (!emit(code)) break;
            prev = code;
            continue;
        }
        int added = -1;
        if (code < next) {
            // Once 4096 entries exist, the table stays frozen but codes still decode.
            if (next < kTableSize) added = next;
            if (!emit(code)) break;
            if (added >= 0) {
                prefix[added] = static_cast<uint16_t>(prev);
                suffix[added] = first[code];
                first[added] = first[prev];
                length[added] = static_cast<uint16_t>(length[prev] + 1);
            }
        } else if (code == next && next < kTableSize) {
            // The code names the entry being defined now: prev's string plus its own first byte.
            // It must be stored before emit reads it.
            added = next;
            prefix[added] = static_cast<uint16_t>(prev);
            suffix[added] = first[prev];
            first[added] = first[prev];
            length[added] = static_cast<uint16_t>(length[prev] + 1);
            if (!emit(code)) break;
        } else {
            throw ImageException(tiffmsg::kInvalidLzw);
        }
        if (added >= 0) ++next;
        // Early change: the writer widens its codes one entry before the table needs it.
        if (next + 1 >= (1 << width) && width < 12) ++width;
        prev = code;
    }
    out.resize(produced);
    return out;
}

// Decodes PackBits. A header of 0..127 copies the next n + 1 bytes, a header of -1..-127 repeats
// the next byte 1 - n times, and -128 is skipped. Output stops at maxOutput.
std::vector<uint8_t> packBitsDecode(std::span<const uint8_t> data, size_t maxOutput) {
    std::vector<uint8_t> out;
    out.reserve(std::min(maxOutput, data.size() * 2 + 256));
    size_t pos = 0;
    while (pos < data.size() && out.size() < maxOutput) {
        const int n = static_cast<int8_t>(data[pos++]);
        if (n >= 0) {
            const size_t count = std::min({static_cast<size_t>(n) + 1, data.size() - pos, maxOutput - out.size()});
            out.insert(out.end(), data.begin() + static_cast<std::ptrdiff_t>(pos),
                       data.begin() + static_cast<std::ptrdiff_t>(pos + count));
            // Advances past the full run even when fewer bytes were copied; this ends the loop on
            // truncated data.
            pos += static_cast<size_t>(n) + 1;
        } else if (n != -128) {
            if (pos >= data.size()) break;
            // For example, n = -3 gives 4 copies of the byte.
            const size_t count = std::min(static_cast<size_t>(1 - n), maxOutput - out.size());
            out.insert(out.end(), count, data[pos++]);
        }
    }
    return out;
}

}  // namespace img::tiff
