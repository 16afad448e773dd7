// Separable blend modes of Photoshop layers. The formulas are the usual ones (ISO 32000 for the
// modes it defines, Photoshop's documented behaviour for the linear, vivid, pin and hard-mix modes).
#include <algorithm>
#include <cmath>

#include "image/formats/psd/psd_internal.h"

namespace img::psd {

namespace {

double clamp01(double v) { return std::clamp(v, 0.0, 1.0); }

double burn(double cb, double cs) {
    // A white backdrop stays white, and a black source gives black before any division by zero.
    // Otherwise the result is 1 - (1 - cb)/cs, floored at 0: cb 0.5 with cs 0.25 gives 0.
    if (cb >= 1) return 1;
    if (cs <= 0) return 0;
    return 1 - std::min(1.0, (1 - cb) / cs);
}

double dodge(double cb, double cs) {
    if (cb <= 0) return 0;
    if (cs >= 1) return 1;
    // For example, cb 0.25 and cs 0.5 give 0.5; a black backdrop stays black even when cs is 1.
    return std::min(1.0, cb / (1 - cs));
}

// At or below 0.5 this multiplies by 2cs; above 0.5 it screens with 2cs - 1.
double hardLight(double cb, double cs) { return cs <= 0.5 ? cb * 2 * cs : 1 - (1 - cb) * (1 - (2 * cs - 1)); }

double softLight(double cb, double cs) {
    if (cs <= 0.5) return cb - (1 - 2 * cs) * cb * (1 - cb);
    // d is the backdrop curve: a cubic up to 0.25 and the square root above it.
    const double d = cb <= 0.25 ? ((16 * cb - 12) * cb + 4) * cb : std::sqrt(cb);
    return cb + (2 * cs - 1) * (d - cb);
}

}  // namespace

BlendMode blendModeFromKey(uint32_t key) {
    switch (key) {
        case fourCc("dark"): return BlendMode::darken;
        case fourCc("diff"): return BlendMode::difference;
        case fourCc("fdiv"): return BlendMode::divide;
        case fourCc("hLit"): return BlendMode::hardLight;
        case fourCc("hMix"): return BlendMode::hardMix;
        case fourCc("idiv"): return BlendMode::colorBurn;
        case fourCc("div "): return BlendMode::colorDodge;
        case fourCc("lLit"): return BlendMode::linearLight;
        case fourCc("lbrn"): return BlendMode::linearBurn;
        case fourCc("lddg"): return BlendMode::linearDodge;
        case fourCc("lite"): return BlendMode::lighten;
        case fourCc("mul "): return BlendMode::multiply;
        case fourCc("over"): return BlendMode::overlay;
        case fourCc("pLit"): return BlendMode::pinLight;
        case fourCc("sLit"): return BlendMode::softLight;
        case fourCc("scrn"): return BlendMode::screen;
        case fourCc("smud"): return BlendMode::exclusion;
        case fourCc("vLit"): return BlendMode::vividLight;
        default: return BlendMode::normal;  // "norm", "pass" and keys we do not handle
    }
}

double blendChannel(BlendMode mode, double cb, double cs) {
    switch (mode) {
        case BlendMode::normal: return cs;
        case BlendMode::darken: return std::min(cb, cs);
        case BlendMode::lighten: return std::max(cb, cs);
        case BlendMode::difference: return std::abs(cb - cs);
        case BlendMode::exclusion: return cb + cs - 2 * cb * cs;
        case BlendMode::multiply: return cb * cs;
        case BlendMode::screen: return cb + cs - cb * cs;
        // Overlay is hard light with the roles swapped, so the backdrop decides between multiply
        // and screen.
        case BlendMode::overlay: return hardLight(cs, cb);
        case BlendMode::hardLight: return hardLight(cb, cs);
        case BlendMode::softLight: return softLight(cb, cs);
        case BlendMode::colorBurn: return burn(cb, cs);
        case BlendMode::colorDodge: return dodge(cb, cs);
        // A zero source gives 0 over a black backdrop and 1 otherwise, instead of an infinity or
        // NaN.
        case BlendMode::divide: return cs <= 0 ? (cb <= 0 ? 0 : 1) : clamp01(cb / cs);
        case BlendMode::linearBurn: return clamp01(cb + cs - 1);
        case BlendMode::linearDodge: return clamp01(cb + cs);
        case BlendMode::linearLight: return clamp01(cb + 2 * cs - 1);
        // The dark half burns with the doubled source and the light half dodges with 2cs - 1, so
        // cs 0.75 dodges with 0.5.
        case BlendMode::vividLight: return cs <= 0.5 ? burn(cb, 2 * cs) : dodge(cb, 2 * cs - 1);
        case BlendMode::pinLight: return cs <= 0.5 ? std::min(cb, 2 * cs) : std::max(cb, 2 * cs - 1);
        // Each channel becomes exactly 0 or 1: cb 0.6 with cs 0.4 sums to 1 and gives 1.
        case BlendMode::hardMix: return cb + cs >= 1 ? 1 : 0;
    }
    // This is reached only for a mode value outside the named cases, which is treated like normal.
    return cs;
}

}  // namespace img::psd
