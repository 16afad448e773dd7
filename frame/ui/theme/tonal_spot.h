// The tonal-spot scheme: a calm scheme from one seed colour, with the seed's hue carried at moderate
// chroma, a tertiary hue 60 degrees away and near-neutral surfaces.
#pragma once

#include <array>
#include <string_view>

#include "frame/ui/theme/tonal_palette.h"

namespace orvane {

enum class ColorRole {
    primary,
    onPrimary,
    primaryContainer,
    onPrimaryContainer,
    secondary,
    onSecondary,
    secondaryContainer,
    onSecondaryContainer,
    tertiary,
    onTertiary,
    tertiaryContainer,
    onTertiaryContainer,
    error,
    onError,
    errorContainer,
    onErrorContainer,
    background,
    onBackground,
    surface,
    onSurface,
    surfaceVariant,
    onSurfaceVariant,
    outline,
    outlineVariant,
    shadow,
    scrim,
    inverseSurface,
    inverseOnSurface,
    inversePrimary,
    surfaceDim,
    surfaceBright,
    surfaceContainerLowest,
    surfaceContainerLow,
    surfaceContainer,
    surfaceContainerHigh,
    surfaceContainerHighest,
    surfaceTint,
    primaryFixed,
    primaryFixedDim,
    onPrimaryFixed,
    onPrimaryFixedVariant,
    secondaryFixed,
    secondaryFixedDim,
    onSecondaryFixed,
    onSecondaryFixedVariant,
    tertiaryFixed,
    tertiaryFixedDim,
    onTertiaryFixed,
    onTertiaryFixedVariant,
    primaryPaletteKeyColor,
    secondaryPaletteKeyColor,
    tertiaryPaletteKeyColor,
    neutralPaletteKeyColor,
    neutralVariantPaletteKeyColor,
    errorPaletteKeyColor,
};
inline constexpr int kColorRoleCount = int(ColorRole::errorPaletteKeyColor) + 1;

std::string_view colorRoleName(ColorRole role);

struct TonalSpotPalettes {
    TonalPalette primary, secondary, tertiary, neutral, neutralVariant, error;
};

class ColorScheme {
public:
    static ColorScheme tonalSpot(Argb seed, bool dark);

    // Key-colour roles are searched for on first use; nothing on screen needs them.
    Argb operator[](ColorRole role) const;
    bool isDark() const { return dark_; }
    const TonalSpotPalettes& palettes() const { return palettes_; }

private:
    mutable std::array<Argb, kColorRoleCount> colors_{};  // 0 until known
    TonalSpotPalettes palettes_;
    bool dark_ = false;
};

TonalSpotPalettes tonalSpotPalettes(Argb seed);

}  // namespace orvane
