// Material icons from the icon font (the Debian package fonts-material-design-icons-iconfont, or a
// copy beside the executable). Code points come from the font's published codepoint list.
#pragma once

#include <QColor>
#include <QFont>
#include <QIcon>
#include <QString>

namespace orvane {

enum class MaterialIcon : char16_t {
    lightMode = 0xe518,
    darkMode = 0xe51c,
    brightnessAuto = 0xe1ab,
    language = 0xe894,
    moreVert = 0xe5d4,
    mail = 0xe158,
    image = 0xe3f4,
    addPhotoAlternate = 0xe43e,
    clearAll = 0xe0b8,
    swapHoriz = 0xe8d4,
    checkCircle = 0xe86c,
    error = 0xe000,
    info = 0xe88e,
    close = 0xe5cd,
    trendingUp = 0xe8e5,
    stopCircle = 0xef71,
    doNotDisturbOn = 0xe644,
};

// Registers the icon font once; false when it is nowhere to be found.
bool loadIconFont();
QFont iconFont(int pixelSize);
QString iconGlyph(MaterialIcon icon);
// The glyph drawn in one colour, sharp on high-density screens.
QIcon materialIcon(MaterialIcon icon, const QColor& color, int pixelSize);

}  // namespace orvane
