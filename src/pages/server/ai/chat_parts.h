#pragma once
// What the two conversations of a server (the AI agents tab and Shell AI) draw alike: the
// rounded boxes, the user's message bubble, the progress line, the scrolling list of entries
// and the growing request field.
#include <QColor>
#include <QList>
#include <QObject>
#include <QString>
#include <QWidget>
#include <optional>

class QLayout;
class QPlainTextEdit;
class QScrollArea;
class QStackedWidget;
class QVariantAnimation;
class QVBoxLayout;

namespace chat_parts {

// A rounded box in one fill with an optional border.
class Box : public QWidget {
public:
    Box(QColor fill, std::optional<QColor> border = std::nullopt, qreal radius = 12)
        : _fill(fill), _border(border), _radius(radius) {}

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QColor _fill;
    std::optional<QColor> _border;
    qreal _radius;
};

// The user's message: selectable plain text in a teal bubble at most `maxWidth` wide.
QWidget* messageBubble(const QString& text, const QString& name, int maxWidth);

// A small spinner and a line of text, `verticalMargin` above and below.
QWidget* progressRow(const QString& text, const QString& name, int verticalMargin);

// The scroll area of a conversation: no frame, never scrolling sideways.
QScrollArea* conversationScroll(const QString& name);

// Keeps a conversation at its end while the operator has left it there: whenever what it
// holds grows (a new entry, an answer laid out late, a narrower view), it scrolls smoothly to
// the new end. Once the operator scrolls up to read, it stays put until they scroll back
// down to the end. Only while `stack` shows it.
class ScrollToEnd : public QObject {
public:
    ScrollToEnd(QScrollArea* scroll, QStackedWidget* stack, int durationMs, QObject* parent);
    // A new entry came: to the end, if the view follows it.
    void start();
    bool followsEnd() const { return _follows; }

private:
    void _toEnd();

    QScrollArea* _scroll;
    QStackedWidget* _stack;
    QVariantAnimation* _animation;
    bool _follows = true;
};

// The field grows from one line to `maxLines` as its text does.
void fitLines(QPlainTextEdit* field, int maxLines);

// Removes every item of `layout`; its widgets go later, a click of theirs may be running.
void clearLayout(QLayout* layout);

// `fresh` takes the place of views[index] in `list`, or comes after the last view when
// index is views.size().
void putView(QVBoxLayout* list, QList<QWidget*>& views, int index, QWidget* fresh);

}  // namespace chat_parts
