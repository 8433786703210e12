// Saving exported files into the Downloads folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include <QDirIterator>
#include <QMap>

#include "core/downloads.h"
#include "core/safe_paths.h"
#include "models/errors.h"
#include "support/hostile_names.h"
#include "support/test_helpers.h"

namespace {

// Removes a variable for the object's lifetime; ScopedEnv restores the previous state.
class ScopedUnset {
public:
    // The member initialiser runs before the body, so _env takes over the variable while its
    // earlier value is still there. Unsetting it first would lose the value to restore.
    explicit ScopedUnset(const char* name) : _env(name, QByteArray()) { qunsetenv(name); }

private:
    ScopedEnv _env;
};

// Returns a marker instead of an empty array when the file cannot be opened, so a missing file is
// not mistaken for an empty one and the marker shows up in the failed comparison.
QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Every file under `root` with its bytes.
QMap<QString, QByteArray> tree(const QString& root) {
    QMap<QString, QByteArray> out;
    // Hidden and System entries are listed too, so a stray dot file cannot go unnoticed. Folders
    // themselves get no entry. Keys start with `root` as passed in, so two snapshots compare only
    // when taken with the same spelling of it.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out.insert(path, contents(path));
    }
    return out;
}

// Checking single UTF-16 units is enough because every character tested here fits in one unit; no
// surrogate pair has to be joined first.
bool hasBidiControl(const QString& s) {
    for (QChar c : s) {
        const char16_t u = c.unicode();
        if (u == 0x061c || u == 0x200e || u == 0x200f || (u >= 0x202a && u <= 0x202e) ||
            (u >= 0x2066 && u <= 0x2069))
            return true;
    }
    return false;
}

}  // namespace

// Qt Test runs init() and cleanup() around every data row, so each row starts with an empty home
// folder of its own and no row sees files saved by another.
class TestDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    // Held by pointer so that the variable is redirected in init() and restored in cleanup(), not
    // for the whole life of the test object.
    std::unique_ptr<ScopedEnv> userProfile;

    // Builds the expected folder from the temporary home rather than asking downloadsFolder(), so
    // the tests do not check that function against itself.
    QString downloads() const { return QDir(home->path()).filePath("Downloads"); }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        // A failed check returns from init() here, before the environment is touched.
        QVERIFY(home->isValid());
        userProfile = std::make_unique<ScopedEnv>("USERPROFILE", home->path().toLocal8Bit());
    }
    void cleanup() {
        // The variable is restored before the folder is deleted, so USERPROFILE never names a
        // folder that is already gone.
        userProfile.reset();
        home.reset();
    }

    void plainNames_data();
    void plainNames();
    void hostileNamesLandInsideDownloads_data();
    void hostileNamesLandInsideDownloads();
    void everyHostileNameLandsInsideDownloads_data();
    void everyHostileNameLandsInsideDownloads();
    void longNamesAreCutKeepingTheExtension_data();
    void longNamesAreCutKeepingTheExtension();
    void sameNameReplacesTheWholeFile();
    void baseFolderFallsBackToHome();
    void emptyVariablesCountAsUnset();
    void failuresAreReported_data();
    void failuresAreReported();
};

void TestDownloads::plainNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plain");
    QTest::newRow("plain") << "report.pdf"
                           << "report.pdf";
    QTest::newRow("Chinese kept") << "巡检报告.md"
                                  << "巡检报告.md";
    QTest::newRow("last part after /") << "a/b"
                                       << "b";
    // Backslashes separate parts on every platform, not just Windows, so "..\..\x" gives "x".
    QTest::newRow("last part after \\") << "..\\..\\x"
                                        << "x";
    QTest::newRow("mixed separators") << "a\\b/c.md"
                                      << "c.md";
    QTest::newRow("reserved characters") << "a:b<c>d\"e|f?g*h.pdf"
                                         << "a_b_c_d_e_f_g_h.pdf";
    // The hex escape ends at the dot, so the tab, the newline and the 0x01 character each become
    // one underscore.
    QTest::newRow("control characters") << QString("a\tb\nc\x01.md") << "a_b_c_.md";
    QTest::newRow("trailing dots and blanks") << "report. . "
                                              << "report";
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name, any case, with extension") << "con.txt"
                                                           << "_con.txt";
    QTest::newRow("numbered device") << "Lpt9.pdf"
                                     << "_Lpt9.pdf";
    // The blank before the dot is ignored when matching the device name but stays in the result.
    QTest::newRow("device with blank before the dot") << "nul .md"
                                                      << "_nul .md";
    QTest::newRow("superscript port")
        << QStringLiteral("COM\u00b2.txt") << QStringLiteral("_COM\u00b2.txt");
    QTest::newRow("console input") << "conin$"
                                   << "_conin$";
    QTest::newRow("not a device: COM0") << "COM0.md"
                                        << "COM0.md";
    QTest::newRow("not a device: longer") << "CONSOLE.md"
                                          << "CONSOLE.md";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("dot") << "."
                         << "download";
    QTest::newRow("dot dot") << ".."
                             << "download";
    // The empty last part is what counts. The name does not fall back to "reports", the part
    // before it.
    QTest::newRow("ends in a separator") << "reports/"
                                         << "download";
    QTest::newRow("only dots after the separator") << "a/..."
                                                   << "download";
    QTest::newRow("hidden-style name kept") << ".pdf"
                                            << ".pdf";
    QTest::newRow("right-to-left override")
        << QStringLiteral("invoice\u202Egpj.exe") << "invoice_gpj.exe";
    // Each control is replaced one for one: one underscore before the "a" and two after it.
    QTest::newRow("isolates and marks") << QStringLiteral("\u2066a\u2069\u200e.txt") << "_a__.txt";
    // A name that shows nothing names no file anyone could find.
    QTest::newRow("byte-order mark alone") << QStringLiteral("\uFEFF") << "download";
    QTest::newRow("zero-width space and word joiner")
        << QStringLiteral("\u200B\u2060") << "download";
    // The last character lies outside the basic plane and takes two UTF-16 units, so this row
    // fails if visibility is judged unit by unit.
    QTest::newRow("fillers, joiners and a tag")
        << QStringLiteral("\u3164\u200D\u034F\U000E0041") << "download";
    QTest::newRow("invisible and blank") << QStringLiteral("\uFEFF \u3000\u200B") << "download";
    QTest::newRow("blanks only") << "   "
                                 << "download";
    // The trailing dot is dropped, and what remains shows nothing, so the default name is used.
    QTest::newRow("invisible before a dot") << QStringLiteral("\u2060.") << "download";
    QTest::newRow("invisible characters beside visible ones kept")
        << QStringLiteral("\uFEFFa\u200Bb.txt") << QStringLiteral("\uFEFFa\u200Bb.txt");
    // The override turns into a visible underscore, so the name no longer counts as blank and
    // keeps its zero-width space.
    QTest::newRow("a direction control alone shows as its mark")
        << QStringLiteral("\u200B\u202E") << QStringLiteral("\u200B_");
}

void TestDownloads::plainNames() {
    QFETCH(QString, name);
    QFETCH(QString, plain);
    QCOMPARE(plainFileName(name), plain);
}

void TestDownloads::hostileNamesLandInsideDownloads_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("fileName");
    QTest::newRow("climbs with \\") << "..\\..\\x"
                                    << "x";
    QTest::newRow("climbs with /") << "../../../etc/passwd"
                                   << "passwd";
    QTest::newRow("subfolder") << "a/b"
                               << "b";
    QTest::newRow("absolute") << "/tmp/evil.sh"
                              << "evil.sh";
    QTest::newRow("device") << "CON"
                            << "_CON";
    QTest::newRow("drive colon") << "a:b"
                                 << "a_b";
    QTest::newRow("empty") << ""
                           << "download";
    QTest::newRow("dot dot") << ".."
                             << "download";
}

void TestDownloads::hostileNamesLandInsideDownloads() {
    QFETCH(QString, name);
    QFETCH(QString, fileName);
    const QString path = saveExport(RemoteFile{name, "data"});
    // The returned path may use native separators; they are turned into slashes before it is
    // compared with Qt paths.
    const QFileInfo info(QDir::fromNativeSeparators(path));
    QCOMPARE(info.absolutePath(), QFileInfo(downloads()).absoluteFilePath());
    QCOMPARE(info.fileName(), fileName);
    QCOMPARE(contents(info.filePath()), QByteArray("data"));
    // Nothing else was created anywhere under the base folder.
    QCOMPARE(QDir(home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"Downloads"});
    // Hidden entries are included so that a leftover temporary dot file would also fail the check.
    QCOMPARE(QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{fileName});
}

void TestDownloads::everyHostileNameLandsInsideDownloads_data() {
    // The shared rows must supply a QString column called "name", which the test fetches.
    hostile_names::addRows();
}

// Each name is saved as one plain file directly inside Downloads; every other file, beside it
// or outside the folder, keeps its bytes.
void TestDownloads::everyHostileNameLandsInsideDownloads() {
    QFETCH(QString, name);
    // Creating the subfolder creates Downloads as well, so the save meets a folder already in use.
    QVERIFY(QDir().mkpath(downloads() + "/sub"));
    for (const QString& sentinel :
         {home->filePath("outside.txt"), home->filePath("evil.sh"), downloads() + "/keep.bin",
          downloads() + "/sub/inner.txt", downloads() + "/report"}) {
        QFile f(sentinel);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("sentinel");
    }
    // Taken after the sentinels are written and before the save, so any later difference comes
    // from saveExport().
    const QMap<QString, QByteArray> before = tree(home->path());

    QString shown;
    try {
        shown = saveExport(RemoteFile{name, "payload"});
    } catch (const FileSaveError& e) {
        // Refusing a hostile name counts as a failure: it has to be saved under a harmless one.
        // QFAIL leaves the function, so the checks below never run on an empty path.
        QFAIL(e.what());
    }
    const QString path = QDir::fromNativeSeparators(shown);
    const QFileInfo info(path);
    QVERIFY2(safe_paths::isInside(path, downloads()), qPrintable(path));
    // Comparing the resolved parent folder is stricter than isInside(): a file in Downloads/sub
    // would pass that check but fails here, as would one reached through a link.
    QCOMPARE(info.canonicalPath(), QFileInfo(downloads()).canonicalFilePath());
    QVERIFY2(safe_paths::isPlainSegment(info.fileName()), qPrintable(info.fileName()));
    QVERIFY(!hasBidiControl(info.fileName()));
    // The limit is counted in UTF-8 bytes, not characters.
    QVERIFY(info.fileName().toUtf8().size() <= 255);
    QCOMPARE(contents(path), QByteArray("payload"));

    QMap<QString, QByteArray> after = tree(home->path());
    const QString written = info.canonicalFilePath();
    // erase() returns the next entry, so the iterator advances only when nothing was removed.
    for (auto it = after.begin(); it != after.end();) {
        if (QFileInfo(it.key()).canonicalFilePath() == written)
            it = after.erase(it);
        else
            ++it;
    }
    // For a new name the removal does nothing and `after` without the written file must equal
    // `before`. For a name that reduces to "report", that sentinel leaves both maps and the others
    // must still match.
    QMap<QString, QByteArray> expected = before;
    expected.remove(written);
    // A name that reduces to a sentinel's own name replaces it, as a same-named export does.
    QCOMPARE(after, expected);
}

void TestDownloads::longNamesAreCutKeepingTheExtension_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("plain");
    // 251 letters and the four bytes of ".pdf" make exactly 255. The Chinese row reaches the same
    // total with 84 × 3 + 3.
    QTest::newRow("Latin") << QString(296, u'a') + ".pdf" << QString(251, u'a') + ".pdf";
    // Three bytes a character in UTF-8.
    QTest::newRow("Chinese") << QString(300, u'报') + ".md" << QString(84, u'报') + ".md";
    // A pair is never split: four bytes each.
    QTest::newRow("surrogate pairs")
        << QString(QStringLiteral("😀")).repeated(100) << QString(QStringLiteral("😀")).repeated(63);
    // With an extension too long to keep, the name is simply cut at the end: 2 + 253 = 255 bytes.
    QTest::newRow("long extension is not kept")
        << "a." + QString(300, u'b') << "a." + QString(253, u'b');
    // Exactly 255 bytes is still allowed, so nothing is cut.
    QTest::newRow("fits already") << QString(251, u'a') + ".pdf" << QString(251, u'a') + ".pdf";
}

void TestDownloads::longNamesAreCutKeepingTheExtension() {
    QFETCH(QString, name);
    QFETCH(QString, plain);
    QCOMPARE(plainFileName(name), plain);
    // Saving as well shows that the file system accepts a name of the full permitted length.
    const QString path = QDir::fromNativeSeparators(saveExport(RemoteFile{name, "x"}));
    QCOMPARE(QFileInfo(path).fileName(), plain);
    QCOMPARE(contents(path), QByteArray("x"));
}

void TestDownloads::sameNameReplacesTheWholeFile() {
    // The first export is longer on purpose: writing over it without truncating would leave its
    // tail behind "short".
    const QString first = saveExport(RemoteFile{"r.md", "a much longer first export"});
    const QString second = saveExport(RemoteFile{"r.md", "short"});
    QCOMPARE(second, first);
    QCOMPARE(contents(QDir::fromNativeSeparators(second)), QByteArray("short"));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.md"});
}

void TestDownloads::baseFolderFallsBackToHome() {
    QTemporaryDir otherHome;
    // Hides the value set by init() until the test returns. The locals are destroyed in reverse
    // order, so both variables are restored before otherHome is deleted.
    ScopedUnset noProfile("USERPROFILE");
    ScopedEnv homeEnv("HOME", otherHome.path().toLocal8Bit());
    QCOMPARE(downloadsFolder(), QDir(otherHome.path()).filePath("Downloads"));
    const QString path = saveExport(RemoteFile{"w.md", "x"});
    QCOMPARE(QDir::fromNativeSeparators(path), QDir(otherHome.path()).filePath("Downloads/w.md"));
    QVERIFY(QFile::exists(QDir(otherHome.path()).filePath("Downloads/w.md")));
    // downloads() still refers to the folder from init(), which must stay untouched while
    // USERPROFILE is unset.
    QVERIFY(!QFile::exists(downloads()));

    // Stacked on homeEnv and destroyed before it, so HOME steps back through both earlier states.
    // With neither variable set, the system's temporary folder is the base.
    ScopedUnset noHome("HOME");
    QCOMPARE(downloadsFolder(), QDir(QDir::tempPath()).filePath("Downloads"));
}

void TestDownloads::emptyVariablesCountAsUnset() {
    QTemporaryDir otherHome;
    ScopedEnv emptyProfile("USERPROFILE", "");
    ScopedEnv homeEnv("HOME", otherHome.path().toLocal8Bit());
    QCOMPARE(downloadsFolder(), QDir(otherHome.path()).filePath("Downloads"));
}

void TestDownloads::failuresAreReported_data() {
    QTest::addColumn<QString>("obstacle");  // what stands in the way
    QTest::newRow("Downloads is a file") << "Downloads";
    // The trailing slash tells the test to create a folder instead of a file.
    QTest::newRow("target is a folder") << "Downloads/r.pdf/";
}

void TestDownloads::failuresAreReported() {
    QFETCH(QString, obstacle);
    const QString at = QDir(home->path()).filePath(obstacle);
    if (obstacle.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(at));
    } else {
        // The inner scope closes the empty file before the save is attempted.
        QFile f(at);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    try {
        saveExport(RemoteFile{"r.pdf", "x"});
        QFAIL("the write was reported as done");
    } catch (const FileSaveError& e) {
        // what() holds UTF-8 bytes, so it is decoded before the comparison with the Chinese
        // prefix.
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("无法")), e.what());
    }
}

// Runs without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(TestDownloads)
#include "test_downloads.moc"
