// Saving exported files into the Downloads folder.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "core/downloads.h"
#include "models/errors.h"
#include "support/test_helpers.h"

namespace {

// Removes a variable for the object's lifetime; ScopedEnv restores the previous state.
class ScopedUnset {
public:
    explicit ScopedUnset(const char* name) : _env(name, QByteArray()) { qunsetenv(name); }

private:
    ScopedEnv _env;
};

QByteArray contents(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class TestDownloads : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> home;
    std::unique_ptr<ScopedEnv> userProfile;

    QString downloads() const { return QDir(home->path()).filePath("Downloads"); }

private slots:
    void init() {
        home = std::make_unique<QTemporaryDir>();
        QVERIFY(home->isValid());
        userProfile = std::make_unique<ScopedEnv>("USERPROFILE", home->path().toLocal8Bit());
    }
    void cleanup() {
        userProfile.reset();
        home.reset();
    }

    void plainNames_data();
    void plainNames();
    void hostileNamesLandInsideDownloads_data();
    void hostileNamesLandInsideDownloads();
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
    QTest::newRow("last part after \\") << "..\\..\\x"
                                        << "x";
    QTest::newRow("mixed separators") << "a\\b/c.md"
                                      << "c.md";
    QTest::newRow("reserved characters") << "a:b<c>d\"e|f?g*h.pdf"
                                         << "a_b_c_d_e_f_g_h.pdf";
    QTest::newRow("control characters") << QString("a\tb\nc\x01.md") << "a_b_c_.md";
    QTest::newRow("trailing dots and blanks") << "report. . "
                                              << "report";
    QTest::newRow("device name") << "CON"
                                 << "_CON";
    QTest::newRow("device name, any case, with extension") << "con.txt"
                                                           << "_con.txt";
    QTest::newRow("numbered device") << "Lpt9.pdf"
                                     << "_Lpt9.pdf";
    QTest::newRow("device with blank before the dot") << "nul .md"
                                                      << "_nul .md";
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
    QTest::newRow("ends in a separator") << "reports/"
                                         << "download";
    QTest::newRow("only dots after the separator") << "a/..."
                                                   << "download";
    QTest::newRow("hidden-style name kept") << ".pdf"
                                            << ".pdf";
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
    const QFileInfo info(QDir::fromNativeSeparators(path));
    QCOMPARE(info.absolutePath(), QFileInfo(downloads()).absoluteFilePath());
    QCOMPARE(info.fileName(), fileName);
    QCOMPARE(contents(info.filePath()), QByteArray("data"));
    // Nothing else was created anywhere under the base folder.
    QCOMPARE(QDir(home->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
             QStringList{"Downloads"});
    QCOMPARE(QDir(downloads()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{fileName});
}

void TestDownloads::sameNameReplacesTheWholeFile() {
    const QString first = saveExport(RemoteFile{"r.md", "a much longer first export"});
    const QString second = saveExport(RemoteFile{"r.md", "short"});
    QCOMPARE(second, first);
    QCOMPARE(contents(QDir::fromNativeSeparators(second)), QByteArray("short"));
    QCOMPARE(QDir(downloads()).entryList(QDir::Files | QDir::Hidden), QStringList{"r.md"});
}

void TestDownloads::baseFolderFallsBackToHome() {
    QTemporaryDir otherHome;
    ScopedUnset noProfile("USERPROFILE");
    ScopedEnv homeEnv("HOME", otherHome.path().toLocal8Bit());
    QCOMPARE(downloadsFolder(), QDir(otherHome.path()).filePath("Downloads"));
    const QString path = saveExport(RemoteFile{"w.md", "x"});
    QCOMPARE(QDir::fromNativeSeparators(path), QDir(otherHome.path()).filePath("Downloads/w.md"));
    QVERIFY(QFile::exists(QDir(otherHome.path()).filePath("Downloads/w.md")));
    QVERIFY(!QFile::exists(downloads()));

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
    QTest::newRow("target is a folder") << "Downloads/r.pdf/";
}

void TestDownloads::failuresAreReported() {
    QFETCH(QString, obstacle);
    const QString at = QDir(home->path()).filePath(obstacle);
    if (obstacle.endsWith(u'/')) {
        QVERIFY(QDir().mkpath(at));
    } else {
        QFile f(at);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    try {
        saveExport(RemoteFile{"r.pdf", "x"});
        QFAIL("the write was reported as done");
    } catch (const FileSaveError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).startsWith(QStringLiteral("无法")), e.what());
    }
}

QTEST_GUILESS_MAIN(TestDownloads)
#include "test_downloads.moc"
