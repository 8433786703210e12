#pragma once
// The table cells of the processes tab, each one widget that paints itself: a table shows
// thousands of rows, and a keystroke in the filter rebuilds the rows in view.
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "widgets/kit_icons.h"
#include "widgets/marked_text.h"

// A meter 56 pixels wide with a figure after it, right-aligned in its slot. The bar takes
// `value` clamped to 0..100; the figure is drawn as given.
class ProcessMeterCell : public QWidget {
    Q_OBJECT
public:
    ProcessMeterCell(double value, const QColor& color, const QString& figure, const QFont& font,
                     QWidget* parent = nullptr);

    static constexpr int meterWidth = 56;
    static constexpr int gap = 8;

    double value() const { return _value; }
    QColor color() const { return _color; }
    QString figure() const { return _figure; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double _value;
    QColor _color;
    QString _figure;
};

// An icon and a name in one line, cut with an ellipsis when it does not fit; direction controls
// in the name show as marks (MarkedText), so it reads in the order it is stored.
class ProcessNameCell : public QWidget {
    Q_OBJECT
public:
    ProcessNameCell(KitIcon icon, const QColor& iconColor, const QString& name,
                    QWidget* parent = nullptr);

    QString name() const { return _name; }
    // The name as painted at the current width.
    QString shownText() const { return shownLine().text(); }
    MarkedText shownLine() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF _textRect() const;

    KitIcon _icon;
    QColor _iconColor;
    QString _name;
    MarkedText _shown;
};
