// The Windows file-name rules that downloads and the updater's paths both rely on.
#include <QTest>

#include "core/windows_file_names.h"

// Pins down, as tables, which characters a file name may not contain, which endings get dropped
// and which names are taken by devices. Each _data function fills the rows that the function of
// the same name then reads one at a time, so a new case needs just a new row. The rows go in pairs
// around each limit, one just inside a rule and one just outside it. The rules are separate: a
// blank or dot is allowed as a character but not as the last one.
class TestWindowsFileNames : public QObject {
    Q_OBJECT

private slots:
    void reservedCharacters_data() {
        QTest::addColumn<QChar>("c");
        QTest::addColumn<bool>("reserved");
        // The loop runs over the array of the literal, which includes its closing zero; the check
        // on c leaves that out, and NUL gets a row of its own below.
        for (const char16_t c : u"<>:\"/\\|?*") {
            if (c) QTest::addRow("'%c'", char(c)) << QChar(c) << true;
        }
        QTest::newRow("NUL") << QChar(0x00) << true;
        QTest::newRow("tab") << QChar(0x09) << true;
        // 0x1f is the last of the low control characters, and the blank that follows it at 0x20 is
        // allowed.
        QTest::newRow("unit separator") << QChar(0x1f) << true;
        QTest::newRow("DEL") << QChar(0x7f) << true;
        QTest::newRow("blank") << QChar(u' ') << false;
        QTest::newRow("dot") << QChar(u'.') << false;
        QTest::newRow("dollar") << QChar(u'$') << false;
        QTest::newRow("letter") << QChar(u'a') << false;
        // Marks the upper limit: DEL at 0x7f is refused, and the next code, 0x80, is not.
        QTest::newRow("C1 control is allowed") << QChar(0x80) << false;
        QTest::newRow("Chinese") << QChar(u'报') << false;
    }
    void reservedCharacters() {
        QFETCH(QChar, c);
        QFETCH(bool, reserved);
        QCOMPARE(windows_file_names::isReservedCharacter(c), reserved);
    }

    void droppedEndings_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("dropped");
        QTest::newRow("dot") << "a." << true;
        QTest::newRow("blank") << "a " << true;
        // A name made of dots alone counts as ending in one.
        QTest::newRow("only dots") << ".." << true;
        QTest::newRow("plain") << "a.txt" << false;
        QTest::newRow("leading dot") << ".a" << false;
        // An empty name has no last character, so the function must answer false without looking
        // for one.
        QTest::newRow("empty") << "" << false;
    }
    void droppedEndings() {
        QFETCH(QString, name);
        QFETCH(bool, dropped);
        QCOMPARE(windows_file_names::endsInDroppedCharacter(name), dropped);
    }

    // Both sets at once, so a name moved between them shows in one row.
    void deviceNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("device");
        // The second set is the wider one: in these rows a name of the first set is in the second
        // too, but COM0, the superscript digits and the console names with "$" are in the second
        // alone.
        QTest::addColumn<bool>("anyDevice");
        QTest::newRow("CON") << "CON" << true << true;
        QTest::newRow("lower case") << "prn" << true << true;
        QTest::newRow("mixed case") << "AuX" << true << true;
        QTest::newRow("with extension") << "nul.txt" << true << true;
        QTest::newRow("two extensions") << "con.tar.gz" << true << true;
        // What counts is the part before the first dot, without the blanks at its end: "nul  .md"
        // is judged as "nul", and "con.tar.gz" as "con".
        QTest::newRow("blanks before the dot") << "nul  .md" << true << true;
        QTest::newRow("trailing blank, no dot") << "con " << true << true;
        QTest::newRow("COM1") << "COM1" << true << true;
        QTest::newRow("LPT9 with extension") << "lpt9.pdf" << true << true;
        QTest::newRow("COM0") << "COM0" << false << true;
        QTest::newRow("LPT0 with extension") << "lpt0.txt" << false << true;
        // Written as escapes because a superscript one is easily mistaken for a plain 1, which
        // would put the name in both sets.
        QTest::newRow("superscript one") << QStringLiteral("COM\u00b9") << false << true;
        QTest::newRow("superscript three") << QStringLiteral("lpt\u00b3.log") << false << true;
        QTest::newRow("CONIN$") << "CONIN$" << false << true;
        QTest::newRow("conout$ with extension") << "conout$.txt" << false << true;
        // A port has exactly one digit, so COM10 is an ordinary name although it begins with COM1.
        QTest::newRow("port ten") << "COM10" << false << false;
        QTest::newRow("superscript two digits")
            << QStringLiteral("COM\u00b9\u00b2") << false << false;
        QTest::newRow("longer word") << "CONSOLE" << false << false;
        QTest::newRow("device inside") << "a.con" << false << false;
        // Blanks are ignored at the end but not at the start, so " con" is an ordinary name.
        QTest::newRow("blank before the name") << " con" << false << false;
        QTest::newRow("port letter") << "COMA" << false << false;
        QTest::newRow("empty") << "" << false << false;
    }
    void deviceNames() {
        QFETCH(QString, name);
        QFETCH(bool, device);
        QFETCH(bool, anyDevice);
        // Both functions are asked about the same name, so a change to one set that leaks into the
        // other fails here.
        QCOMPARE(windows_file_names::isDeviceName(name), device);
        QCOMPARE(windows_file_names::isAnyDeviceName(name), anyDevice);
    }
};

QTEST_GUILESS_MAIN(TestWindowsFileNames)
#include "test_windows_file_names.moc"
