/*
 * Reverses and applies the five PNG row filters on rows of `length` bytes. Each byte is predicted
 * from the byte `bpp` earlier in the same row and from `prior`, the row above. unfilterRow adds
 * the predictions in place, so every left neighbour it reads has already been reconstructed.
 * filterRow reads only the raw row and writes the residuals to `out`. Both treat the first `bpp`
 * bytes apart, because there the left and upper-left values count as zero.
 */
#include "image/formats/png/png_filter.h"

#include <cstdlib>
#include <cstring>

namespace img {

namespace {

// Branch-free form of paethPredictor for the hot loops: |p - a| = |b - c|, |p - b| = |a - c|,
// |p - c| = |a + b - 2c|, with the same tie order.
inline int paethFast(int a, int b, int c) {
    // These equal paethPredictor's distances once p = a + b - c is expanded. For example, a=10,
    // b=20, c=15 gives pa=5, pb=5, pc=0, so c wins.
    const int pa = std::abs(b - c);
    const int pb = std::abs(a - c);
    const int pc = std::abs(a + b - 2 * c);
    // a loses only when it is strictly farther than b or c, so ties stay on a, then on b through
    // pb <= pc.
    const int notA = (pa > pb) | (pa > pc);
    const int bOrC = pb <= pc ? b : c;
    return notA ? bOrC : a;
}

}  // namespace

bool unfilterRow(uint8_t filter, uint8_t* row, const uint8_t* prior, size_t length, size_t bpp) {
    switch (filter) {
        case 0: return true;
        case 1:
            for (size_t i = bpp; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
            return true;
        case 2:
            for (size_t i = 0; i < length; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            return true;
        case 3: {
            // head is clamped so that a row shorter than one pixel is not overrun; there the left
            // value is zero and only half of prior is added.
            const size_t head = bpp < length ? bpp : length;
            for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + (prior[i] >> 1));
            for (size_t i = bpp; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + prior[i]) >> 1));
            return true;
        }
        case 4: {
            const size_t head = bpp < length ? bpp : length;
            // With a and c both zero the Paeth choice is always b, so the first pixel just adds
            // prior.
            for (size_t i = 0; i < head; ++i) row[i] = static_cast<uint8_t>(row[i] + prior[i]);
            for (size_t i = bpp; i < length; ++i)
                row[i] = static_cast<uint8_t>(row[i] + paethFast(row[i - bpp], prior[i], prior[i - bpp]));
            return true;
        }
        default: return false;
    }
}

void filterRow(PngFilter filter, const uint8_t* row, const uint8_t* prior, uint8_t* out, size_t length, size_t bpp) {
    const size_t head = bpp < length ? bpp : length;
    switch (filter) {
        case PngFilter::none: std::memcpy(out, row, length); break;
        case PngFilter::sub:
            std::memcpy(out, row, head);
            for (size_t i = bpp; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] - row[i - bpp]);
            break;
        case PngFilter::up:
            for (size_t i = 0; i < length; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
            break;
        case PngFilter::average:
            for (size_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(row[i] - (prior[i] >> 1));
            for (size_t i = bpp; i < length; ++i)
                out[i] = static_cast<uint8_t>(row[i] - ((row[i - bpp] + prior[i]) >> 1));
            break;
        case PngFilter::paeth:
            for (size_t i = 0; i < head; ++i) out[i] = static_cast<uint8_t>(row[i] - prior[i]);
            for (size_t i = bpp; i < length; ++i)
                out[i] = static_cast<uint8_t>(row[i] - paethFast(row[i - bpp], prior[i], prior[i - bpp]));
            break;
    }
}

}  // namespace img
