#include "frame/ui/theme/tonal_palette.h"

#include <cmath>
#include <cstdlib>

namespace orvane {
namespace {

double maxChromaAt(double hue, int tone) { return Hct::from(hue, 200.0, tone).chroma(); }

// Bisects the integer tones 0..100 towards 50: a tone whose largest chroma reaches the request
// (within a small tolerance), and of those the one nearest the middle.
int keyTone(double hue, double chroma) {
    constexpr double tolerance = 0.01;
    int lower = 0;
    int upper = 100;
    while (lower < upper) {
        const int mid = (lower + upper) / 2;
        const double here = maxChromaAt(hue, mid);
        if (here >= chroma - tolerance) {
            // Enough chroma: narrow towards 50 from whichever side lies farther from it.
            if (std::abs(lower - 50) < std::abs(upper - 50)) {
                upper = mid;
            } else {
                if (lower == mid) return lower;
                lower = mid;
            }
        } else if (here < maxChromaAt(hue, mid + 1)) {
            lower = mid + 1;  // chroma grows upwards: the fitting tones lie above
        } else {
            upper = mid;
        }
    }
    return lower;
}

}  // namespace

TonalPalette::TonalPalette(double hue, double chroma)
    : hue_(hue), chroma_(chroma), keyColor_(Hct::from(hue, chroma, keyTone(hue, chroma))) {}

Argb TonalPalette::tone(double t) const {
    // Tone 99 of yellow hues comes out greenish from the solver; the midpoint of 98 and 100 looks right.
    if (t == 99.0 && hue_ >= 105.0 && hue_ < 125.0) {
        const Argb a = Hct::from(hue_, chroma_, 98.0).toArgb();
        const Argb b = Hct::from(hue_, chroma_, 100.0).toArgb();
        Argb out = 0xFF000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            const int c = int(std::floor((int((a >> shift) & 0xFF) + int((b >> shift) & 0xFF)) / 2.0 + 0.5));
            out |= Argb(c) << shift;
        }
        return out;
    }
    return solveHct(hue_, chroma_, t);
}

}  // namespace orvane
