// From coefficients to pixels: the IDCT of each band, chroma upsampling, the colour transform
// and the EXIF orientation, applied while rows are written.
#include <algorithm>
#include <cstdint>
#include <vector>

#include "image/formats/jpeg/jpeg_decoder_internal.h"

namespace img::jpeg {

namespace {

// `transform` is the Adobe transform byte or its override, -1 when neither is given: three
// components are then YCbCr, four cannot be told apart.
ColorMode colorModeFor(size_t components, int transform, bool transformKnown) {
    // One component is always greyscale, whatever the transform says.
    if (components == 1) return ColorMode::grey;
    // With three components, no transform (-1) or transform 1 means YCbCr. Transform 0, or any
    // other value, keeps the samples as RGB. For example, Adobe byte 0 gives rgb.
    if (components == 3) return (transform < 0 || transform == 1) ? ColorMode::ycbcr : ColorMode::rgb;
    if (components == 4) {
        // Four components need a known transform, because CMYK and YCCK data cannot be told apart
        // without one.
        if (!transformKnown) throw ImageException(jpegmsg::kUnsupportedColor4);
        // Any non-zero transform, such as 1 or 2, selects YCCK.
        return transform != 0 ? ColorMode::ycck : ColorMode::cmyk;
    }
    // Two components, or five or more, are rejected.
    throw ImageException(jpegmsg::kUnsupportedColor);
}

// An upright output image for a w x h raster stored with the given EXIF orientation.
JpegImageWriter orientedWriter(int w, int h, int orientation) {
    // Orientations 5 to 8 transpose the raster, so the output takes width h and height w. For
    // example, a 640x480 raster with orientation 6 gives a 480x640 image.
    const bool swap = orientation >= 5 && orientation <= 8;
    JpegImageWriter wr;
    Image::Options o;
    o.format = Format::uint8;
    o.numChannels = 3;
    wr.image = Image(swap ? h : w, swap ? w : h, o);
    wr.pixels = wr.image.bytes();
    // Source pixel (x, y) lands at byte first + x * pixelStep + y * rowStep. B is bytes per pixel
    // and S is the output row stride, both in bytes.
    const ptrdiff_t B = 3;
    const ptrdiff_t S = static_cast<ptrdiff_t>(wr.image.rowStride());
    const ptrdiff_t W = w;
    const ptrdiff_t H = h;
    switch (orientation) {
        // Mirrored left to right: each row starts at its last pixel and walks left.
        case 2:
            wr.first = (W - 1) * B;
            wr.pixelStep = -B;
            wr.rowStep = S;
            break;
        // Turned 180 degrees: output starts at the last pixel of the last row.
        case 3:
            wr.first = (H - 1) * S + (W - 1) * B;
            wr.pixelStep = -B;
            wr.rowStep = -S;
            break;
        // Flipped top to bottom: source row y becomes output row H-1-y.
        case 4:
            wr.first = (H - 1) * S;
            wr.pixelStep = B;
            wr.rowStep = -S;
            break;
        // Transposed: source row y becomes output column y, and source column x becomes output row
        // x.
        case 5:
            wr.first = 0;
            wr.pixelStep = S;
            wr.rowStep = B;
            break;
        // Source (x, y) goes to output row x, column H-1-y. For H=480, first is 479*3=1437, so
        // source row 0 fills the right-most column.
        case 6:
            wr.first = (H - 1) * B;
            wr.pixelStep = S;
            wr.rowStep = -B;
            break;
        // Source (x, y) goes to output row W-1-x, column H-1-y.
        case 7:
            wr.first = (H - 1) * B + (W - 1) * S;
            wr.pixelStep = -S;
            wr.rowStep = -B;
            break;
        // Source (x, y) goes to output row W-1-x, column y.
        case 8:
            wr.first = (W - 1) * S;
            wr.pixelStep = -S;
            wr.rowStep = B;
            break;
        // Orientation 1, and any value outside 2..8, is written unchanged.
        default:
            wr.first = 0;
            wr.pixelStep = B;
            wr.rowStep = S;
            break;
    }
    return wr;
}

// One row of w pixels from the component rows, as packed RGB.
void convertRow(ColorMode mode, const uint8_t* const* rows, uint8_t* out, int w, const Kernels& kernels) {
    // rows[i] must already hold w samples of component i at full width. out receives 3*w bytes.
    switch (mode) {
        case ColorMode::grey:
            for (int x = 0; x < w; ++x, out += 3) out[0] = out[1] = out[2] = rows[0][x];
            break;
        case ColorMode::rgb:
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = rows[0][x];
                out[1] = rows[1][x];
                out[2] = rows[2][x];
            }
            break;
        case ColorMode::ycbcr: kernels.ycbcrToRgb(rows[0], rows[1], rows[2], out, w); break;
        // Each stored channel is scaled by K over 256. For example, C=200 and K=128 give
        // 200*128>>8 = 100.
        case ColorMode::cmyk:
            for (int x = 0; x < w; ++x, out += 3) {
                const int k = rows[3][x];
                out[0] = static_cast<uint8_t>(rows[0][x] * k >> 8);
                out[1] = static_cast<uint8_t>(rows[1][x] * k >> 8);
                out[2] = static_cast<uint8_t>(rows[2][x] * k >> 8);
            }
            break;
        case ColorMode::ycck:
            // YCbCr to RGB, inverted, then scaled by K.
            kernels.ycbcrToRgb(rows[0], rows[1], rows[2], out, w);
            // Example: a converted value of 55 with K=255 gives (255-55)*255>>8 = 199.
            for (int x = 0; x < w; ++x, out += 3) {
                const int k = rows[3][x];
                for (int i = 0; i < 3; ++i) out[i] = static_cast<uint8_t>((255 - out[i]) * k >> 8);
            }
            break;
    }
}

}  // namespace

// Must run after the frame header is parsed and before any writeRows, because that uses
// colorMode_, columnMaps_ and writer_.
void JpegData::prepareWriter() {
    const JpegFrame& f = *frame_;
    // An option override takes precedence over the Adobe byte. Having either one marks the
    // transform as known.
    const bool overridden = options_ && options_->colorTransform;
    const int transform = overridden ? *options_->colorTransform : adobeTransform_.value_or(-1);
    colorMode_ = colorModeFor(f.components.size(), transform, overridden || adobeTransform_.has_value());

    // Chroma is replicated: output column x reads component column x * h / hMax.
    columnMaps_.clear();
    for (const auto& c : f.components) {
        std::vector<int> map(static_cast<size_t>(f.width));
        // Example: with hMax=2 and c.h=1, output column 5 reads component column 5*1/2 = 2.
        for (int x = 0; x < f.width; ++x) map[static_cast<size_t>(x)] = x * c.h / f.hMax;
        columnMaps_.push_back(std::move(map));
    }

    // Ignoring orientation forces the identity layout.
    const int orientation = (options_ && options_->ignoreOrientation) ? 1 : exif_.orientation();
    writer_ = orientedWriter(f.width, f.height, orientation);
}

// Dequantizes and inverse-transforms blockRows block rows, using the component's own table. Block
// rows past blocksPerColumn are skipped. Output starts at plane row 0, so the plane holds just
// this band.
void JpegData::transformRows(JpegComponent& c, int firstBlockRow, int blockRows) {
    const uint16_t* q = quant_[static_cast<size_t>(c.quantIndex)].data();
    for (int j = 0; j < blockRows; ++j) {
        const int row = firstBlockRow + j;
        if (row >= c.blocksPerColumn) break;
        uint8_t* out = c.plane.data() + static_cast<size_t>(j) * 8 * c.planeStride;
        for (int col = 0; col < c.blocksPerLine; ++col)
            kernels_->idct(c.block(row, col), q, out + static_cast<size_t>(col) * 8, c.planeStride);
    }
}

// A band is one MCU row: c.v block rows of every component, then its pixel rows y0..y1 clipped to
// the height. For example, with vMax=2 and height 100, band 6 writes rows 96..100.
void JpegData::decodeBand(int band) {
    JpegFrame& f = *frame_;
    for (auto& c : f.components) {
        transformRows(c, band * c.v, c.v);
        // In banding mode the coefficient buffer is reused for the next band. Baseline decoding
        // stores only non-zero terms, so old values must be cleared first.
        if (banding_) std::fill(c.coefficients.begin(), c.coefficients.end(), int16_t{0});
    }
    const int y0 = band * 8 * f.vMax;
    const int y1 = std::min((band + 1) * 8 * f.vMax, f.height);
    // Passing y0 as the band's first row makes writeRows index the band-local planes.
    if (y0 < y1) writeRows(y0, y1, y0);
    bandsWritten_ = band + 1;
}

// Out of line on purpose: inlined into decodeBand, its colour loops compile to slower code.
[[gnu::noinline]] void JpegData::writeRows(int y0, int y1, int bandFirstRow) {
    const JpegFrame& f = *frame_;
    JpegImageWriter& wr = *writer_;
    const size_t n = f.components.size();
    const int w = f.width;
    const size_t w3 = static_cast<size_t>(w) * 3;
    const uint8_t* rows[4] = {nullptr, nullptr, nullptr, nullptr};
    upsampledFrom_.fill(nullptr);  // band planes are reused: rows from an earlier call are stale
    for (size_t i = 0; i < n; ++i) {
        // Subsampled components need a full-width row buffer. Resizing it drops the cached source
        // row.
        if (f.components[i].h != f.hMax && upsampled_[i].size() != static_cast<size_t>(w)) {
            upsampled_[i].assign(static_cast<size_t>(w), 0);
            upsampledFrom_[i] = nullptr;
        }
    }
    // Rows stored left to right are converted in place; others go through a row buffer.
    const bool direct = wr.pixelStep == 3;
    if (!direct && rowBuffer_.size() != w3) rowBuffer_.assign(w3, 0);
    for (int y = y0; y < y1; ++y) {
        for (size_t i = 0; i < n; ++i) {
            const JpegComponent& c = f.components[i];
            // sy is the component's row within the band plane. For example, vMax=2, c.v=1,
            // bandFirstRow=48 and y=53 give base 24 and sy=2.
            const int base = bandFirstRow * c.v / f.vMax;
            const int sy = y * c.v / f.vMax - base;
            const uint8_t* src = c.plane.data() + static_cast<size_t>(sy) * c.planeStride;
            if (c.h == f.hMax) {
                rows[i] = src;
                continue;
            }
            uint8_t* dst = upsampled_[i].data();
            // With vertical subsampling, consecutive output rows share a source row, so the
            // upsampled row is reused.
            if (upsampledFrom_[i] != src) {
                // Exactly half width uses the kernel. Other ratios go through the column map.
                if (c.h * 2 == f.hMax) {
                    kernels_->upsample2x(src, dst, w);
                } else {
                    const int* map = columnMaps_[i].data();
                    for (int x = 0; x < w; ++x) dst[x] = src[map[x]];
                }
                upsampledFrom_[i] = src;
            }
            rows[i] = dst;
        }
        // Start of where source row y lands, which is an output column for transposed
        // orientations.
        uint8_t* row = wr.pixels + wr.first + static_cast<ptrdiff_t>(y) * wr.rowStep;
        convertRow(colorMode_, rows, direct ? row : rowBuffer_.data(), w, *kernels_);
        if (!direct) {
            const uint8_t* from = rowBuffer_.data();
            // Scatters the packed pixels along pixelStep.
            for (int x = 0; x < w; ++x, row += wr.pixelStep, from += 3) {
                row[0] = from[0];
                row[1] = from[1];
                row[2] = from[2];
            }
        }
    }
}

}  // namespace img::jpeg
