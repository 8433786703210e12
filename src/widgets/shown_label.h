#pragma once
// A label for text from the backend: always plain text, never read as HTML, cut to what a
// label can show, and with its direction controls written as escapes ("\u202E") that are
// painted in the mark style, so an escape never looks like the same characters typed.
//
// text() (and with it the accessible name) is the text as shown. A text set with
// QLabel::setText() instead of setShownText() is shown as QLabel shows it, without marks.
#include <QLabel>

#include "widgets/marked_text.h"

class ShownLabel : public QLabel {
    Q_OBJECT
public:
    explicit ShownLabel(const QString& text = QString(), QWidget* parent = nullptr);

    void setShownText(const QString& text);
    // The text as shown, with its marks.
    const MarkedText& shown() const { return _shown; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void _paintLines(QPainter& p, const QRect& area) const;

    MarkedText _shown;
};

// Shows `text` on `label` as a ShownLabel does; a label of another kind gets the marked text
// without the mark style.
void setShownText(QLabel* label, const QString& text);
