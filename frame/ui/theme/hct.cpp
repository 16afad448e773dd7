// CAM16 follows Li et al., "Comprehensive colour solutions: CAM16, CAT16, and CAM16-UCS" (2017);
// L* follows CIE 15. sRGB primaries with the D65 white point (95.047, 100, 108.883).
#include "frame/ui/theme/hct.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>

namespace orvane {
namespace {

using Vec3 = std::array<double, 3>;
using Mat3 = std::array<Vec3, 3>;

constexpr double kPi = std::numbers::pi;

constexpr Mat3 kXyzFromLinearRgb{{
    {0.41233895, 0.35762064, 0.18051042},
    {0.2126, 0.7152, 0.0722},
    {0.01932141, 0.11916382, 0.95034478},
}};

// CAT16 cone responses from XYZ.
constexpr Mat3 kM16{{
    {0.401288, 0.650173, -0.051461},
    {-0.250268, 1.204414, 0.045854},
    {-0.002079, 0.048952, 0.953127},
}};

constexpr Vec3 kWhite{95.047, 100.0, 108.883};

Vec3 mul(const Mat3& m, const Vec3& v) {
    return {m[0][0] * v[0] + m[0][1] * v[1] + m[0][2] * v[2], m[1][0] * v[0] + m[1][1] * v[1] + m[1][2] * v[2],
            m[2][0] * v[0] + m[2][1] * v[1] + m[2][2] * v[2]};
}

Mat3 inverse(const Mat3& m) {
    const double a = m[0][0], b = m[0][1], c = m[0][2];
    const double d = m[1][0], e = m[1][1], f = m[1][2];
    const double g = m[2][0], h = m[2][1], i = m[2][2];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    return {{{(e * i - f * h) / det, (c * h - b * i) / det, (b * f - c * e) / det},
             {(f * g - d * i) / det, (a * i - c * g) / det, (c * d - a * f) / det},
             {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}}};
}

double labF(double t) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    return t > e ? std::cbrt(t) : (kappa * t + 16.0) / 116.0;
}

double labInvF(double ft) {
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    return ft3 > e ? ft3 : (116.0 * ft - 16.0) / kappa;
}

double sanitizeDegrees(double degrees) {
    degrees = std::fmod(degrees, 360.0);
    return degrees < 0 ? degrees + 360.0 : degrees;
}

// Everything of CAM16 that depends only on the viewing conditions.
struct Viewing {
    double n = 0, aw = 0, nbb = 0, ncb = 0, c = 0, nc = 0, fl = 0, flRoot = 0, z = 0;
    Vec3 rgbD{};
    Mat3 m16Inv{};
    Mat3 linearRgbFromXyz{};

    Viewing() {
        const double adaptingLuminance = 200.0 / kPi * yFromLstar(50.0) / 100.0;
        const double backgroundY = yFromLstar(50.0);
        const double surround = 2.0;
        const Vec3 rgbW = mul(kM16, kWhite);
        const double f = 0.8 + surround / 10.0;
        c = f >= 0.9 ? 0.59 + (0.69 - 0.59) * ((f - 0.9) * 10.0) : 0.525 + (0.59 - 0.525) * ((f - 0.8) * 10.0);
        nc = f;
        double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
        d = std::clamp(d, 0.0, 1.0);
        for (int i = 0; i < 3; ++i) rgbD[i] = d * (100.0 / rgbW[i]) + 1.0 - d;
        const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
        const double k4 = k * k * k * k;
        const double k4F = 1.0 - k4;
        fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
        flRoot = std::pow(fl, 0.25);
        n = backgroundY / kWhite[1];
        z = 1.48 + std::sqrt(n);
        nbb = 0.725 / std::pow(n, 0.2);
        ncb = nbb;
        Vec3 rgbA{};
        for (int i = 0; i < 3; ++i) {
            const double af = std::pow(fl * rgbD[i] * rgbW[i] / 100.0, 0.42);
            rgbA[i] = 400.0 * af / (af + 27.13);
        }
        aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
        m16Inv = inverse(kM16);
        linearRgbFromXyz = inverse(kXyzFromLinearRgb);
    }
};

const Viewing& viewing() {
    static const Viewing v;
    return v;
}

Cam16 cam16FromXyz(const Vec3& xyz) {
    const Viewing& vc = viewing();
    const Vec3 rgbC = mul(kM16, xyz);
    Vec3 rgbA{};
    for (int i = 0; i < 3; ++i) {
        const double rgbD = vc.rgbD[i] * rgbC[i];
        const double af = std::pow(vc.fl * std::abs(rgbD) / 100.0, 0.42);
        rgbA[i] = std::copysign(1.0, rgbD) * 400.0 * af / (af + 27.13);
        if (rgbD == 0) rgbA[i] = 0;
    }
    const double a = (11.0 * rgbA[0] - 12.0 * rgbA[1] + rgbA[2]) / 11.0;
    const double b = (rgbA[0] + rgbA[1] - 2.0 * rgbA[2]) / 9.0;
    const double u = (20.0 * rgbA[0] + 20.0 * rgbA[1] + 21.0 * rgbA[2]) / 20.0;
    const double p2 = (40.0 * rgbA[0] + 20.0 * rgbA[1] + rgbA[2]) / 20.0;
    const double hue = sanitizeDegrees(std::atan2(b, a) * 180.0 / kPi);
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    const double huePrime = hue < 20.14 ? hue + 360.0 : hue;
    const double eHue = 0.25 * (std::cos(huePrime * kPi / 180.0 + 2.0) + 3.8);
    const double p1 = 50000.0 / 13.0 * eHue * vc.nc * vc.ncb;
    const double t = p1 * std::hypot(a, b) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
    return {hue, alpha * std::sqrt(j / 100.0), j};
}

// Inverse CAM16: linear sRGB (0..100, unclamped) of the colour with lightness J, chroma C and hue h.
Vec3 linearRgbFromJch(double j, double chroma, double hueRadians) {
    const Viewing& vc = viewing();
    const double alpha = (chroma == 0 || j == 0) ? 0 : chroma / std::sqrt(j / 100.0);
    const double t = std::pow(alpha / std::pow(1.64 - std::pow(0.29, vc.n), 0.73), 1.0 / 0.9);
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double ac = vc.aw * std::pow(j / 100.0, 1.0 / vc.c / vc.z);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double p2 = ac / vc.nbb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    const double gamma = 23.0 * (p2 + 0.305) * t / (23.0 * p1 + 11.0 * t * hCos + 108.0 * t * hSin);
    const double a = gamma * hCos;
    const double b = gamma * hSin;
    const Vec3 rgbA{(460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0, (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0,
                    (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0};
    Vec3 rgbF{};
    for (int i = 0; i < 3; ++i) {
        const double base = std::max(0.0, 27.13 * std::abs(rgbA[i]) / (400.0 - std::abs(rgbA[i])));
        const double rgbC = std::copysign(1.0, rgbA[i]) * (100.0 / vc.fl) * std::pow(base, 1.0 / 0.42);
        rgbF[i] = rgbC / vc.rgbD[i];
    }
    return mul(vc.linearRgbFromXyz, mul(vc.m16Inv, rgbF));
}

double luminance(const Vec3& linearRgb) {
    return kXyzFromLinearRgb[1][0] * linearRgb[0] + kXyzFromLinearRgb[1][1] * linearRgb[1] +
           kXyzFromLinearRgb[1][2] * linearRgb[2];
}

Argb argbFromLinearRgb(const Vec3& rgb) {
    return 0xFF000000u | (uint32_t(delinearized(rgb[0])) << 16) | (uint32_t(delinearized(rgb[1])) << 8) |
           uint32_t(delinearized(rgb[2]));
}

// The lightness J at which chroma C and hue h have luminance y. The root is bracketed outwards
// from the grey of that luminance, which keeps it on the natural branch (very small J with a large
// chroma gives another, meaningless root), then refined by secant steps with bisection as a
// fallback whenever a step leaves the bracket.
Vec3 solveAtLuminance(double y, double chroma, double hueRadians) {
    auto excess = [&](double j) { return luminance(linearRgbFromJch(j, chroma, hueRadians)) - y; };
    const double greyJ = cam16FromXyz({kWhite[0] * y / 100.0, y, kWhite[2] * y / 100.0}).j;
    double lo = greyJ, hi = greyJ;
    double f = excess(greyJ);
    if (std::abs(f) < 1e-12) return linearRgbFromJch(greyJ, chroma, hueRadians);
    double fLo = f, fHi = f;
    for (int i = 0; i < 60 && fLo > 0; ++i) {
        hi = lo;
        fHi = fLo;
        lo *= 0.95;
        fLo = excess(lo);
    }
    for (int i = 0; i < 60 && fHi < 0; ++i) {
        lo = hi;
        fLo = fHi;
        hi = hi * 1.05 + 0.01;
        fHi = excess(hi);
    }
    double j = 0.5 * (lo + hi);
    for (int i = 0; i < 100 && hi - lo > 1e-13; ++i) {
        double next = lo - fLo * (hi - lo) / (fHi - fLo);
        if (!(next > lo && next < hi) || i % 4 == 3) next = 0.5 * (lo + hi);
        j = next;
        const double fj = excess(j);
        if (std::abs(fj) < 1e-12) break;
        if (fj < 0) {
            lo = j;
            fLo = fj;
        } else {
            hi = j;
            fHi = fj;
        }
    }
    return linearRgbFromJch(j, chroma, hueRadians);
}

bool inGamut(const Vec3& rgb) {
    constexpr double eps = 1e-9;
    return rgb[0] >= -eps && rgb[1] >= -eps && rgb[2] >= -eps && rgb[0] <= 100.0 + eps && rgb[1] <= 100.0 + eps &&
           rgb[2] <= 100.0 + eps;
}

// Newton steps on J with dY/dJ taken as 2Y/J (Y grows roughly with the square of J), stopped within
// 0.002 of the luminance or after five steps. The loose stop is deliberate: the published reference
// schemes were computed this way and their last bit depends on it. Nothing when the colour does not fit.
std::optional<Vec3> solveByNewton(double y, double chroma, double hueRadians) {
    double j = std::sqrt(y) * 11.0;
    for (int round = 0; round < 5; ++round) {
        const Vec3 rgb = linearRgbFromJch(j, chroma, hueRadians);
        if (rgb[0] < 0 || rgb[1] < 0 || rgb[2] < 0) return std::nullopt;
        const double fj = luminance(rgb);
        if (fj <= 0) return std::nullopt;
        if (round == 4 || std::abs(fj - y) < 0.002) {
            if (rgb[0] > 100.01 || rgb[1] > 100.01 || rgb[2] > 100.01) return std::nullopt;
            return rgb;
        }
        j -= (fj - y) * j / (2.0 * fj);
    }
    return std::nullopt;
}

}  // namespace

double lstarFromY(double y) { return 116.0 * labF(y / 100.0) - 16.0; }

double yFromLstar(double lstar) { return 100.0 * labInvF((lstar + 16.0) / 116.0); }

double linearized(int channel8) {
    const double normalized = channel8 / 255.0;
    if (normalized <= 0.040449936) return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

int delinearized(double linear) {
    const double normalized = linear / 100.0;
    const double encoded =
        normalized <= 0.0031308 ? normalized * 12.92 : 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return std::clamp(static_cast<int>(std::floor(encoded * 255.0 + 0.5)), 0, 255);
}

namespace {
Argb greyOfTone(double tone) {
    const uint32_t g = uint32_t(delinearized(yFromLstar(tone)));
    return 0xFF000000u | (g << 16) | (g << 8) | g;
}

Vec3 linearRgbOf(Argb argb) {
    return {linearized(int((argb >> 16) & 0xFF)), linearized(int((argb >> 8) & 0xFF)), linearized(int(argb & 0xFF))};
}
}  // namespace

double lstarFromArgb(Argb argb) { return lstarFromY(luminance(linearRgbOf(argb))); }

Cam16 cam16FromArgb(Argb argb) { return cam16FromXyz(mul(kXyzFromLinearRgb, linearRgbOf(argb))); }

Argb solveHct(double hue, double chroma, double tone) {
    if (chroma < 0.0001 || tone < 0.0001 || tone > 99.9999) return greyOfTone(tone);
    const double hueRadians = sanitizeDegrees(hue) * kPi / 180.0;
    const double y = yFromLstar(tone);
    if (const std::optional<Vec3> rgb = solveByNewton(y, chroma, hueRadians)) return argbFromLinearRgb(*rgb);

    // The request does not fit: take the largest chroma at this hue and tone, on the gamut's surface.
    // Near black and white the grey of CAM16 itself lies outside sRGB, so the colours that fit form
    // an interval of chroma that need not start at 0: find one that fits, then bisect outwards.
    constexpr int kSteps = 64;
    double fits = -1.0;
    Vec3 best{};
    for (int i = kSteps; i >= 0 && fits < 0; --i) {
        const double c = chroma * i / kSteps;
        const Vec3 rgb = solveAtLuminance(y, c, hueRadians);
        if (inGamut(rgb)) {
            fits = c;
            best = rgb;
        }
    }
    if (fits < 0) return greyOfTone(tone);  // no colour of this tone has the hue
    double lo = fits, hi = std::min(chroma, fits + chroma / kSteps);
    for (int i = 0; i < 60 && hi - lo > 1e-10; ++i) {
        const double mid = 0.5 * (lo + hi);
        const Vec3 rgb = solveAtLuminance(y, mid, hueRadians);
        if (inGamut(rgb)) {
            lo = mid;
            best = rgb;
        } else {
            hi = mid;
        }
    }
    return argbFromLinearRgb(best);
}

Hct Hct::fromArgb(Argb argb) {
    const Cam16 cam = cam16FromArgb(argb);
    Hct h;
    h.hue_ = cam.hue;
    h.chroma_ = cam.chroma;
    h.tone_ = lstarFromArgb(argb);
    h.argb_ = argb;
    return h;
}

Hct Hct::from(double hue, double chroma, double tone) { return fromArgb(solveHct(hue, chroma, tone)); }

}  // namespace orvane
