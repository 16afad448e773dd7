#include "frame/ui/theme/tonal_spot.h"

#include <cmath>

namespace orvane {
namespace {

enum class P { primary, secondary, tertiary, neutral, neutralVariant, error };

struct RoleRule {
    std::string_view name;
    P palette;
    double light;
    double dark;
    bool keyColor = false;
};

// Tones per role. At the standard contrast level the contrast constraints between roles never move
// a tone away from these values, so the table is the whole rule.
constexpr RoleRule kRules[kColorRoleCount] = {
    {"primary", P::primary, 40, 80},
    {"onPrimary", P::primary, 100, 20},
    {"primaryContainer", P::primary, 90, 30},
    {"onPrimaryContainer", P::primary, 30, 90},
    {"secondary", P::secondary, 40, 80},
    {"onSecondary", P::secondary, 100, 20},
    {"secondaryContainer", P::secondary, 90, 30},
    {"onSecondaryContainer", P::secondary, 30, 90},
    {"tertiary", P::tertiary, 40, 80},
    {"onTertiary", P::tertiary, 100, 20},
    {"tertiaryContainer", P::tertiary, 90, 30},
    {"onTertiaryContainer", P::tertiary, 30, 90},
    {"error", P::error, 40, 80},
    {"onError", P::error, 100, 20},
    {"errorContainer", P::error, 90, 30},
    {"onErrorContainer", P::error, 30, 90},
    {"background", P::neutral, 98, 6},
    {"onBackground", P::neutral, 10, 90},
    {"surface", P::neutral, 98, 6},
    {"onSurface", P::neutral, 10, 90},
    {"surfaceVariant", P::neutralVariant, 90, 30},
    {"onSurfaceVariant", P::neutralVariant, 30, 80},
    {"outline", P::neutralVariant, 50, 60},
    {"outlineVariant", P::neutralVariant, 80, 30},
    {"shadow", P::neutral, 0, 0},
    {"scrim", P::neutral, 0, 0},
    {"inverseSurface", P::neutral, 20, 90},
    {"inverseOnSurface", P::neutral, 95, 20},
    {"inversePrimary", P::primary, 80, 40},
    {"surfaceDim", P::neutral, 87, 6},
    {"surfaceBright", P::neutral, 98, 24},
    {"surfaceContainerLowest", P::neutral, 100, 4},
    {"surfaceContainerLow", P::neutral, 96, 10},
    {"surfaceContainer", P::neutral, 94, 12},
    {"surfaceContainerHigh", P::neutral, 92, 17},
    {"surfaceContainerHighest", P::neutral, 90, 22},
    {"surfaceTint", P::primary, 40, 80},
    {"primaryFixed", P::primary, 90, 90},
    {"primaryFixedDim", P::primary, 80, 80},
    {"onPrimaryFixed", P::primary, 10, 10},
    {"onPrimaryFixedVariant", P::primary, 30, 30},
    {"secondaryFixed", P::secondary, 90, 90},
    {"secondaryFixedDim", P::secondary, 80, 80},
    {"onSecondaryFixed", P::secondary, 10, 10},
    {"onSecondaryFixedVariant", P::secondary, 30, 30},
    {"tertiaryFixed", P::tertiary, 90, 90},
    {"tertiaryFixedDim", P::tertiary, 80, 80},
    {"onTertiaryFixed", P::tertiary, 10, 10},
    {"onTertiaryFixedVariant", P::tertiary, 30, 30},
    {"primaryPaletteKeyColor", P::primary, 0, 0, true},
    {"secondaryPaletteKeyColor", P::secondary, 0, 0, true},
    {"tertiaryPaletteKeyColor", P::tertiary, 0, 0, true},
    {"neutralPaletteKeyColor", P::neutral, 0, 0, true},
    {"neutralVariantPaletteKeyColor", P::neutralVariant, 0, 0, true},
    {"errorPaletteKeyColor", P::error, 0, 0, true},
};

const TonalPalette& pick(const TonalSpotPalettes& p, P which) {
    switch (which) {
        case P::primary: return p.primary;
        case P::secondary: return p.secondary;
        case P::tertiary: return p.tertiary;
        case P::neutral: return p.neutral;
        case P::neutralVariant: return p.neutralVariant;
        case P::error: return p.error;
    }
    return p.primary;
}

}  // namespace

std::string_view colorRoleName(ColorRole role) { return kRules[size_t(role)].name; }

TonalSpotPalettes tonalSpotPalettes(Argb seed) {
    // Only the seed's hue matters; its chroma and tone do not.
    const double hue = Hct::fromArgb(seed).hue();
    return {TonalPalette(hue, 36.0), TonalPalette(hue, 16.0), TonalPalette(std::fmod(hue + 60.0, 360.0), 24.0),
            TonalPalette(hue, 6.0),  TonalPalette(hue, 8.0),  TonalPalette(25.0, 84.0)};
}

ColorScheme ColorScheme::tonalSpot(Argb seed, bool dark) {
    ColorScheme s;
    s.dark_ = dark;
    s.palettes_ = tonalSpotPalettes(seed);
    for (int i = 0; i < kColorRoleCount; ++i) {
        const RoleRule& rule = kRules[i];
        if (!rule.keyColor) s.colors_[i] = pick(s.palettes_, rule.palette).tone(dark ? rule.dark : rule.light);
    }
    return s;
}

Argb ColorScheme::operator[](ColorRole role) const {
    Argb& slot = colors_[size_t(role)];
    if (slot == 0) {
        // Key colours are solved again at the key colour's measured tone, which is not an integer.
        const TonalPalette& palette = pick(palettes_, kRules[size_t(role)].palette);
        slot = palette.tone(palette.keyColor().tone());
    }
    return slot;
}

}  // namespace orvane
