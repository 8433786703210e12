#pragma once
// What the five tabs of the ops centre share: the frame of a list tab (tool bar over a body
// that is rebuilt at every redraw), and two small views that the tabs and their dialogs use.
#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>

#include "pages/page_support.h"
#include "widgets/kit_controls.h"

class QFont;
class QLabel;
class QScrollArea;
class QVBoxLayout;

// A tab of the ops centre: a tool bar and, below it, the body of its current state. The page
// creates a tab when it is selected and deletes it when another one is; results that arrive
// later find the tab's life ended and change nothing.
class OpsTab : public QWidget {
    Q_OBJECT
public:
    const QString& workspaceId() const { return _workspaceId; }
    KitToolbar* toolbar() const { return _toolbar; }
    QWidget* body() const { return _body; }

protected:
    OpsTab(QString workspaceId, QWidget* parent);

    // Replaces the body. The old one is deleted later: the click that led here may still be
    // running inside one of its buttons.
    void _setBody(QWidget* body);
    // A snack bar on this tab's window; `error` gives it the rose look of a failure.
    void _snack(const QString& text, bool error = false) const;
    // "共 " + count + suffix, the tool bar's count line.
    static QString countText(qsizetype count, const QString& suffix);

    const QString _workspaceId;
    KitToolbar* _toolbar;
    PageLife _life;

private:
    QVBoxLayout* _column;
    QWidget* _body = nullptr;
};

// A vertically scrolling column of cards with 16 px around and 10 px between them.
QScrollArea* opsCardList(const QList<QWidget*>& cards, const QString& objectName);

// Plain text wrapped to the width it is given and cut after `maxLines` lines, the last one
// ending in "…" when anything was left out.
class ClampedText : public QWidget {
    Q_OBJECT
public:
    ClampedText(const QString& text, const QFont& font, const QColor& color, int maxLines,
                qreal lineHeight = 1.0, QWidget* parent = nullptr);

    QString text() const { return _text; }
    // The lines as painted at the current width.
    QStringList shownLines() const;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QStringList _layoutLines(qreal width) const;
    qreal _lineStep() const;

    QString _text;
    QColor _color;
    int _maxLines;
    qreal _lineHeight;
};

// A selectable chip with a label: teal while selected.
class FilterChip : public HoverButton {
    Q_OBJECT
public:
    FilterChip(const QString& label, bool selected, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Lays its children out in rows that wrap, `gap` apart in both directions.
class FlowBox : public QWidget {
    Q_OBJECT
public:
    explicit FlowBox(int gap, QWidget* parent = nullptr);
    void addWidget(QWidget* child);
    // Lays the children out again after one of them changed its size.
    void relayout();
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    int _arrange(int width, bool apply) const;

    int _gap;
    QList<QWidget*> _items;
};
