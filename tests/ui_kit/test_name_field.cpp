// The field that edits a backend name as it is stored: each direction control drawn as its
// mark, one character to the cursor, Backspace, Delete, a selection and the clipboard; what is
// typed stays text.
#include <QAccessible>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QtTest>
#include <memory>

#include "support/marked_names.h"
#include "theme/app_theme.h"
#include "widgets/name_field.h"

using marked_names::markPixels;

class TestNameField : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> _window;

    // A field with `text` in a shown window, with the focus.
    NameField* show(const QString& text) {
        _window = std::make_unique<QWidget>();
        _window->resize(420, 64);
        auto* field = new NameField(text, _window.get());
        field->setGeometry(10, 12, 380, 40);
        _window->show();
        if (!QTest::qWaitForWindowExposed(_window.get())) return nullptr;
        _window->activateWindow();
        field->setFocus();
        return field;
    }

    static void press(NameField* field, Qt::Key key, int times = 1,
                      Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        for (int i = 0; i < times; ++i) QTest::keyClick(field, key, modifiers);
    }

    // The middle of the drawn character at `shown` (a position in shownText()).
    static QPoint middleOf(NameField* field, int shown) {
        return field->shownCharacterRect(shown).center();
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void cleanup() { _window.reset(); }

    void eachControlIsDrawnAsItsMark_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        for (const auto& [code, escape] : marked_names::directionControls()) {
            QTest::addRow("U+%04X", unsigned(code))
                << QStringLiteral("abc") + QChar(code) + QStringLiteral("def")
                << QStringLiteral("abc") + QString::fromLatin1(escape) + QStringLiteral("def");
        }
        QTest::newRow("two, and Chinese") << QStringLiteral("\u202Egnp.exe-F\u202C 报告")
                                          << QStringLiteral("\\u202Egnp.exe-F\\u202C 报告");
    }

    // The name stays as it is; what is drawn, and read out, is its marked form, in stored order.
    void eachControlIsDrawnAsItsMark() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        NameField* field = show(name);
        QVERIFY(field);
        QCOMPARE(field->text(), name);
        QCOMPARE(field->shownText(), shown);
        QVERIFY(markPixels(field) > 0);
        // Drawn left to right as stored: nothing after an override reads backwards.
        const int last = int(shown.size()) - 1;
        QVERIFY(field->shownCharacterRect(last - 1).left() <
                field->shownCharacterRect(last).left());

        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(field);
        QVERIFY(accessible);
        QCOMPARE(accessible->role(), QAccessible::EditableText);
        QCOMPARE(accessible->text(QAccessible::Value), shown);
        QAccessibleTextInterface* text = accessible->textInterface();
        QVERIFY(text);
        QCOMPARE(text->text(0, text->characterCount()), shown);
        QCOMPARE(text->cursorPosition(), int(shown.size()));
    }

    // Typed, the six characters of an escape are text: kept as typed and drawn plain, so they
    // never look like the control they spell.
    void aTypedEscapeIsPlainText() {
        NameField* field = show(QString());
        QVERIFY(field);
        QTest::keyClicks(field, QStringLiteral("abc\\u202Edef"));
        QCOMPARE(field->text(), QStringLiteral("abc\\u202Edef"));
        QCOMPARE(field->shownText(), QStringLiteral("abc\\u202Edef"));
        QCOMPARE(markPixels(field), 0);
        field->setText(QStringLiteral("abc\u202Edef"));
        QCOMPARE(field->shownText(), QStringLiteral("abc\\u202Edef"));
        QVERIFY(markPixels(field) > 0);
    }

    void theCursorStepsOverAMarkWhole() {
        NameField* field = show(QStringLiteral("ab\u202Ecd"));
        QVERIFY(field);
        press(field, Qt::Key_Home);
        press(field, Qt::Key_Right, 2);
        QCOMPARE(field->cursorPosition(), 2);
        press(field, Qt::Key_Right);
        QCOMPARE(field->cursorPosition(), 3);
        // On screen it passed all six characters of the escape.
        QCOMPARE(field->shownPosition(3), 8);
        press(field, Qt::Key_Left);
        QCOMPARE(field->cursorPosition(), 2);
    }

    // A line edit steps by the direction of the text's first letter; the field draws left to
    // right, and Right always goes on in the drawn order.
    void theArrowsFollowTheDrawnOrder_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("U+061C first") << QStringLiteral("\u061Cabc");
        QTest::newRow("Hebrew first") << QStringLiteral("\u05D0\u05D1c");
        QTest::newRow("override first") << QStringLiteral("\u202Ecba");
    }

    void theArrowsFollowTheDrawnOrder() {
        QFETCH(QString, name);
        NameField* field = show(name);
        QVERIFY(field);
        press(field, Qt::Key_Home);
        press(field, Qt::Key_Right);
        QCOMPARE(field->cursorPosition(), 1);
        press(field, Qt::Key_Right, 1, Qt::ShiftModifier);
        QCOMPARE(field->selectedText(), name.mid(1, 1));
        press(field, Qt::Key_End);
        press(field, Qt::Key_Left);
        QCOMPARE(field->cursorPosition(), int(name.size()) - 1);
    }

    void backspaceAndDeleteRemoveAControlWhole_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("at");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("left");
        QTest::newRow("backspace after") << QStringLiteral("ab\u202Ecd") << 3
                                         << int(Qt::Key_Backspace) << QStringLiteral("abcd");
        QTest::newRow("delete before")
            << QStringLiteral("ab\u202Ecd") << 2 << int(Qt::Key_Delete) << QStringLiteral("abcd");
        QTest::newRow("second of two") << QStringLiteral("a\u2067\u2069b") << 3
                                       << int(Qt::Key_Backspace) << QStringLiteral("a\u2067b");
        QTest::newRow("at the end")
            << QStringLiteral("x\u200F") << 2 << int(Qt::Key_Backspace) << QStringLiteral("x");
    }

    void backspaceAndDeleteRemoveAControlWhole() {
        QFETCH(QString, name);
        QFETCH(int, at);
        QFETCH(int, key);
        QFETCH(QString, left);
        NameField* field = show(name);
        QVERIFY(field);
        press(field, Qt::Key_Home);
        press(field, Qt::Key_Right, at);
        press(field, Qt::Key(key));
        QCOMPARE(field->text(), left);
        QCOMPARE(field->shownText().contains(u'\\'), left.contains(QChar(0x2067)));
    }

    // Chinese typed through an input method: the unfinished text is drawn at the cursor, and
    // the committed text lands there with the marks around it untouched.
    void inputMethodTextLandsAtTheCursor() {
        NameField* field = show(QStringLiteral("a\u202Eb"));
        QVERIFY(field);
        press(field, Qt::Key_Home);
        press(field, Qt::Key_Right, 2);
        QInputMethodEvent unfinished(QStringLiteral("zhong"),
                                     {{QInputMethodEvent::Cursor, 5, 1, QVariant()}});
        QCoreApplication::sendEvent(field, &unfinished);
        QCOMPARE(field->text(), QStringLiteral("a\u202Eb"));
        // Drawn: a, the mark, the unfinished text, b; the caret at the end of the unfinished text.
        const QRect caret = field->inputMethodQuery(Qt::ImCursorRectangle).toRect();
        QVERIFY(caret.left() > field->shownCharacterRect(7).left());
        QVERIFY(caret.left() <= field->shownCharacterRect(12).left());
        QVERIFY(markPixels(field) > 0);
        QInputMethodEvent committed;
        committed.setCommitString(QStringLiteral("中"));
        QCoreApplication::sendEvent(field, &committed);
        QCOMPARE(field->text(), QStringLiteral("a\u202E中b"));
        QCOMPARE(field->shownText(), QStringLiteral("a\\u202E中b"));
        QCOMPARE(field->cursorPosition(), 3);
    }

    // A name longer than the field scrolls so that the cursor, and the mark next to it, show.
    void aLongNameScrollsToTheCursor() {
        const QString name = QString(120, u'n') + QChar(0x202E) + QStringLiteral("tail");
        NameField* field = show(name);
        QVERIFY(field);
        press(field, Qt::Key_End);
        field->repaint();
        const QRect last = field->shownCharacterRect(int(field->shownText().size()) - 1);
        QVERIFY2(field->rect().contains(last), "the end of the name is out of view");
        QVERIFY(markPixels(field) > 0);
        press(field, Qt::Key_Home);
        field->repaint();
        QVERIFY(field->rect().contains(field->shownCharacterRect(0)));
        QCOMPARE(markPixels(field), 0);
    }

    // A click inside a mark puts the cursor on its nearer side, never between its characters.
    void aClickInsideAMarkLandsOnItsNearerSide() {
        NameField* field = show(QStringLiteral("ab\u202Ecd"));
        QVERIFY(field);
        // Drawn: a b \ u 2 0 2 E c d
        QTest::mouseClick(field, Qt::LeftButton, {}, middleOf(field, 3));
        QCOMPARE(field->cursorPosition(), 2);
        QTest::mouseClick(field, Qt::LeftButton, {}, middleOf(field, 6));
        QCOMPARE(field->cursorPosition(), 3);
        QTest::mouseClick(field, Qt::LeftButton, {}, middleOf(field, 9));
        QVERIFY(field->cursorPosition() >= 4);
    }

    // A selection that reaches into a mark takes all of it; copied, it is the control itself,
    // and pasted back it is a mark again.
    void aSelectionTakesAMarkWholeAndCopiesItsCharacter() {
        NameField* field = show(QStringLiteral("ab\u202Ecd"));
        QVERIFY(field);
        const QPoint from = field->shownCharacterRect(1).topLeft() + QPoint(1, 4);
        QTest::mousePress(field, Qt::LeftButton, {}, from);
        // Into the first half of the mark: nearer its start, and still all of it.
        QTest::mouseMove(field, middleOf(field, 3));
        QTest::mouseRelease(field, Qt::LeftButton, {}, middleOf(field, 3));
        QCOMPARE(field->selectedText(), QStringLiteral("b\u202E"));
        field->copy();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("b\u202E"));

        press(field, Qt::Key_End);
        field->paste();
        QCOMPARE(field->text(), QStringLiteral("ab\u202Ecdb\u202E"));
        QCOMPARE(field->shownText(), QStringLiteral("ab\\u202Ecdb\\u202E"));

        // The keyboard takes it whole too, and a screen reader's selection as well.
        press(field, Qt::Key_Home);
        press(field, Qt::Key_Right, 2);
        press(field, Qt::Key_Right, 1, Qt::ShiftModifier);
        QCOMPARE(field->selectedText(), QStringLiteral("\u202E"));
        QAccessibleTextInterface* text =
            QAccessible::queryAccessibleInterface(field)->textInterface();
        text->setSelection(0, 3, 4);
        QCOMPARE(field->selectedText(), QStringLiteral("\u202E"));
        int start = 0;
        int end = 0;
        text->selection(0, &start, &end);
        QCOMPARE(start, 2);
        QCOMPARE(end, 8);
    }
};

QTEST_MAIN(TestNameField)
#include "test_name_field.moc"
