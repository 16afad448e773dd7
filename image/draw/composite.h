// Frame composition helpers for the animated decoders (GIF, APNG, WebP).
#pragma once

#include "image/core/image.h"

namespace img {

enum class BlendMode { direct, alpha };

// Draws `src` onto `dst` at (dstX, dstY). Without size arguments the drawn area is the source
// size; with them (dstW x dstH, both > 0) the source is sampled to that size, source index =
// trunc(i * srcSize / drawnSize). Pixels outside `dst` are dropped. `alpha` blends source-over
// on values normalised to 0..1 (source alpha 0 leaves the pixel; out a = sa + da(1 - sa),
// out c = (sc sa + dc da (1 - sa)) / out a, stored as trunc(v * 255) clamped); `direct` replaces.
// Raw bytes are copied when both images give the same non-zero bytesPerPixel, the same format and
// palette state, no scaling, and non-negative offsets.
void compositeImage(Image& dst, const Image& src, int dstX = 0, int dstY = 0, int dstW = -1, int dstH = -1,
                    BlendMode blend = BlendMode::alpha);

// Fills the rectangle (clipped to the image) with a colour, without blending.
void fillRect(Image& image, int x, int y, int w, int h, const Color& color);

}  // namespace img
