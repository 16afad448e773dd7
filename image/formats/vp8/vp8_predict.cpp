// Intra predictors of RFC 6386 section 12.
#include <cstring>

#include "image/formats/vp8/vp8_dsp.h"
#include "image/formats/vp8/vp8_tables.h"

namespace img::vp8 {

namespace {

// Saturates a TM prediction sum such as left + above - corner to 0..255.
inline uint8_t clamp255(int v) { return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v)); }
// A 1-2-1 weighted average that rounds to nearest. avg3(10, 20, 40) = (10 + 40 + 40 + 40 + 2) >> 2
// = 33.
inline uint8_t avg3(int x, int y, int z) { return static_cast<uint8_t>((x + y + y + z + 2) >> 2); }
// Average of two samples, rounded half up; avg2(3, 4) = 4.
inline uint8_t avg2(int x, int y) { return static_cast<uint8_t>((x + y + 1) >> 1); }

// Whole-block modes shared by 16x16 luma and 8x8 chroma.
template <int N, int Shift>
void predictBlock(int mode, uint8_t* dst, ptrdiff_t stride, bool haveTop, bool haveLeft) {
    // The row above dst is read by V_PRED, TM_PRED and DC_PRED with haveTop, and TM_PRED also
    // reads above[-1]. That memory must be valid whenever those modes are used.
    const uint8_t* above = dst - stride;
    switch (mode) {
        case DC_PRED: {
            // With neither edge available the block is flat 128.
            int value = 128;
            int sum = 0;
            if (haveTop && haveLeft) {
                for (int i = 0; i < N; ++i) sum += above[i] + dst[i * stride - 1];
                // Shift is log2 of N, and both edges give 2N samples, hence Shift + 1. For N = 16,
                // the sum of 32 samples gets +16 and >> 5.
                value = (sum + (1 << Shift)) >> (Shift + 1);
            } else if (haveTop) {
                for (int i = 0; i < N; ++i) sum += above[i];
                // With one edge there are N samples; for N = 8 this is (sum + 4) >> 3.
                value = (sum + (1 << (Shift - 1))) >> Shift;
            } else if (haveLeft) {
                for (int i = 0; i < N; ++i) sum += dst[i * stride - 1];
                value = (sum + (1 << (Shift - 1))) >> Shift;
            }
            for (int r = 0; r < N; ++r) std::memset(dst + r * stride, value, N);
            break;
        }
        case V_PRED:
            for (int r = 0; r < N; ++r) std::memcpy(dst + r * stride, above, N);
            break;
        case H_PRED:
            // Each row is filled with its own left neighbour, dst[r * stride - 1].
            for (int r = 0; r < N; ++r) std::memset(dst + r * stride, dst[r * stride - 1], N);
            break;
        // Any mode value other than DC, V or H falls here. Each pixel is left + above - corner,
        // clamped; the corner is above[-1].
        default: {  // TM_PRED
            const int p = above[-1];
            for (int r = 0; r < N; ++r) {
                uint8_t* row = dst + r * stride;
                const int left = row[-1] - p;
                for (int c = 0; c < N; ++c) row[c] = clamp255(left + above[c]);
            }
            break;
        }
    }
}

}  // namespace

// Shift 4 = log2 16 sets the DC rounding for 16x16 blocks.
void predictLuma16(int mode, uint8_t* dst, ptrdiff_t stride, bool haveTop, bool haveLeft) {
    predictBlock<16, 4>(mode, dst, stride, haveTop, haveLeft);
}

// Shift 3 = log2 8 sets the DC rounding for 8x8 blocks.
void predictChroma8(int mode, uint8_t* dst, ptrdiff_t stride, bool haveTop, bool haveLeft) {
    predictBlock<8, 3>(mode, dst, stride, haveTop, haveLeft);
}

// Predicts one 4x4 block from the corner P, four left samples and eight above samples; A4..A7 lie
// above-right of the block. None of the modes checks whether an edge exists, so the caller must
// provide all these bytes.
void predictSubblock(int bmode, uint8_t* dst, ptrdiff_t stride) {
    const uint8_t* a = dst - stride;  // a[-1] = P, a[0..7] = above and above-right
    const int P = a[-1];
    const int A0 = a[0], A1 = a[1], A2 = a[2], A3 = a[3], A4 = a[4], A5 = a[5], A6 = a[6], A7 = a[7];
    const int L0 = dst[-1], L1 = dst[stride - 1], L2 = dst[2 * stride - 1], L3 = dst[3 * stride - 1];
    // E runs from the bottom of the left column through P to the end of the above row.
    const int E0 = L3, E1 = L2, E2 = L1, E3 = L0, E4 = P, E5 = A0, E6 = A1, E7 = A2, E8 = A3;
    uint8_t* r0 = dst;
    uint8_t* r1 = dst + stride;
    uint8_t* r2 = dst + 2 * stride;
    uint8_t* r3 = dst + 3 * stride;
    // Writes one 4-pixel row; the modes with a constant row or column use it.
    auto fillRow = [](uint8_t* row, uint8_t v0, uint8_t v1, uint8_t v2, uint8_t v3) {
        row[0] = v0;
        row[1] = v1;
        row[2] = v2;
        row[3] = v3;
    };
    // Any bmode not matched by the cases below is handled as B_HU_PRED.
    switch (bmode) {
        case B_DC_PRED: {
            // Eight edge samples with +4 >> 3 rounding. This always uses both edges, unlike
            // DC_PRED in predictBlock.
            const uint8_t v = static_cast<uint8_t>((A0 + A1 + A2 + A3 + L0 + L1 + L2 + L3 + 4) >> 3);
            fillRow(r0, v, v, v, v);
            fillRow(r1, v, v, v, v);
            fillRow(r2, v, v, v, v);
            fillRow(r3, v, v, v, v);
            break;
        }
        case B_TM_PRED: {
            const int left[4] = {L0, L1, L2, L3};
            for (int r = 0; r < 4; ++r) {
                uint8_t* row = dst + r * stride;
                for (int c = 0; c < 4; ++c) row[c] = clamp255(left[r] + a[c] - P);
            }
            break;
        }
        case B_VE_PRED: {
            // Each column takes the 1-2-1 smoothed above sample, with P on the left and the
            // above-right A4 on the right.
            const uint8_t v0 = avg3(P, A0, A1), v1 = avg3(A0, A1, A2), v2 = avg3(A1, A2, A3), v3 = avg3(A2, A3, A4);
            fillRow(r0, v0, v1, v2, v3);
            fillRow(r1, v0, v1, v2, v3);
            fillRow(r2, v0, v1, v2, v3);
            fillRow(r3, v0, v1, v2, v3);
            break;
        }
        case B_HE_PRED: {
            // Each row takes the smoothed left sample; the last row repeats L3 as its missing
            // lower neighbour.
            const uint8_t v0 = avg3(P, L0, L1), v1 = avg3(L0, L1, L2), v2 = avg3(L1, L2, L3), v3 = avg3(L2, L3, L3);
            fillRow(r0, v0, v0, v0, v0);
            fillRow(r1, v1, v1, v1, v1);
            fillRow(r2, v2, v2, v2, v2);
            fillRow(r3, v3, v3, v3, v3);
            break;
        }
        case B_LD_PRED: {
            // Pixel (r, c) takes d[r + c], so every down-left diagonal shares one value; d6
            // repeats A7 past the end of the above row.
            const uint8_t d0 = avg3(A0, A1, A2), d1 = avg3(A1, A2, A3), d2 = avg3(A2, A3, A4), d3 = avg3(A3, A4, A5),
                          d4 = avg3(A4, A5, A6), d5 = avg3(A5, A6, A7), d6 = avg3(A6, A7, A7);
            fillRow(r0, d0, d1, d2, d3);
            fillRow(r1, d1, d2, d3, d4);
            fillRow(r2, d2, d3, d4, d5);
            fillRow(r3, d3, d4, d5, d6);
            break;
        }
        case B_RD_PRED: {
            // Pixel (r, c) takes e[4 + c - r]: r0[0] is e4, centred on the corner P, and r3[0] is
            // e1, near the bottom of the left column.
            const uint8_t e1 = avg3(E0, E1, E2), e2 = avg3(E1, E2, E3), e3 = avg3(E2, E3, E4), e4 = avg3(E3, E4, E5),
                          e5 = avg3(E4, E5, E6), e6 = avg3(E5, E6, E7), e7 = avg3(E6, E7, E8);
            fillRow(r0, e4, e5, e6, e7);
            fillRow(r1, e3, e4, e5, e6);
            fillRow(r2, e2, e3, e4, e5);
            fillRow(r3, e1, e2, e3, e4);
            break;
        }
        case B_VR_PRED: {
            // On the E edge, each step right in the block moves one sample along the edge. Rows 0
            // and 2 use half-step avg2 values, rows 1 and 3 use avg3 values, and rows 2 and 3
            // repeat rows 0 and 1 shifted right by one.
            r3[0] = avg3(E1, E2, E3);
            r2[0] = avg3(E2, E3, E4);
            r3[1] = r1[0] = avg3(E3, E4, E5);
            r2[1] = r0[0] = avg2(E4, E5);
            r3[2] = r1[1] = avg3(E4, E5, E6);
            r2[2] = r0[1] = avg2(E5, E6);
            r3[3] = r1[2] = avg3(E5, E6, E7);
            r2[3] = r0[2] = avg2(E6, E7);
            r1[3] = avg3(E6, E7, E8);
            r0[3] = avg2(E7, E8);
            break;
        }
        case B_VL_PRED: {
            // Uses only the above row: even rows take avg2 and odd rows avg3, with each pair of
            // rows shifted left by one; r2[3] and r3[3] break that pattern.
            r0[0] = avg2(A0, A1);
            r1[0] = avg3(A0, A1, A2);
            r2[0] = r0[1] = avg2(A1, A2);
            r1[1] = r3[0] = avg3(A1, A2, A3);
            r2[1] = r0[2] = avg2(A2, A3);
            r3[1] = r1[2] = avg3(A2, A3, A4);
            r2[2] = r0[3] = avg2(A3, A4);
            r3[2] = r1[3] = avg3(A3, A4, A5);
            r2[3] = avg3(A4, A5, A6);
            r3[3] = avg3(A5, A6, A7);
            break;
        }
        case B_HD_PRED: {
            // Mirrors B_VR_PRED across the diagonal: along each row, the values step up the E edge
            // from the bottom-left.
            r3[0] = avg2(E0, E1);
            r3[1] = avg3(E0, E1, E2);
            r2[0] = r3[2] = avg2(E1, E2);
            r2[1] = r3[3] = avg3(E1, E2, E3);
            r2[2] = r1[0] = avg2(E2, E3);
            r2[3] = r1[1] = avg3(E2, E3, E4);
            r1[2] = r0[0] = avg2(E3, E4);
            r1[3] = r0[1] = avg3(E3, E4, E5);
            r0[2] = avg3(E4, E5, E6);
            r0[3] = avg3(E5, E6, E7);
            break;
        }
        default: {  // B_HU_PRED
            // Uses only the left column; once the pattern runs past L3, the remaining six pixels
            // are L3 itself.
            r0[0] = avg2(L0, L1);
            r0[1] = avg3(L0, L1, L2);
            r0[2] = r1[0] = avg2(L1, L2);
            r0[3] = r1[1] = avg3(L1, L2, L3);
            r1[2] = r2[0] = avg2(L2, L3);
            r1[3] = r2[1] = avg3(L2, L3, L3);
            r2[2] = r2[3] = r3[0] = r3[1] = r3[2] = r3[3] = static_cast<uint8_t>(L3);
            break;
        }
    }
}

}  // namespace img::vp8
