/*
 * Builds the dark look in two forms, a palette for what the base style draws and a style sheet for
 * what needs borders, radii and state colours, and apply() installs both on the application.
 * Colours and measures start in the palette functions and in dark(); styleSheet() reads that
 * record and turns it into text through css() and pointsFromPixels(). Fonts take the same
 * pixel-to-point conversion, so widget fonts and style-sheet text scale alike. The font family
 * lists are the one state kept between calls, and they are fixed at first use.
 */
#include "theme/app_theme.h"

#include <QApplication>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QScreen>
#include <QStyleFactory>
#include <QWidget>

#include "theme/viewport_backgrounds.h"

namespace {

// The design system's dark defaults for roles no page shows.
QColor legacyDarkBackground() {
    return QColor::fromRgba(0xFF121212);
}

}  // namespace

// Fills the whole record by value, so callers may change their copy freely. styleSheet() reads the
// input, divider, filled button and tooltip groups; a change to another group does not reach the
// style sheet.
ThemeData AppTheme::dark() {
    ThemeData t;
    auto& cs = t.colorScheme;
    cs.dark = true;
    cs.primary = teal();
    cs.onPrimary = inkOnTeal();
    cs.secondary = blue();
    cs.onSecondary = white();
    cs.error = rose();
    cs.onError = inkOnRose();
    cs.surface = surface();
    cs.onSurface = textPrimary();
    cs.surfaceContainerHighest = raisedSurface();
    cs.outline = outline();
    cs.outlineVariant = divider();
    cs.background = legacyDarkBackground();
    cs.onBackground = white();

    // This name is only an entry of the record. font() takes its families from uiFamilies(), so a
    // change of typeface has to be made in both places.
    t.fontFamily = QStringLiteral("Segoe UI");
    // These groups are filled by position, in the order the members are declared in the header.
    // Neighbouring members often share a type, so reordering them there would swap values here
    // without a compile error.
    t.textTheme = {textPrimary(), textPrimary(), textSecondary(), 600};
    t.scaffoldBackground = scaffold();
    t.card = {surface(), 0, 14, 1, outline()};
    // Horizontal padding comes before vertical: 14 at the sides, 12 above and below. The last
    // three values are the resting border colour, the focused width of 1.4 and the focused colour.
    t.input = {raisedSurface(), 14,  12,    textSecondary(), 13, muted(), 14, 10, 1,
               outline(),       1.4, teal()};
    t.divider = {divider(), 1};
    // In order: 20 horizontal and 13 vertical padding, radius 10, label size 15 and weight 700.
    t.filledButton = {teal(), inkOnTeal(), 20, 13, 10, 15, 700};
    t.snackBar = {true, raisedSurface(), textPrimary(), 10, 1, outline()};
    t.tooltip = {raisedSurface(), 1, outline(), 6, textPrimary(), 12};
    return t;
}

QColor AppTheme::alpha(QColor color, qreal opacity) {
    // The opacity replaces the alpha the colour had and is not multiplied with it, so applying
    // this twice keeps just the second value. Values outside 0 to 1 are clamped first, as
    // setAlphaF() does not accept them.
    color.setAlphaF(float(qBound<qreal>(0.0, opacity, 1.0)));
    return color;
}

QString AppTheme::css(const QColor& c) {
    // Alpha is written on the 0 to 255 scale like the other channels, not as a fraction: teal at
    // opacity 0.35 becomes "rgba(45, 212, 191, 89)".
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(c.red())
        .arg(c.green())
        .arg(c.blue())
        .arg(c.alpha());
}

// A point is 1/72 inch, so 14 pixels are 10.5 points at 96 DPI and 8.4 points at 120 DPI. Without
// a screen 96 is assumed. The result is a snapshot: a font or style sheet made from it does not
// follow a later DPI change.
qreal AppTheme::pointsFromPixels(qreal px) {
    qreal dpi = 96.0;
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        dpi = screen->logicalDotsPerInchY();
    // Guards the division below against a screen that reports no usable DPI.
    if (dpi <= 0) dpi = 96.0;
    return px * 72.0 / dpi;
}

// The first call asks the font database, so the application object must exist by then. Later
// changes of the system font are not picked up.
QStringList AppTheme::uiFamilies() {
    // Segoe UI carries no Chinese; the next entries are the CJK faces of Windows and Linux, so
    // Latin and Chinese text come from one consistent family wherever Segoe UI is missing.
    // Built once: every font() asks for it, and the system font is a query of the platform.
    static const QStringList families{
        QStringLiteral("Segoe UI"), QStringLiteral("Microsoft YaHei UI"),
        QStringLiteral("Noto Sans CJK SC"), QStringLiteral("Noto Sans SC"),
        QFontDatabase::systemFont(QFontDatabase::GeneralFont).family()};
    return families;
}

QStringList AppTheme::monoFamilies() {
    // Qt does not resolve fontconfig's "monospace" alias inside a family list, so the fallbacks
    // are named: the first installed one stands in where Cascadia Code is missing.
    static const QStringList families = [] {
        // The preferred face is listed without a check, as Qt passes over a family that is not
        // installed.
        QStringList out{QStringLiteral("Cascadia Code")};
        for (const char* name : {"Cascadia Mono", "Consolas", "JetBrains Mono", "DejaVu Sans Mono",
                                 "Noto Sans Mono", "Liberation Mono", "Menlo", "Courier New"}) {
            const QString family = QString::fromLatin1(name);
            // The fallbacks are filtered, so the list holds just those present when it is first
            // built, in order of preference.
            if (QFontDatabase::hasFamily(family)) out << family;
        }
        // The system's fixed-pitch font closes the list, so it ends in a usable family even if
        // none of the named ones is installed.
        out << QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
        return out;
    }();
    return families;
}

QFont AppTheme::font(qreal px, int weight) {
    QFont f;
    f.setFamilies(uiFamilies());
    f.setPointSizeF(pointsFromPixels(px));
    // Qt 6 weights use the 1 to 1000 scale of OpenType, so a plain number such as 600 can be cast
    // directly.
    f.setWeight(QFont::Weight(weight));
    return f;
}

void AppTheme::setTextColor(QWidget* widget, const QColor& color) {
    // Works on a copy of the widget's palette, so its other roles stay as they were. The Disabled
    // group is left out on purpose of the loop below: a disabled widget keeps its dimmed text.
    QPalette p = widget->palette();
    // Which role is drawn depends on the widget: labels use WindowText, input fields Text and
    // buttons ButtonText. Setting all three lets callers ignore the kind of widget.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Active, role, color);
        p.setColor(QPalette::Inactive, role, color);
    }
    widget->setPalette(p);
}

void TextStyle::applyTo(QWidget* widget) const {
    widget->setFont(font);
    // Without a colour the palette is not touched, so a colour set earlier on the same widget
    // stays in place.
    if (color) AppTheme::setTextColor(widget, *color);
}

TextStyle monoStyle(qreal size, std::optional<QColor> color, int weight) {
    QFont f;
    f.setFamilies(AppTheme::monoFamilies());
    // The hint and the fixed-pitch flag steer Qt's font matching towards another monospaced face
    // if no listed family can be used.
    f.setStyleHint(QFont::Monospace);
    f.setFixedPitch(true);
    f.setPointSizeF(AppTheme::pointsFromPixels(size));
    f.setWeight(QFont::Weight(weight));
    return TextStyle{f, std::move(color)};
}

QPalette AppTheme::palette() {
    QPalette p;
    // Setting a role without naming a group writes it for the Active, Inactive and Disabled groups
    // at once.
    const auto set = [&p](QPalette::ColorRole role, const QColor& c) { p.setColor(role, c); };
    set(QPalette::Window, scaffold());
    set(QPalette::WindowText, textPrimary());
    set(QPalette::Base, raisedSurface());
    set(QPalette::AlternateBase, surface());
    set(QPalette::Text, textPrimary());
    set(QPalette::Button, raisedSurface());
    set(QPalette::ButtonText, textPrimary());
    set(QPalette::BrightText, rose());
    set(QPalette::Highlight, alpha(teal(), 0.35));
    set(QPalette::HighlightedText, textPrimary());
    set(QPalette::ToolTipBase, raisedSurface());
    set(QPalette::ToolTipText, textPrimary());
    set(QPalette::PlaceholderText, muted());
    set(QPalette::Link, teal());
    set(QPalette::LinkVisited, teal());
    set(QPalette::Light, outline());
    set(QPalette::Midlight, outline());
    set(QPalette::Mid, divider());
    set(QPalette::Dark, scaffold());
    set(QPalette::Shadow, scaffold());
    // The disabled colours have to follow the calls above, which would otherwise overwrite them
    // with the normal ones.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        p.setColor(QPalette::Disabled, role, muted());
    }
    // Disabled fields and buttons drop from the raised surface to the plain one, so they look flat
    // as well as dimmed.
    p.setColor(QPalette::Disabled, QPalette::Base, surface());
    p.setColor(QPalette::Disabled, QPalette::Button, surface());
    return p;
}

// Returns one long string whose rules are order-sensitive: where two selectors weigh the same, the
// later one wins. General rules therefore stand before their variants.
QString AppTheme::styleSheet() {
    const ThemeData t = dark();
    const auto c = [](const QColor& color) { return css(color); };
    // Rounds to whole pixels, so 1.4 becomes "1px".
    const auto px = [](qreal v) { return QString::number(qRound(v)) + QStringLiteral("px"); };
    // Style-sheet borders are whole pixels, so the focused 1.4-pixel border is drawn 2 pixels
    // wide; the padding gives back the extra pixel so that the text never moves on focus.
    const int border = qRound(t.input.borderWidth);
    // Rounding 1.4 alone would give 1, the same as the resting border, and focus would show by
    // colour only. The maximum makes it 2 and leaves grow at 1.
    const int focusBorder = qMax(border + 1, qRound(t.input.focusedBorderWidth));
    const int grow = focusBorder - border;
    const QString inputs = QStringLiteral("QLineEdit, QAbstractSpinBox, QComboBox");
    const QString textAreas = QStringLiteral("QPlainTextEdit, QTextEdit");

    QString s;
    s += QStringLiteral("QDialog { background-color: %1; border: 1px solid %2; }\n")
             .arg(c(surface()), c(outline()));
    s += QStringLiteral(
             "QToolTip { background-color: %1; color: %2; border: %3 solid %4; border-radius: %5;"
             " padding: 4px 8px; font-size: %6; }\n")
             .arg(c(t.tooltip.background), c(t.tooltip.foreground), px(t.tooltip.borderWidth),
                  c(t.tooltip.borderColor), px(t.tooltip.radius),
                  QString::number(pointsFromPixels(t.tooltip.textSize)) + QStringLiteral("pt"));

    // Each arg() call fills the lowest markers still open, so the calls must follow the numbering.
    // A call with several strings fills them in one pass, and a repeated marker such as %3 is
    // replaced everywhere.
    s += QStringLiteral(
             "%1 { background-color: %2; color: %3; border: %4px solid %5; border-radius: %6;"
             " padding: %7px %8px; selection-background-color: %9; selection-color: %3; }\n")
             .arg(inputs, c(t.input.fill), c(textPrimary()))
             .arg(border)
             .arg(c(t.input.borderColor), px(t.input.radius))
             .arg(qRound(t.input.paddingV))
             .arg(qRound(t.input.paddingH))
             .arg(c(alpha(teal(), 0.35)));
    // With grow at 1 the padding falls from 12 and 14 to 11 and 13, so border plus padding stays
    // at 13 and 15.
    s += QStringLiteral(
             "QLineEdit:focus, QAbstractSpinBox:focus, QComboBox:focus { border: %1px solid %2;"
             " padding: %3px %4px; }\n")
             .arg(focusBorder)
             .arg(c(t.input.focusedBorderColor))
             .arg(qRound(t.input.paddingV) - grow)
             .arg(qRound(t.input.paddingH) - grow);
    s += QStringLiteral(
             "%1 { background-color: %2; color: %3; border: %4px solid %5; border-radius: %6;"
             " padding: 6px; selection-background-color: %7; }\n")
             .arg(textAreas, c(t.input.fill), c(textPrimary()))
             .arg(border)
             .arg(c(t.input.borderColor), px(t.input.radius), c(alpha(teal(), 0.35)));
    // The 6 repeats the padding written into the resting rule above; change both together, or the
    // text shifts on focus.
    s += QStringLiteral(
             "QPlainTextEdit:focus, QTextEdit:focus { border: %1px solid %2; padding: %3px; }\n")
             .arg(focusBorder)
             .arg(c(t.input.focusedBorderColor))
             .arg(6 - grow);
    // The resting rules set a text colour of their own, which takes precedence over the palette's
    // disabled colour, so the dimming is repeated here.
    s += QStringLiteral(
             "QLineEdit:disabled, QAbstractSpinBox:disabled, QComboBox:disabled,"
             " QPlainTextEdit:disabled, QTextEdit:disabled { color: %1; }\n")
             .arg(c(muted()));
    s += QStringLiteral("QComboBox::drop-down { border: none; width: 26px; }\n");
    // A list that drops below the box with room for its items (up to maxVisibleItems, then it
    // scrolls), instead of the popup laid over the box and cut to what fits around it.
    s += QStringLiteral("QComboBox { combobox-popup: 0; }\n");
    s +=
        QStringLiteral("QComboBox QAbstractItemView::item { min-height: 30px; padding: 0 8px; }\n");
    s += QStringLiteral(
             "QComboBox QAbstractItemView { background-color: %1; color: %2; border: 1px solid %3;"
             " selection-background-color: %4; outline: 0; }\n")
             .arg(c(raisedSurface()), c(textPrimary()), c(outline()), c(alpha(teal(), 0.14)));

    // Filled buttons by default; "kind" selects the outlined and the text variant.
    const auto& fb = t.filledButton;
    // The label size is converted to points like every other font: 15 pixels give 11.25pt at 96
    // DPI.
    s += QStringLiteral(
             "QPushButton { background-color: %1; color: %2; border: none; border-radius: %3;"
             " padding: %4px %5px; font-size: %6pt; font-weight: %7; }\n")
             .arg(c(fb.background), c(fb.foreground), px(fb.radius))
             .arg(qRound(fb.paddingV))
             .arg(qRound(fb.paddingH))
             .arg(pointsFromPixels(fb.labelSize))
             .arg(fb.labelWeight);
    // The factors are percentages of brightness: 110 makes the fill a tenth brighter, and
    // darker(112) below divides its brightness by 1.12.
    s += QStringLiteral("QPushButton:hover { background-color: %1; }\n")
             .arg(c(fb.background.lighter(110)));
    s += QStringLiteral("QPushButton:pressed { background-color: %1; }\n")
             .arg(c(fb.background.darker(112)));
    s += QStringLiteral("QPushButton:disabled { background-color: %1; color: %2; }\n")
             .arg(c(alpha(textPrimary(), 0.12)), c(alpha(textPrimary(), 0.38)));
    s += QStringLiteral(
             "QPushButton[kind=\"danger\"] { background-color: %1; color: %2; }\n"
             "QPushButton[kind=\"danger\"]:hover { background-color: %3; }\n")
             .arg(c(rose()), c(inkOnRose()), c(rose().lighter(108)));
    // The one-pixel border is taken off the padding, 12 and 19 instead of 13 and 20, so an
    // outlined button needs the same space around its label as a filled one.
    s += QStringLiteral(
             "QPushButton[kind=\"outlined\"] { background-color: transparent; color: %1;"
             " border: 1px solid %2; padding: %3px %4px; }\n"
             "QPushButton[kind=\"outlined\"]:hover { background-color: %5; }\n"
             "QPushButton[kind=\"outlined\"]:pressed { background-color: %6; }\n")
             .arg(c(teal()), c(outline()))
             .arg(qRound(fb.paddingV) - 1)
             .arg(qRound(fb.paddingH) - 1)
             .arg(c(alpha(teal(), 0.08)), c(alpha(teal(), 0.16)));
    // The closing rule covers both unfilled variants, because the general disabled rule would give
    // them a grey fill.
    s += QStringLiteral(
             "QPushButton[kind=\"text\"] { background-color: transparent; color: %1; padding: 8px "
             "12px;"
             " font-size: %2pt; font-weight: 600; }\n"
             "QPushButton[kind=\"text\"]:hover { background-color: %3; }\n"
             "QPushButton[kind=\"text\"]:pressed { background-color: %4; }\n"
             "QPushButton[kind=\"outlined\"]:disabled, QPushButton[kind=\"text\"]:disabled"
             " { background-color: transparent; color: %5; }\n")
             .arg(c(teal()))
             .arg(pointsFromPixels(14))
             .arg(c(alpha(teal(), 0.08)), c(alpha(teal(), 0.16)), c(alpha(textPrimary(), 0.38)));

    s += QStringLiteral("QScrollArea { background: transparent; border: none; }\n");
    // A 10-pixel bar less a 2-pixel margin on both sides leaves a 6-pixel handle, which the radius
    // of 3 rounds fully. The 32-pixel minimum keeps the handle easy to grab in very long content,
    // and the zero-sized line controls remove the arrow buttons.
    s += QStringLiteral(
             "QScrollBar:vertical { background: transparent; width: 10px; margin: 0; }\n"
             "QScrollBar:horizontal { background: transparent; height: 10px; margin: 0; }\n"
             "QScrollBar::handle { background: %1; border-radius: 3px; margin: 2px; }\n"
             "QScrollBar::handle:hover { background: %2; }\n"
             "QScrollBar::handle:vertical { min-height: 32px; }\n"
             "QScrollBar::handle:horizontal { min-width: 32px; }\n"
             "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }\n"
             "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
             .arg(c(outline()), c(muted()));
    s += QStringLiteral(
             "QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: 8px;"
             " padding: 4px; }\n"
             "QMenu::item { padding: 6px 18px; border-radius: 6px; }\n"
             "QMenu::item:selected { background-color: %4; }\n"
             "QMenu::item:disabled { color: %5; }\n"
             "QMenu::separator { height: 1px; background: %6; margin: 4px 8px; }\n")
             .arg(c(raisedSurface()), c(textPrimary()), c(outline()), c(alpha(teal(), 0.12)),
                  c(muted()), c(divider()));
    // Unselected tabs carry a transparent bottom border of the same 2 pixels, so selecting a tab
    // only colours it and the label does not move.
    s += QStringLiteral(
             "QTabWidget::pane { border: none; }\n"
             "QTabBar::tab { background: transparent; color: %1; padding: 8px 14px; border: none;"
             " border-bottom: 2px solid transparent; }\n"
             "QTabBar::tab:hover { color: %2; }\n"
             "QTabBar::tab:selected { color: %3; border-bottom-color: %3; }\n")
             .arg(c(textSecondary()), c(textPrimary()), c(teal()));
    // The percentage text is made transparent, since a bar of 6 pixels has no room for it.
    s += QStringLiteral(
             "QProgressBar { background-color: %1; border: none; border-radius: 3px; max-height: "
             "6px;"
             " text-align: center; color: transparent; }\n"
             "QProgressBar::chunk { background-color: %2; border-radius: 3px; }\n")
             .arg(c(outline()), c(teal()));
    s += QStringLiteral("QSplitter::handle { background: %1; }\n").arg(c(divider()));
    // QFrame::HLine and VLine as 1-pixel dividers.
    s += QStringLiteral(
             "QFrame[frameShape=\"4\"] { border: none; background: %1; min-height: 1px; "
             "max-height: 1px; }\n"
             "QFrame[frameShape=\"5\"] { border: none; background: %1; min-width: 1px; max-width: "
             "1px; }\n")
             .arg(c(t.divider.color));
    return s;
}

// If the factory has no Fusion style the current one stays in use; otherwise the application takes
// ownership of the new style object. The application must already exist, as the fonts and the
// style sheet read the screen's DPI.
void AppTheme::apply(QApplication& app) {
    // Fusion draws every control from the palette, so the dark look is the same on Windows and
    // Linux and no native light control shows through where the style sheet says nothing.
    if (QStyle* fusion = QStyleFactory::create(QStringLiteral("Fusion"))) app.setStyle(fusion);
    app.setPalette(palette());
    app.setFont(font(14));
    // The sheet is text computed once here, with colours and point sizes already filled in. A
    // later change of screen DPI reaches it only when apply() runs again.
    app.setStyleSheet(styleSheet());
    paintViewportsWithoutStyleCache(app);
}
