#pragma once
// Long text from the backend (a report's Markdown) shown as it came: selectable, never read
// as rich text, never fetching anything it names. The view is as tall as its text, so the
// scrolling dialog or tab around it does the scrolling.
#include <QColor>
#include <QFont>
#include <QString>
#include <QTextEdit>

class PlainTextView : public QTextEdit {
    Q_OBJECT
public:
    // `lineHeight` is a factor of the font's height (1.65 reads as 165 %).
    PlainTextView(const QString& text, const QFont& font, const QColor& color, qreal lineHeight,
                  QWidget* parent = nullptr);

    QString text() const { return toPlainText(); }

    QSize minimumSizeHint() const override;
    // Nothing is ever loaded: not an image, not a style sheet, local or remote.
    QVariant loadResource(int type, const QUrl& name) override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Rich content pasted or dropped never gets in (the view is read-only anyway).
    bool canInsertFromMimeData(const QMimeData*) const override { return false; }

private:
    void _fitHeight();
};
