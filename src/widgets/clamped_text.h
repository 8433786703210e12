#pragma once
// Plain text wrapped to the width it is given and cut after `maxLines` lines; when there is
// more, the last line shown ends in "…". Line breaks in the text are kept (one trailing break
// is dropped, as command output usually has one). Each line takes `lineHeight` times the
// font's line spacing. The whole text is the accessible name. The widget lets mouse events
// through to what lies below, unless setFullTextTip() asks for the whole text on hover.
// Direction controls in the text show as marks (MarkedText), in the accessible name as well.
#include <QColor>
#include <QFont>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "widgets/marked_text.h"

class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                qreal lineHeight = 1.0, QWidget* parent = nullptr);

    QString text() const { return _text; }
    QColor color() const { return _color; }
    // The lines as painted at `width` (the last one with "…" when cut); none for an empty text.
    QStringList shownLines(int width) const;
    QStringList shownLines() const { return shownLines(width()); }
    // The same with their marks.
    QList<MarkedText> markedLines(int width) const;
    // Shows the whole text as a tooltip; the widget then takes mouse events itself.
    void setFullTextTip();

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    static MarkedText _bodyOf(const QString& text);
    qreal _lineStep() const;

    QString _text;
    // The text as laid out: marked, without carriage returns and one trailing line break.
    MarkedText _body;
    QColor _color;
    int _maxLines;
    qreal _lineHeight;
};
