// AVX2 build of the colour conversions and the chroma upsampling (compiled with -mavx2): the
// arithmetic of jpeg_color_sse2.cpp on 16 pixels per register, and byte shuffles for moving
// between interleaved RGB and planes.
#if defined(__x86_64__) || defined(_M_X64)

#include <immintrin.h>

#include "image/formats/jpeg/jpeg_kernels.h"

namespace img::jpeg {

namespace {

// Shuffle masks for 16 pixels held as three 16-byte chunks of interleaved RGB: [chunk][channel].
struct ShuffleMasks {
    // alignas(16) lets mask() use the aligned _mm_load_si128, since every 16-byte row starts at a
    // multiple of 16 within the struct.
    alignas(16) int8_t m[3][3][16];
};

// Chunk j of the interleaved bytes gathers, for channel c, the bytes of that channel's plane.
constexpr ShuffleMasks interleaveMasks() {
    // Output byte at = 16j + i holds channel at % 3 of pixel at / 3. The other planes get -128,
    // whose set high bit makes _mm_shuffle_epi8 write zero, so ORing the three shuffles builds the
    // chunk. For example, j = 1, i = 0 gives at = 16, the G byte of pixel 5.
    ShuffleMasks s{};
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c)
            for (int i = 0; i < 16; ++i) {
                const int at = 16 * j + i;
                s.m[j][c][i] = static_cast<int8_t>(at % 3 == c ? at / 3 : -128);
            }
    return s;
}

// Plane c gathers from chunk j the bytes of its pixels that lie in that chunk.
constexpr ShuffleMasks deinterleaveMasks() {
    ShuffleMasks s{};
    for (int j = 0; j < 3; ++j)
        for (int c = 0; c < 3; ++c)
            for (int p = 0; p < 16; ++p) {
                // Channel c of pixel p sits at byte 3p + c of the interleaved run, so p = 6, c = 1
                // gives byte 19, which is offset 3 of chunk 1.
                const int at = 3 * p + c;
                s.m[j][c][p] = static_cast<int8_t>(at / 16 == j ? at % 16 : -128);
            }
    return s;
}

constexpr ShuffleMasks kInterleave = interleaveMasks();
constexpr ShuffleMasks kDeinterleave = deinterleaveMasks();

inline __m128i mask(const ShuffleMasks& s, int j, int c) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(s.m[j][c]));
}

// Puts a in the low 16 bits and b in the high 16 bits of each 32-bit lane, so _mm256_madd_epi16 on
// interleaved pairs (first, second) gives a × first + b × second.
inline __m256i set2(int16_t a, int16_t b) {
    return _mm256_set1_epi32(
        static_cast<int32_t>(static_cast<uint16_t>(a) | static_cast<uint32_t>(static_cast<uint16_t>(b)) << 16));
}

// (value + bias) >> 16 of eight pixels from two pairs of 16-bit products.
inline __m256i sum16(__m256i pairA, __m256i coefA, __m256i pairB, __m256i coefB, __m256i bias) {
    return _mm256_srai_epi32(
        _mm256_add_epi32(_mm256_add_epi32(_mm256_madd_epi16(pairA, coefA), _mm256_madd_epi16(pairB, coefB)), bias), 16);
}

// The unsigned saturating pack clamps each value to 0..255, as clampSample does. It takes the low
// 128-bit half first, so pixels 0..7 come before pixels 8..15.
inline __m128i packBytes(__m256i v) {
    return _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

}  // namespace

void ycbcrToRgbAvx2(const uint8_t* y, const uint8_t* cb, const uint8_t* cr, uint8_t* rgb, int width) {
    const __m256i center = _mm256_set1_epi16(128);
    const __m256i gk = set2(-88, -183);
    int x = 0;
    for (; x + 16 <= width; x += 16, rgb += 48) {
        const __m256i vy = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + x)));
        const __m256i vcb =
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cb + x))), center);
        const __m256i vcr =
            _mm256_sub_epi16(_mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cr + x))), center);
        // Unpacking and packing both work within 128-bit halves, so the pixel order survives.
        const __m256i g0 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(vcb, vcr), gk), 8);
        const __m256i g1 = _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(vcb, vcr), gk), 8);
        // 359 does not fit a 16-bit multiplier, so R is computed as Y + Cr + (103 × 256 × Cr) >>
        // 16. This equals the scalar (359 Cr) >> 8 because 359 = 256 + 103; B does the same with
        // 454 = 512 - 58.
        const __m256i r =
            _mm256_add_epi16(_mm256_add_epi16(vy, vcr), _mm256_mulhi_epi16(vcr, _mm256_set1_epi16(103 * 256)));
        const __m256i g = _mm256_add_epi16(vy, _mm256_packs_epi32(g0, g1));
        const __m256i b = _mm256_add_epi16(_mm256_add_epi16(vy, _mm256_add_epi16(vcb, vcb)),
                                           _mm256_mulhi_epi16(vcb, _mm256_set1_epi16(-58 * 256)));
        const __m128i planes[3] = {packBytes(r), packBytes(g), packBytes(b)};
#pragma GCC unroll 8
        for (int j = 0; j < 3; ++j) {
            const __m128i chunk = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(planes[0], mask(kInterleave, j, 0)),
                                                            _mm_shuffle_epi8(planes[1], mask(kInterleave, j, 1))),
                                               _mm_shuffle_epi8(planes[2], mask(kInterleave, j, 2)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rgb + 16 * j), chunk);
        }
    }
    // Fewer than 16 pixels remain here, or all of them when width < 16. By this point rgb has
    // already moved past the vector part.
    ycbcrToRgbScalar(y + x, cb + x, cr + x, rgb, width - x);
}

void upsample2xAvx2(const uint8_t* src, uint8_t* dst, int width) {
    int x = 0;
    for (; x + 32 <= width; x += 32) {
        // Zero-extending to 16 bits and ORing in v << 8 puts each source byte in both halves of a
        // word. Source bytes a, b are therefore stored as a, a, b, b, and 16 source bytes fill 32
        // destination bytes.
        const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + x / 2)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_or_si256(v, _mm256_slli_epi16(v, 8)));
    }
    for (; x < width; ++x) dst[x] = src[x >> 1];
}

void rgbToYcbcrAvx2(const uint8_t* rgb, int16_t* y, int16_t* cb, int16_t* cr, int width) {
    // 38470 for G, and 32768 for the B of Cb and the R of Cr, exceed the 16-bit range. Each is
    // therefore split into halves across two pair products: 19235 + 19235 and 16384 + 16384. The
    // sums and biases equal those of the scalar table.
    const __m256i yRg = set2(19595, 19235);
    const __m256i yGb = set2(19235, 7471);
    const __m256i cbRb = set2(-11059, 16384);
    const __m256i cbGb = set2(-21709, 16384);
    const __m256i crRg = set2(16384, -27439);
    const __m256i crRb = set2(16384, -5329);
    const __m256i yBias = _mm256_set1_epi32(32768);
    const __m256i cBias = _mm256_set1_epi32(8421375);
    const __m256i shift = _mm256_set1_epi16(128);
    int x = 0;
    for (; x + 16 <= width; x += 16, rgb += 48) {
        __m128i chunks[3];
#pragma GCC unroll 8
        for (int j = 0; j < 3; ++j) chunks[j] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rgb + 16 * j));
        __m256i planes[3];
#pragma GCC unroll 8
        for (int c = 0; c < 3; ++c) {
            const __m128i p = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(chunks[0], mask(kDeinterleave, 0, c)),
                                                        _mm_shuffle_epi8(chunks[1], mask(kDeinterleave, 1, c))),
                                           _mm_shuffle_epi8(chunks[2], mask(kDeinterleave, 2, c)));
            planes[c] = _mm256_cvtepu8_epi16(p);
        }
        const __m256i& r = planes[0];
        const __m256i& g = planes[1];
        const __m256i& b = planes[2];
        // Within each 128-bit half, unpacklo pairs pixels 0..3 (and 8..11) and unpackhi pairs
        // pixels 4..7 (and 12..15). Packing the lo and hi sums together restores the pixel order.
        const __m256i rg0 = _mm256_unpacklo_epi16(r, g);
        const __m256i rg1 = _mm256_unpackhi_epi16(r, g);
        const __m256i rb0 = _mm256_unpacklo_epi16(r, b);
        const __m256i rb1 = _mm256_unpackhi_epi16(r, b);
        const __m256i gb0 = _mm256_unpacklo_epi16(g, b);
        const __m256i gb1 = _mm256_unpackhi_epi16(g, b);
        // Results stay within 0..255 before the -128 shift, so the signed saturating pack never
        // clips them. For example, full Cb is (32768 × 255 + 8421375) >> 16 = 255.
        const __m256i vy = _mm256_packs_epi32(sum16(rg0, yRg, gb0, yGb, yBias), sum16(rg1, yRg, gb1, yGb, yBias));
        const __m256i vcb = _mm256_packs_epi32(sum16(rb0, cbRb, gb0, cbGb, cBias), sum16(rb1, cbRb, gb1, cbGb, cBias));
        const __m256i vcr = _mm256_packs_epi32(sum16(rg0, crRg, rb0, crRb, cBias), sum16(rg1, crRg, rb1, crRb, cBias));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(y + x), _mm256_sub_epi16(vy, shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cb + x), _mm256_sub_epi16(vcb, shift));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(cr + x), _mm256_sub_epi16(vcr, shift));
    }
    // The scalar tail handles the last width % 16 pixels, starting from the advanced rgb pointer.
    rgbToYcbcrScalar(rgb, y + x, cb + x, cr + x, width - x);
}

}  // namespace img::jpeg

#endif
