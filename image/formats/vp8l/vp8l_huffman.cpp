/*
 * Builds the lookup tables that readSymbol walks. Code lengths are counted and checked for
 * completeness. Canonical codes are handed out in symbol order within each length, and each is
 * bit-reversed so its first bit lands in bit 0 of a table index. One pass sizes a second-level
 * table for each root prefix that longer codes share; a second pass writes every index each code
 * matches.
 */
#include "image/formats/vp8l/vp8l_huffman.h"

#include <algorithm>
#include <array>

namespace img {

namespace {

constexpr int kMaxCodeLength = 15;

// Reverses the low `length` bits; code 0b10 of length 2 becomes 0b01.
uint32_t reverseBits(uint32_t code, int length) {
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = (r << 1) | (code & 1);
        code >>= 1;
    }
    return r;
}

}  // namespace

bool VP8LHuffmanCode::build(const uint8_t* lengths, int numSymbols) {
    std::array<int, kMaxCodeLength + 1> count{};
    int used = 0;
    int last = 0;
    for (int s = 0; s < numSymbols; ++s) {
        const int len = lengths[s];
        if (len > kMaxCodeLength) return false;
        if (len) {
            ++count[len];
            ++used;
            last = s;
        }
    }
    if (used == 0) return false;
    if (used == 1) {
        // A lone symbol costs no bits (RFC 9649 section 3.7.2.1.1).
        single_ = last;
        // A zero-bit root makes readSymbol read entry 0 and skip no bits.
        rootBits_ = 0;
        rootMask_ = 0;
        table_.assign(1, static_cast<uint32_t>(last));
        return true;
    }
    single_ = -1;

    // The lengths must describe a complete code: neither over-subscribed nor leaving gaps.
    int left = 1;
    int maxLen = 0;
    // Kraft check, where `left` counts the free codes at each length. Lengths {1,2,2} give 2-1 =
    // 1, then 2-2 = 0, and zero stays zero, so they pass.
    for (int len = 1; len <= kMaxCodeLength; ++len) {
        left = (left << 1) - count[len];
        if (left < 0) return false;
        if (count[len]) maxLen = len;
    }
    if (left != 0) return false;

    rootBits_ = std::min(kMaxRootBits, maxLen);
    rootMask_ = (1u << rootBits_) - 1;

    std::array<uint32_t, kMaxCodeLength + 2> next{};
    uint32_t code = 0;
    for (int len = 1; len <= kMaxCodeLength; ++len) {
        // First canonical code per length. For {1,2,2}, length 1 starts at 0 and length 2 at
        // (0+1)<<1 = 2, so the symbols get 0, 10 and 11.
        code = (code + static_cast<uint32_t>(count[len - 1])) << 1;
        next[len] = code;
    }

    // First pass: the size of each second-level table.
    std::vector<uint32_t> reversed(static_cast<size_t>(numSymbols), 0);
    std::array<uint8_t, 1u << kMaxRootBits> subBits{};
    for (int s = 0; s < numSymbols; ++s) {
        const int len = lengths[s];
        if (!len) continue;
        const uint32_t rev = reverseBits(next[len]++, len);
        reversed[static_cast<size_t>(s)] = rev;
        if (len > rootBits_) {
            uint8_t& sb = subBits[rev & rootMask_];
            // The longest overflow among codes sharing this root prefix sets the size of its
            // second-level table.
            sb = std::max<uint8_t>(sb, static_cast<uint8_t>(len - rootBits_));
        }
    }
    // Second-level tables follow the root. There are at most 256 + 256*128 entries, so offsets fit
    // the 16 bits of a link.
    size_t size = size_t{1} << rootBits_;
    std::array<uint32_t, 1u << kMaxRootBits> offset{};
    for (uint32_t p = 0; p <= rootMask_; ++p) {
        if (subBits[p]) {
            offset[p] = static_cast<uint32_t>(size);
            size += size_t{1} << subBits[p];
        }
    }
    table_.assign(size, 0);
    for (uint32_t p = 0; p <= rootMask_; ++p)
        if (subBits[p]) table_[p] = kLinkFlag | (uint32_t{subBits[p]} << 16) | offset[p];

    for (int s = 0; s < numSymbols; ++s) {
        const int len = lengths[s];
        if (!len) continue;
        const uint32_t rev = reversed[static_cast<size_t>(s)];
        const uint32_t entry = (static_cast<uint32_t>(len) << 16) | static_cast<uint32_t>(s);
        if (len <= rootBits_) {
            // Short codes fill every root slot whose low `len` bits match, stepping by 1 << len;
            // for {1,2,2}, symbol 0 fills slots 0 and 2.
            for (uint32_t i = rev; i <= rootMask_; i += 1u << len) table_[i] = entry;
        } else {
            const uint32_t p = rev & rootMask_;
            const uint32_t end = 1u << subBits[p];
            // Long codes fill their second-level table, indexed by the bits past the root and
            // stepping over the bits beyond their own length.
            for (uint32_t i = rev >> rootBits_; i < end; i += 1u << (len - rootBits_)) table_[offset[p] + i] = entry;
        }
    }
    return true;
}

}  // namespace img
