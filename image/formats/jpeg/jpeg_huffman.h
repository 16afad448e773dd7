// Huffman decoding of JPEG entropy-coded segments (ITU-T T.81 Annex C and F.2.2).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>

namespace img::jpeg {

// A decoding table built from a DHT definition: the canonical codes of T.81 Annex C, walked
// bit by bit with MAXCODE/VALPTR (F.2.2.3), plus a 9-bit lookup for the short codes and, for
// codes whose extra bits fit in those 9 bits too, the symbol with its value (F.2.2.1 EXTEND).
class HuffmanTable {
public:
    static constexpr int kLookupBits = 9;

    // counts[i] is the number of codes of length i + 1. Codes that do not fit their length
    // (an over-full table) are dropped.
    HuffmanTable(std::span<const uint8_t, 16> counts, std::span<const uint8_t> symbols);

    // Entry for the next 9 bits: code length * 256 + symbol, or 0 for a longer (or no) code.
    uint16_t lookup(uint32_t nineBits) const { return lookup_[nineBits]; }
    // Entry for the next 9 bits when the code and the s = symbol & 15 bits after it fit them:
    // value * 65536 + symbol * 256 + code length, value being the extended s bits; 0 otherwise.
    int32_t lookupWithValue(uint32_t nineBits) const { return withValue_[nineBits]; }
    // Symbol for `code` of `length` bits, or -1 when no code of that length has that value.
    int symbolFor(int length, int32_t code) const {
        if (code > maxCode_[length]) return -1;
        const int32_t i = valPtr_[length] + code - minCode_[length];
        return i >= 0 && i < count_ ? symbols_[i] : -1;
    }

private:
    std::array<uint16_t, 1 << kLookupBits> lookup_{};
    std::array<int32_t, 1 << kLookupBits> withValue_{};
    std::array<int32_t, 17> minCode_{};
    std::array<int32_t, 17> maxCode_{};  // -1: no code of this length
    std::array<int32_t, 17> valPtr_{};
    std::array<uint8_t, 256> symbols_{};
    int count_ = 0;
};

// Thrown inside a scan when the entropy data ends (or holds no valid code) in the middle of a
// block; the scan decoder catches it and leaves the rest of the restart interval undecoded.
struct OutOfBits {};

// MSB-first bit reader over entropy-coded data. 0xFF 0x00 is the data byte 0xFF; 0xFF followed
// by anything else is a marker, where reading stops without consuming it.
class BitReader {
public:
    BitReader(std::span<const uint8_t> data, size_t pos) : data_(data.data()), end_(data.size()), pos_(pos) {}

    size_t position() const { return pos_; }
    void setPosition(size_t pos) { pos_ = pos; }
    const uint8_t* data() const { return data_; }
    size_t size() const { return end_; }

    // Drops buffered bits (restart intervals start on a byte boundary).
    void reset() {
        acc_ = 0;
        bits_ = 0;
    }

    // Takes whole bytes until more than 56 bits are held, or up to a marker or the end.
    void fill() {
        if (bits_ > 56) return;
        if (end_ - pos_ >= 8) {
            // Eight bytes without 0xFF among them: the bytes needed go in at once.
            uint64_t w;
            std::memcpy(&w, data_ + pos_, 8);
            if constexpr (std::endian::native == std::endian::little) w = __builtin_bswap64(w);
            const uint64_t inverted = ~w;
            if (((inverted - 0x0101010101010101u) & ~inverted & 0x8080808080808080u) == 0) {
                const int n = (64 - bits_) >> 3;
                acc_ |= (w >> (64 - 8 * n)) << (64 - 8 * n - bits_);
                pos_ += static_cast<size_t>(n);
                bits_ += 8 * n;
                return;
            }
        }
        while (bits_ <= 56) {
            if (pos_ >= end_) return;
            uint32_t b = data_[pos_];
            if (b == 0xFF) {
                if (pos_ + 1 < end_ && data_[pos_ + 1] == 0) {
                    pos_ += 2;
                } else {
                    return;  // a marker (or the end): stop in front of it
                }
            } else {
                ++pos_;
            }
            acc_ |= static_cast<uint64_t>(b) << (56 - bits_);
            bits_ += 8;
        }
    }

    int decode(const HuffmanTable* table) {
        if (!table) throw OutOfBits{};
        if (bits_ < 16) fill();
        if (bits_ >= HuffmanTable::kLookupBits) {
            const uint16_t e = table->lookup(static_cast<uint32_t>(acc_ >> (64 - HuffmanTable::kLookupBits)));
            if (e) {
                consume(e >> 8);
                return e & 0xFF;
            }
        }
        int32_t code = 0;
        for (int length = 1; length <= 16; ++length) {
            code = (code << 1) | bit();
            const int s = table->symbolFor(length, code);
            if (s >= 0) return s;
        }
        throw OutOfBits{};
    }

    // The lookupWithValue entry for the next bits, after the same refill as decode(); 0 when too
    // few bits are held or the entry is empty (decode() then does the work).
    int32_t peekWithValue(const HuffmanTable* table) {
        if (!table) return 0;
        if (bits_ < 16) fill();
        if (bits_ < HuffmanTable::kLookupBits) return 0;
        return table->lookupWithValue(static_cast<uint32_t>(acc_ >> (64 - HuffmanTable::kLookupBits)));
    }

    void skip(int n) { consume(n); }

    // The next n bits (0..16) as an unsigned number.
    int32_t receive(int n) {
        if (n == 0) return 0;
        if (bits_ < n) {
            fill();
            if (bits_ < n) throw OutOfBits{};
        }
        const int32_t v = static_cast<int32_t>(acc_ >> (64 - n));
        consume(n);
        return v;
    }

    // receive + EXTEND (T.81 F.2.2.1): n bits as a signed difference.
    int32_t receiveExtend(int n) {
        if (n == 0) return 0;
        const int32_t v = receive(n);
        return v < (1 << (n - 1)) ? v - (1 << n) + 1 : v;
    }

    int bit() {
        if (bits_ == 0) {
            fill();
            if (bits_ == 0) throw OutOfBits{};
        }
        const int b = static_cast<int>(acc_ >> 63);
        consume(1);
        return b;
    }

private:
    void consume(int n) {
        acc_ <<= n;
        bits_ -= n;
    }

    const uint8_t* data_;
    size_t end_;
    size_t pos_;
    uint64_t acc_ = 0;
    int bits_ = 0;
};

}  // namespace img::jpeg
