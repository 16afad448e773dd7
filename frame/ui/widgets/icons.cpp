#include "frame/ui/widgets/icons.h"

#include <QCoreApplication>
#include <QFile>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QIconEngine>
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

namespace {

// Paints the glyph at whatever size and pixel density is asked for, so icons stay sharp at every
// scaling; disabled icons fade to 38 % like disabled text.
class GlyphIconEngine final : public QIconEngine {
public:
    GlyphIconEngine(MaterialIcon icon, QColor color, int pixelSize) : icon_(icon), color_(color), size_(pixelSize) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override {
        QColor c = color_;
        if (mode == QIcon::Disabled) c.setAlphaF(c.alphaF() * 0.38f);
        painter->save();
        painter->setRenderHint(QPainter::TextAntialiasing);
        painter->setFont(iconFont(qMin(rect.width(), rect.height())));
        painter->setPen(c);
        painter->drawText(rect, Qt::AlignCenter, iconGlyph(icon_));
        painter->restore();
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        QPixmap pixmap(size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
    QIconEngine* clone() const override { return new GlyphIconEngine(icon_, color_, size_); }
    QString key() const override { return QStringLiteral("orvane-glyph"); }

private:
    MaterialIcon icon_;
    QColor color_;
    int size_;
};

}  // namespace

QIcon materialIcon(MaterialIcon icon, const QColor& color, int pixelSize) {
    return QIcon(new GlyphIconEngine(icon, color, pixelSize));
}

}  // namespace orvane
