// Entropy-coded scans (T.81 F.2.2 and G.1.2): the MCU walk with its restart intervals, and one
// block decoder per kind of scan.
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "image/formats/jpeg/jpeg_decoder_internal.h"
#include "image/formats/jpeg/jpeg_tables.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace img::jpeg {

namespace {

// The DC difference of a block (T.81 F.2.2.1): its category, then that many bits.
int decodeDc(BitReader& br, const HuffmanTable* table) {
    if (const int32_t e = br.peekWithValue(table)) {
        const int t = e >> 8 & 0xFF;
        if (t > 15) throw OutOfBits{};
        br.skip((e & 0xFF) + t);
        return e >> 16;
    }
    const int t = br.decode(table);
    if (t > 15) throw OutOfBits{};
    return br.receiveExtend(t);
}

// A run/size symbol of an AC scan (F.2.2.2) and, in `value`, its extended s bits, which are not
// read when the run passes the last term (k + r > 63): nothing is stored there.
int decodeRunSize(BitReader& br, const HuffmanTable* table, int k, int& value) {
    if (const int32_t e = br.peekWithValue(table)) {
        const int rs = e >> 8 & 0xFF;
        const int s = rs & 15;
        if (s != 0 && k + (rs >> 4) > 63) {
            br.skip(e & 0xFF);
        } else {
            br.skip((e & 0xFF) + s);
            value = e >> 16;
        }
        return rs;
    }
    const int rs = br.decode(table);
    const int s = rs & 15;
    if (s != 0 && k + (rs >> 4) <= 63) value = br.receiveExtend(s);
    return rs;
}

// For each byte of a mask of stored positions (8r..8r+7), the same terms as zig-zag bits.
struct ZigzagMasks {
    std::array<std::array<uint64_t, 256>, 8> t{};
    constexpr ZigzagMasks() {
        for (size_t k = 0; k < 64; ++k) {
            const size_t stored = kZigzagTransposed[k];
            for (size_t b = 0; b < 256; ++b)
                if (b >> (stored & 7) & 1) t[stored >> 3][b] |= uint64_t{1} << k;
        }
    }
};
constexpr ZigzagMasks kZigzagMasks;

// Bit k set: the k-th term in zig-zag order is non-zero.
uint64_t nonZeroInZigzagOrder(const int16_t* block) {
    uint64_t stored = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 64; i += 16) {
        const __m128i a = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i)), zero);
        const __m128i b = _mm_cmpeq_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + i + 8)), zero);
        stored |= static_cast<uint64_t>(~_mm_movemask_epi8(_mm_packs_epi16(a, b)) & 0xFFFF) << i;
    }
#else
    for (int i = 0; i < 64; ++i) stored |= static_cast<uint64_t>(block[i] != 0) << i;
#endif
    uint64_t zigzag = 0;
#pragma GCC unroll 8
    for (size_t r = 0; r < 8; ++r) zigzag |= kZigzagMasks.t[r][(stored >> (8 * r)) & 0xFF];
    return zigzag;
}

// Baseline/sequential (T.81 F.2.2): DC difference, then run/size coded AC terms.
void decodeBaseline(JpegComponent& c, int16_t* block, BitReader& br) {
    c.pred = static_cast<int16_t>(c.pred + decodeDc(br, c.huffmanTableDC));
    block[0] = static_cast<int16_t>(c.pred);
    for (int k = 1; k < 64;) {
        int value = 0;
        const int rs = decodeRunSize(br, c.huffmanTableAC, k, value);
        const int s = rs & 15;
        const int r = rs >> 4;
        if (s == 0) {
            if (r < 15) break;
            k += 16;
            continue;
        }
        k += r;
        if (k > 63) break;
        block[kZigzagTransposed[static_cast<size_t>(k)]] = static_cast<int16_t>(value);
        ++k;
    }
}

// First DC scan of a progressive frame (G.1.2.1): the difference, scaled to its bit position.
void decodeDcFirst(JpegComponent& c, int16_t* block, BitReader& br, int al) {
    c.pred = static_cast<int16_t>(c.pred + decodeDc(br, c.huffmanTableDC));
    block[0] = static_cast<int16_t>(c.pred * (1 << al));
}

// DC refinement (G.1.2.1): one more bit of the coefficient.
void refineDc(int16_t* block, BitReader& br, int al) {
    if (br.bit()) block[0] = static_cast<int16_t>(block[0] | (1 << al));
}

// AC first pass with end-of-band runs (G.1.2.2).
void decodeAcFirst(JpegComponent& c, int16_t* block, BitReader& br, int ss, int se, int al, int& eobrun) {
    if (eobrun > 0) {
        --eobrun;
        return;
    }
    const int p1 = 1 << al;
    for (int k = ss; k <= se;) {
        int value = 0;
        const int rs = decodeRunSize(br, c.huffmanTableAC, k, value);
        const int s = rs & 15;
        const int r = rs >> 4;
        if (s == 0) {
            if (r < 15) {
                eobrun = (1 << r) - 1;
                if (r) eobrun += br.receive(r);
                break;
            }
            k += 16;
            continue;
        }
        k += r;
        if (k > 63) break;
        block[kZigzagTransposed[static_cast<size_t>(k)]] = static_cast<int16_t>(value * p1);
        ++k;
    }
}

// AC refinement (G.1.2.3): new coefficients of magnitude 1, correction bits for known ones.
// The terms known before this block are found from a mask of the non-zero ones; a term set
// here lies behind the position reached, so the mask stays right for what is ahead.
void refineAc(JpegComponent& c, int16_t* block, BitReader& br, int ss, int se, int al, int& eobrun) {
    const auto& zigzag = kZigzagTransposed;
    const int p1 = 1 << al;
    const int m1 = -p1;
    const uint64_t known = nonZeroInZigzagOrder(block);
    auto refine = [&](int k) {
        int16_t& coef = block[zigzag[static_cast<size_t>(k)]];
        if (br.bit() && (coef & p1) == 0) coef = static_cast<int16_t>(coef + (coef >= 0 ? p1 : m1));
    };
    // Refines the known terms at positions from..to-1, in order.
    auto refineRange = [&](int from, int to) {
        if (from >= to) return;
        uint64_t todo = known & (~uint64_t{0} << from) & (to >= 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1);
        while (todo) {
            refine(std::countr_zero(todo));
            todo &= todo - 1;
        }
    };
    int k = ss;
    if (eobrun == 0) {
        while (k <= se) {
            const int rs = br.decode(c.huffmanTableAC);
            const int s = rs & 15;
            const int r = rs >> 4;
            int value = 0;
            if (s != 0) {
                value = br.bit() ? p1 : m1;
            } else if (r != 15) {
                eobrun = 1 << r;
                if (r) eobrun += br.receive(r);
                break;
            }
            // Skip r terms without history (refining the known ones passed), then the next such
            // term takes the new value; without one the band ends.
            uint64_t zeros = ~known & (~uint64_t{0} << k) & (se >= 63 ? ~uint64_t{0} : (uint64_t{1} << (se + 1)) - 1);
            for (int i = 0; i < r && zeros; ++i) zeros &= zeros - 1;
            if (zeros == 0) {
                refineRange(k, se + 1);
                k = se + 1;
                break;
            }
            const int at = std::countr_zero(zeros);
            refineRange(k, at);
            if (value) block[zigzag[static_cast<size_t>(at)]] = static_cast<int16_t>(value);
            k = at + 1;
        }
    }
    if (eobrun > 0) {
        refineRange(k, se + 1);
        --eobrun;
    }
}

// After a restart interval: a restart marker is skipped and the scan goes on (true); any other
// marker ends the scan.
bool skipRestartMarker(BitReader& br) {
    size_t p = br.position();
    const uint8_t* d = br.data();
    if (p < br.size() && d[p] == 0xFF) {
        while (p + 1 < br.size() && d[p + 1] == 0xFF) ++p;
        if (p + 1 < br.size() && d[p + 1] >= 0xD0 && d[p + 1] <= 0xD7) {
            br.setPosition(p + 2);
        } else {
            return false;
        }
    }
    return true;
}

}  // namespace

void JpegData::prepareFrame() {
    JpegFrame& f = *frame_;
    f.mcusPerLine = (f.width + 8 * f.hMax - 1) / (8 * f.hMax);
    f.mcusPerColumn = (f.height + 8 * f.vMax - 1) / (8 * f.vMax);
    const int blocksW = (f.width + 7) / 8;
    const int blocksH = (f.height + 7) / 8;
    for (auto& c : f.components) {
        c.blocksPerLine = (blocksW * c.h + f.hMax - 1) / f.hMax;
        c.blocksPerColumn = (blocksH * c.v + f.vMax - 1) / f.vMax;
        c.blocksPerLineForMcu = c.h * f.mcusPerLine;
        c.blocksPerColumnForMcu = c.v * f.mcusPerColumn;
        c.bandRows = banding_ ? c.v : 0;
        const size_t rows = static_cast<size_t>(banding_ ? c.v : c.blocksPerColumnForMcu);
        c.coefficients.assign(rows * static_cast<size_t>(c.blocksPerLineForMcu) * 64, 0);
        // Samples are produced one band (an MCU row) at a time in both modes.
        c.planeStride = static_cast<size_t>(c.blocksPerLineForMcu) * 8;
        c.plane.assign(c.planeStride * static_cast<size_t>(c.v) * 8, 0);
    }
    framePrepared_ = true;
}

void JpegData::decodeBlock(JpegComponent& c, int16_t* block, BitReader& br, int ss, int se, int ah, int al) {
    if (!frame_->progressive) {
        decodeBaseline(c, block, br);
    } else if (ss == 0) {
        if (ah == 0) {
            decodeDcFirst(c, block, br, al);
        } else {
            refineDc(block, br, al);
        }
    } else if (ah == 0) {
        decodeAcFirst(c, block, br, ss, se, al, eobrun_);
    } else {
        refineAc(c, block, br, ss, se, al, eobrun_);
    }
}

void JpegData::decodeScan(std::vector<JpegComponent*>& comps, int ss, int se, int ah, int al, ByteReader& r) {
    JpegFrame& f = *frame_;
    se = std::min(se, 63);
    al = std::min(al, 13);
    if (f.progressive) {
        // Spectral selection: a DC scan codes coefficient 0 only, AC scans never touch it.
        if (ss == 0) se = 0;
        if (ss > se) return;
    } else {
        ss = 0;
        se = 63;
    }
    // A scan of one component walks its blocks in raster order; others walk MCUs.
    const bool single = comps.size() == 1;
    const int64_t mcuCount = single ? int64_t(comps[0]->blocksPerLine) * comps[0]->blocksPerColumn
                                    : int64_t(f.mcusPerLine) * f.mcusPerColumn;
    const int64_t interval = restartInterval_ > 0 ? restartInterval_ : mcuCount;
    const int perLine = single ? comps[0]->blocksPerLine : f.mcusPerLine;
    BitReader br(r.data(), r.position());
    auto decodeMcu = [&](int row, int col) {
        if (single) {
            JpegComponent& c = *comps[0];
            decodeBlock(c, c.block(row, col), br, ss, se, ah, al);
            return;
        }
        for (auto* c : comps)
            for (int j = 0; j < c->v; ++j)
                for (int i = 0; i < c->h; ++i) {
                    const int br0 = row * c->v + j;
                    const int bc0 = col * c->h + i;
                    if (br0 >= c->blocksPerColumnForMcu || bc0 >= c->blocksPerLineForMcu) continue;
                    decodeBlock(*c, c->block(br0, bc0), br, ss, se, ah, al);
                }
    };
    eobrun_ = 0;

    int64_t mcu = 0;
    while (mcu < mcuCount) {
        for (auto* c : comps) c->pred = 0;
        eobrun_ = 0;
        br.reset();
        const int64_t end = std::min(mcuCount, mcu + interval);
        bool exhausted = false;
        int row = static_cast<int>(mcu / perLine);
        int col = static_cast<int>(mcu % perLine);
        for (; mcu < end; ++mcu) {
            if ((mcu & 1023) == 0) pollStop();
            // Data that runs out leaves the rest of the interval as it is; bands are still written.
            if (!exhausted) {
                try {
                    decodeMcu(row, col);
                } catch (const OutOfBits&) {
                    exhausted = true;
                }
            }
            if (banding_ && col == perLine - 1) decodeBand(row);
            if (++col == perLine) {
                col = 0;
                ++row;
            }
        }
        br.reset();
        if (mcu >= mcuCount) break;
        if (!skipRestartMarker(br)) break;
    }
    r.setPosition(std::min(br.position(), r.length()));
}

}  // namespace img::jpeg
