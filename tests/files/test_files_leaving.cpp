// An unsaved file edit on the detail page's "文件" tab is never lost on the way out: another
// tab, the back button, the window's close and the replacement of every page (a sign-out)
// each ask "放弃未保存的修改？" first. "取消" keeps the tab, the page and the text as they were;
// agreeing lets it go; no write is sent either way. A page pushed over the detail page (a
// server hotkey, quick connect) takes nothing away, so it asks nothing.
#include <QPointer>

#include "detail/detail_fixtures.h"
#include "files_fixture.h"
#include "pages/server/server_detail_page.h"

using files_test::entry;
using files_test::kBase;
using files_test::typeText;

class TestFilesLeaving : public FilesFixture {
    Q_OBJECT

    QPointer<QWidget> _below;
    QPointer<ServerDetailPage> _detail;
    QPointer<FilesPage> _files;

    ServerDetailPage* pushDetail() {
        auto* page = new ServerDetailPage(QStringLiteral("w1"), detail_fixtures::server());
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // The detail page over a page of its own (where the home page would be), on its files tab
    // with "hosts" open and edited.
    void openEdited() {
        serve("/", Json::array({entry("hosts"), entry("etc", true)}));
        _backend->on("GET", kBase + "/read", StubReply::json({{"content", "line"}}));
        _below = new QWidget;
        _below->setObjectName(QStringLiteral("below"));
        _window->stack()->push(_below, PageTransition::none());
        _detail = pushDetail();
        click(_detail->findChild<QAbstractButton*>(QStringLiteral("tab-1")));
        QTRY_VERIFY((_files = qobject_cast<FilesPage*>(_detail->tabPage())));
        QTRY_VERIFY(!_files->isLoading());
        QVERIFY(openFile(_files, QStringLiteral("hosts")));
        click(button(_files, "previewEdit"));
        editor(_files)->moveCursor(QTextCursor::End);
        typeText(editor(_files), QStringLiteral(" edited"));
        QVERIFY(_files->hasUnsavedEdit());
    }

    int writes() const { return _backend->count("POST", kBase + "/write"); }

private Q_SLOTS:
    void initTestCase() {
        AppTheme::apply(*qApp);
        // A closed test window must not end the test.
        qApp->setQuitOnLastWindowClosed(false);
    }

    void init() {
        folders.clear();
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
        serveFolders();
    }

    void cleanup() { stopWindow(); }

    void unsavedEditAsksBeforeItGoes_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("another tab") << "tab";
        QTest::newRow("the back button") << "back";
        QTest::newRow("the window closed") << "close";
        QTest::newRow("every page replaced") << "replace";
    }

    void unsavedEditAsksBeforeItGoes() {
        QFETCH(QString, way);
        openEdited();
        QPointer<QWidget> replacement;
        const auto leave = [&] {
            if (way == "tab") click(_detail->findChild<QAbstractButton*>(QStringLiteral("tab-3")));
            if (way == "back")
                click(_detail->findChild<QAbstractButton*>(QStringLiteral("detailBack")));
            if (way == "close") _window->close();
            if (way == "replace") {
                replacement = new QWidget;
                _window->stack()->replaceAll(replacement, PageTransition::none());
            }
        };

        leave();
        QVERIFY(
            answerQuestion(_files, QStringLiteral("放弃未保存的修改？"), QStringLiteral("取消")));
        letAnswersArrive(50);
        QVERIFY(!replacement);  // refused, the new page went instead
        QCOMPARE(_window->stack()->current(), _detail.data());
        QVERIFY(_window->isVisible());
        QCOMPARE(_detail->tab(), int(ServerDetailPage::Files));
        QCOMPARE(_detail->tabPage(), _files.data());
        QVERIFY(_files->isVisible());
        QVERIFY(_files->isEditing());
        QCOMPARE(editor(_files)->toPlainText(), QStringLiteral("line edited"));
        QCOMPARE(_files->path(), QStringLiteral("/"));

        leave();
        QVERIFY(answerQuestion(_files, QStringLiteral("放弃未保存的修改？"),
                               QStringLiteral("放弃修改")));
        if (way == "tab") {
            QTRY_COMPARE(_detail->tab(), int(ServerDetailPage::Firewall));
            QTRY_VERIFY(!_files);
        }
        if (way == "back") {
            QTRY_COMPARE(_window->stack()->current(), _below.data());
            QTRY_VERIFY(!_detail);
        }
        if (way == "close") QTRY_VERIFY(!_window->isVisible());
        if (way == "replace") {
            QTRY_COMPARE(_window->stack()->current(), replacement.data());
            QTRY_VERIFY(!_detail && !_below);
        }
        letAnswersArrive(50);
        QCOMPARE(writes(), 0);
    }

    // With nothing unsaved, every way out goes at once, without a question.
    void nothingUnsavedGoesAtOnce() {
        openEdited();
        editor(_files)->setPlainText(QStringLiteral("line"));  // typed back to what was read
        QVERIFY(!_files->hasUnsavedEdit());
        click(_detail->findChild<QAbstractButton*>(QStringLiteral("tab-0")));
        QCOMPARE(_detail->tab(), int(ServerDetailPage::Telemetry));
        click(_detail->findChild<QAbstractButton*>(QStringLiteral("detailBack")));
        QCOMPARE(_window->stack()->current(), _below.data());
        QTRY_VERIFY(!_detail);
    }

    void aPagePushedOverKeepsTheEdit() {
        openEdited();
        QPointer<ServerDetailPage> over = pushDetail();
        QCOMPARE(_window->stack()->current(), over.data());
        letAnswersArrive(50);
        QVERIFY(!dialogTitled(_files, QStringLiteral("放弃未保存的修改？")));
        click(over->findChild<QAbstractButton*>(QStringLiteral("detailBack")));
        QTRY_VERIFY(!over);
        QCOMPARE(_window->stack()->current(), _detail.data());
        QCOMPARE(_detail->tabPage(), _files.data());
        QVERIFY(_files->isEditing());
        QCOMPARE(editor(_files)->toPlainText(), QStringLiteral("line edited"));
        QCOMPARE(writes(), 0);
    }
};

QTEST_MAIN(TestFilesLeaving)
#include "test_files_leaving.moc"
