/*
 * Turns an Image into a VP8L bitstream. toVP8LPlanes converts the frame into four 8-bit planes,
 * using fast paths for packed 8- and 16-bit data or else a generic pixel cursor. When every pixel
 * came from palette indices, it also collects the colours. encodeVP8L checks the size, converts
 * the image, detects real alpha, and puts the signature byte and size header in front of what
 * encodeStream returns. encodeStream tries a palette first. Otherwise it packs ARGB words, lets
 * analyzeEntropy choose the transforms, applies subtract-green, predictor and cross-colour to the
 * planes in that order, and writes the transform headers and the residual image.
 */
#include "image/formats/vp8l_encoder/vp8l_encoder.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <tmmintrin.h>
#endif

#include "image/core/decoder.h"
#include "image/formats/vp8l_encoder/vp8l_analysis.h"
#include "image/formats/vp8l_encoder/vp8l_backward_refs.h"
#include "image/formats/vp8l_encoder/vp8l_bit_writer.h"
#include "image/formats/vp8l_encoder/vp8l_cross_color.h"
#include "image/formats/vp8l_encoder/vp8l_image_stream.h"
#include "image/formats/vp8l_encoder/vp8l_palette.h"
#include "image/formats/vp8l_encoder/vp8l_predictor.h"
#include "image/formats/vp8l_encoder/vp8l_threads.h"
#include "image/util/stop.h"

namespace img {

namespace {

// First byte of the stream, written before the size header.
constexpr uint8_t kVP8LSignature = 0x2f;
constexpr int kTransformBits = 4;  // 16x16 tiles for the predictor and cross-colour data

// Transform type codes (RFC 9649 section 3.5); colour indexing (3) is written by the palette path.
enum TransformType { kPredictorTransform = 0, kCrossColorTransform = 1, kSubtractGreen = 2 };

// Ceiling of size / 2^bits: 100 with bits 4 gives 7.
int subSampleSize(int size, int bits) { return (size + (1 << bits) - 1) >> bits; }

std::string sizeError(int width, int height) {
    return "WebP images must be between 1x1 and " + std::to_string(VP8LEncoder::maxDimension) + "x" +
           std::to_string(VP8LEncoder::maxDimension) + ", got " + std::to_string(width) + "x" + std::to_string(height);
}

// Channel value to byte. `direct` (maximum 255): truncate; else scale and round half away from
// zero. NaN counts as 0.
inline uint8_t toByte(double v, bool direct, double scale) {
    // With `direct`, 255 and above saturate, and 254.7 truncates to 254.
    if (direct) {
        if (!(v > 0)) return 0;
        if (v >= 255) return 255;
        return static_cast<uint8_t>(v);
    }
    const double q = v * scale;
    // NaN fails the > test and gives 0, as do negatives.
    if (!(q > 0)) return 0;
    const double f = std::floor(q);
    // Halves round up: a scaled value of 127.5 gives 128, and 127.4 gives 127.
    const double r = f + (q - f >= 0.5 ? 1 : 0);
    return r >= 255 ? 255 : static_cast<uint8_t>(r);
}

// Runs body(begin, end) over pieces of [0, count), on up to `threads` threads when the count is
// worth it.
template <typename Body>
void forRanges(int threads, size_t count, const Body& body) {
    // One piece unless threads > 1 and count reaches 2^18 pixels (512x512, for example); smaller
    // jobs run unsplit.
    const int pieces = threads <= 1 || count < (size_t{1} << 18) ? 1 : threads;
    const vp8l_detail::EvenSplit split{count, pieces};
    vp8l_detail::parallelFor(threads, pieces, [&](int k) { body(split.begin(k), split.begin(k + 1)); });
}

// One ARGB word per pixel, packed from the planes (again after a transform changed them).
void packArgb(uint32_t* argb, PlaneView planes, int threads) {
    const uint8_t* red = planes.red;
    const uint8_t* green = planes.green;
    const uint8_t* blue = planes.blue;
    const uint8_t* alpha = planes.alpha;
    // Alpha goes in bits 24-31, red in 16-23, green in 8-15 and blue in 0-7.
    forRanges(threads, planes.size(), [&](size_t begin, size_t end) {
        for (size_t i = begin; i < end; ++i) {
            argb[i] = static_cast<uint32_t>(alpha[i]) << 24 | static_cast<uint32_t>(red[i]) << 16 |
                      static_cast<uint32_t>(green[i]) << 8 | blue[i];
        }
    });
}

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("ssse3"))) inline __m128i gather3(__m128i v0, __m128i v1, __m128i v2, __m128i m0, __m128i m1,
                                                        __m128i m2) {
    // pshufb zeroes every lane whose mask byte has its top bit set. So each mask takes bytes only
    // from its own vector, and the OR merges the three.
    return _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(v0, m0), _mm_shuffle_epi8(v1, m1)), _mm_shuffle_epi8(v2, m2));
}

__attribute__((target("ssse3"))) size_t splitRgbSsse3(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b,
                                                      size_t count) {
    // Sixteen pixels are 48 bytes in three vectors; each plane takes its bytes from all three.
    constexpr char z = -1;  // a zero byte
    // Red is byte 0 of each 3-byte pixel. v0 supplies pixels 0-5 from offset 0, v1 pixels 6-10
    // from offset 2, and v2 pixels 11-15 from offset 1.
    const __m128i r0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, z, z, z, z, z, z, z, z, z, z);
    const __m128i r1 = _mm_setr_epi8(z, z, z, z, z, z, 2, 5, 8, 11, 14, z, z, z, z, z);
    const __m128i r2 = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 1, 4, 7, 10, 13);
    const __m128i g0 = _mm_setr_epi8(1, 4, 7, 10, 13, z, z, z, z, z, z, z, z, z, z, z);
    const __m128i g1 = _mm_setr_epi8(z, z, z, z, z, 0, 3, 6, 9, 12, 15, z, z, z, z, z);
    const __m128i g2 = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, z, 2, 5, 8, 11, 14);
    const __m128i b0 = _mm_setr_epi8(2, 5, 8, 11, 14, z, z, z, z, z, z, z, z, z, z, z);
    const __m128i b1 = _mm_setr_epi8(z, z, z, z, z, 1, 4, 7, 10, 13, z, z, z, z, z, z);
    const __m128i b2 = _mm_setr_epi8(z, z, z, z, z, z, z, z, z, z, 0, 3, 6, 9, 12, 15);
    size_t i = 0;
    // The loop runs only while 16 whole pixels remain, so no load reads past 3 x count bytes. The
    // caller's scalar loop finishes the rest.
    for (; i + 16 <= count; i += 16) {
        const __m128i* in = reinterpret_cast<const __m128i*>(s + 3 * i);
        const __m128i v0 = _mm_loadu_si128(in), v1 = _mm_loadu_si128(in + 1), v2 = _mm_loadu_si128(in + 2);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), gather3(v0, v1, v2, r0, r1, r2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), gather3(v0, v1, v2, g0, g1, g2));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), gather3(v0, v1, v2, b0, b1, b2));
    }
    return i;
}
#endif

// Splits packed RGB bytes into three planes as far as a fast path goes; returns how many
// pixels it did (a multiple of 16, 0 without one).
size_t splitRgbFast(const uint8_t* s, uint8_t* r, uint8_t* g, uint8_t* b, size_t count) {
#if defined(__x86_64__) && defined(__GNUC__)
    // The CPU check runs once; the function-local static keeps its result.
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (ssse3) return splitRgbSsse3(s, r, g, b, count);
#else
    (void)s, (void)r, (void)g, (void)b, (void)count;
#endif
    return 0;
}

}  // namespace

VP8LPlanes toVP8LPlanes(const Image& frame) {
    VP8LPlanes p;
    p.width = frame.width();
    p.height = frame.height();
    const size_t count = static_cast<size_t>(p.width) * static_cast<size_t>(p.height);
    // Alpha starts at 255, so data without an alpha channel comes out opaque.
    for (std::vector<uint8_t>* plane : {&p.red, &p.green, &p.blue}) sizeForWriting(*plane, count);
    reserveForWriting(p.alpha, count);
    p.alpha.assign(count, 255);
    const ImageData* data = frame.data();
    // With no pixel data, the planes keep their sizes and alpha stays 255.
    if (!data || count == 0) return p;

    const int channels = data->numChannels();
    const bool hasAlpha = channels == 2 || channels == 4;
    const bool grey = channels == 1;
    const double max = data->maxChannelValue();
    // Only a maximum of exactly 255 skips scaling.
    const bool direct = max == 255;
    const double scale = direct ? 1.0 : 255.0 / max;

    // Rows of byte-sized samples are packed, so both fast paths walk the samples in one run.
    if (!data->hasPalette() && data->format() == Format::uint8) {
        // 8-bit samples are the bytes themselves: a plain de-interleave.
        const uint8_t* s = data->bytes();
        uint8_t* r = p.red.data();
        uint8_t* g = p.green.data();
        uint8_t* b = p.blue.data();
        uint8_t* a = p.alpha.data();
        switch (channels) {
            case 1:
                std::memcpy(r, s, count);
                std::memcpy(g, s, count);
                std::memcpy(b, s, count);
                break;
            case 2:
                // Grey with alpha: the grey byte goes to all three colour planes, then the second
                // byte to alpha.
                for (size_t i = 0; i < count; ++i) r[i] = g[i] = b[i] = s[2 * i], a[i] = s[2 * i + 1];
                break;
            case 3:
                for (size_t i = splitRgbFast(s, r, g, b, count); i < count; ++i) {
                    r[i] = s[3 * i], g[i] = s[3 * i + 1], b[i] = s[3 * i + 2];
                }
                break;
            // Any other channel count is read as four bytes per pixel, red first.
            default: {
                size_t i = 0;
#if defined(__SSE2__)
                // Sixteen pixels at a time: each byte lane of the words, narrowed to bytes.
                const __m128i low = _mm_set1_epi32(0xff);
                for (; i + 16 <= count; i += 16) {
                    __m128i w[4];
                    for (int k = 0; k < 4; ++k) w[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * i) + k);
                    const auto lane = [&](int shift) {
                        __m128i v[4];
                        for (int k = 0; k < 4; ++k) v[k] = _mm_and_si128(_mm_srli_epi32(w[k], shift), low);
                        return _mm_packus_epi16(_mm_packs_epi32(v[0], v[1]), _mm_packs_epi32(v[2], v[3]));
                    };
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(r + i), lane(0));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(g + i), lane(8));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(b + i), lane(16));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(a + i), lane(24));
                }
#endif
                for (; i < count; ++i) r[i] = s[4 * i], g[i] = s[4 * i + 1], b[i] = s[4 * i + 2], a[i] = s[4 * i + 3];
                break;
            }
        }
        return p;
    }
    if (!data->hasPalette() && data->format() == Format::uint16) {
        // Scaled to 8 bits exactly as the per-pixel accessors would.
        const uint8_t* bytes = data->bytes();
        // memcpy reads a possibly unaligned sample in host byte order.
        const auto sample = [&](size_t s) -> double {
            uint16_t v;
            std::memcpy(&v, bytes + 2 * s, 2);
            return v;
        };
        size_t s = 0;
        // s advances by the channel count; one or two channels fill grey, three or four fill
        // colour.
        for (size_t i = 0; i < count; ++i, s += channels) {
            const uint8_t c0 = toByte(sample(s), direct, scale);
            if (channels <= 2) {
                p.red[i] = p.green[i] = p.blue[i] = c0;
                if (hasAlpha) p.alpha[i] = toByte(sample(s + 1), direct, scale);
            } else {
                p.red[i] = c0;
                p.green[i] = toByte(sample(s + 1), direct, scale);
                p.blue[i] = toByte(sample(s + 2), direct, scale);
                if (hasAlpha) p.alpha[i] = toByte(sample(s + 3), direct, scale);
            }
        }
        return p;
    }

    // Generic path through the pixel cursor. Palette images convert each index once.
    // Indices of one byte or less (palette data holds one sample per pixel) are read from the
    // rows directly, with a table of 256; the cursor is placed only where it is read.
    const uint8_t* byteIndices = data->byteIndices();
    // Non-palette data gets 16, so only byteIndices can make the indices small.
    const int indexBits = data->hasPalette() ? formatBits(data->format()) : 16;
    // Sub-byte indices are read straight from the rows only if the buffer holds every row and each
    // row stride covers width x indexBits bits.
    const bool smallIndices = byteIndices != nullptr ||
                              (indexBits < 8 && data->byteSize() >= data->rowStride() * static_cast<size_t>(p.height) &&
                               data->rowStride() * 8 >= static_cast<size_t>(p.width) * static_cast<size_t>(indexBits));
    std::vector<uint32_t> byIndex;
    std::vector<uint8_t> known;
    if (data->hasPalette()) {
        // One cache slot per possible index: 256 for small indices, 65536 otherwise.
        const size_t slots = smallIndices ? 256 : 65536;
        byIndex.assign(slots, 0);
        known.assign(slots, 0);
    }
    const auto indexAt = [&](int x, int y, size_t i) -> double {
        if (byteIndices != nullptr) return byteIndices[i];
        const size_t bit = static_cast<size_t>(x) * static_cast<size_t>(indexBits);
        // Sub-byte indices are packed from the high bit down. With 2-bit indices, x = 1 starts at
        // bit 2 and is shifted right by 8 - 2 - 2 = 4.
        return (data->row(y)[bit / 8] >> (8 - indexBits - static_cast<int>(bit % 8))) & ((1 << indexBits) - 1);
    };
    Pixel px(const_cast<ImageData*>(data), 0, 0);
    bool allIndexed = !known.empty();  // every pixel took its colour from its palette index
    size_t i = 0;
    for (int y = 0; y < p.height; ++y) {
        for (int x = 0; x < p.width; ++x, ++i) {
            size_t slot = SIZE_MAX;
            if (!known.empty()) {
                // Larger indices come from the cursor, so it is placed before the index is read.
                if (!smallIndices) px.setPosition(x, y);
                const double index = smallIndices ? indexAt(x, y, i) : px.index();
                // A negative or out-of-range index leaves slot unset. The pixel is then converted
                // directly, and allIndexed is cleared.
                if (index >= 0 && index < 65536) {
                    slot = static_cast<size_t>(index);
                    if (known[slot]) {
                        const uint32_t c = byIndex[slot];
                        p.alpha[i] = static_cast<uint8_t>(c >> 24);
                        p.red[i] = static_cast<uint8_t>(c >> 16);
                        p.green[i] = static_cast<uint8_t>(c >> 8);
                        p.blue[i] = static_cast<uint8_t>(c);
                        // An index seen before reuses its converted colour without touching the
                        // cursor.
                        continue;
                    }
                }
            }
            // For small indices, and for images without a palette, the cursor has not been placed
            // yet.
            if (smallIndices || known.empty()) px.setPosition(x, y);
            const uint8_t r = toByte(px.r(), direct, scale);
            p.red[i] = r;
            p.green[i] = grey ? r : toByte(px.g(), direct, scale);
            p.blue[i] = grey ? r : toByte(px.b(), direct, scale);
            if (hasAlpha) p.alpha[i] = toByte(px.a(), direct, scale);
            if (slot != SIZE_MAX) {
                known[slot] = 1;
                // The first time an index is seen, its converted colour is cached for later
                // pixels.
                byIndex[slot] = static_cast<uint32_t>(p.alpha[i]) << 24 | static_cast<uint32_t>(r) << 16 |
                                static_cast<uint32_t>(p.green[i]) << 8 | p.blue[i];
            } else {
                allIndexed = false;
            }
        }
    }
    // Several indices can map to one colour, so the list is sorted and deduplicated. With more
    // than kMaxPaletteSize colours, palette stays empty and encodeStream calls buildPalette
    // itself.
    if (allIndexed) {
        // The colours of the indices seen are the image's colours: no scan of the planes needed.
        std::vector<uint32_t> colours;
        for (size_t s = 0; s < known.size(); ++s) {
            if (known[s]) colours.push_back(byIndex[s]);
        }
        std::sort(colours.begin(), colours.end());
        colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
        if (colours.size() <= static_cast<size_t>(kMaxPaletteSize)) p.palette = std::move(colours);
    }
    return p;
}

std::vector<uint8_t> VP8LEncoder::encodeVP8L(const Image& image) {
    const int width = image.width();
    const int height = image.height();
    // Zero or negative sizes are invalid images; oversized ones raise a limit error instead.
    if (width < 1 || height < 1) throw ImageException(sizeError(width, height));
    if (width > maxDimension || height > maxDimension) throw LimitException(sizeError(width, height));
    pollStop();
    VP8LPlanes planes = toVP8LPlanes(image);
    pollStop();
    bool alphaUsed = false;
    // Alpha is flagged only if some pixel is not fully opaque.
    for (uint8_t a : planes.alpha) {
        if (a != 255) {
            alphaUsed = true;
            break;
        }
    }
    // A palette that is already known spares encodeStream its own colour scan.
    std::vector<uint8_t> stream = encodeStream(planes.mutableView(), planes.palette ? &*planes.palette : nullptr);

    std::vector<uint8_t> out;
    // One signature byte plus four header bytes.
    out.reserve(5 + stream.size());
    out.push_back(kVP8LSignature);
    // Header word: width - 1 in bits 0-13, height - 1 from bit 14, the alpha flag at bit 28, and
    // the top bits 0. Example 100x50: 99 | 49 << 14 = 0xC4063, stored low byte first as 63 40 0C
    // 00.
    const uint32_t header = static_cast<uint32_t>(width - 1) | static_cast<uint32_t>(height - 1) << 14 |
                            static_cast<uint32_t>(alphaUsed) << 28;
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(header >> (8 * i)));
    out.insert(out.end(), stream.begin(), stream.end());
    return out;
}

std::vector<uint8_t> VP8LEncoder::encodeStream(MutablePlaneView planes, const std::vector<uint32_t>* palette) {
    const int width = planes.width;
    const int height = planes.height;
    const size_t count = planes.size();
    // A stop check between the stages; the long ones check inside as well.
    if (const std::optional<std::vector<uint32_t>> colours = palette ? *palette : buildPalette(planes)) {
        pollStop();
        VP8LBitWriter writer(VP8LBitWriter::defaultCapacity);
        writePaletteImage(writer, *colours, planes, threads_);
        writer.flush();
        return writer.getBytes();
    }

    // One ARGB word per pixel, used only by the analysis and the predictor's choice.
    std::unique_ptr<uint32_t[]> packed = std::make_unique_for_overwrite<uint32_t[]>(count);
    prepareForWriting(packed.get(), count * sizeof(uint32_t));
    const std::span<const uint32_t> argb(packed.get(), count);
    packArgb(packed.get(), planes, threads_);
    pollStop();
    const VP8LAnalysis analysis = analyzeEntropy(argb, width, height, threads_);
    pollStop();
    // Subtract-green works on the planes, and the byte casts wrap: red 10 minus green 20 stores
    // 246.
    if (analysis.useSubtractGreen) {
        forRanges(threads_, count, [&](size_t begin, size_t end) {
            // Three distinct planes: plain pointers let the loop run on whole vectors.
            uint8_t* __restrict r = planes.red;
            uint8_t* __restrict b = planes.blue;
            const uint8_t* __restrict g = planes.green;
            for (size_t i = begin; i < end; ++i) {
                r[i] = static_cast<uint8_t>(r[i] - g[i]);
                b[i] = static_cast<uint8_t>(b[i] - g[i]);
            }
        });
        // Only the predictor's choice reads the packed pixels again.
        if (analysis.usePredictor) packArgb(packed.get(), planes, threads_);
    }
    const int tilesX = subSampleSize(width, kTransformBits);
    const int tilesY = subSampleSize(height, kTransformBits);
    std::vector<int> modes;
    if (analysis.usePredictor) {
        // Modes are chosen on the packed words, which hold the subtract-green result when that
        // transform ran.
        modes = selectPredictorModes(argb, width, height, tilesX, tilesY, threads_);
        pollStop();
        applyPredictorTransform(argb, planes, tilesX, modes, threads_);
    }
    std::optional<std::vector<VP8LColorMultipliers>> multipliers;
    // Cross-colour is fitted on the planes after the predictor has rewritten them.
    // selectCrossColor may decline, and only a result is applied and written.
    if (analysis.useCrossColor) {
        pollStop();
        multipliers = selectCrossColor(planes, threads_);
        pollStop();
        if (multipliers) applyCrossColor(planes, *multipliers, threads_);
    }
    // Nothing reads the packed words after this point, so they are freed before writing.
    packed.reset();
    pollStop();

    // Transforms are listed in the order applied; a decoder undoes them in reverse.
    VP8LBitWriter writer(VP8LBitWriter::defaultCapacity);
    if (analysis.useSubtractGreen) {
        // Each transform is written as a 1 bit for present and its 2-bit type. The tiled ones add
        // the tile bits minus 2 in 3 bits, here 2 for 16x16 tiles.
        writer.writeBits(1, 1);
        writer.writeBits(kSubtractGreen, 2);
    }
    if (analysis.usePredictor) {
        writer.writeBits(1, 1);
        writer.writeBits(kPredictorTransform, 2);
        writer.writeBits(kTransformBits - 2, 3);
        writePredictorSubImage(writer, tilesX, tilesY, modes);
    }
    if (multipliers) {
        writer.writeBits(1, 1);
        writer.writeBits(kCrossColorTransform, 2);
        writer.writeBits(kTransformBits - 2, 3);
        writeCrossColorSubImage(writer, tilesX, tilesY, *multipliers);
    }
    // A 0 bit ends the transform list, before the residual image.
    writer.writeBits(0, 1);
    writeImageStream(writer, planes, true, threads_);
    // flush stores the final partial byte; without it, getBytes would drop those bits.
    writer.flush();
    return writer.getBytes();
}

}  // namespace img
