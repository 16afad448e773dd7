// A tonal palette: one hue and chroma request, any tone of it on demand.
#pragma once

#include "frame/ui/theme/hct.h"

namespace orvane {

class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    // The palette's most typical colour: the tone nearest 50 that can carry the requested chroma.
    Hct keyColor() const { return keyColor_; }

    Argb tone(double t) const;

private:
    double hue_ = 0;
    double chroma_ = 0;
    Hct keyColor_;
};

}  // namespace orvane
