// HCT: hue and chroma from the CAM16 colour appearance model, tone from CIE L*. A colour space in
// which tone alone decides contrast, so a scheme can pick contrasting colours by tone numbers.
#pragma once

#include <cstdint>

namespace orvane {

using Argb = uint32_t;  // 0xAARRGGBB

// CIE 1976 L* of relative luminance Y (0..100) and back.
double lstarFromY(double y);
double yFromLstar(double lstar);
double lstarFromArgb(Argb argb);

// sRGB transfer function on 0..100 linear components; 8-bit channels round half up and clamp.
double linearized(int channel8);
int delinearized(double linear);

struct Cam16 {
    double hue = 0;     // degrees, [0, 360)
    double chroma = 0;  // C
    double j = 0;       // lightness J
};

// CAM16 of an sRGB colour under the fixed viewing conditions: D65 white, adapting luminance
// 200/pi * Y(L*50)/100, background L* 50, average surround, illuminant not discounted.
Cam16 cam16FromArgb(Argb argb);

class Hct {
public:
    // The colour with the given hue and tone whose chroma is the requested one, or the largest that
    // sRGB holds at that hue and tone when the request does not fit.
    static Hct from(double hue, double chroma, double tone);
    static Hct fromArgb(Argb argb);

    double hue() const { return hue_; }
    double chroma() const { return chroma_; }
    double tone() const { return tone_; }
    Argb toArgb() const { return argb_; }

private:
    double hue_ = 0;
    double chroma_ = 0;
    double tone_ = 0;
    Argb argb_ = 0xFF000000;
};

// The solver behind Hct::from: ARGB for a hue, chroma and tone.
Argb solveHct(double hue, double chroma, double tone);

}  // namespace orvane
