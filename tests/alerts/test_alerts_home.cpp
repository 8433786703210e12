// The alerts and monitors pages where the operator meets them: behind the home page's rail
// entries, one page per workspace, and reached by the process-wide alerts action that the tray,
// the Ctrl+Shift+A hotkey and a click on a new-alert notification run.
#include <QAbstractButton>
#include <QComboBox>
#include <QPointer>
#include <QtTest>

#include "services/app_actions.h"
#include "home/home_fixture.h"
#include "pages/alerts/alerts_page.h"
#include "pages/alerts/monitors_page.h"
#include "widgets/kit_display.h"

namespace {

// One critical event as the backend lists it. The prefix goes into the rule name, so a card's
// title shows whose answer it came from: `alertEvents("ws2")` is shown as "ws2 CPU 过高".
Json alertEvents(const char* prefix) {
    return Json::array({{{"id", "e1"},
                         {"ruleId", "r1"},
                         {"ruleName", std::string(prefix) + " CPU 过高"},
                         {"severity", "critical"},
                         {"message", "web-01 CPU 97%"},
                         {"createdAt", "2024-05-01T10:00:00Z"}}});
}

// Reads the titles of the cards that exist at this moment. Before the events have arrived the list
// is empty, so callers poll it with QTRY_COMPARE.
QStringList eventTitles(QWidget* page) {
    QStringList out;
    for (auto* t : page->findChildren<KitText*>("eventTitle")) out << t->text();
    return out;
}

}  // namespace

// init() sets up the fixture and the answers for two workspaces, openLoaded() brings the home page
// to its server list, and the tests then press rail buttons: index 2 hosts the monitors page,
// index 3 the alerts page, and index 0 leaves them again.
class TestAlertsHome : public QObject {
    Q_OBJECT

    HomeFixture f;
    QPointer<HomePage> page;

    void openLoaded() {
        page = f.openHome();
        QTRY_COMPARE(page->bodyView(), HomePage::BodyView::servers);
    }

    // Null when the hosted page is of another type, which is what makes `QVERIFY(hostedAlerts())`
    // a check of the page's type.
    AlertsPage* hostedAlerts() const { return qobject_cast<AlertsPage*>(page->hostedPage()); }

private Q_SLOTS:
    void init() {
        // One hour in milliseconds, so the page's own refresh does not fire in the middle of a
        // test. The value belongs to the class and outlives the page, so cleanup() puts 30 seconds
        // back.
        AlertsPage::refreshIntervalMs = 3'600'000;
        f.setUp();
        f.backend->on("GET", "/workspaces",
                      StubReply::json(workspacesJson({{"ws1", "生产环境"}, {"ws2", "测试环境"}})));
        f.backend->on("GET", serversPath("ws1"), StubReply::json(serverList(2, "a")));
        f.backend->on("GET", serversPath("ws2"), StubReply::json(serverList(1, "b")));
        f.backend->on("GET", "/workspaces/ws1/alerts", StubReply::json(Json::array()));
        f.backend->on("GET", "/workspaces/ws2/alerts", StubReply::json(Json::array()));
        f.backend->on("GET", "/workspaces/ws1/monitors", StubReply::json(Json::array()));
    }

    void cleanup() {
        f.tearDown();
        AlertsPage::refreshIntervalMs = 30'000;
    }

    void theAlertsActionLandsOnTheAlertsPage_data() {
        QTest::addColumn<bool>("viaNotification");
        QTest::newRow("tray item or hotkey") << false;
        QTest::newRow("notification click") << true;
    }

    void theAlertsActionLandsOnTheAlertsPage() {
        QFETCH(bool, viaNotification);
        openLoaded();
        // Events served only now: the watcher's first poll took the empty list as known.
        QTRY_VERIFY(f.backend->count("GET", "/workspaces/ws1/alert-events") >= 1);
        f.backend->on("GET", "/workspaces/ws1/alert-events", StubReply::json(alertEvents("ws1")));
        if (viaNotification) {
            // The fixture records the notification, and the test runs its stored click handler.
            // Both rows then share the checks below, since both ways have to end on the same page.
            notifyNewAlerts({AlertEvent("e1", "r1", "critical", "m", false,
                                        QDateTime::currentDateTime(), std::nullopt)});
            QCOMPARE(f.notifications.size(), 1);
            f.notifications[0].onClick();
        } else {
            QVERIFY(AppActions::run(AppActions::showAlertsAction));
        }
        // No waiting here: the page has to be hosted by the time the action returns. Only the
        // events come later, from the backend.
        QVERIFY(hostedAlerts());
        QCOMPARE(hostedAlerts()->workspaceId(), QStringLiteral("ws1"));
        QCOMPARE(page->hostedKey(), QStringLiteral("alerts-ws1"));
        QCOMPARE(page->titleLabel()->text(), QStringLiteral("告警"));
        QTRY_COMPARE(eventTitles(hostedAlerts()), QStringList{"ws1 CPU 过高"});
    }

    void theMonitorsEntryHostsTheMonitorsPage() {
        openLoaded();
        QTest::mouseClick(page->railButton(2), Qt::LeftButton);
        auto* monitors = qobject_cast<MonitorsPage*>(page->hostedPage());
        QVERIFY(monitors);
        QCOMPARE(monitors->workspaceId(), QStringLiteral("ws1"));
        QTRY_COMPARE(monitors->findChild<QLabel*>("monitorsCount")->text(),
                     QStringLiteral("共 0 个监控任务"));
    }

    void anotherWorkspaceMeansAFreshAlertsPage() {
        openLoaded();
        f.backend->on("GET", "/workspaces/ws1/alert-events", StubReply::json(alertEvents("ws1")));
        // The 300 ms delay keeps the second page in its loading state long enough for the
        // isLoading() check below.
        f.backend->on("GET", "/workspaces/ws2/alert-events",
                      StubReply::json(alertEvents("ws2")).after(300));
        QTest::mouseClick(page->railButton(3), Qt::LeftButton);
        // A QPointer turns null when the page is deleted, which is how the test sees it go.
        QPointer<AlertsPage> first = hostedAlerts();
        QVERIFY(first);
        QTRY_COMPARE(eventTitles(first), QStringList{"ws1 CPU 过高"});
        QVERIFY(first->isRefreshing());

        QComboBox* chooser = page->workspaceChooser();
        QTest::mouseClick(page->railButton(0), Qt::LeftButton);
        QTRY_VERIFY(first.isNull());  // leaving the entry ends the page and its timer
        chooser->setFocus();
        QTest::keyClick(chooser, Qt::Key_Down);
        QTRY_COMPARE(page->workspaceId(), std::optional<QString>("ws2"));
        QTest::mouseClick(page->railButton(3), Qt::LeftButton);
        AlertsPage* second = hostedAlerts();
        QVERIFY(second);
        QCOMPARE(second->workspaceId(), QStringLiteral("ws2"));
        QCOMPARE(page->hostedKey(), QStringLiteral("alerts-ws2"));
        QVERIFY(second->isLoading());  // a fresh state: the spinner first
        QTRY_COMPARE(eventTitles(second), QStringList{"ws2 CPU 过高"});
    }
};

QTEST_MAIN(TestAlertsHome)
#include "test_alerts_home.moc"
