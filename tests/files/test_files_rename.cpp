// Renaming a name that holds direction controls, as a user does it: the prompt edits the name
// itself, each control drawn as its mark, so the name sent is the listed one with only the
// operator's change, byte for byte.
#include <QAccessible>

#include "files_fixture.h"
#include "support/marked_names.h"

using files_test::entry;
using files_test::kBase;
using marked_names::markPixels;

namespace {

// The rename request's body as the client writes it, for names without quotes or characters
// below U+0020: JSON escapes only the backslash of these.
QByteArray renameBody(const QString& path, const QString& newName) {
    const auto quoted = [](const QString& text) { return text.toUtf8().replace("\\", "\\\\"); };
    return "{\"path\":\"" + quoted(path) + "\",\"newName\":\"" + quoted(newName) + "\"}";
}

const QString kOverridden = QStringLiteral("ctl202E-abc\u202Edef-123.txt");
// The same characters with the override's escape typed as text.
const QString kTypedEscape = QStringLiteral("ctl202E-abc\\u202Edef-123.txt");

}  // namespace

class TestFilesRename : public FilesFixture {
    Q_OBJECT

    QDialog* _prompt = nullptr;

    // Lists `names` in / and opens the rename prompt of `name`; its field, with the focus.
    QLineEdit* openPrompt(const QStringList& names, const QString& name) {
        Json listing = Json::array();
        for (const QString& n : names) listing.push_back(entry(n.toStdString()));
        serve("/", listing);
        _backend->on("POST", kBase + "/rename", StubReply::empty(204));
        FilesPage* page = openListed();
        if (!page) return nullptr;
        QAbstractButton* rename = rowButton(page, name, "renameButton");
        if (!rename) return nullptr;
        click(rename);
        if (!QTest::qWaitFor([&] { return (_prompt = dialogTitled(page, "重命名")) != nullptr; }))
            return nullptr;
        auto* field = _prompt->findChild<QLineEdit*>(QStringLiteral("promptField"));
        if (!field || !QTest::qWaitFor([field] { return field->hasFocus(); })) return nullptr;
        return field;
    }

    void confirm() { click(buttonIn(_prompt, QStringLiteral("确定"))); }

    QByteArray sentBody() {
        if (!QTest::qWaitFor([this] { return _backend->count("POST", kBase + "/rename") == 1; }))
            return {};
        return _backend->requestsTo("POST", kBase + "/rename").first().body;
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        folders.clear();
        _prompt = nullptr;
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
        serveFolders();
    }

    void cleanup() { stopWindow(); }

    void appendingKeepsEveryCharacterOfTheName_data() {
        QTest::addColumn<QString>("name");
        for (const auto& control : marked_names::directionControls()) {
            const QString code = QString::number(control.code, 16).toUpper();
            QTest::addRow("U+%04X", unsigned(control.code))
                << QStringLiteral("ctl%1-abc").arg(code) + QChar(control.code) +
                       QStringLiteral("def-123.txt");
        }
        QTest::newRow("two controls") << QStringLiteral("\u202Egnp.exe-F\u202C 报告");
        QTest::newRow("an escape typed as text") << kTypedEscape;
    }

    // End, one character typed, "确定": the name sent is the old one with that character.
    void appendingKeepsEveryCharacterOfTheName() {
        QFETCH(QString, name);
        QLineEdit* field = openPrompt({name}, name);
        QVERIFY(field);
        QTest::keyClick(field, Qt::Key_End);
        QTest::keyClicks(field, QStringLiteral("X"));
        confirm();
        QCOMPARE(sentBody(), renameBody("/" + name, name + "X"));
    }

    // Backspace right after a mark removes the control it stands for, and nothing else.
    void backspaceAfterAMarkRemovesThatControl() {
        QLineEdit* field = openPrompt({kOverridden}, kOverridden);
        QVERIFY(field);
        QTest::keyClick(field, Qt::Key_End);
        for (int i = 0; i < int(QStringLiteral("def-123.txt").size()); ++i)
            QTest::keyClick(field, Qt::Key_Left);
        QTest::keyClick(field, Qt::Key_Backspace);
        confirm();
        QCOMPARE(sentBody(),
                 renameBody("/" + kOverridden, QStringLiteral("ctl202E-abcdef-123.txt")));
    }

    // The prompt draws the override as its mark, in the mark style, and reads it out so; the
    // same escape typed as text reads the same and is drawn plain.
    void thePromptShowsTheMarkNotTheControl_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("marked");
        QTest::newRow("the override") << kOverridden << true;
        QTest::newRow("its escape typed") << kTypedEscape << false;
    }

    void thePromptShowsTheMarkNotTheControl() {
        QFETCH(QString, name);
        QFETCH(bool, marked);
        QLineEdit* field = openPrompt({kOverridden, kTypedEscape}, name);
        QVERIFY(field);
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Value),
                 kTypedEscape);
        QCOMPARE(markPixels(field) > 0, marked);
        // Left as it is, nothing is renamed.
        confirm();
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kBase + "/rename"), 0);
    }
};

QTEST_MAIN(TestFilesRename)
#include "test_files_rename.moc"
