#include "frame/ui/widgets/icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace orvane {
namespace {

QString& family() {
    static QString f;
    return f;
}

}  // namespace

bool loadIconFont() {
    static const bool loaded = [] {
        const QStringList candidates{
            QCoreApplication::applicationDirPath() + QStringLiteral("/fonts/MaterialIcons-Regular.ttf"),
            QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
        };
        for (const QString& path : candidates) {
            if (!QFile::exists(path)) continue;
            const int id = QFontDatabase::addApplicationFont(path);
            if (id < 0) continue;
            const QStringList families = QFontDatabase::applicationFontFamilies(id);
            if (!families.isEmpty()) {
                family() = families.first();
                return true;
            }
        }
        return false;
    }();
    return loaded;
}

QFont iconFont(int pixelSize) {
    loadIconFont();
    QFont font(family());
    font.setPixelSize(pixelSize);
    font.setStyleStrategy(QFont::NoFontMerging);  // a missing glyph must not turn into a letter
    return font;
}

QString iconGlyph(MaterialIcon icon) { return QString(QChar(char16_t(icon))); }

QIcon materialIcon(MaterialIcon icon, const QColor& color, int pixelSize) {
    QIcon result;
    for (const qreal dpr : {1.0, 2.0}) {
        QPixmap pixmap(QSize(pixelSize, pixelSize) * dpr);
        pixmap.setDevicePixelRatio(dpr);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(iconFont(pixelSize));
        painter.setPen(color);
        painter.drawText(QRectF(0, 0, pixelSize, pixelSize), Qt::AlignCenter, iconGlyph(icon));
        painter.end();
        result.addPixmap(pixmap);
    }
    return result;
}

}  // namespace orvane
