// The file manager against the stand-in backend: the rules of remote paths, the listing's
// order and filter, what happens when a listing fails or comes late, the preview and editing,
// and the operations (upload, download, new folder, rename, delete) with their refusals.
#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QTemporaryDir>

#include "core/downloads.h"
#include "files_fixture.h"

// StubReply serves as a test data column in several `_data` slots, and QtTest stores column values
// by their meta type.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

using files_test::entry;
using files_test::kBase;
using files_test::typeText;

namespace {

// Deliberately out of order: the page shows these four as etc, Zeta, alpha.log, readme.txt, with
// folders first and case ignored. Tests that compare shown names rely on that order, and the
// filter rows rely on the letters in these names.
Json rootListing() {
    return Json::array({entry("readme.txt", false, 120, 1700000000), entry("etc", true, 4096),
                        entry("Zeta", true), entry("alpha.log", false, 2048)});
}

}  // namespace

// QtTest calls the private slots in turn and pairs each `X_data` with `X`, running init() and
// cleanup() around every data row. One object serves the whole run, so members such as `folders`
// outlive a case unless init() resets them, while window and backend are started and stopped per
// row. Routes beyond the listing are registered by the test that needs them.
class TestFiles : public FilesFixture {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }

    // The map is cleared first because it still holds the folders of the previous case.
    // serveFolders() comes last since it registers its handler on the backend that startWindow()
    // brings up.
    void init() {
        folders.clear();
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
        serveFolders();
    }

    // The file picker hook is static and would carry over into later cases. It is reset here
    // rather than in the test that sets it, because cleanup() also runs when a check fails and the
    // test returns early.
    void cleanup() {
        FilesPromptDialog::chooseLocalFile = nullptr;
        stopWindow();
    }

    // ---- path rules ---------------------------------------------------------------------

    void pathRules_data() {
        // One table serves five path functions: `rule` picks the function, and `arg` is the second
        // operand that "join" alone reads. The other rules leave it empty.
        QTest::addColumn<QString>("rule");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("arg");
        QTest::addColumn<QString>("expected");
        // Start folder by operating system.
        QTest::newRow("start: windows any case") << "start"
                                                 << "Microsoft WINDOWS Server"
                                                 << ""
                                                 << "C:\\";
        QTest::newRow("start: linux") << "start"
                                      << "Debian 12"
                                      << ""
                                      << "/";
        QTest::newRow("start: absent") << "start"
                                       << ""
                                       << ""
                                       << "/";
        // The letters "win" are not enough to count as Windows; such a system starts at "/" like
        // an unknown one.
        QTest::newRow("start: windowsless") << "start"
                                            << "win"
                                            << ""
                                            << "/";
        // Separators.
        QTest::newRow("sep: root") << "sep"
                                   << "/"
                                   << ""
                                   << "/";
        QTest::newRow("sep: drive") << "sep"
                                    << "C:\\Windows"
                                    << ""
                                    << "\\";
        // One slash anywhere outweighs the backslashes: "C:\a/b" is split and joined with "/". The
        // mixed rows for joining and going up below follow from this choice.
        QTest::newRow("sep: mixed uses slash") << "sep"
                                               << "C:\\a/b"
                                               << ""
                                               << "/";
        // Joining.
        QTest::newRow("join: unix root") << "join"
                                         << "/"
                                         << "etc"
                                         << "/etc";
        QTest::newRow("join: unix folder") << "join"
                                           << "/etc"
                                           << "nginx"
                                           << "/etc/nginx";
        QTest::newRow("join: drive root") << "join"
                                          << "C:\\"
                                          << "Windows"
                                          << "C:\\Windows";
        QTest::newRow("join: drive folder") << "join"
                                            << "C:\\Windows"
                                            << "System32"
                                            << "C:\\Windows\\System32";
        // "D:" contains no backslash that would select the Windows separator, so the child is
        // joined with "/", giving "D:/x".
        QTest::newRow("join: bare drive is a root") << "join"
                                                    << "D:"
                                                    << "x"
                                                    << "D:/x";
        QTest::newRow("join: mixed folder") << "join"
                                            << "C:\\a/b"
                                            << "c"
                                            << "C:\\a/b/c";
        // Parents.
        QTest::newRow("up: unix root stays") << "up"
                                             << "/"
                                             << ""
                                             << "/";
        QTest::newRow("up: unix first level") << "up"
                                              << "/etc"
                                              << ""
                                              << "/";
        QTest::newRow("up: unix deeper") << "up"
                                         << "/etc/nginx"
                                         << ""
                                         << "/etc";
        QTest::newRow("up: unix trailing slash") << "up"
                                                 << "/etc/nginx/"
                                                 << ""
                                                 << "/etc";
        QTest::newRow("up: drive root stays") << "up"
                                              << "C:\\"
                                              << ""
                                              << "C:\\";
        // Going up from a bare drive completes it to a drive root and keeps the letter's case:
        // "c:" becomes "c:\".
        QTest::newRow("up: bare drive") << "up"
                                        << "c:"
                                        << ""
                                        << "c:\\";
        QTest::newRow("up: drive first level") << "up"
                                               << "C:\\Windows"
                                               << ""
                                               << "C:\\";
        QTest::newRow("up: drive deeper") << "up"
                                          << "C:\\Windows\\System32"
                                          << ""
                                          << "C:\\Windows";
        // The input is C:\Windows followed by two backslashes. Both are dropped before the last
        // segment is cut off, otherwise going up would only remove a separator and stay in the
        // same folder.
        QTest::newRow("up: drive trailing backslashes") << "up"
                                                        << "C:\\Windows\\\\"
                                                        << ""
                                                        << "C:\\";
        // Cut at the slash, the separator of a mixed path, so the backslash in "C:\a" survives
        // untouched.
        QTest::newRow("up: mixed follows slash") << "up"
                                                 << "C:\\a/b"
                                                 << ""
                                                 << "C:\\a";
        QTest::newRow("up: mixed to the drive") << "up"
                                                << "C:/Users"
                                                << ""
                                                << "C:/";
        // With no separator there is no parent to cut back to, and the result falls back to "/".
        QTest::newRow("up: no separator") << "up"
                                          << "relative"
                                          << ""
                                          << "/";
        // Upload names.
        QTest::newRow("upload name: unix") << "uploadName"
                                           << "/home/me/a.tar.gz"
                                           << ""
                                           << "a.tar.gz";
        // Both separators are recognised whatever platform the test runs on, so only the last
        // segment of a Windows path is sent as the name.
        QTest::newRow("upload name: windows") << "uploadName"
                                              << "C:\\Users\\me\\报告.docx"
                                              << ""
                                              << "报告.docx";
        // A path that ends in a separator has an empty last segment, and an upload needs some
        // name, hence the fixed "upload.bin".
        QTest::newRow("upload name: trailing separator") << "uploadName"
                                                         << "/tmp/"
                                                         << ""
                                                         << "upload.bin";
    }

    // `actual` stays empty when `rule` matches none of the branches. No row expects an empty
    // string, so a misspelt rule fails instead of passing unnoticed.
    void pathRules() {
        QFETCH(QString, rule);
        QFETCH(QString, input);
        QFETCH(QString, arg);
        QFETCH(QString, expected);
        QString actual;
        if (rule == "start") actual = files_paths::startPath(input);
        if (rule == "sep") actual = QString(files_paths::separatorOf(input));
        if (rule == "join") actual = files_paths::joinPath(input, arg);
        if (rule == "up") actual = files_paths::parentOf(input);
        if (rule == "uploadName") actual = files_paths::uploadName(input);
        QCOMPARE(actual, expected);
    }

    void lineBreaksRoundTrip_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("lineBreak");
        QTest::newRow("crlf") << "a\r\nb\r\n"
                              << "\r\n";
        QTest::newRow("lf") << "a\nb\n"
                            << "\n";
        QTest::newRow("cr") << "a\rb"
                            << "\r";
        // Text without any break has nothing to detect and takes "\n", the style that new lines
        // typed into it would then get on saving.
        QTest::newRow("none") << "single"
                              << "\n";
    }

    // Follows the path of a file through the editor: find its break style, turn all breaks into
    // "\n", then put the style back. "a\r\nb\r\n" becomes "a\nb\n" and returns as "a\r\nb\r\n".
    // The check for a leftover "\r" matters because withBreaks() would otherwise start from mixed
    // text.
    void lineBreaksRoundTrip() {
        QFETCH(QString, content);
        QFETCH(QString, lineBreak);
        QCOMPARE(files_paths::lineBreakOf(content), lineBreak);
        const QString editor = files_paths::withUnixBreaks(content);
        QVERIFY(!editor.contains(u'\r'));
        QCOMPARE(files_paths::withBreaks(editor, lineBreak), content);
    }

    // ---- browsing -----------------------------------------------------------------------

    void startsAtTheFolderOfItsSystem_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("start");
        QTest::newRow("windows") << "Windows Server 2022"
                                 << "C:\\";
        QTest::newRow("linux") << "Ubuntu 22.04"
                               << "/";
        QTest::newRow("absent") << QString() << "/";
    }

    // Exactly one listing is expected, for the start folder. A page that first asked for "/" and
    // then corrected itself to the drive would show up here as a second path in the log.
    void startsAtTheFolderOfItsSystem() {
        QFETCH(QString, os);
        QFETCH(QString, start);
        serve(start, Json::array({entry("x")}));
        FilesPage* page = openListed(os);
        QVERIFY(page);
        QCOMPARE(listPaths(), QStringList{start});
        QCOMPARE(pathLine(page), start);
        QCOMPARE(shownNames(page), QStringList{"x"});
    }

    // `upAtRootEnabled` records a difference between the two kinds of server: at "/" the up button
    // is disabled, while at a drive root it stays enabled and pressing it lists the same folder
    // again.
    void goesDownAndUpTheTree_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("root");
        QTest::addColumn<QString>("child");
        QTest::addColumn<bool>("upAtRootEnabled");
        QTest::newRow("unix") << "Linux"
                              << "/"
                              << "/etc" << false;
        QTest::newRow("windows") << "windows 11"
                                 << "C:\\"
                                 << "C:\\Windows" << true;
    }

    void goesDownAndUpTheTree() {
        QFETCH(QString, os);
        QFETCH(QString, root);
        QFETCH(QString, child);
        QFETCH(bool, upAtRootEnabled);
        // Both roots end in their separator, so cutting the root's length leaves the bare name:
        // "C:\Windows" without its first three characters is "Windows", and "/etc" without its
        // first is "etc".
        const QString name = child.mid(root.size());
        serve(root, Json::array({entry(name.toStdString(), true)}));
        serve(child, Json::array({entry("deep.txt")}));
        FilesPage* page = openListed(os);
        QVERIFY(page);
        QVERIFY(clickRow(page, name));
        QTRY_COMPARE(page->path(), child);
        QCOMPARE(pathLine(page), child);
        QTRY_COMPARE(shownNames(page), QStringList{"deep.txt"});
        QVERIFY(button(page, "filesUp")->isEnabled());
        click(button(page, "filesUp"));
        QTRY_COMPARE(page->path(), root);
        QTRY_COMPARE(shownNames(page), QStringList{name});
        QCOMPARE(button(page, "filesUp")->isEnabled(), upAtRootEnabled);
        if (upAtRootEnabled) {
            // Up at a drive root stays there and reloads it.
            const int before = listPaths().size();
            click(button(page, "filesUp"));
            // The path does not change in this step, so the request count is the one sign that the
            // press had an effect. The count was taken before the click for that reason.
            QTRY_COMPARE(listPaths().size(), before + 1);
            QCOMPARE(listPaths().last(), root);
            QTRY_VERIFY(!page->isLoading());
            QCOMPARE(page->path(), root);
        }
        // The full log rules out extra requests on the way: root, child and root again, plus one
        // more root where the button works at the top.
        QCOMPARE(listPaths(), upAtRootEnabled ? (QStringList{root, child, root, root})
                                              : (QStringList{root, child, root}));
    }

    // "Same" and "same" differ only by case and kind. The folder "same" sorts among the folders
    // between Apps and zoo, the file "Same" comes last among the files after b.txt. A
    // case-sensitive sort would put "Same" before "b.txt". Sorting is done for the table alone,
    // which is why entries() is checked as well.
    void foldersFirstWithoutRegardToCase() {
        serve("/", Json::array({entry("b.txt"), entry("Same"), entry("same", true), entry("A.txt"),
                                entry("zoo", true), entry("Apps", true)}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QCOMPARE(shownNames(page), (QStringList{"Apps", "same", "zoo", "A.txt", "b.txt", "Same"}));
        // The listing itself keeps the order it came in.
        QCOMPARE(page->entries().first().name, QStringLiteral("b.txt"));
    }

    // The typed text is trimmed, then searched for anywhere in a name without regard to case. "
    // zeta " finds "Zeta", "lph" finds "alpha.log", and three blanks trim to nothing and so match
    // everything. "e" leaves out only alpha.log, and the rows that remain keep the usual order.
    void filterNarrowsByName_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("shown");
        QTest::newRow("capitals match lower case") << "READ" << QStringList{"readme.txt"};
        QTest::newRow("middle of a name") << "lph" << QStringList{"alpha.log"};
        QTest::newRow("blanks keep everything")
            << "   " << QStringList{"etc", "Zeta", "alpha.log", "readme.txt"};
        QTest::newRow("blanks around are ignored") << "  zeta " << QStringList{"Zeta"};
        QTest::newRow("folders and files alike") << "e" << QStringList{"etc", "Zeta", "readme.txt"};
    }

    void filterNarrowsByName() {
        QFETCH(QString, typed);
        QFETCH(QStringList, shown);
        serve("/", rootListing());
        FilesPage* page = openListed();
        QVERIFY(page);
        auto* filter = page->findChild<KitSearch*>(QStringLiteral("filesFilter"));
        // The comparison follows with no wait, so the filter has to take effect within the key
        // event itself. Putting it on a timer would need a retrying comparison here and in the
        // other filter tests.
        QTest::keyClicks(filter, typed);
        QCOMPARE(shownNames(page), shown);
    }

    // Filtering shows the new rows in the row widgets already built, cells and buttons
    // included; a reused row acts on the entry it shows now.
    void filteredRowsAreReusedAndActOnWhatTheyShow() {
        serve("/", Json::array({entry("alpha.txt"), entry("beta", true), entry("gamma.txt")}));
        _backend->on("DELETE", kBase + "/delete", StubReply::empty(204));
        _backend->on("GET", kBase + "/download", StubReply::text("bytes"));
        FilesPage* page = openListed();
        QVERIFY(page);
        QCOMPARE(shownNames(page), (QStringList{"beta", "alpha.txt", "gamma.txt"}));
        // QPointer turns null when its widget is destroyed. A plain pointer could equal a new
        // widget that happens to get the same address, and the comparisons after filtering would
        // then report reuse where there was none.
        const QPointer<QWidget> row = table(page)->rowView(0);
        const QPointer<QWidget> name = table(page)->cellView(0, 0);
        const QPointer<QWidget> actions = table(page)->cellView(0, 4);
        const auto actionButton = [&](const char* object) {
            return actions->findChild<QAbstractButton*>(QString::fromLatin1(object));
        };
        // isHidden() reads the button's own flag, whereas isVisible() would also depend on its
        // parents. The flag has to be set again each time the row takes on another entry: the same
        // button is hidden for the folder "beta" and shown for "gamma.txt".
        QVERIFY(actionButton("downloadButton")->isHidden());  // a folder has nothing to fetch

        QTest::keyClicks(page->findChild<KitSearch*>(QStringLiteral("filesFilter")), "gamma");
        QCOMPARE(shownNames(page), QStringList{"gamma.txt"});
        QCOMPARE(table(page)->rowView(0), row.data());
        QCOMPARE(table(page)->cellView(0, 0), name.data());
        QCOMPARE(table(page)->cellView(0, 4), actions.data());
        QCOMPARE(name->findChild<KitText*>("entryName")->text(), QStringLiteral("gamma.txt"));
        QVERIFY(!actionButton("downloadButton")->isHidden());

        QTemporaryDir home;
        // Points the download folder into a temporary directory so the test leaves the real
        // profile alone. It is declared after `home` and is therefore destroyed before the
        // directory is.
        const ScopedEnv profile("USERPROFILE", home.path().toLocal8Bit());
        click(actionButton("downloadButton"));
        QTRY_VERIFY(snack().startsWith(QStringLiteral("已保存到 ")));
        QCOMPARE(_backend->requestsTo("GET", kBase + "/download").first().queryValue("path"),
                 QStringLiteral("/gamma.txt"));
        // The click goes through the `actions` widget that was fetched while row 0 showed "beta".
        // If the handler had kept the entry it was built with, the question and the DELETE body
        // would name "beta" instead of "/gamma.txt".
        click(actionButton("deleteButton"));
        QString message;
        QVERIFY(answerQuestion(page, "删除确认", "删除", &message));
        QVERIFY2(message.contains("确定删除「gamma.txt」？"), qPrintable(message));
        QTRY_COMPARE(_backend->count("DELETE", kBase + "/delete"), 1);
        const Json body = _backend->requestsTo("DELETE", kBase + "/delete").first().json();
        QCOMPARE(QString::fromStdString(body["path"].get<std::string>()), "/gamma.txt");
    }

    // The filter belongs to the folder shown. "et" matches both "etc" and "Zeta"; left in place
    // after entering /etc it would hide "hosts" and "passwd", and the folder would look empty.
    // Refreshing is no change of folder, so there the text stays and is applied to the new
    // listing: "host" still leaves only "hosts".
    void goingElsewhereClearsTheFilter() {
        serve("/", rootListing());
        serve("/etc", Json::array({entry("hosts"), entry("passwd")}));
        FilesPage* page = openListed();
        QVERIFY(page);
        auto* filter = page->findChild<KitSearch*>(QStringLiteral("filesFilter"));
        QTest::keyClicks(filter, "et");
        QCOMPARE(shownNames(page), (QStringList{"etc", "Zeta"}));
        QVERIFY(clickRow(page, "etc"));
        QTRY_COMPARE(page->path(), QStringLiteral("/etc"));
        QCOMPARE(filter->text(), QString());
        QCOMPARE(shownNames(page), (QStringList{"hosts", "passwd"}));
        // A reload of the same folder keeps what is typed.
        QTest::keyClicks(filter, "host");
        click(button(page, "filesRefresh"));
        // The three listings are "/", "/etc" and the refreshed "/etc". Counting them first makes
        // sure the refresh has really gone out, since the wait on isLoading() could otherwise
        // succeed before it began.
        QTRY_COMPARE(listPaths().size(), 3);
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(filter->text(), QStringLiteral("host"));
        QCOMPARE(shownNames(page), QStringList{"hosts"});
    }

    // An empty table has two causes with different titles: a filter that matches nothing, and a
    // folder with no entries. Both add the path as subtitle, so the operator can tell which folder
    // is meant.
    void emptyFolderAndNoMatchSayWhy() {
        serve("/", Json::array({entry("tmp", true)}));
        serve("/tmp", Json::array());
        FilesPage* page = openListed();
        QVERIFY(page);
        auto* filter = page->findChild<KitSearch*>(QStringLiteral("filesFilter"));
        QTest::keyClicks(filter, "nothing");
        auto* empty = page->findChild<KitEmpty*>(QStringLiteral("filesEmpty"));
        QVERIFY(empty && empty->isVisible());
        QCOMPARE(empty->title(), QStringLiteral("没有匹配的项目"));
        QCOMPARE(empty->subtitle(), std::optional<QString>(QStringLiteral("路径：/")));
        // While "nothing" is still applied the row "tmp" is filtered out and clickRow() could not
        // find it, so the filter has to be lifted before the folder can be entered.
        filter->clear();
        QTest::keyClick(filter, Qt::Key_Backspace);  // tells the page the field is empty
        QVERIFY(clickRow(page, "tmp"));
        QTRY_COMPARE(page->path(), QStringLiteral("/tmp"));
        QTRY_VERIFY(page->findChild<KitEmpty*>(QStringLiteral("filesEmpty")));
        // Looked up again because the table was shown in between, and the widget found earlier
        // need not be the one on display now.
        empty = page->findChild<KitEmpty*>(QStringLiteral("filesEmpty"));
        QCOMPARE(empty->title(), QStringLiteral("这个目录是空的"));
        QCOMPARE(empty->subtitle(), std::optional<QString>(QStringLiteral("路径：/tmp")));
    }

    void cellsShowSizeRightsAndTime() {
        // Built in local time and sent as seconds since the epoch. The page turns the seconds back
        // into local time, so the expected text "2024-03-08 09:05:07" holds in whatever time zone
        // the test runs.
        const QDateTime when(QDate(2024, 3, 8), QTime(9, 5, 7));
        serve("/",
              Json::array({entry("a.bin", false, 1536, when.toSecsSinceEpoch(), "rwxr-x---"),
                           entry("dir", true, 4096, 0, "rwxr-xr-x"), entry("old", false, 0, -5)}));
        FilesPage* page = openListed();
        QVERIFY(page);
        auto* t = table(page);
        // Columns 1 to 3 are plain text cells for size, permissions and time, so the cell itself
        // is the KitText. Column 0 is a composite, which is why the name is looked up by object
        // name inside it.
        const auto cell = [&](const QString& name, int column) {
            return qobject_cast<KitText*>(t->cellView(rowOf(page, name), column))->text();
        };
        auto* name = qobject_cast<QWidget*>(t->cellView(rowOf(page, "a.bin"), 0))
                         ->findChild<KitText*>(QStringLiteral("entryName"));
        QCOMPARE(name->shownText(), QStringLiteral("a.bin"));  // the name fits its slot
        // 1536 / 1024 = 1.5, printed with two decimals. Plain bytes have none, so an empty file
        // reads "0 B". The folder's 4096 is not printed at all.
        QCOMPARE(cell("a.bin", 1), QStringLiteral("1.50 KB"));
        QCOMPARE(cell("a.bin", 2), QStringLiteral("rwxr-x---"));
        QCOMPARE(cell("a.bin", 3), QStringLiteral("2024-03-08 09:05:07"));
        QCOMPARE(cell("dir", 1), QString());  // a folder shows no size
        QCOMPARE(cell("old", 1), QStringLiteral("0 B"));
        // The entry "old" carries a modification time of -5, which is no usable time and is shown
        // as a dash rather than as a date before 1970.
        QCOMPARE(cell("old", 3), QStringLiteral("—"));
        // Files can be downloaded; folders cannot.
        QVERIFY(!rowButton(page, "a.bin", "downloadButton")->isHidden());
        QVERIFY(rowButton(page, "dir", "downloadButton")->isHidden());
        QVERIFY(rowButton(page, "dir", "renameButton"));
        QCOMPARE(rowButton(page, "dir", "deleteButton")->toolTip(), QStringLiteral("删除"));
    }

    // The first listing has no earlier folder to fall back on, so its failure takes over the page
    // with an error and a retry button, unlike later failures, which only raise a snack.
    void firstFailureShowsTheErrorAndRetries() {
        folders.insert("/", StubReply::json({{"message", "代理离线"}}, 502));
        // open() is used instead of openListed() because the loading text has to be read before
        // the answer comes in.
        FilesPage* page = open();
        QCOMPARE(page->findChild<KitLoading*>(QStringLiteral("filesLoading"))->message(),
                 QStringLiteral("正在读取目录…"));
        QTRY_VERIFY(page->findChild<KitError*>(QStringLiteral("filesError")));
        auto* error = page->findChild<KitError*>(QStringLiteral("filesError"));
        QVERIFY(error->isVisible());
        QCOMPARE(error->message(), QStringLiteral("代理离线"));
        // Changes the reply behind the same path, so the retry repeats the same request and gets
        // four entries. The stored error must be gone afterwards, not merely covered by the table.
        serve("/", rootListing());
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(shownNames(page).size(), 4);
        QVERIFY(!page->error());
    }

    // The reply has status 200 but is an object where an array of entries is expected. The page
    // treats that as a folder without entries and shows the empty view instead of failing.
    void anAnswerThatIsNoListingReadsAsEmpty() {
        folders.insert("/", StubReply::json({{"entries", "nope"}}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QTRY_VERIFY(page->findChild<KitEmpty*>(QStringLiteral("filesEmpty")));
    }

    // When another folder cannot be listed the page stays where it was, with path and entries
    // together, so a row still names a file of the folder shown.
    void failedListingStaysAtTheFolderShown_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("backend refuses")
            << StubReply::json({{"message", "权限不足"}}, 403) << "权限不足";
        // A refusal carries the backend's own message, which is shown as it is. A dropped
        // connection has none, so the page writes its own prefix and the test compares just the
        // beginning, leaving the transport's wording open.
        QTest::newRow("connection dropped") << StubReply::dropped() << "加载失败：";
    }

    // Path, path line and rows must change together or not at all. If the path moved to "/etc"
    // while the rows of "/" stayed, renaming readme.txt would send "/etc/readme.txt", a different
    // file. The rename at the end checks this with the request itself, which has to carry
    // "/readme.txt".
    void failedListingStaysAtTheFolderShown() {
        QFETCH(StubReply, failure);
        QFETCH(QString, message);
        serve("/", rootListing());
        folders.insert("/etc", failure);
        _backend->on("POST", kBase + "/rename", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(clickRow(page, "etc"));
        QTRY_VERIFY(snack().startsWith(message));
        QVERIFY(!page->isLoading());
        QCOMPARE(page->path(), QStringLiteral("/"));
        QCOMPARE(pathLine(page), QStringLiteral("/"));
        QCOMPARE(shownNames(page), (QStringList{"etc", "Zeta", "alpha.log", "readme.txt"}));
        // The error view is for a page that has nothing to show; here the old rows are still valid
        // and must stay usable.
        QVERIFY(!page->findChild<KitError*>(QStringLiteral("filesError")));
        // A row still acts on the folder that listed it.
        click(rowButton(page, "readme.txt", "renameButton"));
        QVERIFY(answerPrompt(page, "重命名", "notes.txt"));
        QTRY_COMPARE(_backend->count("POST", kBase + "/rename"), 1);
        const Json body = _backend->requestsTo("POST", kBase + "/rename").first().json();
        QCOMPARE(QString::fromStdString(body["path"].get<std::string>()),
                 QStringLiteral("/readme.txt"));
        QCOMPARE(QString::fromStdString(body["newName"].get<std::string>()),
                 QStringLiteral("notes.txt"));
    }

    // Two listings overlap and answer in reverse order: "/slow" is asked first but held back by
    // 400, while "/fast" replies at once. The page has to follow the latest request, not the
    // latest answer; otherwise the operator would be moved to "/slow" after already seeing
    // "/fast".
    void aLateListingOfAnEarlierAskIsDropped() {
        serve("/", Json::array({entry("slow", true), entry("fast", true)}));
        folders.insert("/slow", StubReply::json(Json::array({entry("from-slow")})).after(400));
        serve("/fast", Json::array({entry("from-fast")}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(clickRow(page, "slow"));
        // Waits until the slow request has reached the backend. Without this the second click
        // could come before the first request was sent, and the two would never overlap.
        QTRY_COMPARE(listPaths().size(), 2);
        QVERIFY(clickRow(page, "fast"));
        QTRY_COMPARE(page->path(), QStringLiteral("/fast"));
        // Longer than the 400 delay, so the old answer has arrived by the time the checks run.
        letAnswersArrive(500);
        QCOMPARE(page->path(), QStringLiteral("/fast"));
        QCOMPARE(shownNames(page), QStringList{"from-fast"});
        QVERIFY(!page->isLoading());
    }

    // The page goes away while its listing is still on the way. The reply comes 200 after the
    // request, when the page no longer exists, and the code waiting for it must not touch the
    // page.
    void closingDuringALoadChangesNothing() {
        folders.insert("/", StubReply::json(rootListing()).after(200));
        // QPointer shows when the page is really destroyed, which may come some time after
        // replaceAll() returns.
        QPointer<FilesPage> page = open();
        QTRY_COMPARE(listPaths().size(), 1);
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(page.isNull());
        // 300 outlasts the delay of 200, so the reply arrives within this wait and a resumed load
        // would have its chance to do harm before the test ends.
        letAnswersArrive(300);
        QCOMPARE(_backend->requests().size(), 2);  // the listing and the probe
    }

    // ---- hostile names ------------------------------------------------------------------

    // A row's name is acted on as it is wherever it can be one path segment of its folder: on
    // a server with "/" paths "\" is an ordinary character, on Windows it separates.
    void rowActionsByServerKind_data() {
        // `acted` says whether the page goes ahead with the name or refuses it. Eleven names, five
        // actions and two kinds of server make 110 rows. A name such as "..\..\x" shows the point:
        // with "/" paths it is one odd file name, on Windows it would climb two folders, so the
        // same entry is accepted on one server and refused on the other.
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("acted");
        struct Case {
            const char* label;
            QString name;
            bool onLinux;
            bool onWindows;
        };
        const QList<Case> cases = {
            {"backslash", QStringLiteral("a\\b"), true, false},
            {"backslashes climbing", QStringLiteral("..\\..\\x"), true, false},
            {"empty", QString(), false, false},
            {"dot", QStringLiteral("."), false, false},
            {"dot dot", QStringLiteral(".."), false, false},
            {"slash", QStringLiteral("../../etc/passwd"), false, false},
            {"nul", QStringLiteral("a") + QChar(u'\0') + QStringLiteral("b"), false, false},
            // Names that show nothing are names all the same.
            {"byte-order mark", QStringLiteral("\uFEFF"), true, true},
            {"two byte-order marks", QStringLiteral("\uFEFF\uFEFF"), true, true},
            {"zero-width space and word joiner", QStringLiteral("\u200B\u2060"), true, true},
            {"blank", QStringLiteral(" "), true, true}};
        for (const Case& c : cases) {
            // "open" and "openDir" are the same click on the row, but the entry is listed once as
            // a file and once as a folder, since the two lead to different requests.
            for (const char* action : {"open", "openDir", "download", "rename", "delete"}) {
                QTest::addRow("linux, %s: %s", c.label, action)
                    << "Ubuntu 22.04" << c.name << QString::fromLatin1(action) << c.onLinux;
                QTest::addRow("windows, %s: %s", c.label, action)
                    << "Windows Server 2022" << c.name << QString::fromLatin1(action)
                    << c.onWindows;
            }
        }
    }

    void rowActionsByServerKind() {
        QFETCH(QString, os);
        QFETCH(QString, name);
        QFETCH(QString, action);
        QFETCH(bool, acted);
        QTemporaryDir home;
        const ScopedEnv profile("USERPROFILE", home.path().toLocal8Bit());
        const QString root = files_paths::startPath(os);
        const bool dir = action == "openDir";
        // The name is assigned a second time below with an explicit byte count. For "a", NUL, "b"
        // that count is 3, whereas a bare character pointer would end at the NUL and list the file
        // as "a".
        Json listing = Json::array({entry(name.toStdString(), dir)});
        // nlohmann keeps the NUL inside the name.
        listing[0]["name"] = std::string(name.toUtf8().constData(), size_t(name.toUtf8().size()));
        serve(root, listing);
        // An empty name would make root + name equal to the root, and this call would then
        // overwrite the one-entry listing served just above.
        if (!name.isEmpty()) serve(root + name, Json::array());
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "x"}}));
        _backend->on("GET", kBase + "/download", StubReply::text("bytes"));
        _backend->on("POST", kBase + "/rename", StubReply::empty(204));
        _backend->on("DELETE", kBase + "/delete", StubReply::empty(204));
        FilesPage* page = openListed(os);
        QVERIFY(page);
        QCOMPARE(table(page)->rowCount(), 1);
        QCOMPARE(table(page)->rows().first().name, name);
        if (action.startsWith("open")) {
            // The row is addressed by index, since names here may be empty or show nothing. The
            // point lies in the name column, clear of the buttons.
            QTest::mouseClick(table(page)->rowView(0), Qt::LeftButton, {}, QPoint(40, 18));
        } else {
            const char* object = action == "download" ? "downloadButton"
                                 : action == "rename" ? "renameButton"
                                                      : "deleteButton";
            click(qobject_cast<QWidget*>(table(page)->cellView(0, 4))
                      ->findChild<QAbstractButton*>(QString::fromLatin1(object)));
        }
        if (!acted) {
            // A refusal has to come before anything happens: one snack, no request beyond the
            // first listing and no dialog. The short wait after it gives a request sent by mistake
            // time to show up in the log.
            QTRY_VERIFY(snack().startsWith(QStringLiteral("无法操作该项目：")));
            letAnswersArrive(50);
            QCOMPARE(operations().size(), 1);  // the probe only
            QCOMPARE(listPaths(), QStringList{root});
            QVERIFY(!dialogTitled(page, "重命名") && !dialogTitled(page, "删除确认"));
            return;
        }
        // Sent exactly as listed, joined to its folder.
        const QString path = root + name;
        if (action == "open") {
            QTRY_COMPARE(page->openName(), std::optional<QString>(name));
            QCOMPARE(_backend->requestsTo("GET", kBase + "/read").first().queryValue("path"), path);
        } else if (action == "openDir") {
            QTRY_COMPARE(page->path(), path);
            QCOMPARE(listPaths(), (QStringList{root, path}));
        } else if (action == "download") {
            QTRY_VERIFY(snack().startsWith(QStringLiteral("已保存到 ")));
            QCOMPARE(_backend->requestsTo("GET", kBase + "/download").first().queryValue("path"),
                     path);
            // Still inside Downloads, under a name of its own.
            const QString saved = snack().mid(QStringLiteral("已保存到 ").size());
            const QString folder = QDir(home.path()).filePath("Downloads");
            QCOMPARE(QFileInfo(saved).absolutePath(), QFileInfo(folder).absoluteFilePath());
            QCOMPARE(QDir(folder).entryList(QDir::Files).size(), 1);
        } else if (action == "rename") {
            // The prompt must offer the name as stored, even when it shows nothing on screen.
            // Answering it then replaces the text and sends the stored path together with the new
            // name.
            QDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = dialogTitled(page, "重命名")));
            QCOMPARE(dialog->findChild<QLineEdit*>("promptField")->text(), name);
            QVERIFY(answerPrompt(page, "重命名", "renamed"));
            QTRY_COMPARE(_backend->count("POST", kBase + "/rename"), 1);
            const Json body = _backend->requestsTo("POST", kBase + "/rename").first().json();
            QCOMPARE(QString::fromStdString(body["path"].get<std::string>()), path);
            QCOMPARE(QString::fromStdString(body["newName"].get<std::string>()), "renamed");
        } else {
            QVERIFY(answerQuestion(page, "删除确认", "删除"));
            QTRY_COMPARE(_backend->count("DELETE", kBase + "/delete"), 1);
            const Json body = _backend->requestsTo("DELETE", kBase + "/delete").first().json();
            QCOMPARE(QString::fromStdString(body["path"].get<std::string>()), path);
        }
    }

    // A typed name obeys the same rules as a listed one, by the kind of server.
    void newNamesByServerKind_data() {
        QTest::addColumn<QString>("os");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("typed");
        // The column holds the reason that follows the common prefix in the snack. The typed " . "
        // has blanks around the dot, so it is refused only if trimming happens before the check.
        // "..\x" is a valid single name on Linux and is sent, while Windows refuses it because "\"
        // separates there.
        QTest::addColumn<QString>("refusal");  // empty: sent
        const QString linux = QStringLiteral("Ubuntu 22.04");
        const QString windows = QStringLiteral("Windows Server 2022");
        for (const char* op : {"mkdir", "rename"}) {
            for (const QString& os : {linux, windows}) {
                const QByteArray kind = os == linux ? "linux" : "windows";
                QTest::addRow("%s, %s: dot", kind.constData(), op) << os << op << " . "
                                                                   << "名称不能是 . 或 ..";
                QTest::addRow("%s, %s: dot dot", kind.constData(), op) << os << op << ".."
                                                                       << "名称不能是 . 或 ..";
                QTest::addRow("%s, %s: nul", kind.constData(), op)
                    << os << op << QStringLiteral("a") + QChar(u'\0') << "名称不能包含空字符";
            }
            QTest::addRow("linux, %s: slash", op) << linux << op << "a/b"
                                                  << "名称不能包含 /";
            QTest::addRow("linux, %s: backslash", op) << linux << op << "..\\x" << QString();
            QTest::addRow("windows, %s: slash", op) << windows << op << "a/b"
                                                    << "名称不能包含 / 或 \\";
            QTest::addRow("windows, %s: backslash", op) << windows << op << "..\\x"
                                                        << "名称不能包含 / 或 \\";
        }
    }

    // Creating a folder and renaming share the rules for a typed name but differ in what they
    // send: mkdir puts the new name into the path, rename leaves the old path and adds "newName".
    // A refused name causes neither a request nor a reload, so the log keeps its single listing.
    void newNamesByServerKind() {
        QFETCH(QString, os);
        QFETCH(QString, operation);
        QFETCH(QString, typed);
        QFETCH(QString, refusal);
        const QString root = files_paths::startPath(os);
        serve(root, Json::array({entry("readme.txt")}));
        _backend->on("POST", kBase + "/mkdir", StubReply::empty(204));
        _backend->on("POST", kBase + "/rename", StubReply::empty(204));
        FilesPage* page = openListed(os);
        QVERIFY(page);
        if (operation == "mkdir") {
            click(button(page, "filesMkdir"));
            QVERIFY(answerPrompt(page, "新建文件夹", typed));
        } else {
            click(rowButton(page, "readme.txt", "renameButton"));
            QVERIFY(answerPrompt(page, "重命名", typed));
        }
        if (!refusal.isEmpty()) {
            // The whole text is compared, not just its start, because the reason differs by
            // server: Linux names "/" alone, Windows names both separators.
            QTRY_COMPARE(snack(), "名称无效：" + refusal);
            letAnswersArrive(50);
            QCOMPARE(operations().size(), 1);  // the probe only
            QCOMPARE(listPaths().size(), 1);
            return;
        }
        const QString path = operation == "mkdir" ? "/mkdir" : "/rename";
        QTRY_COMPARE(_backend->count("POST", kBase + path), 1);
        const Json body = _backend->requestsTo("POST", kBase + path).first().json();
        if (operation == "mkdir") {
            QCOMPARE(QString::fromStdString(body["path"].get<std::string>()), root + typed);
        } else {
            QCOMPARE(QString::fromStdString(body["path"].get<std::string>()), root + "readme.txt");
            QCOMPARE(QString::fromStdString(body["newName"].get<std::string>()), typed);
        }
    }

    // ---- preview and editing ------------------------------------------------------------

    void binaryPreviewCannotBeEdited() {
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read",
                     StubReply::json({{"content", ""}, {"size", 1536}, {"is_binary", true}}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "alpha.log"));
        QCOMPARE(_backend->requestsTo("GET", kBase + "/read").first().queryValue("path"),
                 QStringLiteral("/alpha.log"));
        QVERIFY(page->findChild<QWidget*>(QStringLiteral("filesPreview"))->isVisible());
        QCOMPARE(previewInfo(page), QStringLiteral("二进制文件 · 1.50 KB"));
        QVERIFY(!button(page, "previewEdit")->isEnabled());
        QVERIFY(!button(page, "previewSave")->isEnabled());
        auto* binary = page->findChild<KitEmpty*>(QStringLiteral("previewBinary"));
        QVERIFY(binary->isVisible());
        QCOMPARE(binary->title(), QStringLiteral("二进制文件不预览"));
        QVERIFY(!editor(page)->isVisible() && !viewer(page)->isVisible());
        QVERIFY(!page->hasUnsavedEdit());
    }

    // The content looks like markup on purpose: a rich text view would swallow the tags and show
    // "not bold" in bold. The viewer has to return all 16 characters, including the final line
    // break. The open file is marked in the list by the colour of its name.
    void textPreviewIsPlainAndHighlightsTheOpenFile() {
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read",
                     StubReply::json({{"content", "<b>not bold</b>\n"}, {"size", 16}}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "readme.txt"));
        QCOMPARE(previewInfo(page), QStringLiteral("16 B · 文本"));
        QVERIFY(viewer(page)->isVisible() && viewer(page)->isReadOnly());
        QCOMPARE(viewer(page)->toPlainText(), QStringLiteral("<b>not bold</b>\n"));
        QVERIFY(button(page, "previewEdit")->isEnabled());
        QVERIFY(!button(page, "previewSave")->isEnabled());
        auto* name = qobject_cast<QWidget*>(table(page)->cellView(rowOf(page, "readme.txt"), 0))
                         ->findChild<KitText*>(QStringLiteral("entryName"));
        QCOMPARE(name->color(), AppTheme::teal());
        // A failed read keeps the preview that is open.
        _backend->on("GET", kBase + "/read", StubReply::json({{"message", "文件过大"}}, 413));
        QVERIFY(clickRow(page, "alpha.log"));
        QTRY_COMPARE(snack(), QStringLiteral("文件过大"));
        // openName() is checked only once the read has ended; before that the old name would be
        // there in any case and prove nothing.
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(page->openName(), std::optional<QString>(QStringLiteral("readme.txt")));
    }

    void savingKeepsTheFilesLineBreaks_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("saved");
        QTest::newRow("crlf stays crlf") << "one\r\ntwo\r\n"
                                         << "one\r\ntwo!\r\n中文\r\n";
        QTest::newRow("lf stays lf") << "one\ntwo\n"
                                     << "one\ntwo!\n中文\n";
    }

    // The editor works with "\n" alone, so the file's own style must be remembered when it is
    // opened and restored when it is saved. For the first row "one\r\ntwo\r\n" is edited as
    // "one\ntwo\n", becomes "one\ntwo!\n中文\n", and is written as "one\r\ntwo!\r\n中文\r\n". Lines
    // typed during the edit get the same style as the old ones.
    void savingKeepsTheFilesLineBreaks() {
        QFETCH(QString, content);
        QFETCH(QString, saved);
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read",
                     StubReply::json({{"content", content.toStdString()}, {"size", 10}}));
        _backend->on("POST", kBase + "/write", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "readme.txt"));
        click(button(page, "previewEdit"));
        QVERIFY(page->isEditing());
        QCOMPARE(button(page, "previewEdit")->label(), QStringLiteral("取消编辑"));
        QVERIFY(editor(page)->isVisible());
        // After "two", then a new line at the end.
        QTextCursor cursor = editor(page)->textCursor();
        // From the start, one step down reaches the line "two", and its end is where "!" goes.
        // Setting the cursor explicitly avoids relying on where the editor puts it when editing
        // begins.
        cursor.movePosition(QTextCursor::Start);
        cursor.movePosition(QTextCursor::Down);
        cursor.movePosition(QTextCursor::EndOfLine);
        editor(page)->setTextCursor(cursor);
        editor(page)->setFocus();
        typeText(editor(page), "!");
        editor(page)->moveCursor(QTextCursor::End);
        typeText(editor(page), QStringLiteral("中文\n"));
        QVERIFY(page->hasUnsavedEdit());
        click(button(page, "previewSave"));
        QTRY_COMPARE(snack(), QStringLiteral("已保存 readme.txt"));
        const Json body = _backend->requestsTo("POST", kBase + "/write").first().json();
        QCOMPARE(QString::fromStdString(body["path"].get<std::string>()),
                 QStringLiteral("/readme.txt"));
        QCOMPARE(QString::fromStdString(body["content"].get<std::string>()), saved);
        // The preview stays open, read-only, with the saved text and its size in bytes.
        QVERIFY(!page->isEditing());
        QVERIFY(viewer(page)->isVisible());
        QCOMPARE(viewer(page)->toPlainText(), files_paths::withUnixBreaks(saved));
        // The size served was 10 and has to be replaced after the save. It counts UTF-8 bytes,
        // where each of the two Chinese characters takes three: the first row has 15 characters
        // but 19 bytes. The next check, size above character count, would fail if characters were
        // counted.
        QCOMPARE(page->preview()->size, qint64(saved.toUtf8().size()));
        QVERIFY(page->preview()->size > saved.size());
        QCOMPARE(previewInfo(page), QString::number(saved.toUtf8().size()) + " B · 文本");
        // The saved text is the new point of comparison, so the same edit no longer counts as
        // unsaved.
        QVERIFY(!page->hasUnsavedEdit());
        QCOMPARE(listPaths().size(), 1);  // no reload after a save
    }

    // After a failed write the editor holds the only copy of the change. The page therefore stays
    // in edit mode with "v12" intact and Save enabled, so the operator can try again once the
    // cause is gone.
    void aFailedSaveKeepsTheEdit() {
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "v1"}}));
        _backend->on("POST", kBase + "/write", StubReply::json({{"message", "磁盘已满"}}, 507));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "readme.txt"));
        click(button(page, "previewEdit"));
        editor(page)->moveCursor(QTextCursor::End);
        typeText(editor(page), "2");
        click(button(page, "previewSave"));
        QTRY_COMPARE(snack(), QStringLiteral("磁盘已满"));
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(page->isEditing());
        QCOMPARE(editor(page)->toPlainText(), QStringLiteral("v12"));
        QVERIFY(button(page, "previewSave")->isEnabled());
    }

    // Leaving edit mode is not the same as discarding: the viewer goes back to the text last read,
    // "abc", while the editor holds on to "abcd" and shows it again when editing resumes.
    void leavingEditModeKeepsTheEditorText() {
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "abc"}}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "readme.txt"));
        click(button(page, "previewEdit"));
        editor(page)->moveCursor(QTextCursor::End);
        typeText(editor(page), "d");
        click(button(page, "previewEdit"));
        QVERIFY(!page->isEditing());
        QCOMPARE(viewer(page)->toPlainText(), QStringLiteral("abc"));
        click(button(page, "previewEdit"));
        QCOMPARE(editor(page)->toPlainText(), QStringLiteral("abcd"));
    }

    // Whatever would close an unsaved edit asks first; "取消" keeps it.
    void unsavedEditIsNeverDroppedSilently_data() {
        // Each trigger is a different way out of the open file. Refresh, up and entering a folder
        // list again, another file replaces the preview, and mkdir and delete end in a reload that
        // would close it.
        QTest::addColumn<QString>("trigger");
        QTest::newRow("refresh") << "refresh";
        QTest::newRow("up") << "up";
        QTest::newRow("into a folder") << "folder";
        QTest::newRow("another file") << "file";
        QTest::newRow("new folder") << "mkdir";
        QTest::newRow("delete") << "delete";
    }

    // Runs every trigger twice against the same edit, first declining and then agreeing. The file
    // is opened in /etc rather than in "/", because at a Unix root the up button is disabled and
    // that trigger could not run.
    void unsavedEditIsNeverDroppedSilently() {
        QFETCH(QString, trigger);
        serve("/", rootListing());
        serve("/etc", Json::array({entry("hosts"), entry("sub", true), entry("other.txt")}));
        serve("/etc/sub", Json::array());
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "line"}}));
        _backend->on("POST", kBase + "/mkdir", StubReply::empty(204));
        _backend->on("DELETE", kBase + "/delete", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(clickRow(page, "etc"));
        QTRY_COMPARE(page->path(), QStringLiteral("/etc"));
        QVERIFY(openFile(page, "hosts"));
        click(button(page, "previewEdit"));
        editor(page)->moveCursor(QTextCursor::End);
        typeText(editor(page), " edited");
        QVERIFY(page->hasUnsavedEdit());

        // The lambda starts the action and, for mkdir and delete, also answers the action's own
        // dialog. The question about the unsaved edit comes after that answer and before any
        // request, so each start() ends with that question still open.
        const auto start = [&] {
            if (trigger == "refresh") click(button(page, "filesRefresh"));
            if (trigger == "up") click(button(page, "filesUp"));
            if (trigger == "folder") clickRow(page, "sub");
            if (trigger == "file") clickRow(page, "other.txt");
            if (trigger == "mkdir") {
                click(button(page, "filesMkdir"));
                answerPrompt(page, "新建文件夹", "new");
            }
            if (trigger == "delete") {
                click(rowButton(page, "other.txt", "deleteButton"));
                answerQuestion(page, "删除确认", "删除");
            }
        };
        // Counted from here because opening the page, entering /etc and reading the file have
        // already sent requests of their own.
        const int requestsBefore = int(_backend->requests().size());
        start();
        QVERIFY(answerQuestion(page, "放弃未保存的修改？", "取消"));
        letAnswersArrive(50);
        // Declining must stop the whole action, not only the reload: a folder created or a file
        // deleted at this point would already be in the log.
        QCOMPARE(int(_backend->requests().size()), requestsBefore + 1);  // the probe only
        QCOMPARE(editor(page)->toPlainText(), QStringLiteral("line edited"));
        QCOMPARE(page->openName(), std::optional<QString>(QStringLiteral("hosts")));
        QVERIFY(page->isEditing());

        // Agreeing lets it go on; the edit is dropped as asked.
        start();
        QVERIFY(answerQuestion(page, "放弃未保存的修改？", "放弃修改"));
        // One request for the probe above and at least one for the action that now goes ahead.
        // mkdir and delete send more, as a listing follows them, hence the lower bound instead of
        // an exact count.
        QTRY_VERIFY(int(_backend->requests().size()) >= requestsBefore + 2);
        // Opening another file puts that file in the preview. Every other trigger ends in a new
        // listing, and a listing closes the preview.
        if (trigger == "file") {
            QTRY_COMPARE(page->openName(), std::optional<QString>(QStringLiteral("other.txt")));
        } else {
            QTRY_VERIFY(!page->openName());
        }
        QTRY_VERIFY(!page->isLoading() && !page->isBusy());
        QVERIFY(!dialogTitled(page, "放弃未保存的修改？"));
    }

    // The question depends on changed text, not on edit mode. Asking here as well would put a
    // dialog in front of every refresh after a mere look into the editor.
    void aListingClosesAnUneditedPreview() {
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "x"}}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "readme.txt"));
        click(button(page, "previewEdit"));  // editing without a change is nothing to lose
        click(button(page, "filesRefresh"));
        QTRY_VERIFY(!page->openName());
        QVERIFY(!page->findChild<QWidget*>(QStringLiteral("filesPreview"))->isVisible());
        QVERIFY(!dialogTitled(page, "放弃未保存的修改？"));
    }

    void aSupersededReadIsDropped() {
        serve("/", rootListing());
        // Each reply contains its own path as text, so the viewer tells which read it shows. The
        // one for readme.txt is held back by 300 and arrives after alpha.log is already open;
        // accepting it would show one file's content under another file's name.
        _backend->onHandler("GET", kBase + "/read", [](const StubRequest& r) {
            const QString path = r.queryValue("path");
            StubReply reply = StubReply::json({{"content", path.toStdString()}});
            return path == "/readme.txt" ? reply.after(300) : reply;
        });
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(clickRow(page, "readme.txt"));
        // The first read must be on its way before the second click, otherwise nothing would be
        // superseded.
        QTRY_COMPARE(_backend->count("GET", kBase + "/read"), 1);
        QVERIFY(openFile(page, "alpha.log"));
        letAnswersArrive(400);
        QCOMPARE(page->openName(), std::optional<QString>(QStringLiteral("alpha.log")));
        QCOMPARE(viewer(page)->toPlainText(), QStringLiteral("/alpha.log"));
    }

    // ---- operations ---------------------------------------------------------------------

    void uploadRefusesWhatIsNoLocalFile_data() {
        QTest::addColumn<QString>("which");
        QTest::newRow("missing") << "missing";
        QTest::newRow("a folder") << "folder";
    }

    void uploadRefusesWhatIsNoLocalFile() {
        QFETCH(QString, which);
        QTemporaryDir scratch;
        // Two ways a path can fail to be an uploadable file: nothing exists there, or what exists
        // is a folder. A check for mere existence would let the second through.
        const QString local = which == "folder" ? scratch.path() : scratch.filePath("nope.bin");
        serve("/", rootListing());
        FilesPage* page = openListed();
        QVERIFY(page);
        click(button(page, "filesUpload"));
        // The blanks around the path imitate a careless paste. The message has to name the trimmed
        // path, which shows that trimming comes before the check on disk.
        QVERIFY(answerPrompt(page, "上传文件", "  " + local + " "));
        QTRY_COMPARE(snack(), QStringLiteral("本机找不到该文件：") + local);
        letAnswersArrive(50);
        QCOMPARE(operations().size(), 1);  // the probe only
        QVERIFY(!page->isBusy());
    }

    void uploadSendsTheFileAndReloads() {
        QTemporaryDir scratch;
        const QString local = scratch.filePath("报告 v2.txt");
        {
            // The block closes the file, and so writes out its contents, before the page reads it
            // for the upload. The 2048 bytes are what the snack later reports as "2.00 KB".
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(2048, 'x'));
        }
        serve("/", rootListing());
        _backend->on("POST", kBase + "/upload", StubReply::empty(204));
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "x"}}));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(openFile(page, "readme.txt"));
        // The picker fills the field, as a user choosing a file would.
        FilesPromptDialog::chooseLocalFile = [local](QWidget*) {
            // The inner lambda is a coroutine, and it captures nothing on purpose. Captures live
            // in the lambda object, a temporary that is gone once the call returns, while
            // parameters are copied into the coroutine's own frame. Passing `local` as an argument
            // therefore keeps the path valid for as long as the task lives.
            return
                [](QString path) -> QCoro::Task<std::optional<QString>> { co_return path; }(local);
        };
        click(button(page, "filesUpload"));
        QDialog* dialog = nullptr;
        // answerPrompt() would type the path, but here it has to come from the browse button, so
        // the dialog is driven by hand. The field is then polled, because the picker's answer
        // comes through a task.
        QTRY_VERIFY((dialog = dialogTitled(page, "上传文件")));
        click(dialog->findChild<QPushButton*>(QStringLiteral("promptBrowse")));
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("promptField"));
        QTRY_COMPARE(field->text(), local);
        click(buttonIn(dialog, "确定"));
        QTRY_COMPARE(snack(), QStringLiteral("已上传 报告 v2.txt（2.00 KB）"));
        const StubRequest sent = _backend->requestsTo("POST", kBase + "/upload").first();
        // The path parameter names the target folder, not the file. The content is searched for
        // inside the body because the request may wrap it in more than the file's bytes.
        QCOMPARE(sent.queryValue("path"), QStringLiteral("/"));
        QVERIFY(sent.body.contains(QByteArray(2048, 'x')));
        QTRY_COMPARE(listPaths().size(), 2);
        QTRY_VERIFY(!page->openName());  // the reload closed the preview
    }

    void uploadFailureIsReported_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("message");
        // Uploads report the status code and leave the backend's message aside, as the text
        // "ignored" makes visible: it must not appear in the snack. This differs from mkdir,
        // rename and delete, which show the message.
        QTest::newRow("status") << StubReply::json({{"message", "ignored"}}, 413)
                                << "上传失败 (HTTP 413)";
        QTest::newRow("dropped") << StubReply::dropped() << "上传失败：";
    }

    // A failed upload leaves the remote folder as it was, so there is nothing to reload, and the
    // page has to come out of its busy state or its file buttons would stay disabled.
    void uploadFailureIsReported() {
        QFETCH(StubReply, reply);
        QFETCH(QString, message);
        QTemporaryDir scratch;
        const QString local = scratch.filePath("a.txt");
        {
            QFile f(local);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("abc");
        }
        serve("/", rootListing());
        _backend->on("POST", kBase + "/upload", reply);
        FilesPage* page = openListed();
        QVERIFY(page);
        click(button(page, "filesUpload"));
        QVERIFY(answerPrompt(page, "上传文件", local));
        QTRY_VERIFY(snack().startsWith(message));
        QTRY_VERIFY(!page->isBusy());
        QCOMPARE(listPaths().size(), 1);  // no reload after a failure
    }

    // Remote names may be impossible or misleading as local ones, so they are rewritten for the
    // disk. Reserved characters become "_" one by one, a device name gets "_" in front even when
    // it has an extension, and trailing dots and blanks are cut. If nothing visible is left, as
    // with "..." or a lone byte-order mark, the file is called "download". A byte-order mark in
    // front of a real name is kept.
    void downloadLandsInsideDownloads_data() {
        QTest::addColumn<QString>("remote");
        QTest::addColumn<QString>("local");
        QTest::newRow("plain") << "app.log"
                               << "app.log";
        QTest::newRow("reserved characters") << "a<b>c:d\"e|f?g*h.txt"
                                             << "a_b_c_d_e_f_g_h.txt";
        QTest::newRow("device name") << "CON"
                                     << "_CON";
        QTest::newRow("device with extension") << "nul.txt"
                                               << "_nul.txt";
        QTest::newRow("dots only") << "..."
                                   << "download";
        QTest::newRow("trailing dots and blanks") << "report. . "
                                                  << "report";
        QTest::newRow("byte-order mark") << QStringLiteral("\uFEFF") << "download";
        QTest::newRow("zero-width space and word joiner")
            << QStringLiteral("\u200B\u2060") << "download";
        QTest::newRow("blank") << " "
                               << "download";
        QTest::newRow("byte-order mark before a name")
            << QStringLiteral("\uFEFFapp.log") << QStringLiteral("\uFEFFapp.log");
    }

    void downloadLandsInsideDownloads() {
        QFETCH(QString, remote);
        QFETCH(QString, local);
        QTemporaryDir home;
        const ScopedEnv profile("USERPROFILE", home.path().toLocal8Bit());
        serve("/srv", Json::array({entry(remote.toStdString(), false, 5)}));
        _backend->on("GET", kBase + "/download", StubReply::text("bytes"));
        FilesPage* page = open();
        folders.insert("/", StubReply::json(Json::array({entry("srv", true)})));
        // clickRow() returns false as long as the row is not there, so polling it also waits for
        // the first listing. The file sits in /srv rather than in the root so that the join of
        // folder and name is covered too.
        QTRY_VERIFY(clickRow(page, "srv"));
        QTRY_COMPARE(page->path(), QStringLiteral("/srv"));
        QTRY_VERIFY(rowButton(page, remote, "downloadButton"));
        click(rowButton(page, remote, "downloadButton"));
        QTRY_VERIFY(snack().startsWith(QStringLiteral("已保存到 ")));
        // The request carries the name as listed; the rewriting applies to the local copy alone.
        // Asking for the rewritten name would look for a file the server does not have.
        QCOMPARE(_backend->requestsTo("GET", kBase + "/download").first().queryValue("path"),
                 "/srv/" + remote);
        const QString saved = snack().mid(QStringLiteral("已保存到 ").size());
        const QString folder = QDir(home.path()).filePath("Downloads");
        QCOMPARE(QFileInfo(saved).absolutePath(), QFileInfo(folder).absoluteFilePath());
        QCOMPARE(QFileInfo(saved).fileName(), local);
        QFile f(saved);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("bytes"));
        // Listing the folder also rules out leftovers, such as a partial file or a second copy
        // under the listed name.
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{local});
        QVERIFY(!page->isBusy());
    }

    // Covers two rules at once: with no profile directory given the Downloads folder is taken from
    // HOME, and an existing file of the same name is replaced. The old content is longer than
    // "new" on purpose, because writing over it without truncating would leave its tail behind.
    void downloadWithoutProfileUsesHomeAndReplaces() {
        QTemporaryDir home;
        const ScopedEnv profile("USERPROFILE", QByteArray());
        const ScopedEnv homeVar("HOME", home.path().toLocal8Bit());
        const QString folder = QDir(home.path()).filePath("Downloads");
        QVERIFY(QDir().mkpath(folder));
        {
            QFile old(QDir(folder).filePath("a.txt"));
            QVERIFY(old.open(QIODevice::WriteOnly));
            old.write("old content, longer");
        }
        serve("/", Json::array({entry("a.txt")}));
        _backend->on("GET", kBase + "/download", StubReply::text("new"));
        FilesPage* page = openListed();
        QVERIFY(page);
        click(rowButton(page, "a.txt", "downloadButton"));
        QTRY_VERIFY(snack().startsWith(QStringLiteral("已保存到 ")));
        QFile f(QDir(folder).filePath("a.txt"));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), QByteArray("new"));
    }

    // The error body must not end up on disk as if it were the file. The snack gives the status
    // code, and nothing named a.txt may exist in Downloads afterwards.
    void downloadFailureIsReported() {
        QTemporaryDir home;
        const ScopedEnv profile("USERPROFILE", home.path().toLocal8Bit());
        serve("/", Json::array({entry("a.txt")}));
        _backend->on("GET", kBase + "/download", StubReply::json({{"message", "x"}}, 404));
        FilesPage* page = openListed();
        QVERIFY(page);
        click(rowButton(page, "a.txt", "downloadButton"));
        QTRY_COMPARE(snack(), QStringLiteral("下载失败 (HTTP 404)"));
        QVERIFY(!page->isBusy());
        QVERIFY(!QFileInfo::exists(QDir(home.path()).filePath("Downloads/a.txt")));
    }

    // The typed "  conf.d " is trimmed before it is joined to the current folder, giving
    // "/etc/conf.d". The expected log shows that the reload that follows lists the folder shown,
    // not the new folder and not the root.
    void mkdirSendsTheTrimmedName() {
        serve("/", rootListing());
        serve("/etc", Json::array());
        _backend->on("POST", kBase + "/mkdir", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(clickRow(page, "etc"));
        QTRY_COMPARE(page->path(), QStringLiteral("/etc"));
        click(button(page, "filesMkdir"));
        QVERIFY(answerPrompt(page, "新建文件夹", "  conf.d "));
        QTRY_COMPARE(snack(), QStringLiteral("已创建 conf.d"));
        const Json body = _backend->requestsTo("POST", kBase + "/mkdir").first().json();
        QCOMPARE(QString::fromStdString(body["path"].get<std::string>()),
                 QStringLiteral("/etc/conf.d"));
        QTRY_COMPARE(listPaths(), (QStringList{"/", "/etc", "/etc"}));
    }

    void renameSendsOnlyARealChange_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("sent");
        // An empty `sent` means that no request may go out. The first four rows end that way: the
        // name is unchanged, unchanged after trimming, blank, or the prompt is cancelled.
        // "README.txt" is sent, because the comparison with the old name respects case and such a
        // rename is a real change on a server that tells the two apart.
        QTest::newRow("same name") << "readme.txt" << true << QString();
        QTest::newRow("same name with blanks") << "  readme.txt  " << true << QString();
        QTest::newRow("blank") << "   " << true << QString();
        QTest::newRow("cancelled") << "other.txt" << false << QString();
        QTest::newRow("trimmed new name") << "  notes.md " << true << "notes.md";
        QTest::newRow("only the case differs") << "README.txt" << true << "README.txt";
    }

    void renameSendsOnlyARealChange() {
        QFETCH(QString, typed);
        QFETCH(bool, confirm);
        QFETCH(QString, sent);
        serve("/", rootListing());
        _backend->on("POST", kBase + "/rename", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        click(rowButton(page, "readme.txt", "renameButton"));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = dialogTitled(page, "重命名")));
        // The field starts with the name and has the focus.
        QCOMPARE(dialog->findChild<QLineEdit*>("promptField")->text(),
                 QStringLiteral("readme.txt"));
        QVERIFY(answerPrompt(page, "重命名", typed, confirm));
        // Gives a rename that should not happen time to reach the backend; a count of 0 read
        // straight after the click would prove nothing.
        letAnswersArrive(50);
        if (sent.isEmpty()) {
            QCOMPARE(_backend->count("POST", kBase + "/rename"), 0);
            QCOMPARE(listPaths().size(), 1);
            return;
        }
        QTRY_COMPARE(snack(), "已重命名为 " + sent);
        const Json body = _backend->requestsTo("POST", kBase + "/rename").first().json();
        QCOMPARE(QString::fromStdString(body["newName"].get<std::string>()), sent);
        QTRY_COMPARE(listPaths().size(), 2);
    }

    // The question for a folder adds that its contents go too, while a file gets the short form.
    // The cancelled row uses the folder so that the longer question is also seen with a refusal.
    void deleteAsksFirst_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("message");
        QTest::newRow("file, confirmed") << "readme.txt"
                                         << "删除"
                                         << "确定删除「readme.txt」？";
        QTest::newRow("folder, confirmed") << "etc"
                                           << "删除"
                                           << "确定删除「etc」？目录及其内容会一起删除。";
        QTest::newRow("cancelled") << "etc"
                                   << "取消"
                                   << "确定删除「etc」？目录及其内容会一起删除。";
    }

    // The message is collected before the button is pressed and checked afterwards. On "取消" the
    // test ends at the count of 0; otherwise it follows the request to its path and then to the
    // reload.
    void deleteAsksFirst() {
        QFETCH(QString, name);
        QFETCH(QString, answer);
        QFETCH(QString, message);
        serve("/", rootListing());
        _backend->on("DELETE", kBase + "/delete", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        click(rowButton(page, name, "deleteButton"));
        QString shown;
        QVERIFY(answerQuestion(page, "删除确认", answer, &shown));
        QVERIFY2(shown.contains(message), qPrintable(shown));
        letAnswersArrive(50);
        if (answer == "取消") {
            QCOMPARE(_backend->count("DELETE", kBase + "/delete"), 0);
            return;
        }
        QTRY_COMPARE(snack(), "已删除 " + name);
        const Json body = _backend->requestsTo("DELETE", kBase + "/delete").first().json();
        QCOMPARE(QString::fromStdString(body["path"].get<std::string>()), "/" + name);
        QTRY_COMPARE(listPaths().size(), 2);
    }

    // A direction control in a name shows as its escape wherever the operator reads the name
    // before acting on it, so "\u202Egnp.exe-F" never reads "F-exe.png"; the backend still
    // gets the name as listed.
    void directionControlsShowAsEscapes_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("shown");
        // Twelve characters that change the reading direction, each paired with the six visible
        // characters that stand for it. The left side is the code point placed in the name, the
        // right side is ordinary Latin text starting with a backslash.
        const QList<QPair<char16_t, const char*>> controls = {
            {0x202A, "\\u202A"}, {0x202B, "\\u202B"}, {0x202C, "\\u202C"}, {0x202D, "\\u202D"},
            {0x202E, "\\u202E"}, {0x2066, "\\u2066"}, {0x2067, "\\u2067"}, {0x2068, "\\u2068"},
            {0x2069, "\\u2069"}, {0x200E, "\\u200E"}, {0x200F, "\\u200F"}, {0x061C, "\\u061C"}};
        for (const auto& [c, escape] : controls) {
            QTest::addRow("U+%04X", unsigned(c))
                << QStringLiteral("x") + QChar(c) + QStringLiteral("gnp.exe")
                << QStringLiteral("x") + QString::fromLatin1(escape) + QStringLiteral("gnp.exe");
        }
        // Two controls in one name must both be replaced, while the ordinary characters around
        // them, Chinese included, stay as they are.
        QTest::newRow("two, and a name of its own")
            << QStringLiteral("\u202Egnp.exe-F\u202C 报告")
            << QStringLiteral("\\u202Egnp.exe-F\\u202C 报告");
    }

    // Follows one name through each place where it is read: row, preview title, rename prompt,
    // delete question and snack. Display and data have to stay apart, so every request is checked
    // for the stored name and every text for the escaped one. The accessible name is compared
    // because a screen reader should give the same reading as the screen.
    void directionControlsShowAsEscapes() {
        QFETCH(QString, name);
        QFETCH(QString, shown);
        serve("/", Json::array({entry(name.toStdString()), entry("other.txt")}));
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "x"}}));
        _backend->on("DELETE", kBase + "/delete", StubReply::empty(204));
        _backend->on("POST", kBase + "/rename", StubReply::empty(204));
        FilesPage* page = openListed();
        QVERIFY(page);
        // The row, and the preview's title once opened.
        const int row = rowOf(page, name);
        QVERIFY(row >= 0);
        QCOMPARE(table(page)->cellView(row, 0)->findChild<KitText*>("entryName")->accessibleName(),
                 shown);
        QVERIFY(openFile(page, name));
        QCOMPARE(page->findChild<KitText*>("previewName")->accessibleName(), shown);
        QCOMPARE(_backend->requestsTo("GET", kBase + "/read").first().queryValue("path"),
                 "/" + name);

        // The rename prompt edits the name itself and reads as the row does; left as it is,
        // nothing is sent.
        click(rowButton(page, name, "renameButton"));
        QDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = dialogTitled(page, "重命名")));
        auto* field = dialog->findChild<QLineEdit*>("promptField");
        // The field holds the stored name and only presents it escaped. Were the escaped text its
        // content, pressing "确定" without an edit would count as a change and rename the file to
        // literal backslash sequences.
        QCOMPARE(field->text(), name);
        QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Value), shown);
        click(buttonIn(dialog, QStringLiteral("确定")));
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kBase + "/rename"), 0);
        click(rowButton(page, name, "renameButton"));
        QVERIFY(answerPrompt(page, "重命名", "plain.exe"));
        QTRY_COMPARE(snack(), QStringLiteral("已重命名为 plain.exe"));
        const Json renamed = _backend->requestsTo("POST", kBase + "/rename").first().json();
        QCOMPARE(QString::fromStdString(renamed["path"].get<std::string>()), "/" + name);

        // The delete question and its snack; the path sent byte for byte.
        QTRY_VERIFY(rowButton(page, name, "deleteButton"));
        click(rowButton(page, name, "deleteButton"));
        QString message;
        QVERIFY(answerQuestion(page, "删除确认", "删除", &message));
        QVERIFY2(message.contains("确定删除「" + shown + "」？"), qPrintable(message));
        QTRY_COMPARE(snack(), "已删除 " + shown);
        const Json body = _backend->requestsTo("DELETE", kBase + "/delete").first().json();
        // Compared as UTF-8 bytes, so a control character lost or altered on the way cannot hide
        // behind two strings that look alike.
        QCOMPARE(QByteArray::fromStdString(body["path"].get<std::string>()), ("/" + name).toUtf8());
    }

    // A folder opened from such a row shows its path the same way, above the rows and in the
    // empty listing; it is still listed by the path as stored.
    void aFolderPathShowsItsDirectionControls() {
        // One path serves two purposes here: the request for the folder needs the stored
        // characters, whereas the path line and the subtitle of the empty view need the escape.
        // The folder is served empty so that the second of these texts appears at all.
        const QString dir = QStringLiteral("x\u202Egnp");
        serve("/", Json::array({entry(dir.toStdString(), true)}));
        serve("/" + dir, Json::array());
        FilesPage* page = openListed();
        QVERIFY(page);
        QTest::mouseClick(table(page)->rowView(0), Qt::LeftButton, {}, QPoint(40, 18));
        QTRY_COMPARE(page->path(), "/" + dir);
        QCOMPARE(listPaths().last(), "/" + dir);
        QCOMPARE(page->findChild<KitText*>("filesPath")->accessibleName(),
                 QStringLiteral("/x\\u202Egnp"));
        KitEmpty* empty = nullptr;
        QTRY_VERIFY((empty = page->findChild<KitEmpty*>("filesEmpty")));
        QCOMPARE(empty->subtitle(), std::optional<QString>(QStringLiteral("路径：/x\\u202Egnp")));
    }

    void failedOperationsSayWhyAndDoNotReload_data() {
        QTest::addColumn<QString>("operation");
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("message");
        // A refusal brings its own message, so all three operations show the same text. A dropped
        // connection brings none, and the prefix then says which operation failed.
        const StubReply refused = StubReply::json({{"message", "权限不足"}}, 403);
        QTest::newRow("mkdir refused") << "mkdir" << refused << "权限不足";
        QTest::newRow("rename refused") << "rename" << refused << "权限不足";
        QTest::newRow("delete refused") << "delete" << refused << "权限不足";
        QTest::newRow("mkdir dropped") << "mkdir" << StubReply::dropped() << "新建文件夹失败：";
        QTest::newRow("rename dropped") << "rename" << StubReply::dropped() << "重命名失败：";
        QTest::newRow("delete dropped") << "delete" << StubReply::dropped() << "删除失败：";
    }

    // All three routes get the same failing reply, but each row starts just one operation. A
    // reload after a failure would cost a request and close an open preview for a folder that has
    // not changed, so the count of listings must stay at 1.
    void failedOperationsSayWhyAndDoNotReload() {
        QFETCH(QString, operation);
        QFETCH(StubReply, reply);
        QFETCH(QString, message);
        serve("/", rootListing());
        _backend->on("POST", kBase + "/mkdir", reply);
        _backend->on("POST", kBase + "/rename", reply);
        _backend->on("DELETE", kBase + "/delete", reply);
        FilesPage* page = openListed();
        QVERIFY(page);
        if (operation == "mkdir") {
            click(button(page, "filesMkdir"));
            QVERIFY(answerPrompt(page, "新建文件夹", "new"));
        } else if (operation == "rename") {
            click(rowButton(page, "readme.txt", "renameButton"));
            QVERIFY(answerPrompt(page, "重命名", "x.txt"));
        } else {
            click(rowButton(page, "readme.txt", "deleteButton"));
            QVERIFY(answerQuestion(page, "删除确认", "删除"));
        }
        QTRY_VERIFY2(snack().startsWith(message), qPrintable(snack()));
        letAnswersArrive(50);
        QCOMPARE(listPaths().size(), 1);
    }

    // The delayed read leaves a window in which the page is busy. Creating and uploading are
    // disabled during it, but refresh stays enabled. When the read ends, the buttons and the
    // spinner must both return to their idle state.
    void busyDisablesTheFileButtons() {
        serve("/", rootListing());
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "x"}}).after(300));
        FilesPage* page = openListed();
        QVERIFY(page);
        QVERIFY(clickRow(page, "readme.txt"));
        QTRY_VERIFY(page->isBusy());
        QVERIFY(page->findChild<KitSpinner*>(QStringLiteral("filesBusy"))->isVisible());
        QVERIFY(!button(page, "filesMkdir")->isEnabled());
        QVERIFY(!button(page, "filesUpload")->isEnabled());
        QVERIFY(button(page, "filesRefresh")->isEnabled());
        QTRY_VERIFY(!page->isBusy());
        QVERIFY(button(page, "filesMkdir")->isEnabled());
        QVERIFY(!page->findChild<KitSpinner*>(QStringLiteral("filesBusy"))->isVisible());
    }
};

// Generates main(), which creates the application object and runs the slots. The include after it
// is needed because the Q_OBJECT class is defined in a .cpp file, so its moc output has to be
// compiled into this same unit.
QTEST_MAIN(TestFiles)
#include "test_files.moc"
