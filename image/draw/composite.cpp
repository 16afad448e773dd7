/*
 * Draws one image onto another and fills rectangles. compositeImage clips the target rectangle,
 * maps each target pixel back to a source pixel by integer nearest-neighbour scaling, and then
 * takes one of three paths: row copies for direct, unscaled drawing between identical layouts; a
 * byte loop for 8-bit RGBA; or a per-pixel path through Pixel and setPixelRgba. fillRect converts
 * the colour into the image's format once and writes it over the clipped rectangle, with a byte
 * fast path for 8-bit RGBA.
 */
#include "image/draw/composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "image/core/decoder.h"

namespace img {

namespace {

// Truncates a 0..1 value to a byte, e.g. 0.5 gives 127.5, then 127; the negated test also sends
// NaN and negatives to 0.
uint8_t to8(double v) {
    const double s = v * 255.0;
    if (!(s > 0)) return 0;
    if (s >= 255) return 255;
    return static_cast<uint8_t>(s);
}

// Source-over on normalised values; results stored as trunc(v * 255).
inline void blendRgba8(uint8_t* d, const uint8_t* s) {
    const double sa = s[3] / 255.0;
    // A transparent source leaves the destination unchanged, and returning here keeps oa above
    // zero for the divisions below.
    if (sa == 0) return;
    const double da = d[3] / 255.0;
    // Example: sa 0.5 over opaque black (da 1) gives oa 1, and a source channel of 255 becomes
    // 0.5, stored as 127.
    const double oa = sa + da * (1 - sa);
    for (int c = 0; c < 3; ++c) {
        const double sc = s[c] / 255.0;
        const double dc = d[c] / 255.0;
        d[c] = to8((sc * sa + dc * da * (1 - sa)) / oa);
    }
    d[3] = to8(oa);
}

}  // namespace

void compositeImage(Image& dst, const Image& src, int dstX, int dstY, int dstW, int dstH, BlendMode blend) {
    if (!dst.hasData() || !src.hasData()) return;
    const int sw = src.width(), sh = src.height();
    // A width or height of zero or less means the source's own size.
    const int dw = dstW > 0 ? dstW : sw;
    const int dh = dstH > 0 ? dstH : sh;
    const bool scaled = dw != sw || dh != sh;

    // Clip the drawn rectangle to the target.
    const int x0 = std::max(0, dstX), y0 = std::max(0, dstY);
    // Example: dstX -10, dw 30, target width 100 gives columns 0 to 19.
    const int x1 = std::min(dst.width(), dstX + dw), y1 = std::min(dst.height(), dstY + dh);
    if (x0 >= x1 || y0 >= y1) return;

    // Nearest source column, truncated; the 64-bit product keeps large sizes from overflowing int.
    // Example: sw 10, dw 20, offset 5 gives column 2.
    auto srcX = [&](int x) { return scaled ? static_cast<int>(static_cast<int64_t>(x - dstX) * sw / dw) : x - dstX; };
    auto srcY = [&](int y) { return scaled ? static_cast<int>(static_cast<int64_t>(y - dstY) * sh / dh) : y - dstY; };

    const int bpp = bytesPerPixel(dst);
    const bool sameLayout = bpp != 0 && bpp == bytesPerPixel(src) && dst.format() == src.format() &&
                            dst.hasPalette() == src.hasPalette() && dst.numChannels() == src.numChannels();
    const bool rgba8 = sameLayout && dst.format() == Format::uint8 && dst.numChannels() == 4 && !dst.hasPalette();

    // Unscaled direct copies with non-negative offsets move whole row runs; every other case falls
    // through to the loops below.
    if (blend == BlendMode::direct && sameLayout && !scaled && dstX >= 0 && dstY >= 0) {
        const size_t n = static_cast<size_t>(x1 - x0) * bpp;
        for (int y = y0; y < y1; ++y)
            std::memcpy(dst.data()->row(y) + static_cast<size_t>(x0) * bpp,
                        src.data()->row(y - dstY) + static_cast<size_t>(x0 - dstX) * bpp, n);
        return;
    }
    if (rgba8) {
        for (int y = y0; y < y1; ++y) {
            uint8_t* drow = dst.data()->row(y);
            const uint8_t* srow = src.data()->row(srcY(y));
            for (int x = x0; x < x1; ++x) {
                uint8_t* d = drow + static_cast<size_t>(x) * 4;
                const uint8_t* s = srow + static_cast<size_t>(srcX(x)) * 4;
                // Direct mode copies the sampled pixel, alpha included, without blending.
                if (blend == BlendMode::direct) {
                    std::memcpy(d, s, 4);
                } else {
                    blendRgba8(d, s);
                }
            }
        }
        return;
    }

    // General path: pixel by pixel through the model.
    Image& d = dst;
    // Both cursors are reused: after the first call, getPixel only moves them because their data
    // already matches.
    Pixel sp;
    Pixel dp;
    const double smax = src.maxChannelValue();
    const double dmax = dst.maxChannelValue();
    for (int y = y0; y < y1; ++y) {
        for (int x = x0; x < x1; ++x) {
            // getPixel has no const overload; the source is only read.
            Image& s = const_cast<Image&>(src);
            s.getPixel(srcX(x), srcY(y), sp);
            if (blend == BlendMode::direct) {
                d.setPixel(x, y, sp);
                continue;
            }
            d.getPixel(x, y, dp);
            // Each image's alpha is divided by its own maximum, so sources and targets of
            // different formats blend on one 0..1 scale; 1- and 3-channel images read alpha as the
            // maximum, i.e. opaque.
            const double sa = sp.a() / smax;
            if (sa == 0) continue;
            const double da = dp.a() / dmax;
            const double oa = sa + da * (1 - sa);
            const double r = (sp.r() / smax * sa + dp.r() / dmax * da * (1 - sa)) / oa;
            const double g = (sp.g() / smax * sa + dp.g() / dmax * da * (1 - sa)) / oa;
            const double b = (sp.b() / smax * sa + dp.b() / dmax * da * (1 - sa)) / oa;
            if (isFloatFormat(d.format())) {
                d.setPixelRgba(x, y, r, g, b, oa);
            } else {
                // Integer targets get clamped, truncated values, e.g. 0.5 with dmax 65535 stores
                // 32767; float targets keep the normalised values.
                auto q = [&](double v) { return std::trunc(std::clamp(v, 0.0, 1.0) * dmax); };
                d.setPixelRgba(x, y, q(r), q(g), q(b), q(oa));
            }
        }
    }
}

void fillRect(Image& image, int x, int y, int w, int h, const Color& color) {
    if (!image.hasData()) return;
    const int x0 = std::max(0, x), y0 = std::max(0, y);
    const int x1 = std::min(image.width(), x + w), y1 = std::min(image.height(), y + h);
    if (x0 >= x1 || y0 >= y1) return;
    // Colour channel values converted into the image's format.
    const Format tf = image.format();
    const Format cf = color.format();
    // Channels go through Color's mapping first, so a 3-channel colour fills with alpha at its
    // format's maximum.
    const double r = convertSample(color.r(), cf, tf), g = convertSample(color.g(), cf, tf),
                 b = convertSample(color.b(), cf, tf), a = convertSample(color.a(), cf, tf);
    if (tf == Format::uint8 && !image.hasPalette() && image.numChannels() == 4) {
        const uint8_t px[4] = {uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a)};
        for (int yy = y0; yy < y1; ++yy) {
            uint8_t* row = image.data()->row(yy);
            for (int xx = x0; xx < x1; ++xx) std::memcpy(row + static_cast<size_t>(xx) * 4, px, 4);
        }
        return;
    }
    for (int yy = y0; yy < y1; ++yy)
        for (int xx = x0; xx < x1; ++xx) image.setPixelRgba(xx, yy, r, g, b, a);
}

}  // namespace img
