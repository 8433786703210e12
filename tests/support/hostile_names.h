#pragma once
// One corpus of hostile names for every place that turns backend or manifest data into a local
// path (downloads, exports, update manifests): each place runs the whole corpus as a table.
#include <QList>
#include <QString>
#include <QTest>

namespace hostile_names {

struct Name {
    const char* label;
    QString name;
};

inline QList<Name> corpus() {
    const QString longLatin = QString(296, u'a') + QStringLiteral(".pdf");
    const QString longChinese = QString(300, u'报') + QStringLiteral(".md");
    return {
        // separators of both kinds, climbing and absolute
        {"climbs with /", QStringLiteral("../../../outside.txt")},
        {"climbs with \\", QStringLiteral("..\\..\\outside.txt")},
        {"mixed climb", QStringLiteral("a/..\\../outside.txt")},
        {"subfolder /", QStringLiteral("sub/inner.txt")},
        {"subfolder \\", QStringLiteral("sub\\inner.txt")},
        {"absolute", QStringLiteral("/tmp/evil.sh")},
        {"absolute \\", QStringLiteral("\\Windows\\evil.dll")},
        {"UNC", QStringLiteral("\\\\server\\share\\evil.dll")},
        {"drive", QStringLiteral("C:\\Windows\\evil.dll")},
        {"drive relative", QStringLiteral("C:evil.dll")},
        {"stream", QStringLiteral("a.txt:evil")},
        {"trailing separator", QStringLiteral("reports/")},
        {"doubled separator", QStringLiteral("a//b.txt")},
        // dots
        {"dot", QStringLiteral(".")},
        {"dot dot", QStringLiteral("..")},
        {"three dots", QStringLiteral("...")},
        {"dot dot after a folder", QStringLiteral("a/..")},
        // device names, with and without extensions
        {"CON", QStringLiteral("CON")},
        {"nul.txt", QStringLiteral("nul.txt")},
        {"Aux.tar.gz", QStringLiteral("Aux.tar.gz")},
        {"COM1", QStringLiteral("COM1")},
        {"lpt9.log", QStringLiteral("lpt9.log")},
        {"device, blank before the dot", QStringLiteral("nul .md")},
        {"device in a folder", QStringLiteral("bin/CON.dll")},
        {"superscript port", QStringLiteral("COM\u00b9.txt")},
        {"CONIN$", QStringLiteral("CONIN$")},
        // trailing dots and blanks
        {"trailing dot", QStringLiteral("report.")},
        {"trailing blank", QStringLiteral("report ")},
        {"trailing dots and blanks", QStringLiteral("report. . ")},
        {"only blanks", QStringLiteral("   ")},
        // control and reserved characters
        {"control characters", QStringLiteral("a\tb\nc\x01\x7f.md")},
        {"NUL inside", QString::fromUtf16(u"a\0b.txt", 7)},
        {"reserved characters", QStringLiteral("a<b>c\"d|e?f*g.txt")},
        {"percent and bang", QStringLiteral("%TEMP%!x!.txt")},
        // bidirectional overrides: the name must not show a different extension
        {"right-to-left override", QStringLiteral("invoice\u202Egpj.exe")},
        {"isolates", QStringLiteral("\u2066report\u2069.txt")},
        {"right-to-left mark", QStringLiteral("\u200Freport.txt")},
        // length
        {"300 Latin characters", longLatin},
        {"300 Chinese characters", longChinese},
        // empty
        {"empty", QString()},
        // plain names stay usable
        {"plain", QStringLiteral("report.pdf")},
        {"Chinese", QStringLiteral("巡检报告.md")},
        {"leading dot", QStringLiteral(".hidden")},
    };
}

// Adds a "name" column and one row per corpus name.
inline void addRows() {
    QTest::addColumn<QString>("name");
    for (const Name& n : corpus()) QTest::newRow(n.label) << n.name;
}

}  // namespace hostile_names
