/*
 * Puts a text interface for assistive tools over the line editor, counting in characters of what
 * is drawn. The adapter holds no text, cursor or selection of its own: a query reads the field at
 * that moment, and a request to select or move the cursor is turned into stored positions before
 * it reaches the field. Qt creates it through the factory below, once installNameFieldAccessible()
 * has registered that.
 */
#include "widgets/name_field_accessible.h"

#include <QAccessible>
#include <QAccessibleWidget>

#include "widgets/name_field.h"

namespace {

// Offsets here are offsets in the drawn text; the field turns them into its own positions.
class NameFieldAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit NameFieldAccessible(NameField* field)
        : QAccessibleWidget(field, QAccessible::EditableText) {}

    // The cast matters: with two base classes the text interface lies at its own address inside
    // the object, and the caller uses the returned void pointer as exactly that type.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(QAccessible::Text t) const override {
        if (t == QAccessible::Value) return field()->shownText();
        return QAccessibleWidget::text(t);
    }

    // A value set by an assistive tool is text, as if typed.
    void setText(QAccessible::Text t, const QString& text) override {
        if (t != QAccessible::Value) {
            QAccessibleWidget::setText(t, text);
            return;
        }
        // QLineEdit's read-only mode stops the user's edits but not setText(), so the check has to
        // be made here.
        if (!field()->isReadOnly()) field()->setText(text);
    }

    QAccessible::State state() const override {
        QAccessible::State s = QAccessibleWidget::state();
        if (field()->isReadOnly()) {
            s.readOnly = true;
        } else {
            s.editable = true;
        }
        s.selectableText = true;
        return s;
    }

    // ---- the text ----

    void selection(int index, int* start, int* end) const override {
        *start = *end = 0;
        if (index != 0 || !field()->hasSelectedText()) return;
        *start = field()->shownPosition(field()->selectionStart());
        *end = field()->shownPosition(field()->selectionEnd());
    }
    int selectionCount() const override { return field()->hasSelectedText() ? 1 : 0; }
    void addSelection(int start, int end) override { setSelection(0, start, end); }
    void removeSelection(int index) override {
        if (index == 0) field()->deselect();
    }
    // A selection that reaches into a mark takes all of it.
    void setSelection(int index, int start, int end) override {
        if (index != 0) return;
        // Either end may come first. With a stored "a", U+202E, "b", the escape takes drawn
        // positions 1 to 7; asking for 3 to 5 widens to stored 1 to 2, a selection of length 1.
        const int from = field()->storedPosition(qMin(start, end), MarkedPositions::Edge::start);
        const int to = field()->storedPosition(qMax(start, end), MarkedPositions::Edge::end);
        field()->setSelection(from, to - from);
    }
    int cursorPosition() const override {
        return field()->shownPosition(field()->cursorPosition());
    }
    void setCursorPosition(int position) override {
        // A position inside an escape goes to the nearer end of it, the default edge of
        // storedPosition().
        field()->setCursorPosition(field()->storedPosition(position));
    }
    QString text(int start, int end) const override {
        return field()->shownText().mid(start, end - start);
    }
    // Must count the same string that text() cuts from: a control adds six here, though it is one
    // stored character.
    int characterCount() const override { return int(field()->shownText().size()); }
    QRect characterRect(int offset) const override {
        const QRect local = field()->shownCharacterRect(offset);
        return QRect(field()->mapToGlobal(local.topLeft()), local.size());
    }
    int offsetAtPoint(const QPoint& point) const override {
        return field()->shownPositionAt(field()->mapFromGlobal(point));
    }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* start, int* end) const override {
        *start = *end = offset;
        return {};
    }

private:
    NameField* field() const { return static_cast<NameField*>(widget()); }
};

QAccessibleInterface* nameFieldAccessibleFactory(const QString& className, QObject* object) {
    // Qt tries the class names up the inheritance chain, so a subclass arrives here under this
    // name too. The name is what justifies the static_cast, here and in field().
    if (className == QLatin1String("NameField") && object && object->isWidgetType())
        return new NameFieldAccessible(static_cast<NameField*>(object));
    return nullptr;
}

}  // namespace

void installNameFieldAccessible() {
    static const bool installed = [] {
        QAccessible::installFactory(nameFieldAccessibleFactory);
        return true;
    }();
    Q_UNUSED(installed);
}
