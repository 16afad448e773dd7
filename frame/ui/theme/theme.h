// The application's look for one brightness: the tonal-spot scheme of the brand seed, mapped onto the
// widget palette, plus a style sheet for the shapes a palette cannot express (radii, borders).
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

#include <vector>

#include "frame/ui/theme/tonal_spot.h"

namespace orvane {

inline constexpr Argb kSeedColor = 0xFF3D5AFE;  // indigo blue

class OrvaneTheme {
public:
    static const OrvaneTheme& light();
    static const OrvaneTheme& dark();
    // The theme the application shows now (light until the frame applies one).
    static const OrvaneTheme& current();
    static void setCurrent(const OrvaneTheme& theme);

    bool isDark() const { return scheme_.isDark(); }
    const ColorScheme& scheme() const { return scheme_; }
    QColor color(ColorRole role) const { return QColor::fromRgba(scheme_[role]); }

    // Secondary texts that the design draws in the outline colour: the outline where it reads at
    // 4.5:1 on every surface such text lies on, the on-surface-variant colour where it falls short.
    QColor outlineText() const { return outlineText_; }

    // Every pairing of a text colour with the background it is drawn on, layers composed.
    struct TextOnBackground {
        const char* role;
        QColor text;
        QColor background;
    };
    std::vector<TextOnBackground> textRoles() const;

    const QPalette& palette() const { return palette_; }
    const QString& styleSheet() const { return styleSheet_; }

private:
    explicit OrvaneTheme(bool dark);

    ColorScheme scheme_;
    QColor outlineText_;
    QPalette palette_;
    QString styleSheet_;
};

}  // namespace orvane
