// PIZ decompression: a bitmap of the 16-bit values in use, a canonical Huffman code over the
// compacted values (with a run-length symbol), and an integer Haar wavelet per channel.
#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

#include "image/formats/exr/exr_compression.h"
#include "image/formats/exr/exr_messages.h"
#include "image/util/byte_reader.h"

namespace img::exr {

namespace {

// pizUncompress rejects a last bitmap byte index at or past this size, so the bitmap copy stays
// inside the buffer.
constexpr size_t kBitmapBytes = 8192;     // one bit per 16-bit value
constexpr uint32_t kSymbolCount = 65537;  // every 16-bit value plus the run symbol
// Code lengths 0..58 fit the 6-bit table entries and leave 59..63 for the zero-run markers.
// Lengths below 64 also fit the 6 low bits of a fast-table entry.
constexpr int kMaxCodeLength = 58;
constexpr int kShortZeroRun = 59;  // 59..62: 2..5 zero lengths
constexpr int kLongZeroRun = 63;   // followed by 8 bits: 6..261 zero lengths
// Codes of up to 12 bits are decoded with one lookup in a 4096-entry table; longer codes fall back
// to a bit-by-bit search.
constexpr int kFastBits = 12;

// Every PIZ failure throws std::runtime_error with the kBadPiz prefix, e.g. "bad EXR PIZ data: bad
// Huffman run".
[[noreturn]] void corrupt(const char* what) { throw std::runtime_error(std::string(exrmsg::kBadPiz) + what); }

// Most significant bit first, never past `limitBits`.
class BitReader {
public:
    // The limit is in bits and may stop short of the span's end, so the padding bits of the last
    // byte are never read as code.
    BitReader(std::span<const uint8_t> bytes, uint64_t limitBits) : bytes_(bytes), limit_(limitBits) {}
    uint64_t position() const { return pos_; }
    uint64_t remaining() const { return limit_ - pos_; }
    // The next n (<= 25) bits; bits past the end read as 0.
    uint32_t peek(int n) const {
        // Loads four bytes from the current byte, most significant first, shifts out the 0..7 bits
        // already used in that byte and keeps the top n. E.g. at pos_ 13 it loads bytes 1..4,
        // shifts by 5 and returns bits 13 onward. A shift of up to 7 leaves at least 25 valid
        // bits, hence the bound on n. n must be at least 1, since a shift by 32 is not defined.
        uint32_t v = 0;
        const size_t byte = static_cast<size_t>(pos_ >> 3);
        for (size_t i = 0; i < 4; ++i) v = v << 8 | (byte + i < bytes_.size() ? bytes_[byte + i] : 0);
        return (v << (pos_ & 7)) >> (32 - n);
    }
    uint32_t read(int n) {
        // read is the checked path: it throws rather than go past the limit, while peek alone may
        // look past it.
        if (remaining() < static_cast<uint64_t>(n)) corrupt("bit stream ends early");
        const uint32_t v = peek(n);
        pos_ += static_cast<uint64_t>(n);
        return v;
    }
    // skip does not check the limit; decode calls it only after comparing the length with
    // remaining().
    void skip(int n) { pos_ += static_cast<uint64_t>(n); }

private:
    std::span<const uint8_t> bytes_;
    uint64_t limit_;
    uint64_t pos_ = 0;
};

// Canonical code: codes of one length are consecutive, in symbol order; longer codes take the
// smaller values.
class HuffmanDecoder {
public:
    // Counts codes per length; length 0 means the symbol has no code, and count[0] is ignored.
    // Then it assigns each length's first code from the longest length down: base_[l] is the
    // running value c, and c becomes (c + count[l]) >> 1 for the next shorter length. Example: A
    // has length 1, B and C length 2, giving base_[2] = 0, c = 1 and base_[1] = 1, so B = 00, C =
    // 01, A = 1.
    HuffmanDecoder(const std::vector<uint8_t>& lengths, uint32_t first, uint32_t last) {
        std::array<uint64_t, kMaxCodeLength + 1> count{};
        for (uint32_t s = first; s <= last; ++s) ++count[lengths[s]];
        uint64_t c = 0;
        for (int l = kMaxCodeLength; l > 0; --l) {
            base_[l] = c;
            c = (c + count[l]) >> 1;
        }
        // Symbols are stored grouped by length, shortest first. offset_[l] is where the group for
        // length l starts, and start ends as the number of coded symbols.
        uint32_t start = 0;
        for (int l = 1; l <= kMaxCodeLength; ++l) {
            offset_[l] = start;
            count_[l] = static_cast<uint32_t>(count[l]);
            start += count_[l];
        }
        symbols_.resize(start);
        std::array<uint32_t, kMaxCodeLength + 1> next = offset_;
        fast_.assign(size_t{1} << kFastBits, 0);
        for (uint32_t s = first; s <= last; ++s) {
            const int l = lengths[s];
            if (l == 0) continue;
            // Symbols arrive in ascending order, so a symbol's code is its length's base plus its
            // rank within that group.
            const uint64_t code = base_[l] + (next[l] - offset_[l]);
            symbols_[next[l]++] = s;
            // A short code owns every 12-bit prefix that begins with it, 2^(12 - l) slots; e.g. a
            // 3-bit code 5 fills slots 2560 to 3071. Only codes that fit in l bits are entered.
            if (l <= kFastBits && code < (uint64_t{1} << l)) {
                const size_t from = static_cast<size_t>(code) << (kFastBits - l);
                const size_t to = static_cast<size_t>(code + 1) << (kFastBits - l);
                for (size_t i = from; i < to; ++i) fast_[i] = s << 6 | static_cast<uint32_t>(l);
            }
        }
    }

    uint32_t decode(BitReader& bits) const {
        // peek reads zeros past the data, so the fast entry is used only when its length fits in
        // the bits left. Otherwise, and for codes longer than 12 bits, the slow path grows the
        // code one checked bit at a time. It stops at the first length whose code range contains
        // the code.
        const uint32_t entry = fast_[bits.peek(kFastBits)];
        const int len = static_cast<int>(entry & 63);
        if (len != 0 && static_cast<uint64_t>(len) <= bits.remaining()) {
            bits.skip(len);
            return entry >> 6;
        }
        uint64_t code = 0;
        for (int l = 1; l <= kMaxCodeLength; ++l) {
            code = code << 1 | bits.read(1);
            if (count_[l] != 0 && code >= base_[l] && code - base_[l] < count_[l])
                return symbols_[offset_[l] + static_cast<uint32_t>(code - base_[l])];
        }
        // No length up to 58 matched the bits read.
        corrupt(exrmsg::kPizInvalidCode);
    }

private:
    // base_ holds each length's first code; offset_ and count_ locate that length's symbols in
    // symbols_.
    std::array<uint64_t, kMaxCodeLength + 1> base_{};
    std::array<uint32_t, kMaxCodeLength + 1> offset_{};
    std::array<uint32_t, kMaxCodeLength + 1> count_{};
    std::vector<uint32_t> symbols_;
    std::vector<uint32_t> fast_;  // symbol << 6 | length, 0 when the code is longer
};

// Integer Haar lifting, 14-bit variant: exact when every value is below 2^14.
inline void unlift14(uint16_t l, uint16_t h, uint16_t& a, uint16_t& b) {
    // l carries the pair's average and h its signed difference: a = l + ceil(h / 2) and b = a - h.
    // Example: l = 10, h = 3 gives a = 12, b = 9.
    const int hs = static_cast<int16_t>(h);
    const int ai = static_cast<int16_t>(l) + (hs & 1) + (hs >> 1);
    a = static_cast<uint16_t>(ai);
    b = static_cast<uint16_t>(ai - hs);
}

// 16-bit variant, modulo 2^16.
inline void unlift16(uint16_t l, uint16_t h, uint16_t& a, uint16_t& b) {
    // Here h carries the difference offset by 0x8000, all modulo 2^16, so a - b equals h - 0x8000.
    // Example: l = 100, h = 0x8004 gives b = 49250 and a = 49254.
    const int m = l;
    const int d = h;
    const int bb = (m - (d >> 1)) & 0xFFFF;
    a = static_cast<uint16_t>((d + bb - 0x8000) & 0xFFFF);
    b = static_cast<uint16_t>(bb);
}

// Inverse 2-D wavelet over an nx x ny grid whose elements are `ox` apart in a row and `oy`
// apart between rows, from the coarsest level down.
template <void (*Unlift)(uint16_t, uint16_t, uint16_t&, uint16_t&)>
void waveletDecode(uint16_t* in, int nx, size_t ox, int ny, size_t oy) {
    // p2 becomes the largest power of two not above the shorter side, and p half of it. E.g. nx =
    // 5, ny = 3 gives p2 = 2, p = 1: a single level. A side of 0 or 1 leaves p at 0, so nothing is
    // done.
    const int n = std::min(nx, ny);
    int p = 1;
    while (p <= n) p <<= 1;
    p >>= 1;
    int p2 = p;
    p >>= 1;
    // Each pass undoes one level: within every p2 x p2 block, elements p apart are unlifted. p2
    // and p then halve, down to pairs of neighbours.
    while (p >= 1) {
        const size_t ox1 = ox * static_cast<size_t>(p), oy1 = oy * static_cast<size_t>(p);
        int y = 0;
        for (; y <= ny - p2; y += p2) {
            uint16_t* row = in + static_cast<size_t>(y) * oy;
            int x = 0;
            for (; x <= nx - p2; x += p2) {
                uint16_t* p00 = row + static_cast<size_t>(x) * ox;
                uint16_t* p01 = p00 + ox1;
                uint16_t* p10 = p00 + oy1;
                uint16_t* p11 = p10 + ox1;
                uint16_t i00, i01, i10, i11;
                // The two column pairs are unlifted first, then each resulting row pair; all
                // results are written back in place.
                Unlift(*p00, *p10, i00, i10);
                Unlift(*p01, *p11, i01, i11);
                Unlift(i00, i01, *p00, *p01);
                Unlift(i10, i11, *p10, *p11);
            }
            // With p a power of two, this bit of nx means a block only p wide remains at x. Its
            // column pair is unlifted vertically alone; e.g. nx = 5, p = 1 leaves column 4.
            if (nx & p) {  // odd column left over at this level
                uint16_t* p00 = row + static_cast<size_t>(x) * ox;
                uint16_t* p10 = p00 + oy1;
                uint16_t i00;
                Unlift(*p00, *p10, i00, *p10);
                *p00 = i00;
            }
        }
        // Likewise, a leftover row of height p at y has only horizontal pairs.
        if (ny & p) {  // odd row left over at this level
            uint16_t* row = in + static_cast<size_t>(y) * oy;
            for (int x = 0; x <= nx - p2; x += p2) {
                uint16_t* p00 = row + static_cast<size_t>(x) * ox;
                uint16_t* p01 = p00 + ox1;
                uint16_t i00;
                Unlift(*p00, *p01, i00, *p01);
                *p00 = i00;
            }
        }
        p2 = p;
        p >>= 1;
    }
}

}  // namespace

// The 20-byte header gives the lowest and highest coded symbol at offsets 0 and 4 and the number
// of data bits at offset 12. The code-length table starts right after it.
void pizHuffmanDecode(std::span<const uint8_t> in, std::span<uint16_t> out) {
    if (in.size() < 20) corrupt("short Huffman header");
    const uint32_t first = loadLe32(in.data());
    const uint32_t last = loadLe32(in.data() + 4);
    const uint32_t nBits = loadLe32(in.data() + 12);
    if (first >= kSymbolCount || last >= kSymbolCount || first > last) corrupt(exrmsg::kPizTableRange);

    // Code lengths, 6 bits each, with runs of zero lengths.
    const std::span<const uint8_t> table = in.subspan(20);
    BitReader tableBits(table, uint64_t{table.size()} * 8);
    std::vector<uint8_t> lengths(kSymbolCount, 0);
    // Each 6-bit entry is either a length for symbol s or a run of zero lengths: 61 skips 4
    // symbols, and 63 followed by 10 skips 16. Skipped symbols keep length 0 from the vector's
    // fill.
    for (uint32_t s = first; s <= last;) {
        const uint32_t l = tableBits.read(6);
        uint32_t zeros = 0;
        if (l == kLongZeroRun) {
            zeros = tableBits.read(8) + 6;
        } else if (l >= kShortZeroRun) {
            zeros = l - kShortZeroRun + 2;
        } else {
            lengths[s++] = static_cast<uint8_t>(l);
            continue;
        }
        // A run may end just after last but not beyond it.
        if (zeros > last + 1 - s) corrupt("Huffman table too long");
        s += zeros;
    }
    // The code data starts at the first whole byte after the table.
    const size_t dataStart = static_cast<size_t>((tableBits.position() + 7) / 8);
    const std::span<const uint8_t> data = table.subspan(dataStart);
    if (nBits > uint64_t{data.size()} * 8) corrupt("Huffman data too short");

    const HuffmanDecoder decoder(lengths, first, last);
    // The highest symbol in the table is the run symbol.
    const uint32_t runSymbol = last;
    BitReader bits(data, nBits);
    size_t o = 0;
    while (bits.remaining() > 0) {
        const uint32_t s = decoder.decode(bits);
        if (s == runSymbol) {
            // A run repeats the previous value run more times; e.g. 7, then the run symbol with
            // count 3, gives 7 7 7 7. A run needs a value before it and must fit in out.
            const uint32_t run = bits.read(8);
            if (o == 0 || run > out.size() - o) corrupt(exrmsg::kPizRun);
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(o), run, out[o - 1]);
            o += run;
        } else {
            if (o >= out.size() || s > 0xFFFF) corrupt("too much Huffman data");
            out[o++] = static_cast<uint16_t>(s);
        }
    }
    // Decoding must use exactly nBits and fill out exactly.
    if (o != out.size()) corrupt("not enough Huffman data");
}

// The block holds, in order: the first and last bitmap byte index (16-bit little-endian), those
// bitmap bytes, a 32-bit data length and the Huffman data. The values are Huffman-decoded,
// inverse-transformed per channel, mapped through the bitmap's lookup table and interleaved back
// into lines.
void pizUncompress(std::span<const uint8_t> packed, std::span<const Channel> channels, int width, int lines,
                   std::span<uint8_t> out) {
    size_t pos = 0;
    // need compares with what is left after pos, so pos never passes the end of packed.
    auto need = [&](size_t n) {
        if (n > packed.size() - pos) corrupt("block ends early");
    };
    need(4);
    const size_t minNonZero = packed[0] | packed[1] << 8;
    const size_t maxNonZero = packed[2] | packed[3] << 8;
    pos = 4;
    if (maxNonZero >= kBitmapBytes) corrupt(exrmsg::kPizBitmapRange);
    std::vector<uint8_t> bitmap(kBitmapBytes, 0);
    // A first index above the last means an empty bitmap, which leaves 0 as the only value.
    if (minNonZero <= maxNonZero) {
        const size_t n = maxNonZero - minNonZero + 1;
        need(n);
        std::memcpy(bitmap.data() + minNonZero, packed.data() + pos, n);
        pos += n;
    }
    // Compact index -> value; value 0 is always present.
    std::vector<uint16_t> lut(65536, 0);
    // The Huffman data codes indices into the values present; e.g. bitmap bits for 3 and 900 give
    // lut {0, 3, 900} and maxValue 2.
    uint32_t k = 0;
    for (uint32_t v = 0; v < 65536; ++v)
        if (v == 0 || (bitmap[v >> 3] >> (v & 7) & 1)) lut[k++] = static_cast<uint16_t>(v);
    const uint16_t maxValue = static_cast<uint16_t>(k - 1);

    need(4);
    const uint32_t length = loadLe32(packed.data() + pos);
    pos += 4;
    need(length);
    // The whole block is decoded as 16-bit words, one per two output bytes.
    std::vector<uint16_t> values(out.size() / 2);
    pizHuffmanDecode(packed.subspan(pos, length), values);

    const size_t w = static_cast<size_t>(width);
    size_t start = 0;
    std::vector<size_t> channelStart;
    // Values are grouped by channel, each channel a plane of width x lines samples, each sample
    // taking words 16-bit words. Each word position j within a sample is its own wavelet grid,
    // with elements words apart and rows width x words apart. E.g. a 4-wide channel of 4-byte
    // samples has two grids with strides 2 and 8.
    for (const Channel& c : channels) {
        const size_t words = static_cast<size_t>(c.bytes() / 2);
        channelStart.push_back(start);
        for (size_t j = 0; j < words; ++j) {
            // The 14-bit variant applies when every coded index is below 2^14.
            if (maxValue < (1 << 14))
                waveletDecode<unlift14>(values.data() + start + j, width, words, lines, w * words);
            else
                waveletDecode<unlift16>(values.data() + start + j, width, words, lines, w * words);
        }
        start += w * static_cast<size_t>(lines) * words;
    }
    // Only after the transform are the indices turned back into 16-bit values.
    for (uint16_t& v : values) v = lut[v];

    // Channel planes back to the line-by-line layout.
    uint8_t* dst = out.data();
    // Each output line holds, channel by channel in order, that line's width x words words as
    // little-endian byte pairs.
    for (int y = 0; y < lines; ++y) {
        for (size_t c = 0; c < channels.size(); ++c) {
            const size_t words = static_cast<size_t>(channels[c].bytes() / 2);
            const uint16_t* src = values.data() + channelStart[c] + static_cast<size_t>(y) * w * words;
            for (size_t i = 0; i < w * words; ++i) {
                *dst++ = static_cast<uint8_t>(src[i]);
                *dst++ = static_cast<uint8_t>(src[i] >> 8);
            }
        }
    }
}

}  // namespace img::exr
