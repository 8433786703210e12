#pragma once
// Display components of the kit: single-line text, card, pill, meter and stat tile.
//
// Each is built with its values and shows them; setters let a page refresh one in place
// instead of rebuilding it. Those that paint their own text keep their accessible name
// equal to that text, so a screen reader (and a test) reads what the eye sees. Texts are taken
// as the backend sent them and shown as MarkedText does: a direction control reads as its
// escape in the mark style, while text() still gives the text itself.
#include <QColor>
#include <QFont>
#include <QMargins>
#include <QString>
#include <QWidget>
#include <optional>

#include "widgets/kit_icons.h"
#include "widgets/marked_text.h"

// One line of text that ends in an ellipsis when it does not fit. Ignores the mouse, so a
// click goes to whatever row or card holds it.
class KitText : public QWidget {
    Q_OBJECT
public:
    KitText(const QString& text, const QFont& font, const QColor& color,
            Qt::Alignment alignment = Qt::AlignLeft | Qt::AlignVCenter, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    QColor color() const { return _color; }
    void setColor(const QColor& color);
    Qt::Alignment alignment() const { return _alignment; }
    // The text as painted at the current width (with "…" when cut), and with its marks.
    QString shownText() const { return shownLine().text(); }
    MarkedText shownLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    MarkedText _shown;
    QColor _color;
    Qt::Alignment _alignment;
};

// A surface box with a 1-pixel outline and corner radius 16 around `child`; `margin` is the
// space kept free around the box (pages use a bottom gap between stacked cards).
class KitCard : public QWidget {
    Q_OBJECT
public:
    explicit KitCard(QWidget* child, QMargins padding = QMargins(14, 14, 14, 14),
                     QMargins margin = QMargins(), QWidget* parent = nullptr);

    QWidget* child() const { return _child; }
    // Replaces the content; the previous child is deleted.
    void setChild(QWidget* child);
    QMargins padding() const { return _padding; }
    QMargins margin() const { return _margin; }

    static constexpr qreal radius = 16;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QWidget* _child = nullptr;
    QMargins _padding;
    QMargins _margin;
};

// A capsule label: `text` in `color` on `color` at 14 % with a border at 45 %.
class KitPill : public QWidget {
    Q_OBJECT
public:
    KitPill(const QString& text, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return _text; }
    QColor color() const { return _color; }
    void setText(const QString& text);
    void setColor(const QColor& color);
    // The text as painted.
    const MarkedText& shownLine() const { return _shown; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    MarkedText _shown;
    QColor _color;
};

// A 5-pixel bar filled to a percentage. It paints no text; its accessible name is the shown
// percentage so the figure is not lost to a screen reader.
class KitMeter : public QWidget {
    Q_OBJECT
public:
    KitMeter(double value, const QColor& color, qreal width, QWidget* parent = nullptr);

    // The filled share of the bar, 0 to 1: the value clamped to 0..100 over 100; not a number
    // counts as 0.
    static qreal fillFraction(double value);

    double value() const { return _value; }
    qreal fraction() const { return fillFraction(_value); }
    QColor color() const { return _color; }
    void setValue(double value);
    void setColor(const QColor& color);
    QSize sizeHint() const override { return size(); }

    static constexpr int height = 5;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _updateAccessibleName();

    double _value;
    QColor _color;
};

// A stat tile: a tinted 32-pixel square with the icon, then label, value and optional sub
// line; value and sub are single lines cut with an ellipsis.
class KitTile : public QWidget {
    Q_OBJECT
public:
    KitTile(KitIcon icon, const QString& label, const QString& value, std::optional<QString> sub,
            const QColor& color, qreal minWidth = 150, QWidget* parent = nullptr);

    QString label() const { return _label; }
    QString value() const { return _value; }
    std::optional<QString> sub() const { return _sub; }
    QColor color() const { return _color; }
    void setValue(const QString& value);
    void setSub(std::optional<QString> sub);
    void setLabel(const QString& label);
    void setColor(const QColor& color);

    // The value and sub lines as painted at the current width.
    QString shownValue() const { return shownValueLine().text(); }
    std::optional<QString> shownSub() const;
    MarkedText shownValueLine() const;
    std::optional<MarkedText> shownSubLine() const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _changed();
    int _textWidth() const;

    KitIcon _icon;
    QString _label;
    QString _value;
    std::optional<QString> _sub;
    MarkedText _shownLabel;
    MarkedText _shownValue;
    std::optional<MarkedText> _shownSub;
    QColor _color;
    qreal _minWidth;
};
