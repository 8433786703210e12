/*
 * Edits text as a QLineEdit but draws it, places the cursor and answers the mouse by its own
 * one-line layout, in which marks take the room of their escapes. Positions are therefore of two
 * kinds: stored ones, which QLineEdit uses, and shown ones, which the layout uses; Drawn converts
 * between them. _drawn() builds the layout on demand, and it is dropped when the text, the input
 * method's text, the font or the style changes. paintEvent() also settles the scroll offset
 * _hscroll, which _origin() and so every hit test then use.
 */
#include "widgets/name_field.h"

#include <QApplication>
#include <QGuiApplication>
#include <QInputMethod>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QStyleOptionFrame>
#include <QTextLayout>

#include "widgets/mark_style.h"
#include "widgets/name_field_accessible.h"

namespace {

// The space a line edit keeps between its contents box and its text.
constexpr int kHorizontalMargin = 2;
constexpr int kVerticalMargin = 1;

// Characters a font may have no glyph for are drawn as blanks, as a line edit draws them.
void blankUnprintable(QString& text) {
    // Characters are replaced one for one, so shown positions stay valid. A line separator left in
    // would also break the layout into a second line, while only the first is drawn.
    for (QChar& c : text) {
        if ((c.unicode() < 0x20 && c != u'\t') || c == QChar::LineSeparator ||
            c == QChar::ParagraphSeparator || c == QChar::ObjectReplacementCharacter)
            c = u' ';
    }
}

}  // namespace

// The text as drawn: the escapes, the input method's unfinished text at the cursor, and their
// layout on one line. Made again after every change of the text.
struct NameField::Drawn {
    MarkedPositions marks;
    // Where the input method's text starts (drawn position) and after which stored position;
    // -1 when there is none.
    int preeditAt = -1;
    int preeditAfter = -1;
    int preeditLength = 0;
    QTextLayout layout;

    // The stored position at the cursor stays before the unfinished text and later ones move past
    // it. With "ab" stored, the cursor at 1 and "xyz" being composed, "axyzb" is drawn: stored 1
    // is shown at 1, stored 2 at 5.
    int shownAt(int stored) const {
        const int at = marks.shownAt(stored);
        return preeditAt >= 0 && stored > preeditAfter ? at + preeditLength : at;
    }
    // The reverse: a place within or right after the unfinished text has no stored position of its
    // own and gives the cursor's. In "axyzb" shown 2 to 4 give 1, and shown 5 becomes 2 before the
    // marks are looked up.
    int storedAt(int shown, MarkedPositions::Edge edge) const {
        if (preeditAt >= 0) {
            if (shown > preeditAt && shown <= preeditAt + preeditLength) return preeditAfter;
            if (shown > preeditAt + preeditLength) shown -= preeditLength;
        }
        return marks.storedAt(shown, edge);
    }
    // A mark's start where it is drawn, past the input method's text.
    int markStart(const MarkedPositions::Span& mark) const {
        // Here an equal position moves too, unlike in shownAt(): a mark that starts where the text
        // is inserted is pushed along by it.
        return preeditAt >= 0 && mark.start >= preeditAt ? mark.start + preeditLength : mark.start;
    }
    QTextLine line() const { return layout.lineAt(0); }
};

NameField::NameField(QWidget* parent) : NameField(QString(), parent) {}

// The text reaches the base class before the signals are connected, so it raises no _changed().
// The cache is still empty then, and its first use builds the layout.
NameField::NameField(const QString& text, QWidget* parent) : QLineEdit(text, parent) {
    installNameFieldAccessible();
    // The text is drawn left to right in the order it is stored, whatever letter it begins with.
    setLayoutDirection(Qt::LeftToRight);
    connect(this, &QLineEdit::textChanged, this, [this] { _changed(); });
    connect(this, &QLineEdit::cursorPositionChanged, this, [this] {
        // The unfinished text is drawn at the cursor, so only while there is some does a cursor
        // move alter the layout.
        if (!_preedit.isEmpty()) _cache.reset();
        _restartBlink();
        update();
    });
    connect(this, &QLineEdit::selectionChanged, this, [this] { update(); });
}

// Defined here, where Drawn is a complete type, so that the cache can destroy it.
NameField::~NameField() = default;

// Built from the stored text alone. Unlike shownPosition(), it leaves out the input method's text,
// so the two agree on indexes only while nothing is being composed.
QString NameField::shownText() const {
    return MarkedPositions(text()).shown();
}

int NameField::shownPosition(int position) const {
    return _drawn().shownAt(position);
}

int NameField::storedPosition(int shownPosition, MarkedPositions::Edge edge) const {
    return _drawn().storedAt(shownPosition, edge);
}

QRect NameField::shownCharacterRect(int shownPosition) const {
    const Drawn& drawn = _drawn();
    const QTextLine line = drawn.line();
    const QPointF origin = _origin();
    const qreal from = line.cursorToX(shownPosition);
    const qreal to = line.cursorToX(shownPosition + 1);
    // In a right-to-left run the next cursor position lies to the left, hence the smaller x and
    // the absolute width.
    return QRectF(origin.x() + qMin(from, to), origin.y(), qAbs(to - from), line.height())
        .toAlignedRect();
}

int NameField::shownPositionAt(const QPoint& point) const {
    return _shownAtX(point.x());
}

// ---- what is drawn -------------------------------------------------------------------------

const NameField::Drawn& NameField::_drawn() const {
    // The reference is good only until the cache is reset, so don't hold it across a change of the
    // text.
    if (_cache) return *_cache;
    auto drawn = std::make_unique<Drawn>();
    drawn->marks = MarkedPositions(text());
    QString shown = drawn->marks.shown();
    if (!_preedit.isEmpty()) {
        // text() doesn't contain the unfinished text, so it is put into the drawn copy only, at
        // the cursor.
        drawn->preeditAfter = cursorPosition();
        drawn->preeditAt = drawn->marks.shownAt(drawn->preeditAfter);
        drawn->preeditLength = int(_preedit.size());
        shown.insert(drawn->preeditAt, _preedit);
    }
    // Done after the insertion, so that the input method's text is blanked as well.
    blankUnprintable(shown);
    drawn->layout.setText(shown);
    drawn->layout.setFont(font());
    QTextOption option;
    // A fixed direction keeps the first letter from deciding the order of the whole line.
    option.setTextDirection(Qt::LeftToRight);
    // Trailing spaces count in the width, so scrolling and alignment follow a space typed at the
    // end.
    option.setFlags(QTextOption::IncludeTrailingSpaces);
    drawn->layout.setTextOption(option);
    QList<QTextLayout::FormatRange> formats;
    for (const MarkedPositions::Span& mark : drawn->marks.marks())
        formats.append({drawn->markStart(mark), mark.length, mark_style::format()});
    if (drawn->preeditLength > 0) {
        QTextCharFormat unfinished;
        unfinished.setFontUnderline(true);
        formats.append({drawn->preeditAt, drawn->preeditLength, unfinished});
    }
    drawn->layout.setFormats(formats);
    drawn->layout.setCacheEnabled(true);
    drawn->layout.beginLayout();
    // No width is set, so this one line takes the whole text, and line() can rely on it.
    drawn->layout.createLine();
    drawn->layout.endLayout();
    _cache = std::move(drawn);
    return *_cache;
}

void NameField::_changed() {
    // Dropped before the repaint is asked for, so the next paint lays out the new text.
    _cache.reset();
    _restartBlink();
    update();
}

QRect NameField::_lineRect() const {
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                               .marginsRemoved(textMargins());
    const QFontMetrics metrics = fontMetrics();
    // Centred, with an odd pixel left over going above the text: 21 high with a 16 high font gives
    // (5 + 1) / 2 = 3.
    int top = contents.y() + (contents.height() - metrics.height() + 1) / 2;
    if (alignment() & Qt::AlignTop) top = contents.y() + kVerticalMargin;
    if (alignment() & Qt::AlignBottom)
        top = contents.y() + contents.height() - metrics.height() - kVerticalMargin;
    return QRect(contents.x() + kHorizontalMargin, top, contents.width() - 2 * kHorizontalMargin,
                 metrics.height());
}

QPointF NameField::_origin() const {
    const QRect line = _lineRect();
    // The baseline stays where a line edit keeps it, whatever the script.
    const int ascent = qRound(_drawn().line().ascent());
    // A fallback font can make the line's ascent larger than the field font's. With 15 against 12
    // the line starts 3 higher, which leaves the baseline 12 below the top as before. The
    // horizontal offset is the one the last paint settled.
    return QPointF(line.x() - _hscroll, line.y() - (ascent - fontMetrics().ascent()));
}

int NameField::_caretShown() const {
    const Drawn& drawn = _drawn();
    // While composing, the caret stands inside the unfinished text, at the place the input method
    // gave.
    if (drawn.preeditAt >= 0) return drawn.preeditAt + _preeditCursor;
    return drawn.shownAt(cursorPosition());
}

int NameField::_shownAtX(qreal x) const {
    return _drawn().line().xToCursor(x - _origin().x(), QTextLine::CursorBetweenCharacters);
}

int NameField::_cursorAtX(qreal x) const {
    // A plain click has no direction, so it asks for the nearer edge, where a selection picks an
    // edge by the side of its anchor.
    return _drawn().storedAt(_shownAtX(x), MarkedPositions::Edge::nearer);
}

// A selection that reaches into a mark takes all of it: its moving edge goes to the mark's far
// side from the anchor.
int NameField::_selectionEdgeAtX(qreal x, int anchor) const {
    const Drawn& drawn = _drawn();
    const int shown = _shownAtX(x);
    return drawn.storedAt(shown, shown >= drawn.shownAt(anchor) ? MarkedPositions::Edge::end
                                                                : MarkedPositions::Edge::start);
}

void NameField::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette pal = palette();
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &p, this);
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                               .marginsRemoved(textMargins());
    // Scrolled text is wider than the field, and the clip keeps it off the frame and the text
    // margins.
    p.setClipRect(contents);
    const QRect lineRect = _lineRect();
    const Qt::Alignment horizontal =
        QStyle::visualAlignment(Qt::LeftToRight, alignment()) & Qt::AlignHorizontal_Mask;

    // The hint gives way to text being composed too, though that isn't in text() yet. A centred
    // hint also hides on focus, since the caret would stand in the middle of it.
    if (text().isEmpty() && _preedit.isEmpty() && !placeholderText().isEmpty() &&
        !((alignment() & Qt::AlignHCenter) && hasFocus())) {
        p.setPen(pal.placeholderText().color());
        p.drawText(lineRect, horizontal | Qt::AlignVCenter,
                   fontMetrics().elidedText(placeholderText(), Qt::ElideRight, lineRect.width()));
    }

    // Scrolled so that the cursor stays in view, as a line edit scrolls.
    const Drawn& drawn = _drawn();
    const QTextLine line = drawn.line();
    const int caretX = qRound(line.cursorToX(_caretShown()));
    // The extra pixel leaves room for a caret after the last character.
    const int widthUsed = qRound(line.naturalTextWidth()) + 1;
    if (widthUsed <= lineRect.width()) {
        if (horizontal & Qt::AlignRight) {
            // A negative offset moves short text to the right. At width 100 with 41 used, this
            // gives -58 and centring gives -29.
            _hscroll = widthUsed - lineRect.width() + 1;
        } else if (horizontal & Qt::AlignHCenter) {
            _hscroll = (widthUsed - lineRect.width()) / 2;
        } else {
            _hscroll = 0;
        }
    } else if (caretX - _hscroll >= lineRect.width()) {
        // The caret passed the right edge: at 150 in a width of 100 the offset becomes 51, which
        // puts it in the last column, 99.
        _hscroll = caretX - lineRect.width() + 1;
    } else if (caretX - _hscroll < 0 && _hscroll < widthUsed) {
        // The caret is left of the view, so it becomes the first column.
        _hscroll = caretX;
    } else if (widthUsed - _hscroll < lineRect.width()) {
        // Text was removed and left a gap on the right, so the view moves back until the text's
        // end meets the edge.
        _hscroll = widthUsed - lineRect.width() + 1;
    } else {
        // The caret is in view and the offset stays, except that a negative one from when the text
        // still fitted is dropped.
        _hscroll = qMax(0, _hscroll);
    }
    // Read only after _hscroll is settled, or the text would be drawn at the previous offset.
    const QPointF origin = _origin();

    // The selection: a mark in it keeps its colour on the selection's fill.
    QList<QTextLayout::FormatRange> selections;
    if (hasSelectedText()) {
        QTextCharFormat plain;
        plain.setBackground(pal.highlight());
        plain.setForeground(pal.highlightedText());
        QTextCharFormat marked;
        marked.setBackground(pal.highlight());
        const int from = drawn.shownAt(selectionStart());
        const int to = drawn.shownAt(selectionEnd());
        int at = from;
        // Splits the selection into plain runs and marks, which needs the marks in ascending
        // order. In "ab", a six-character escape and "cd", selecting shown 1 to 9 gives plain 1 to
        // 2, marked 2 to 8 and plain 8 to 9.
        for (const MarkedPositions::Span& mark : drawn.marks.marks()) {
            const int start = drawn.markStart(mark);
            if (start < from || start >= to) continue;
            if (start > at) selections.append({at, start - at, plain});
            selections.append({start, mark.length, marked});
            at = start + mark.length;
        }
        if (at < to) selections.append({at, to - at, plain});
    }
    p.setPen(pal.text().color());
    drawn.layout.draw(&p, origin, selections, contents);

    // While composing, the input method decides on the caret. Otherwise a selection hides it,
    // unless the style wants both.
    const bool caretWanted =
        drawn.preeditAt >= 0
            ? _preeditCursorShown
            : !hasSelectedText() ||
                  style()->styleHint(QStyle::SH_BlinkCursorWhenTextSelected, &panel, this);
    if (hasFocus() && !isReadOnly() && _caretOn && caretWanted) {
        p.setPen(pal.text().color());
        drawn.layout.drawCursor(&p, origin, _caretShown(),
                                style()->pixelMetric(QStyle::PM_TextCursorWidth, &panel, this));
    }
}

// ---- the cursor ----------------------------------------------------------------------------

void NameField::_restartBlink() {
    // The caret shows at once after each edit or move, so it doesn't vanish while the user types.
    _caretOn = true;
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    // The flash time is a whole on-off cycle, so each half takes one tick: 1000 ms gives 500.
    // Below 2 the half would be 0, so the timer stops and the caret stays lit.
    if (hasFocus() && flash >= 2) {
        _blink.start(flash / 2, this);
    } else {
        _blink.stop();
    }
}

void NameField::timerEvent(QTimerEvent* event) {
    if (event->timerId() == _blink.timerId()) {
        _caretOn = !_caretOn;
        update();
        return;
    }
    if (event->timerId() == _tripleClick.timerId()) {
        // A basic timer repeats, so it is stopped at its first tick; from then on a press is no
        // longer a third click.
        _tripleClick.stop();
        return;
    }
    // The other timers belong to the base class, which must still receive them.
    QLineEdit::timerEvent(event);
}

void NameField::focusInEvent(QFocusEvent* event) {
    QLineEdit::focusInEvent(event);
    _restartBlink();
    update();
}

void NameField::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    _blink.stop();
    update();
}

void NameField::changeEvent(QEvent* event) {
    // The layout keeps the font it was made with, so it has to be built anew.
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) _cache.reset();
    QLineEdit::changeEvent(event);
}

// ---- the keyboard --------------------------------------------------------------------------

void NameField::keyPressEvent(QKeyEvent* event) {
    if (!_moveInStoredOrder(event)) QLineEdit::keyPressEvent(event);
    // Also needed when the cursor can't move, as with Left at the start, because no
    // cursorPositionChanged comes then.
    _restartBlink();
}

bool NameField::_moveInStoredOrder(QKeyEvent* event) {
    // A line edit steps by the direction of the text's first letter, so in a name that begins
    // with a right-to-left letter (U+061C counts as one) Right would step back. The field draws
    // the text left to right in stored order, and the arrows follow what is drawn.
    struct Move {
        QKeySequence::StandardKey key;
        bool forward;
        bool word;
        bool select;
    };
    static const Move moves[] = {
        {QKeySequence::MoveToNextChar, true, false, false},
        {QKeySequence::MoveToPreviousChar, false, false, false},
        {QKeySequence::SelectNextChar, true, false, true},
        {QKeySequence::SelectPreviousChar, false, false, true},
        {QKeySequence::MoveToNextWord, true, true, false},
        {QKeySequence::MoveToPreviousWord, false, true, false},
        {QKeySequence::SelectNextWord, true, true, true},
        {QKeySequence::SelectPreviousWord, false, true, true},
    };
    for (const Move& move : moves) {
        // matches() uses the platform's own key bindings, so the table names actions and not keys.
        if (!event->matches(move.key)) continue;
#ifndef Q_OS_WIN
        // Elsewhere than on Windows an arrow leaves a selection at its edge on that side.
        if (!move.word && !move.select && hasSelectedText()) {
            // With 1 to 3 selected, Right goes to 3 and Left to 1, and the selection is dropped.
            setCursorPosition(move.forward ? selectionEnd() : selectionStart());
            event->accept();
            return true;
        }
#endif
        if (move.word) {
            // These step through the stored text whatever its direction, so forward is towards its
            // end.
            move.forward ? cursorWordForward(move.select) : cursorWordBackward(move.select);
        } else {
            move.forward ? cursorForward(move.select) : cursorBackward(move.select);
        }
        event->accept();
        return true;
    }
    return false;
}

// ---- the input method ----------------------------------------------------------------------

void NameField::inputMethodEvent(QInputMethodEvent* event) {
    // The base class first puts committed text in and moves the cursor. Its signals arrive while
    // _preedit still holds the old text, so a layout made during them is out of date until
    // _changed() below drops it.
    QLineEdit::inputMethodEvent(event);
    if (isReadOnly()) return;
    // Each event replaces the unfinished text; it is drawn at the cursor until it is committed.
    _preedit = event->preeditString();
    // Without a cursor attribute the caret is visible at the end of the unfinished text.
    _preeditCursor = int(_preedit.size());
    _preeditCursorShown = true;
    for (const QInputMethodEvent::Attribute& a : event->attributes()) {
        if (a.type != QInputMethodEvent::Cursor) continue;
        // Clamped to the unfinished text, since the value comes from the input method and is used
        // as a layout position.
        _preeditCursor = qBound(0, a.start, int(_preedit.size()));
        _preeditCursorShown = a.length > 0;
    }
    // Unfinished text raises no textChanged, so the layout is dropped here.
    _changed();
}

QVariant NameField::inputMethodQuery(Qt::InputMethodQuery query) const {
    // The empty argument converts to a null point, so a position query without a point gets the
    // base class's answer.
    return inputMethodQuery(query, QVariant());
}

QVariant NameField::inputMethodQuery(Qt::InputMethodQuery query, QVariant argument) const {
    const auto caretRect = [this](int shown) {
        const QTextLine line = _drawn().line();
        const QPointF origin = _origin();
        return QRectF(origin.x() + line.cursorToX(shown), origin.y(), 1, line.height())
            .toAlignedRect();
    };
    switch (query) {
        case Qt::ImCursorRectangle:
            return caretRect(_caretShown());
        case Qt::ImAnchorRectangle: {
            // The cursor stands at one end of a selection, so the anchor is the other end. With no
            // selection both are the same.
            int anchor = cursorPosition();
            if (hasSelectedText())
                anchor = anchor == selectionStart() ? selectionEnd() : selectionStart();
            return caretRect(_drawn().shownAt(anchor));
        }
        case Qt::ImCursorPosition: {
            const QPointF point = argument.toPointF();
            // With a point given, the answer is the stored position under it, found in this
            // field's layout and not in the base class's.
            if (!point.isNull()) return _cursorAtX(point.x());
            break;
        }
        default:
            break;
    }
    return QLineEdit::inputMethodQuery(query, argument);
}

// ---- the mouse -----------------------------------------------------------------------------

void NameField::_selectToX(qreal x) {
    int anchor = cursorPosition();
    if (hasSelectedText()) anchor = anchor == selectionStart() ? selectionEnd() : selectionStart();
    // Remembered so that a drag after a Shift-click keeps extending from the same end. With 2 to 5
    // selected and the cursor at 5, the anchor is 2.
    _anchor = anchor;
    setSelection(anchor, _selectionEdgeAtX(x, anchor) - anchor);
}

void NameField::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::RightButton) {
        QLineEdit::mousePressEvent(event);
        return;
    }
    // Committing changes the stored text and the layout, so it comes before the pointer is turned
    // into a position.
    if (!_preedit.isEmpty()) QGuiApplication::inputMethod()->commit();
    // A third press soon after a double click and close to it selects everything. The distance
    // test lets a quick click elsewhere place the cursor as usual.
    if (_tripleClick.isActive() &&
        (event->pos() - _doubleClickAt).manhattanLength() < QApplication::startDragDistance()) {
        selectAll();
        return;
    }
    if (event->modifiers() & Qt::ShiftModifier) {
        _selectToX(event->position().x());
        return;
    }
    _anchor = _cursorAtX(event->position().x());
    setCursorPosition(_anchor);
}

void NameField::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Left of the anchor the length is negative, which puts the cursor at the selection's start:
    // anchor 5 and edge 2 give -3 and select 2 to 5.
    setSelection(_anchor, _selectionEdgeAtX(event->position().x(), _anchor) - _anchor);
}

void NameField::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QLineEdit::mouseDoubleClickEvent(event);
        return;
    }
    if (!_preedit.isEmpty()) QGuiApplication::inputMethod()->commit();
    // The word under the pointer, without the blanks after it, as a line edit selects it.
    const int at = _cursorAtX(event->position().x());
    setCursorPosition(at);
    // Going forward first makes the step back land on this word even from its first letter. In
    // "foo bar" a click at 1 goes to 4, back to 0 and to 4 again; the blank at 3 is then trimmed
    // and 0 to 3 is selected. Trimming stops at the clicked position.
    cursorWordForward(false);
    cursorWordBackward(false);
    const int start = cursorPosition();
    cursorWordForward(false);
    int end = cursorPosition();
    while (end > at && end > start && text().at(end - 1).isSpace()) --end;
    setSelection(start, end - start);
    // A drag that follows extends from the start of the word.
    _anchor = start;
    _tripleClick.start(QApplication::doubleClickInterval(), this);
    _doubleClickAt = event->pos();
}

void NameField::dragEnterEvent(QDragEnterEvent* event) {
    dragMoveEvent(event);
}

void NameField::dragMoveEvent(QDragMoveEvent* event) {
    if (isReadOnly() || !event->mimeData()->hasText()) {
        event->ignore();
        return;
    }
    event->acceptProposedAction();
    // The cursor follows the pointer to show where the text would land.
    setCursorPosition(_cursorAtX(event->position().x()));
}

void NameField::dropEvent(QDropEvent* event) {
    const QString dropped = event->mimeData()->text();
    if (isReadOnly() || dropped.isEmpty()) {
        event->ignore();
        return;
    }
    // Moving the cursor also drops the selection, which insert() would otherwise replace with the
    // dropped text.
    setCursorPosition(_cursorAtX(event->position().x()));
    event->acceptProposedAction();
    insert(dropped);
}
