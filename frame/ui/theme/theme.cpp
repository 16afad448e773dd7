/*
 * Builds the application's look from one tonal-spot colour scheme per brightness: each OrvaneTheme
 * takes its scheme, picks the colour for secondary text, then derives a QPalette and a Qt style
 * sheet from the scheme's colour roles. Small helpers turn colours into style-sheet syntax,
 * replace their opacity, flatten a translucent colour onto an opaque ground and measure WCAG
 * contrast. textRoles pairs each kind of text with its opaque background so contrast can be
 * checked. The light and dark themes are built once each, on first use, and current() hands out
 * the one last passed to setCurrent, or the light one until any has been.
 */
#include "frame/ui/theme/theme.h"

#include <algorithm>
#include <cmath>

namespace orvane {
namespace {

// Opaque colours become #rrggbb. Translucent ones become rgba() with the alpha as a fraction to
// three decimals, so onSurface at 0.38 prints with alpha 0.380.
QString css(const QColor& c) {
    if (c.alpha() == 255) return c.name(QColor::HexRgb);
    return QStringLiteral("rgba(%1, %2, %3, %4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alphaF(), 0, 'f', 3);
}

// The colour is taken by value, so the caller's copy keeps its alpha; `alpha` is a fraction from 0
// to 1 and replaces whatever alpha the colour had.
QColor withAlpha(QColor c, double alpha) {
    c.setAlphaF(float(alpha));
    return c;
}

// `top`, with its alpha, laid over the opaque `bottom`.
QColor over(const QColor& top, const QColor& bottom) {
    // Each channel is top·a + bottom·(1 − a), rounded. For example, a white channel (255) at alpha
    // 0.08 over a channel of 40 gives 20.4 + 36.8 = 57.2, which rounds to 57. The bottom's own
    // alpha is ignored and the result is opaque, which is what contrast() needs.
    const double a = top.alphaF();
    auto mix = [a](int t, int b) { return int(std::lround(t * a + b * (1 - a))); };
    return QColor(mix(top.red(), bottom.red()), mix(top.green(), bottom.green()), mix(top.blue(), bottom.blue()));
}

// WCAG 2 contrast ratio of two opaque colours.
double contrast(const QColor& a, const QColor& b) {
    // Relative luminance linearises each 0..1 channel with the sRGB curve and weights it 0.2126,
    // 0.7152 and 0.0722. The ratio does not depend on argument order and runs from 1 for equal
    // colours to 21 for black on white (1.05 / 0.05).
    auto luminance = [](const QColor& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

// The two-argument setColor calls below set a role in every colour group. Only the Disabled
// overrides at the end differ between groups.
QPalette buildPalette(const OrvaneTheme& t) {
    auto c = [&](ColorRole r) { return t.color(r); };
    QPalette p;
    const QColor window = c(ColorRole::surfaceContainerLowest);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, c(ColorRole::onSurface));
    p.setColor(QPalette::Base, c(ColorRole::surfaceContainerLowest));
    p.setColor(QPalette::AlternateBase, c(ColorRole::surfaceContainerLow));
    p.setColor(QPalette::ToolTipBase, c(ColorRole::inverseSurface));
    p.setColor(QPalette::ToolTipText, c(ColorRole::inverseOnSurface));
    p.setColor(QPalette::PlaceholderText, c(ColorRole::onSurfaceVariant));
    p.setColor(QPalette::Text, c(ColorRole::onSurface));
    p.setColor(QPalette::Button, c(ColorRole::surfaceContainerLow));
    p.setColor(QPalette::ButtonText, c(ColorRole::primary));
    p.setColor(QPalette::BrightText, c(ColorRole::error));
    p.setColor(QPalette::Light, c(ColorRole::surfaceContainerHighest));
    p.setColor(QPalette::Midlight, c(ColorRole::surfaceContainerHigh));
    p.setColor(QPalette::Mid, c(ColorRole::outlineVariant));
    p.setColor(QPalette::Dark, c(ColorRole::outline));
    p.setColor(QPalette::Shadow, c(ColorRole::shadow));
    p.setColor(QPalette::Highlight, c(ColorRole::primary));
    p.setColor(QPalette::HighlightedText, c(ColorRole::onPrimary));
    p.setColor(QPalette::Link, c(ColorRole::primary));
    p.setColor(QPalette::LinkVisited, c(ColorRole::tertiary));
    // Disabled content at 38 % as the design language has it.
    const QColor disabled = withAlpha(c(ColorRole::onSurface), 0.38);
    // These overrides must follow the calls above, because a later two-argument setColor of the
    // same role would overwrite the Disabled group again.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
        p.setColor(QPalette::Disabled, role, disabled);
    // Disabled buttons and highlights get onSurface at 12 %, left translucent so whatever lies
    // beneath shows through.
    p.setColor(QPalette::Disabled, QPalette::Button, withAlpha(c(ColorRole::onSurface), 0.12));
    p.setColor(QPalette::Disabled, QPalette::Highlight, withAlpha(c(ColorRole::onSurface), 0.12));
    return p;
}

// Widgets opt into these rules by their dynamic properties orvaneRole, orvaneText and orvaneType,
// or by the object name orvaneApp. In each multi-argument arg() call, a placeholder that repeats,
// such as %1 or %2, receives the same colour each time.
QString buildStyleSheet(const OrvaneTheme& t) {
    auto c = [&](ColorRole r) { return css(t.color(r)); };
    // The same half-transparent outline variant also borders menus further down.
    const QString cardBorder = css(withAlpha(t.color(ColorRole::outlineVariant), 0.5));
    // In the filled-button rules below, hover brightens primary by 12 % in the light theme, while
    // a factor of 92 in the dark theme darkens it instead.
    QString s;
    // Cards: low surface container, flat, radius 12, a hairline border in the outline variant at 50 %.
    s += QStringLiteral("QFrame[orvaneRole=\"card\"] { background: %1; border: 1px solid %2; border-radius: 12px; }\n")
             .arg(c(ColorRole::surfaceContainerLow), cardBorder);
    // Header bar on the surface colour; dividers one pixel.
    s += QStringLiteral("QWidget[orvaneRole=\"header\"] { background: %1; }\n").arg(c(ColorRole::surface));
    // The minimum width and height of 1px keep an empty divider frame visible as a line in either
    // orientation.
    s += QStringLiteral(
             "QFrame[orvaneRole=\"divider\"] { background: %1; border: none; min-width: 1px; min-height: 1px; }\n")
             .arg(c(ColorRole::outlineVariant));
    // The application root and the footer share the lowest surface container, the same colour as
    // the palette's Window role.
    s += QStringLiteral("QWidget#orvaneApp { background: %1; }\n").arg(c(ColorRole::surfaceContainerLowest));
    s += QStringLiteral("QWidget[orvaneRole=\"footer\"] { background: %1; }\n")
             .arg(c(ColorRole::surfaceContainerLowest));
    // Text fields: dense, outlined, radius 10, not filled.
    s += QStringLiteral(
             "QLineEdit, QSpinBox, QComboBox { background: transparent; border: 1px solid %1; border-radius: 10px; "
             "padding: 4px 10px; min-height: 24px; color: %2; }\n"
             "QLineEdit:focus, QSpinBox:focus, QComboBox:focus { border: 2px solid %3; padding: 3px 9px; }\n")
             .arg(c(ColorRole::outline), c(ColorRole::onSurface), c(ColorRole::primary));
    // Filled, outlined and text buttons: radius 10.
    s += QStringLiteral(
             "QPushButton { border-radius: 10px; padding: 8px 20px; min-height: 22px; font-weight: 600; }\n"
             "QPushButton[orvaneRole=\"filled\"] { background: %1; color: %2; border: none; }\n"
             "QPushButton[orvaneRole=\"filled\"]:hover { background: %3; }\n"
             "QPushButton[orvaneRole=\"filled\"]:disabled { background: %4; color: %5; }\n"
             "QPushButton[orvaneRole=\"outlined\"] { background: transparent; color: %1; border: 1px solid %6; }\n"
             "QPushButton[orvaneRole=\"text\"] { background: transparent; color: %1; border: none; padding: 8px 12px; "
             "}\n"
             "QPushButton[orvaneRole=\"outlined\"]:hover, QPushButton[orvaneRole=\"text\"]:hover { background: %7; }\n")
             .arg(c(ColorRole::primary), c(ColorRole::onPrimary),
                  css(QColor::fromRgba(t.scheme()[ColorRole::primary]).lighter(t.isDark() ? 92 : 112)),
                  css(withAlpha(t.color(ColorRole::onSurface), 0.12)),
                  css(withAlpha(t.color(ColorRole::onSurface), 0.38)), c(ColorRole::outline),
                  css(withAlpha(t.color(ColorRole::primary), 0.08)));
    // A tonal button in the error colours, for the action that stops something under way.
    s += QStringLiteral(
             "QPushButton[orvaneRole=\"tonalError\"] { background: %1; color: %2; border: none; }\n"
             "QPushButton[orvaneRole=\"tonalError\"]:hover { background: %3; }\n"
             "QPushButton[orvaneRole=\"tonalError\"]:disabled { background: %4; color: %5; }\n"
             "QPushButton[orvaneRole=\"tonalError\"]:focus { border: 2px solid %2; padding: 6px 18px; }\n")
             .arg(c(ColorRole::errorContainer), c(ColorRole::onErrorContainer),
                  css(over(withAlpha(t.color(ColorRole::onErrorContainer), 0.08), t.color(ColorRole::errorContainer))),
                  css(withAlpha(t.color(ColorRole::onSurface), 0.12)),
                  css(withAlpha(t.color(ColorRole::onSurface), 0.38)));
    // Icon buttons: round, a state layer on hover and press.
    s += QStringLiteral(
             "QToolButton[orvaneRole=\"icon\"] { border: none; border-radius: 18px; background: transparent; padding: "
             "0; }\n"
             "QToolButton[orvaneRole=\"icon\"]:hover { background: %1; }\n"
             "QToolButton[orvaneRole=\"icon\"]:pressed, QToolButton[orvaneRole=\"icon\"]:open { background: %2; }\n"
             "QToolButton[orvaneRole=\"icon\"]::menu-indicator { image: none; width: 0; }\n")
             .arg(css(withAlpha(t.color(ColorRole::onSurfaceVariant), 0.08)),
                  css(withAlpha(t.color(ColorRole::onSurfaceVariant), 0.12)));
    // Keyboard focus: a ring on buttons that take focus from the Tab key only, so a click leaves none.
    s += QStringLiteral(
             "QToolButton[orvaneRole=\"icon\"]:focus { border: 2px solid %1; }\n"
             "QPushButton[orvaneRole=\"filled\"]:focus { border: 2px solid %2; padding: 6px 18px; }\n")
             .arg(c(ColorRole::primary), c(ColorRole::onSurface));
    // Radio buttons drawn from the scheme, so the ring and dot read in both brightnesses.
    s += QStringLiteral(
             "QRadioButton { spacing: 10px; }\n"
             "QRadioButton::indicator { width: 14px; height: 14px; border-radius: 9px; border: 2px solid %1; "
             "background: transparent; }\n"
             "QRadioButton::indicator:checked { border-color: %2; background: qradialgradient(cx:0.5, cy:0.5, "
             "radius:0.5, fx:0.5, fy:0.5, stop:0 %2, stop:0.5 %2, stop:0.56 transparent); }\n"
             "QRadioButton::indicator:focus { border-color: %2; }\n"
             "QRadioButton:focus { background: %3; border-radius: 6px; }\n"
             "QRadioButton::indicator:disabled { border-color: %4; }\n")
             .arg(c(ColorRole::onSurfaceVariant), c(ColorRole::primary),
                  css(withAlpha(t.color(ColorRole::primary), 0.12)),
                  css(withAlpha(t.color(ColorRole::onSurface), 0.38)));
    // Slider: a primary track up to the handle on a quieter one. Disabled it takes the scheme's
    // disabled on-surface tints (the handle opaque, so the track does not show through it).
    const QColor window = t.color(ColorRole::surfaceContainerLowest);
    // %1 is primary, for the filled part of the track and for the handle. %2 is
    // secondaryContainer, for the groove and the rest of the track. The handle's hover colour is
    // onPrimary at 8 % laid over primary, flattened to an opaque colour. The disabled colours are
    // likewise flattened onto the window colour rather than left translucent.
    s += QStringLiteral(
             "QSlider::groove:horizontal { height: 4px; border-radius: 2px; background: %2; }\n"
             "QSlider::sub-page:horizontal { height: 4px; border-radius: 2px; background: %1; }\n"
             "QSlider::add-page:horizontal { height: 4px; border-radius: 2px; background: %2; }\n"
             "QSlider::handle:horizontal { width: 16px; height: 16px; margin: -6px 0; border-radius: 8px; background: "
             "%1; }\n"
             "QSlider::handle:horizontal:hover { background: %3; }\n"
             "QSlider::handle:horizontal:focus { border: 3px solid %4; width: 12px; height: 12px; border-radius: 9px; "
             "}\n"
             "QSlider::sub-page:horizontal:disabled { background: %5; }\n"
             "QSlider::add-page:horizontal:disabled, QSlider::groove:horizontal:disabled { background: %6; }\n"
             "QSlider::handle:horizontal:disabled { background: %7; }\n")
             .arg(c(ColorRole::primary), c(ColorRole::secondaryContainer),
                  css(over(withAlpha(t.color(ColorRole::onPrimary), 0.08), t.color(ColorRole::primary))),
                  c(ColorRole::primaryContainer), css(over(withAlpha(t.color(ColorRole::onSurface), 0.38), window)),
                  css(over(withAlpha(t.color(ColorRole::onSurface), 0.12), window)),
                  css(over(withAlpha(t.color(ColorRole::onSurface), 0.38), window)));
    // Menus: surface container, rounded, items 48 px high.
    s += QStringLiteral(
             "QMenu { background: %1; color: %2; border: 1px solid %3; border-radius: 8px; padding: 6px 0; }\n"
             "QMenu::item { min-height: 48px; max-height: 48px; padding: 0 28px 0 12px; }\n"
             "QMenu::item:selected { background: %4; }\n"
             "QMenu::indicator { width: 20px; height: 20px; padding-left: 6px; }\n")
             .arg(c(ColorRole::surfaceContainer), c(ColorRole::onSurface), cardBorder,
                  css(withAlpha(t.color(ColorRole::onSurface), 0.08)));
    // Uses the same inverse surface pair that buildPalette gives the ToolTipBase and ToolTipText
    // roles.
    s += QStringLiteral("QToolTip { background: %1; color: %2; border: none; padding: 4px 8px; border-radius: 4px; }\n")
             .arg(c(ColorRole::inverseSurface), c(ColorRole::inverseOnSurface));
    // Only the vertical scroll bar gets a size. Zero-sized add-line and sub-line controls remove
    // the arrow buttons, leaving a thin onSurfaceVariant handle at 35 %.
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 2px; }\n"
             "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 24px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { height: 0; width: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: transparent; }\n")
             .arg(css(withAlpha(t.color(ColorRole::onSurfaceVariant), 0.35)));
    // Text colours and the type scale, by role, so a theme change recolours every label at once.
    s += QStringLiteral("QLabel[orvaneText=\"outline\"] { color: %1; }\n").arg(css(t.outlineText()));
    // The "outline" text colour above comes from outlineText(), so it follows the constructor's
    // fallback to onSurfaceVariant rather than always using the outline role.
    s += QStringLiteral("QLabel[orvaneText=\"primary\"] { color: %1; }\n").arg(c(ColorRole::primary));
    s += QStringLiteral("QLabel[orvaneText=\"error\"] { color: %1; }\n").arg(c(ColorRole::error));
    s += QStringLiteral("QLabel[orvaneText=\"onSurfaceVariant\"] { color: %1; }\n").arg(c(ColorRole::onSurfaceVariant));
    // The type scale is fixed in pixels and is the same in both themes; only colours vary between
    // light and dark.
    s += QStringLiteral(
        "QLabel[orvaneType=\"labelSmall\"] { font-size: 11px; font-weight: 500; }\n"
        "QLabel[orvaneType=\"labelMedium\"] { font-size: 12px; font-weight: 500; }\n"
        "QLabel[orvaneType=\"bodySmall\"] { font-size: 12px; }\n"
        "QLabel[orvaneType=\"bodyMedium\"] { font-size: 14px; }\n"
        "QLabel[orvaneType=\"titleMedium\"] { font-size: 16px; font-weight: 500; }\n"
        "QLabel[orvaneType=\"titleLarge\"] { font-size: 20px; font-weight: 600; }\n");
    return s;
}

}  // namespace

// Order matters here. scheme_ is filled in the initialiser list before color() is used, and
// outlineText_ is chosen before the palette and the style sheet are built from *this.
OrvaneTheme::OrvaneTheme(bool dark) : scheme_(ColorScheme::tonalSpot(kSeedColor, dark)) {
    const QColor outline = color(ColorRole::outline);
    // These are the three backgrounds that secondary text sits on in textRoles: the window, cards
    // and the header.
    const ColorRole grounds[] = {ColorRole::surfaceContainerLowest, ColorRole::surfaceContainerLow, ColorRole::surface};
    // The outline colour is used for text only if it reaches 4.5:1 against every one of these
    // grounds. If the ratio is, say, 4.4 on any one of them, all secondary text falls back to
    // onSurfaceVariant.
    const bool outlineReads = std::all_of(std::begin(grounds), std::end(grounds),
                                          [&](ColorRole r) { return contrast(outline, color(r)) >= 4.5; });
    outlineText_ = outlineReads ? outline : color(ColorRole::onSurfaceVariant);
    palette_ = buildPalette(*this);
    styleSheet_ = buildStyleSheet(*this);
}

// Each entry gives a use, its text colour and an opaque background. Translucent state layers are
// flattened onto the window or menu colour with over(), so contrast() can be applied to every
// pair.
std::vector<OrvaneTheme::TextOnBackground> OrvaneTheme::textRoles() const {
    auto c = [&](ColorRole r) { return color(r); };
    const QColor window = c(ColorRole::surfaceContainerLowest);
    const QColor hovered = over(withAlpha(c(ColorRole::onSurface), 0.06), window);
    const QColor selected = over(withAlpha(c(ColorRole::primary), 0.10), window);
    // The primary at 12 % matches the QRadioButton:focus rule of the style sheet.
    const QColor focusedChoice = over(withAlpha(c(ColorRole::primary), 0.12), window);
    const QColor menu = c(ColorRole::surfaceContainer);
    // The onSurface at 8 % over the menu container matches the QMenu::item:selected rule.
    const QColor menuItem = over(withAlpha(c(ColorRole::onSurface), 0.08), menu);
    return {
        {"body", c(ColorRole::onSurface), window},
        {"body on a card", c(ColorRole::onSurface), c(ColorRole::surfaceContainerLow)},
        {"header title", c(ColorRole::onSurface), c(ColorRole::surface)},
        {"secondary", outlineText(), window},
        {"secondary on a card", outlineText(), c(ColorRole::surfaceContainerLow)},
        {"secondary in the header", outlineText(), c(ColorRole::surface)},
        {"primary", c(ColorRole::primary), window},
        {"error", c(ColorRole::error), window},
        {"row title, hovered", c(ColorRole::onSurface), hovered},
        {"row note, hovered", outlineText(), hovered},
        {"row done, hovered", c(ColorRole::primary), hovered},
        {"row failed, hovered", c(ColorRole::error), hovered},
        {"row title, selected", c(ColorRole::onSurface), selected},
        {"row note, selected", outlineText(), selected},
        {"row done, selected", c(ColorRole::primary), selected},
        {"row failed, selected", c(ColorRole::error), selected},
        {"focused choice", c(ColorRole::onSurface), focusedChoice},
        {"filled button", c(ColorRole::onPrimary), c(ColorRole::primary)},
        {"stop button", c(ColorRole::onErrorContainer), c(ColorRole::errorContainer)},
        {"stop button, hovered", c(ColorRole::onErrorContainer),
         over(withAlpha(c(ColorRole::onErrorContainer), 0.08), c(ColorRole::errorContainer))},
        {"dialog button", c(ColorRole::primary), c(ColorRole::surfaceContainerLow)},
        {"value bubble", c(ColorRole::onPrimary), c(ColorRole::primary)},
        {"message and tooltip", c(ColorRole::inverseOnSurface), c(ColorRole::inverseSurface)},
        {"menu item", c(ColorRole::onSurface), menu},
        {"menu item, highlighted", c(ColorRole::onSurface), menuItem},
        {"link", c(ColorRole::primary), window},
    };
}

// This function-local static is constructed once, on the first call, and lives until the program
// ends. setCurrent relies on that lifetime when it keeps a pointer to it.
const OrvaneTheme& OrvaneTheme::light() {
    static const OrvaneTheme theme(false);
    return theme;
}

const OrvaneTheme& OrvaneTheme::dark() {
    static const OrvaneTheme theme(true);
    return theme;
}

namespace {
// Null until setCurrent is first called.
const OrvaneTheme* currentTheme = nullptr;
}

// Until a theme has been set, the light theme is returned, which also constructs it on this first
// call.
const OrvaneTheme& OrvaneTheme::current() { return currentTheme ? *currentTheme : light(); }

// Only the address is kept, so the theme passed must outlive every later call to current(). The
// statics from light() and dark() do.
void OrvaneTheme::setCurrent(const OrvaneTheme& theme) { currentTheme = &theme; }

}  // namespace orvane
