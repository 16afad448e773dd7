// CCITT bilevel decompression for TIFF compressions 2, 3 and 4: modified Huffman runs
// (ITU-T T.4 section 4.1), the two-dimensional READ coding (T.4 section 4.2) and T.6.
#include <algorithm>
#include <array>
#include <string_view>

#include "image/formats/tiff/tiff_codecs.h"

namespace img::tiff {

namespace {

// A codeword spelled as a string of '0' and '1' characters, most significant bit first, paired
// with the run length it stands for. Tables::fill packs the string into an integer.
struct Code {
    std::string_view bits;
    int run;
};

// T.4 table 2: terminating codes, runs 0 to 63.
constexpr Code kWhiteTerminating[] = {
    {"00110101", 0},  {"000111", 1},    {"0111", 2},      {"1000", 3},      {"1011", 4},      {"1100", 5},
    {"1110", 6},      {"1111", 7},      {"10011", 8},     {"10100", 9},     {"00111", 10},    {"01000", 11},
    {"001000", 12},   {"000011", 13},   {"110100", 14},   {"110101", 15},   {"101010", 16},   {"101011", 17},
    {"0100111", 18},  {"0001100", 19},  {"0001000", 20},  {"0010111", 21},  {"0000011", 22},  {"0000100", 23},
    {"0101000", 24},  {"0101011", 25},  {"0010011", 26},  {"0100100", 27},  {"0011000", 28},  {"00000010", 29},
    {"00000011", 30}, {"00011010", 31}, {"00011011", 32}, {"00010010", 33}, {"00010011", 34}, {"00010100", 35},
    {"00010101", 36}, {"00010110", 37}, {"00010111", 38}, {"00101000", 39}, {"00101001", 40}, {"00101010", 41},
    {"00101011", 42}, {"00101100", 43}, {"00101101", 44}, {"00000100", 45}, {"00000101", 46}, {"00001010", 47},
    {"00001011", 48}, {"01010010", 49}, {"01010011", 50}, {"01010100", 51}, {"01010101", 52}, {"00100100", 53},
    {"00100101", 54}, {"01011000", 55}, {"01011001", 56}, {"01011010", 57}, {"01011011", 58}, {"01001010", 59},
    {"01001011", 60}, {"00110010", 61}, {"00110011", 62}, {"00110100", 63},
};

// Black terminating codes, runs 0 to 63. readRun treats any run below 64 as the code that closes a
// run.
constexpr Code kBlackTerminating[] = {
    {"0000110111", 0},
    {"010", 1},
    {"11", 2},
    {"10", 3},
    {"011", 4},
    {"0011", 5},
    {"0010", 6},
    {"00011", 7},
    {"000101", 8},
    {"000100", 9},
    {"0000100", 10},
    {"0000101", 11},
    {"0000111", 12},
    {"00000100", 13},
    {"00000111", 14},
    {"000011000", 15},
    {"0000010111", 16},
    {"0000011000", 17},
    {"0000001000", 18},
    {"00001100111", 19},
    {"00001101000", 20},
    {"00001101100", 21},
    {"00000110111", 22},
    {"00000101000", 23},
    {"00000010111", 24},
    {"00000011000", 25},
    {"000011001010", 26},
    {"000011001011", 27},
    {"000011001100", 28},
    {"000011001101", 29},
    {"000001101000", 30},
    {"000001101001", 31},
    {"000001101010", 32},
    {"000001101011", 33},
    {"000011010010", 34},
    {"000011010011", 35},
    {"000011010100", 36},
    {"000011010101", 37},
    {"000011010110", 38},
    {"000011010111", 39},
    {"000001101100", 40},
    {"000001101101", 41},
    {"000011011010", 42},
    {"000011011011", 43},
    {"000001010100", 44},
    {"000001010101", 45},
    {"000001010110", 46},
    {"000001010111", 47},
    {"000001100100", 48},
    {"000001100101", 49},
    {"000001010010", 50},
    {"000001010011", 51},
    {"000000100100", 52},
    {"000000110111", 53},
    {"000000111000", 54},
    {"000000100111", 55},
    {"000000101000", 56},
    {"000001011000", 57},
    {"000001011001", 58},
    {"000000101011", 59},
    {"000000101100", 60},
    {"000001011010", 61},
    {"000001100110", 62},
    {"000001100111", 63},
};

// T.4 table 3a: make-up codes, runs 64 to 1728.
constexpr Code kWhiteMakeup[] = {
    {"11011", 64},       {"10010", 128},      {"010111", 192},     {"0110111", 256},    {"00110110", 320},
    {"00110111", 384},   {"01100100", 448},   {"01100101", 512},   {"01101000", 576},   {"01100111", 640},
    {"011001100", 704},  {"011001101", 768},  {"011010010", 832},  {"011010011", 896},  {"011010100", 960},
    {"011010101", 1024}, {"011010110", 1088}, {"011010111", 1152}, {"011011000", 1216}, {"011011001", 1280},
    {"011011010", 1344}, {"011011011", 1408}, {"010011000", 1472}, {"010011001", 1536}, {"010011010", 1600},
    {"011000", 1664},    {"010011011", 1728},
};

// Black make-up codes, runs 64 to 1728 in steps of 64. They share the black lookup table with the
// terminating codes.
constexpr Code kBlackMakeup[] = {
    {"0000001111", 64},      {"000011001000", 128},   {"000011001001", 192},   {"000001011011", 256},
    {"000000110011", 320},   {"000000110100", 384},   {"000000110101", 448},   {"0000001101100", 512},
    {"0000001101101", 576},  {"0000001001010", 640},  {"0000001001011", 704},  {"0000001001100", 768},
    {"0000001001101", 832},  {"0000001110010", 896},  {"0000001110011", 960},  {"0000001110100", 1024},
    {"0000001110101", 1088}, {"0000001110110", 1152}, {"0000001110111", 1216}, {"0000001010010", 1280},
    {"0000001010011", 1344}, {"0000001010100", 1408}, {"0000001010101", 1472}, {"0000001011010", 1536},
    {"0000001011011", 1600}, {"0000001100100", 1664}, {"0000001100101", 1728},
};

// T.4 table 3b: extended make-up codes shared by both colours, runs 1792 to 2560.
constexpr Code kExtendedMakeup[] = {
    {"00000001000", 1792},  {"00000001100", 1856},  {"00000001101", 1920},  {"000000010010", 1984},
    {"000000010011", 2048}, {"000000010100", 2112}, {"000000010101", 2176}, {"000000010110", 2240},
    {"000000010111", 2304}, {"000000011100", 2368}, {"000000011101", 2432}, {"000000011110", 2496},
    {"000000011111", 2560},
};

// kInvalid is 0, so slots of the value-initialised modes table that no code fills read as invalid.
// The order from kV0 to kVL3 also indexes kOffsets in decode2d.
enum Mode : int8_t { kInvalid = 0, kPass, kHorizontal, kV0, kVR1, kVR2, kVR3, kVL1, kVL2, kVL3 };

// T.4 table 4: two-dimensional mode codes.
constexpr struct {
    std::string_view bits;
    Mode mode;
} kModeCodes[] = {
    {"0001", kPass},   {"001", kHorizontal}, {"1", kV0},       {"011", kVR1},     {"000011", kVR2},
    {"0000011", kVR3}, {"010", kVL1},        {"000010", kVL2}, {"0000010", kVL3},
};

// Each run lookup peeks this many bits, so a run table has 8192 slots and every code fits inside
// one window.
constexpr int kRunBits = 13;  // longest run code
constexpr int kModeBits = 7;  // longest mode code

// The defaults (run -1, length 0) mark a bit window that begins no known code. readRun rejects it
// by its zero length.
struct RunEntry {
    int16_t run = -1;
    uint8_t length = 0;
};

// Direct-index decoding tables: each possible 13-bit (or 7-bit) window maps to the code it starts
// with. This lets a single peek and array read decode one code.
struct Tables {
    std::array<RunEntry, 1 << kRunBits> white{};
    std::array<RunEntry, 1 << kRunBits> black{};
    std::array<std::pair<Mode, uint8_t>, 1 << kModeBits> modes{};

    // Every slot whose top bits equal the code gets the entry. For example, white "0111" (run 2)
    // gives v = 7, len = 4 and base = 7 << 9 = 3584, so slots 3584 to 4095 become {2, 4}. Codes in
    // one table are prefix-free, so their slot ranges do not overlap.
    static void fill(std::array<RunEntry, 1 << kRunBits>& t, const Code& c) {
        uint32_t v = 0;
        for (char ch : c.bits) v = v << 1 | (ch == '1');
        const int len = static_cast<int>(c.bits.size());
        const uint32_t base = v << (kRunBits - len);
        for (uint32_t i = 0; i < (1u << (kRunBits - len)); ++i)
            t[base + i] = RunEntry{static_cast<int16_t>(c.run), static_cast<uint8_t>(len)};
    }

    Tables() {
        for (const auto& c : kWhiteTerminating) fill(white, c);
        for (const auto& c : kWhiteMakeup) fill(white, c);
        for (const auto& c : kBlackTerminating) fill(black, c);
        for (const auto& c : kBlackMakeup) fill(black, c);
        // The extended make-up codes are valid for both colours, so they go into both run tables.
        for (const auto& c : kExtendedMakeup) {
            fill(white, c);
            fill(black, c);
        }
        for (const auto& m : kModeCodes) {
            uint32_t v = 0;
            for (char ch : m.bits) v = v << 1 | (ch == '1');
            const int len = static_cast<int>(m.bits.size());
            const uint32_t base = v << (kModeBits - len);
            for (uint32_t i = 0; i < (1u << (kModeBits - len)); ++i)
                modes[base + i] = {m.mode, static_cast<uint8_t>(len)};
        }
    }
};

// Built once, on first use, as a function-local static. Later calls reuse the same tables.
const Tables& tables() {
    static const Tables t;
    return t;
}

// Swaps nibbles, then bit pairs, then single bits, which reverses the byte. For example, 0x01
// becomes 0x10, then 0x40, then 0x80.
uint8_t reverseByte(uint8_t b) {
    b = static_cast<uint8_t>((b & 0xF0) >> 4 | (b & 0x0F) << 4);
    b = static_cast<uint8_t>((b & 0xCC) >> 2 | (b & 0x33) << 2);
    return static_cast<uint8_t>((b & 0xAA) >> 1 | (b & 0x55) << 1);
}

// Reads bits most significant first from a bit position pos_. With reverse set, each byte is
// bit-reversed as it is read, so FillOrder 2 data decodes like FillOrder 1.
class BitReader {
public:
    BitReader(std::span<const uint8_t> data, bool reverse) : data_(data), reverse_(reverse) {}

    // The next n bits (n <= 24), zeros past the end.
    uint32_t peek(int n) const {
        uint32_t v = 0;
        size_t byte = pos_ >> 3;
        const int shift = static_cast<int>(pos_ & 7);
        // Four bytes starting at pos_'s byte always hold at least 25 bits from pos_, because the
        // offset within a byte is at most 7. This is why n is limited to 24.
        for (int i = 0; i < 4; ++i) v = v << 8 | byteAt(byte + static_cast<size_t>(i));
        // The left shift drops the bits already consumed and the right shift keeps the top n. For
        // example, with pos_ = 13, bytes 1 to 4 are loaded, shifted left by 5, and peek(7) yields
        // bits 13 to 19.
        return (v << shift) >> (32 - n);
    }
    // skip does not check the end. Callers test atEnd, and reads past the end see zeros.
    void skip(int n) { pos_ += static_cast<size_t>(n); }
    bool atEnd() const { return pos_ >= data_.size() * 8; }
    // Rounds up to the next multiple of 8 (13 becomes 16); an aligned position stays put.
    void alignToByte() { pos_ = (pos_ + 7) & ~size_t{7}; }

    // An EOL is at least 11 zero bits and a one (zero fill bits may precede it). Consumes it and
    // returns true; otherwise leaves the position unchanged.
    bool skipEol() {
        size_t p = pos_;
        const size_t end = data_.size() * 8;
        while (p < end && bitAt(p) == 0) ++p;
        // With only zero bits left, the position moves to the end so atEnd stops any further
        // decoding.
        if (p >= end) {
            pos_ = end;  // only zeros remain: nothing more to decode, and no rescans
            return false;
        }
        // Fewer than 11 zeros before the one bit is not an EOL. pos_ is untouched, so the row's
        // first code is read from where it was.
        if (p - pos_ < 11) return false;
        pos_ = p + 1;
        return true;
    }

private:
    // Bytes past the data read as zero, so peeks near the end stay in bounds.
    uint8_t byteAt(size_t i) const {
        if (i >= data_.size()) return 0;
        return reverse_ ? reverseByte(data_[i]) : data_[i];
    }
    int bitAt(size_t p) const { return byteAt(p >> 3) >> (7 - (p & 7)) & 1; }

    std::span<const uint8_t> data_;
    bool reverse_;
    size_t pos_ = 0;
};

// Decodes one row into changing elements: the x positions where the colour flips. The row starts
// white, and the last element of a finished row is the width.
class LineDecoder {
public:
    LineDecoder(BitReader& bits, int width) : bits_(bits), width_(width) {}

    // A run of make-up codes closed by one terminating code; -1 for a damaged code.
    int readRun(int color) {
        const auto& t = color ? tables().black : tables().white;
        int total = 0;
        for (;;) {
            // Each loop consumes one code. Make-up entries (run 64 or more) keep adding to the
            // total; the first terminating entry ends the run. For example, white 1792 followed by
            // white 8 gives 1800.
            if (bits_.atEnd()) return -1;
            const RunEntry e = t[bits_.peek(kRunBits)];
            if (e.length == 0) return -1;
            bits_.skip(e.length);
            total += e.run;
            if (e.run < 64) return total;
            // Bounds a chain of make-up codes. Without it, a long series of make-up codes would
            // keep the loop reading.
            if (total > width_ + 2560) return -1;
        }
    }

    // One-dimensional line: alternating white and black runs.
    bool decode1d(std::vector<int>& cur) {
        cur.clear();
        int a0 = 0;
        int color = 0;
        while (a0 < width_) {
            const int run = readRun(color);
            if (run < 0) return false;
            // Clamped so a run that overshoots still ends the row at the width. For example, with
            // width 10 and runs of 3 white then 9 black, cur becomes {3, 10}.
            a0 = std::min(a0 + run, width_);
            cur.push_back(a0);
            color ^= 1;
        }
        return true;
    }

    // Two-dimensional line coded against `ref` (changing elements of the line above).
    bool decode2d(const std::vector<int>& ref, std::vector<int>& cur) {
        cur.clear();
        // Positions past the end of ref read as the width. An empty ref (an all-white line above)
        // therefore gives b1 = b2 = width.
        const auto refAt = [&](size_t i) { return i < ref.size() ? ref[i] : width_; };
        // a0 starts at -1, an imaginary pixel before the row, so a changing element at x = 0 still
        // counts as right of a0.
        int a0 = -1;
        int color = 0;
        // bi is kept across steps so the search for b1 resumes near its last place instead of
        // rescanning ref. An even index in ref is a change to black and an odd one a change to
        // white, so bi % 2 must equal the current colour.
        size_t bi = 0;
        while (a0 < width_) {
            // b1: first changing element right of a0 whose new colour is opposite to a0's colour.
            while (bi > 0 && refAt(bi - 1) > a0) --bi;
            while (bi < ref.size() && (refAt(bi) <= a0 || static_cast<int>(bi % 2) != color)) ++bi;
            const int b1 = refAt(bi);
            const int b2 = refAt(bi + 1);
            if (bits_.atEnd()) return false;
            const auto [mode, length] = tables().modes[bits_.peek(kModeBits)];
            if (mode == kInvalid) return false;
            bits_.skip(length);
            // A horizontal run measured from the imaginary pixel at -1 really starts at pixel 0.
            const int start = std::max(a0, 0);
            switch (mode) {
                // Pass mode moves a0 under b2 without a colour change and records nothing.
                case kPass: a0 = b2; break;
                // Two runs follow, first in the current colour and then in the other. After both
                // flips the colour is the same again, so color is not toggled.
                case kHorizontal: {
                    const int r1 = readRun(color);
                    if (r1 < 0) return false;
                    const int r2 = readRun(color ^ 1);
                    if (r2 < 0) return false;
                    const int a1 = std::min(start + r1, width_);
                    const int a2 = std::min(a1 + r2, width_);
                    cur.push_back(a1);
                    cur.push_back(a2);
                    a0 = a2;
                    break;
                }
                default: {
                    // Indexed by Mode: kV0 gives 0, kVR1 to kVR3 give +1 to +3, and kVL1 to kVL3
                    // give -1 to -3. The first three slots are never used by a vertical mode.
                    static constexpr int kOffsets[] = {0, 0, 0, 0, 1, 2, 3, -1, -2, -3};
                    const int a1 = b1 + kOffsets[mode];
                    // a1 must lie within the row and move right of a0 (any a1 of 0 or more is
                    // allowed at row start). For example, b1 = 2 with kVL3 gives -1, which is
                    // rejected.
                    if (a1 < start || a1 > width_ || (a0 >= 0 && a1 <= a0)) return false;
                    cur.push_back(a1);
                    a0 = a1;
                    color ^= 1;
                    break;
                }
            }
        }
        return true;
    }

private:
    BitReader& bits_;
    int width_;
};

// Paints the black runs between changing elements (the first run is white).
void paintRow(const std::vector<int>& changes, int width, uint8_t* row) {
    int x = 0;
    for (size_t i = 0; i <= changes.size(); ++i) {
        const int end = i < changes.size() ? std::min(changes[i], width) : width;
        if (i % 2 == 1) {
            for (int p = x; p < end; ++p) row[p >> 3] |= static_cast<uint8_t>(0x80 >> (p & 7));
        }
        x = std::max(x, end);
    }
}

}  // namespace

std::vector<uint8_t> ccittDecode(std::span<const uint8_t> data, int width, int rows, const CcittOptions& options) {
    // Each row is padded to whole bytes; for example, width 10 gives a stride of 2.
    const size_t stride = (static_cast<size_t>(width) + 7) / 8;
    std::vector<uint8_t> out(stride * static_cast<size_t>(rows), 0);
    // A width of zero or less reads no codes; the zero (white) buffer is returned as it is.
    if (width <= 0) return out;
    BitReader bits(data, options.reverseBits);
    LineDecoder line(bits, width);
    std::vector<int> ref;  // all white above the first row
    std::vector<int> cur;
    for (int y = 0; y < rows; ++y) {
        bool ok = false;
        switch (options.mode) {
            case CcittMode::modifiedHuffman:
                // Every row after the first starts on a byte boundary; the first starts at bit 0.
                if (y > 0) bits.alignToByte();
                ok = line.decode1d(cur);
                break;
            case CcittMode::t4: {
                // The EOL is optional here; if none is found, the position is unchanged and the
                // row is decoded from the current bit.
                bits.skipEol();
                bool oneDimensional = true;
                if (options.twoDimensional) {
                    // With two-dimensional coding, the bit after the EOL tags the row: 1 for a
                    // one-dimensional row, 0 for a row coded against the line above.
                    oneDimensional = bits.peek(1) == 1;
                    bits.skip(1);
                }
                ok = oneDimensional ? line.decode1d(cur) : line.decode2d(ref, cur);
                break;
            }
            case CcittMode::t6: ok = line.decode2d(ref, cur); break;
        }
        // Painted before the ok check, so a damaged row keeps the runs decoded before the damage,
        // and later rows stay white.
        paintRow(cur, width, out.data() + stride * static_cast<size_t>(y));
        if (!ok) break;
        // The finished row becomes the reference for the next one. cur is cleared at the start of
        // each decode.
        std::swap(ref, cur);
    }
    return out;
}

}  // namespace img::tiff
