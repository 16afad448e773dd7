// The inner loops of the JPEG decoder and encoder, in three builds: portable C++, SSE2 and AVX2.
// Every build computes exactly the same integers and floating-point values as the portable one,
// so the decoded pixels and the encoded bytes never depend on the processor. The best build the
// processor runs is chosen once, at first use.
//
// This header is included by the per-instruction-set files, which are compiled with their own
// target flags: it must declare plain functions only (no templates, no inline library code).
#pragma once

#include <cstddef>
#include <cstdint>

namespace img::jpeg {

enum class KernelSet { scalar, sse2, avx2 };

struct Kernels {
    KernelSet set;

    // Decoder. `coefficients` and `quant` are in transposed order (index = column * 8 + row,
    // see kZigzagTransposed); writes 8 rows of 8 samples.
    void (*idct)(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride);
    // Interleaved 8-bit RGB from full-resolution Y, Cb and Cr rows.
    void (*ycbcrToRgb)(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width);
    // dst[x] = src[x / 2] for x < width: chroma sampled at half the horizontal rate.
    void (*upsample2x)(const uint8_t* src, uint8_t* dst, int width);

    // Encoder. Level-shifted Y, Cb and Cr rows (samples - 128) from interleaved 8-bit RGB.
    void (*rgbToYcbcr)(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width);
    // Forward DCT of the 8x8 block of level-shifted samples (-128..127) at `samples` (rows
    // `stride` elements apart) and quantisation with `divisors` (single-precision reciprocals
    // held as doubles, natural order). Writes the terms in natural order and returns the mask of
    // the non-zero ones (bit i for term i).
    uint64_t (*fdctQuantise)(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms);
};

// The set chosen for this processor (or by useKernelSet).
const Kernels& kernels();
// The best set this processor can run.
KernelSet bestKernelSet();
// The kernels of `set`, which must not be above bestKernelSet().
const Kernels& kernelsFor(KernelSet set);
// Makes `set` the one kernels() returns (capped at bestKernelSet()). For tests and benchmarks;
// not meant to be called while a decode or encode runs.
void useKernelSet(KernelSet set);
const char* kernelSetName(KernelSet set);

// The builds. The SSE2 and AVX2 ones exist on x86-64 only.
void idctScalar(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride);
void idctSse2(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride);
void idctAvx2(const int16_t* coefficients, const uint16_t* quant, uint8_t* out, size_t outStride);

void ycbcrToRgbScalar(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width);
void ycbcrToRgbSse2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width);
void ycbcrToRgbAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width);

void upsample2xScalar(const uint8_t* src, uint8_t* dst, int width);
void upsample2xSse2(const uint8_t* src, uint8_t* dst, int width);
void upsample2xAvx2(const uint8_t* src, uint8_t* dst, int width);

void rgbToYcbcrScalar(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width);
void rgbToYcbcrSse2(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width);
void rgbToYcbcrAvx2(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width);

uint64_t fdctQuantiseScalar(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms);
uint64_t fdctQuantiseSse2(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms);
uint64_t fdctQuantiseAvx2(const int16_t* samples, size_t stride, const double* divisors, int16_t* terms);

}  // namespace img::jpeg
