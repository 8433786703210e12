#pragma once
// A one-line field that edits a backend name (or any backend text) as it is stored.
//
// A direction control in the text (U+061C, U+200E, U+200F, U+202A–U+202E, U+2066–U+2069) is
// drawn as its escape ("\u202E") in the kit's mark style, so "\u202Egnp.exe" never reads
// "exe.png", and the six characters of an escape typed by the operator, drawn plain, never
// look like one that stands for a control. An escape is one character: the cursor steps over
// it, Backspace and Delete remove it whole, a selection takes it whole and copies the
// character it stands for. What the operator types is text, a backslash included.
//
// text() is the text itself: every character the operator left alone is kept as it was, so a
// name read back unchanged is the name that was put in. shownText() is only what is drawn.
//
// The field draws its own text: icons inside it (addAction), input masks and password echo
// are not drawn; use a plain QLineEdit for those.
#include <QBasicTimer>
#include <QLineEdit>
#include <QString>
#include <memory>

#include "models/marked_positions.h"

class QTextLayout;

class NameField : public QLineEdit {
    Q_OBJECT
public:
    explicit NameField(QWidget* parent = nullptr);
    explicit NameField(const QString& text, QWidget* parent = nullptr);
    ~NameField() override;

    // The text as drawn, each direction control as its escape: what a screen reader reads.
    QString shownText() const;

    // Positions in the drawn text (shownText()) and their place on screen, for screen readers.
    int shownPosition(int position) const;
    int storedPosition(int shownPosition,
                       MarkedPositions::Edge edge = MarkedPositions::Edge::nearer) const;
    QRect shownCharacterRect(int shownPosition) const;
    int shownPositionAt(const QPoint& point) const;

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    Q_INVOKABLE QVariant inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    struct Drawn;

    const Drawn& _drawn() const;
    void _changed();
    void _restartBlink();
    bool _moveInStoredOrder(QKeyEvent* event);
    QRect _lineRect() const;
    QPointF _origin() const;
    int _caretShown() const;
    int _shownAtX(qreal x) const;
    int _cursorAtX(qreal x) const;
    int _selectionEdgeAtX(qreal x, int anchor) const;
    void _selectToX(qreal x);

    mutable std::unique_ptr<Drawn> _cache;
    QString _preedit;
    int _preeditCursor = 0;
    bool _preeditCursorShown = true;
    int _hscroll = 0;
    int _anchor = 0;
    QBasicTimer _blink;
    bool _caretOn = true;
    QBasicTimer _tripleClick;
    QPoint _doubleClickAt;
};
