// The application's look for one brightness: the tonal-spot scheme of the brand seed, mapped onto the
// widget palette, plus a style sheet for the shapes a palette cannot express (radii, borders).
#pragma once

#include <QColor>
#include <QPalette>
#include <QString>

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

    const QPalette& palette() const { return palette_; }
    const QString& styleSheet() const { return styleSheet_; }

private:
    explicit OrvaneTheme(bool dark);

    ColorScheme scheme_;
    QPalette palette_;
    QString styleSheet_;
};

}  // namespace orvane
