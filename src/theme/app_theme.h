#pragma once
// The one dark theme of the client and the monospaced text style.
//
// Every colour the program shows is one of the fifteen palette entries below; no other file
// writes a colour literal. Pages and the kit take colours from here (AppTheme::teal() …), alpha
// variants through AppTheme::alpha(), style-sheet snippets through AppTheme::css().
//
// Sizes are logical pixels throughout. Qt fonts take fractional sizes only in points, so
// AppTheme::font() and monoStyle() convert from pixels using the screen's logical DPI.
#include <QColor>
#include <QFont>
#include <QPalette>
#include <QString>
#include <optional>

class QApplication;
class QWidget;

// The theme record: what AppTheme::dark() holds, in the terms of a Material 3 dark theme. Two
// reads compare equal; apply() turns it into the application's palette and style sheet.
struct ThemeData {
    struct ColorScheme {
        bool dark = true;
        QColor primary, onPrimary;
        QColor secondary, onSecondary;
        QColor error, onError;
        QColor surface, onSurface;
        QColor surfaceContainerHighest;
        QColor outline, outlineVariant;
        // Legacy roles no page shows; kept at the design system's dark defaults.
        QColor background, onBackground;
        bool operator==(const ColorScheme&) const = default;
    };
    struct TextTheme {
        QColor bodyColor, displayColor;
        QColor bodySmallColor;
        // Display small, headline small, title large, title medium and label large.
        int emphasisedWeight = 600;
        bool operator==(const TextTheme&) const = default;
    };
    struct CardTheme {
        QColor color;
        qreal elevation = 0;
        qreal radius = 0;
        qreal borderWidth = 0;
        QColor borderColor;
        bool operator==(const CardTheme&) const = default;
    };
    struct InputTheme {
        QColor fill;
        qreal paddingH = 0, paddingV = 0;
        QColor labelColor;
        qreal labelSize = 0;
        QColor hintColor;
        qreal hintSize = 0;
        qreal radius = 0;
        qreal borderWidth = 0;
        QColor borderColor;
        qreal focusedBorderWidth = 0;
        QColor focusedBorderColor;
        bool operator==(const InputTheme&) const = default;
    };
    struct DividerTheme {
        QColor color;
        qreal thickness = 0;
        bool operator==(const DividerTheme&) const = default;
    };
    struct FilledButtonTheme {
        QColor background, foreground;
        qreal paddingH = 0, paddingV = 0;
        qreal radius = 0;
        qreal labelSize = 0;
        int labelWeight = 0;
        bool operator==(const FilledButtonTheme&) const = default;
    };
    struct SnackBarTheme {
        bool floating = true;
        QColor background, foreground;
        qreal radius = 0;
        qreal borderWidth = 0;
        QColor borderColor;
        bool operator==(const SnackBarTheme&) const = default;
    };
    struct TooltipTheme {
        QColor background;
        qreal borderWidth = 0;
        QColor borderColor;
        qreal radius = 0;
        QColor foreground;
        qreal textSize = 0;
        bool operator==(const TooltipTheme&) const = default;
    };

    ColorScheme colorScheme;
    QString fontFamily;
    TextTheme textTheme;
    QColor scaffoldBackground;
    CardTheme card;
    InputTheme input;
    DividerTheme divider;
    FilledButtonTheme filledButton;
    SnackBarTheme snackBar;
    TooltipTheme tooltip;

    bool operator==(const ThemeData&) const = default;
};

// A text style for figures: a font and, optionally, a colour. Without a colour the text keeps
// the colour of its surroundings (a coloured pill, a button).
struct TextStyle {
    QFont font;
    std::optional<QColor> color;

    // Sets the font and, when given, the text colour of a widget through its palette.
    void applyTo(QWidget* widget) const;
    bool operator==(const TextStyle&) const = default;
};

// Monospaced figures for numbers, times, addresses and commands: "Cascadia Code" where it is
// installed, else the platform's fixed-pitch font; weight 500 unless given.
//
// Qt 6.4 cannot switch on the OpenType feature "tnum" (QFont::setFeature arrives in 6.6), so
// tabular figures rest on the font itself: Cascadia Code and the usual fixed-pitch fallbacks
// give every digit the same advance anyway.
TextStyle monoStyle(qreal size, std::optional<QColor> color = std::nullopt, int weight = 500);

class AppTheme {
public:
    AppTheme() = delete;

    // The palette.
    static QColor teal() { return QColor::fromRgba(0xFF2DD4BF); }
    static QColor inkOnTeal() { return QColor::fromRgba(0xFF062019); }
    static QColor blue() { return QColor::fromRgba(0xFF3B82F6); }
    static QColor rose() { return QColor::fromRgba(0xFFFB7185); }
    static QColor inkOnRose() { return QColor::fromRgba(0xFF2B0A10); }
    static QColor green() { return QColor::fromRgba(0xFF34D399); }
    static QColor amber() { return QColor::fromRgba(0xFFFBBF24); }
    static QColor textPrimary() { return QColor::fromRgba(0xFFE8EEF7); }
    static QColor textSecondary() { return QColor::fromRgba(0xFF93A3B8); }
    static QColor muted() { return QColor::fromRgba(0xFF5A6B82); }
    static QColor surface() { return QColor::fromRgba(0xFF0D1420); }
    static QColor raisedSurface() { return QColor::fromRgba(0xFF141E2E); }
    static QColor outline() { return QColor::fromRgba(0xFF1C2A3D); }
    static QColor divider() { return QColor::fromRgba(0xFF15202F); }
    static QColor scaffold() { return QColor::fromRgba(0xFF070B13); }
    // Not a palette entry of its own: the text on the secondary colour, and faint highlights.
    static QColor white() { return QColor::fromRgba(0xFFFFFFFF); }

    // The theme record. Builds a fresh, equal record on every call.
    static ThemeData dark();

    // Installs the theme on the application: Fusion as the base style (the same look on every
    // platform), the palette, the UI font and the one style sheet built from the palette.
    static void apply(QApplication& app);

    static QPalette palette();
    static QString styleSheet();

    // The UI font ("Segoe UI", falling back to a CJK-capable sans) at `px` logical pixels.
    static QFont font(qreal px, int weight = QFont::Normal);
    // Font families in order of preference.
    static QStringList uiFamilies();
    static QStringList monoFamilies();

    // `color` at an opacity from 0 to 1.
    static QColor alpha(QColor color, qreal opacity);
    // A colour as style-sheet text, "rgba(r, g, b, a)".
    static QString css(const QColor& color);
    // Sets the colour a widget draws its text in, through the palette roles text uses.
    static void setTextColor(QWidget* widget, const QColor& color);
    // Points for a size in logical pixels on the primary screen.
    static qreal pointsFromPixels(qreal px);
};
