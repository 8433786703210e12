#pragma once
// A short text in a fully rounded capsule tinted with the text's own colour: the outline at
// 35 %, the fill at 10 %, lighter than KitPill's, for a figure or a state beside a name. The
// text is also the accessible name; a direction control in it shows as a mark (MarkedText).
#include <QColor>
#include <QFont>
#include <QString>
#include <QWidget>

#include "widgets/marked_text.h"

class TintedPill : public QWidget {
public:
    // `padH` is the room left and right of the text together.
    TintedPill(const QFont& font, const QColor& color, int padH, QWidget* parent = nullptr);

    void setText(const QString& text);
    void setColor(const QColor& color);
    QString text() const { return _text; }
    QColor color() const { return _color; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString _text;
    MarkedText _shown;
    QColor _color;
    int _padH;
};
