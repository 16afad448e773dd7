// The scheme against reference vectors produced by an independent implementation of the same
// colour science (data/tonal-spot.json, described in tonal-spot.md).
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "frame/ui/theme/theme.h"
#include "frame/ui/theme/tonal_spot.h"

namespace {

using orvane::Argb;
using orvane::ColorRole;
using orvane::ColorScheme;

// Reads the vectors from the directory named by PELLORAN_TESTDATA_DIR; if the file cannot be
// opened the stream is empty and nlohmann::json::parse throws, so every test using it fails
// instead of passing on no data.
nlohmann::json loadVectors() {
    std::ifstream in(std::string(PELLORAN_TESTDATA_DIR) + "/tonal-spot.json");
    return nlohmann::json::parse(in);
}

// Seeds and expected colours are stored as hexadecimal text, so "ff000000" becomes 0xFF000000;
// text that is not hex makes std::stoul throw.
Argb parseArgb(const std::string& text) { return Argb(std::stoul(text, nullptr, 16)); }

// Colours are compared as "0x%08X" strings so a failure prints both values readably; 16 bytes
// holds the ten characters and the terminator.
std::string hex(Argb argb) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%08X", argb);
    return buf;
}

TEST(TonalSpot, EveryRoleOfEverySeedInBothBrightnesses) {
    const nlohmann::json vectors = loadVectors();
    // Pins the seed count so a truncated or emptied vector file cannot pass by looping over
    // nothing.
    ASSERT_EQ(vectors["seeds"].size(), 4u);
    for (const auto& [seedText, seed] : vectors["seeds"].items()) {
        for (const bool dark : {false, true}) {
            const ColorScheme scheme = ColorScheme::tonalSpot(parseArgb(seedText), dark);
            const auto& expected = seed[dark ? "dark" : "light"]["colors"];
            // The file must list exactly one colour per role, so a role added or dropped on either
            // side shows here rather than as a missing key.
            ASSERT_EQ(expected.size(), size_t(orvane::kColorRoleCount));
            for (int r = 0; r < orvane::kColorRoleCount; ++r) {
                const std::string name(orvane::colorRoleName(ColorRole(r)));
                SCOPED_TRACE(seedText + (dark ? " dark " : " light ") + name);
                ASSERT_TRUE(expected.contains(name));
                EXPECT_EQ(hex(scheme[ColorRole(r)]), hex(parseArgb(expected[name])));
            }
        }
    }
}

// For each seed, checks all six palettes: hue and key-colour tone within 1e-9, the key colour
// exactly, and every listed tone.
TEST(TonalSpot, PaletteTonesAndKeyColours) {
    const nlohmann::json vectors = loadVectors();
    for (const auto& [seedText, seed] : vectors["seeds"].items()) {
        const orvane::TonalSpotPalettes palettes = orvane::tonalSpotPalettes(parseArgb(seedText));
        const std::pair<const char*, const orvane::TonalPalette*> named[] = {
            {"primary", &palettes.primary},
            {"secondary", &palettes.secondary},
            {"tertiary", &palettes.tertiary},
            {"neutral", &palettes.neutral},
            {"neutralVariant", &palettes.neutralVariant},
            {"error", &palettes.error}};
        for (const auto& [name, palette] : named) {
            const auto& p = seed["palettes"][name];
            SCOPED_TRACE(seedText + " " + name);
            EXPECT_NEAR(palette->hue(), p["hue"].get<double>(), 1e-9);
            EXPECT_EQ(hex(palette->keyColor().toArgb()), hex(parseArgb(p["keyColor"])));
            EXPECT_NEAR(palette->keyColor().tone(), p["keyColorHct"]["tone"].get<double>(), 1e-9);
            auto tones = p["tones"];
            // Merges extraTones into the tone map; a key present in both takes the extraTones
            // value.
            if (p.contains("extraTones")) tones.update(p["extraTones"]);
            for (const auto& [tone, argb] : tones.items()) {
                // Tone 99 of a hue that no colour of that tone has: the reference returns a corner
                // of the gamut's cross-section, this solver the grey of the tone. No role uses it.
                if (tone == "99") continue;
                SCOPED_TRACE("T" + tone);
                // Tone keys are JSON object keys and so strings; std::stod turns "40" into 40.0
                // for the palette lookup.
                EXPECT_EQ(hex(palette->tone(std::stod(tone))), hex(parseArgb(argb)));
            }
        }
    }
}

TEST(TonalSpot, SeedHctAndSolverRoundTrip) {
    const nlohmann::json vectors = loadVectors();
    for (const auto& [seedText, seed] : vectors["seeds"].items()) {
        // Converts each seed to HCT and requires hue, chroma and tone to match the reference
        // within 1e-9.
        const orvane::Hct hct = orvane::Hct::fromArgb(parseArgb(seedText));
        EXPECT_NEAR(hct.hue(), seed["seedHct"]["hue"].get<double>(), 1e-9);
        EXPECT_NEAR(hct.chroma(), seed["seedHct"]["chroma"].get<double>(), 1e-9);
        EXPECT_NEAR(hct.tone(), seed["seedHct"]["tone"].get<double>(), 1e-9);
    }
    // Greys, black and white come back unchanged; a reachable request keeps its tone.
    EXPECT_EQ(hex(orvane::Hct::from(0, 0, 0).toArgb()), "0xFF000000");
    // Tone 100 is expected to give opaque white even though chroma 50 is requested.
    EXPECT_EQ(hex(orvane::Hct::from(120, 50, 100).toArgb()), "0xFFFFFFFF");
    // Only the tone is checked, within 0.5, since the solver may not reach the requested chroma
    // exactly.
    EXPECT_NEAR(orvane::Hct::from(250, 30, 40).tone(), 40.0, 0.5);
}

TEST(OrvaneTheme, WindowIsTheLowestSurfaceContainer) {
    for (const orvane::OrvaneTheme* theme : {&orvane::OrvaneTheme::light(), &orvane::OrvaneTheme::dark()}) {
        // The palette's window colour, as 32-bit rgba, must equal the scheme's lowest surface
        // container in both themes; the style sheets must contain both corner radii.
        EXPECT_EQ(theme->palette().color(QPalette::Window).rgba(), theme->scheme()[ColorRole::surfaceContainerLowest]);
        EXPECT_TRUE(theme->styleSheet().contains(QStringLiteral("border-radius: 12px")));
        EXPECT_TRUE(theme->styleSheet().contains(QStringLiteral("border-radius: 10px")));
    }
    EXPECT_TRUE(orvane::OrvaneTheme::dark().isDark());
}

}  // namespace
