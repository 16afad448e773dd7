// A tonal palette: one hue and chroma request, any tone of it on demand.
#pragma once

#include <optional>

#include "frame/ui/theme/hct.h"

namespace orvane {

class TonalPalette {
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    // The palette's most typical colour: the tone nearest 50 that can carry the requested chroma.
    // Found by search, so only on first use.
    Hct keyColor() const;

    Argb tone(double t) const;

private:
    double hue_ = 0;
    double chroma_ = 0;
    mutable std::optional<Hct> keyColor_;
};

}  // namespace orvane
