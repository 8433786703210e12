#pragma once
// Small pieces the alerts page, the monitors page and their dialogs share: a tinted count chip,
// a compact icon button, a rounded frame and a dot.
#include <QColor>
#include <QFont>
#include <QList>
#include <QPair>
#include <QVariant>
#include <QString>
#include <QWidget>

#include "widgets/clamped_text.h"
#include "widgets/hover_button.h"
#include "widgets/kit_icons.h"

// A pill holding an icon and a short text, both in `color`, on `color` at 9 % with a border
// at 30 %. The text is also the accessible name.
class StatChip : public QWidget {
    Q_OBJECT
public:
    StatChip(KitIcon icon, const QString& text, const QColor& color, QWidget* parent = nullptr);

    QString text() const { return _text; }
    QColor color() const { return _color; }
    void setText(const QString& text);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    QString _text;
    QColor _color;
};

// A square button showing one glyph; the tooltip is its accessible name too.
class IconButton : public HoverButton {
    Q_OBJECT
public:
    IconButton(KitIcon icon, const QString& tooltip, const QColor& color, int size = 30,
               QWidget* parent = nullptr);

    KitIcon icon() const { return _icon; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    KitIcon _icon;
    QColor _color;
};

// A rounded box filled with one colour and bordered by another; its children lie inside.
class RoundedFrame : public QWidget {
    Q_OBJECT
public:
    RoundedFrame(const QColor& fill, const QColor& border, qreal radius, QWidget* parent = nullptr);

    QColor fill() const { return _fill; }
    QColor border() const { return _border; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _fill;
    QColor _border;
    qreal _radius;
};

// A filled circle of a fixed diameter.
class Dot : public QWidget {
    Q_OBJECT
public:
    Dot(int diameter, const QColor& color, QWidget* parent = nullptr);
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor _color;
};

// A caption (12 px, secondary text) above `field`, as the dialogs label their inputs.
QWidget* labelledField(const QString& caption, QWidget* field);

class QComboBox;
class QScrollArea;

// A drop-down of (label, value) items; the first item is selected.
QComboBox* choiceBox(const QList<QPair<QString, QVariant>>& items);
// The value of the chosen item, or `fallback` when nothing is chosen.
QVariant choiceValue(const QComboBox* box, const QVariant& fallback);
// A scroll area holding `content` at a fixed width, for dialog bodies on low windows.
QScrollArea* dialogScroller(QWidget* content, int width);
