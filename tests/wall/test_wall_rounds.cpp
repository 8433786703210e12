// The wall's reload rounds against a stand-in that holds the sample answers until the test lets
// them go: how many requests a round has in flight, that rounds never overlap whatever asks for
// one (the timer, the refresh button), and that each server is asked once a round.
#include "wall_fixture.h"

#include <QTimer>

#include "support/qtest_coro.h"

using namespace wall_test;

namespace {

Json serverList(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i) {
        const std::string id = "s" + std::to_string(i);
        list.push_back(server(id.c_str(), ("node-" + std::to_string(i)).c_str()));
    }
    return list;
}

// Every server's samples held back, each answering `cpu`.
QHash<QString, StubReply> heldSamples(const Json& list, double cpu) {
    QHash<QString, StubReply> replies;
    for (const Json& s : list)
        replies.insert(toQString(s["id"].get<std::string>()),
                       StubReply::json(Json::array({sample(cpu)})).heldBack());
    return replies;
}

bool isSampleRequest(const StubRequest& r) {
    return r.path.endsWith(QStringLiteral("/metrics"));
}

}  // namespace

class TestWallRounds : public QObject {
    Q_OBJECT

    WallFixture f;
    // The most sample requests the stand-in held at once, the new one included.
    int maxInFlight = 0;
    std::unique_ptr<QObject> listener;

    int asked(const QByteArray& method, const QString& path) const {
        return f.backend->count(method, path);
    }

    int samplesAsked() const {
        int n = 0;
        for (const StubRequest& r : f.backend->requests()) n += isSampleRequest(r) ? 1 : 0;
        return n;
    }

    // Lets the held answers go one at a time until the wall has applied `loads` loads.
    void releaseUntilLoaded(int loads) {
        while (f.loads->count() < loads) {
            QTRY_VERIFY_WITH_TIMEOUT(f.backend->heldCount() > 0 || f.loads->count() >= loads, 5000);
            // The next round may already hold its first answers: those are not this round's.
            if (f.loads->count() >= loads) break;
            f.backend->releaseHeld(1);
        }
    }

    // A request sent now and answered: whatever the wall sent before it has reached the
    // stand-in by then.
    void settle() {
        f.backend->on("GET", "/probe", StubReply::json(Json::object()));
        auto probe = runTask(ApiClient::instance().get("/probe"));
        QTRY_VERIFY_WITH_TIMEOUT(probe->done, 5000);
    }

    QTimer* refreshTimer() const {
        return f.page->findChild<QTimer*>(QStringLiteral("wallRefreshTimer"));
    }

private Q_SLOTS:
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() {
        f.setUp();
        f.backend->wsPauseHandshakes(true);
        maxInFlight = 0;
        listener = std::make_unique<QObject>();
        connect(f.backend.get(), &StubBackend::requestReceived, listener.get(),
                [this](const StubRequest& r) {
                    // Emitted before this request's own answer is held.
                    if (isSampleRequest(r))
                        maxInFlight = qMax(maxInFlight, f.backend->heldCount() + 1);
                });
    }
    void cleanup() {
        listener.reset();
        f.tearDown();
    }

    // The transport opens at most six connections to one host, so a bound is only seen on the
    // wire below six; the default of 8 is the same code with a larger number.
    void samplesInFlightStayWithinTheBound_data() {
        QTest::addColumn<int>("servers");
        QTest::addColumn<int>("bound");
        QTest::addColumn<bool>("pressure");  // timer ticks and refresh clicks during the round
        QTest::newRow("20 servers, 3 at a time") << 20 << 3 << false;
        QTest::newRow("9 servers, one at a time") << 9 << 1 << false;
        QTest::newRow("fewer servers than the bound") << 2 << 4 << false;
        QTest::newRow("ticks and clicks while it runs") << 12 << 2 << true;
    }

    void samplesInFlightStayWithinTheBound() {
        QFETCH(int, servers);
        QFETCH(int, bound);
        QFETCH(bool, pressure);
        MonitorWallPage::metricsInFlight = bound;
        if (pressure) MonitorWallPage::refreshIntervalMs = 10;
        const Json list = serverList(servers);
        f.serve(list, heldSamples(list, 40));
        f.openWall();

        QTRY_COMPARE(f.backend->heldCount(), qMin(bound, servers));
        if (pressure) {
            QSignalSpy ticks(refreshTimer(), &QTimer::timeout);
            QTRY_VERIFY(ticks.count() >= 3);
            QTest::mouseClick(f.page->refreshButton(), Qt::LeftButton);
            QTest::mouseClick(f.page->refreshButton(), Qt::LeftButton);
            settle();
            QCOMPARE(asked("GET", serversPath()), 1);
            QCOMPARE(f.backend->heldCount(), qMin(bound, servers));
        }
        releaseUntilLoaded(1);
        QVERIFY2(maxInFlight <= bound, qPrintable(QStringLiteral("%1 in flight").arg(maxInFlight)));
        QCOMPARE(maxInFlight, qMin(bound, servers));
        if (!pressure) QCOMPARE(samplesAsked(), servers);
    }

    // Servers listed twice are asked once, and both of their cards show the sample.
    void eachServerIsAskedOnceARound() {
        Json list = serverList(4);
        list.push_back(list[1]);
        list.push_back(list[3]);
        list.push_back(list[1]);
        f.serve(list, {{"s1", StubReply::json(Json::array({sample(61)}))}});
        f.openLoaded();

        QCOMPARE(asked("GET", serversPath()), 1);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(asked("GET", metricsPath(QStringLiteral("s%1").arg(i))), 1);
        QCOMPARE(f.backend->requests().size(), 4 + 1);
        QCOMPARE(f.page->cards().size(), 7);
        for (WallCard* card : f.page->cards()) {
            if (card->serverId() == QStringLiteral("s1"))
                QCOMPARE(card->meterRows()[0].valueText, QStringLiteral("61%"));
        }
    }

    // Ticks that come while a round runs start no round of their own; together they bring one
    // more round once it has ended.
    void aRoundThatOutlastsItsPeriodDelaysTheNext() {
        MonitorWallPage::metricsInFlight = 2;
        MonitorWallPage::refreshIntervalMs = 10;
        const Json list = serverList(5);
        f.serve(list, heldSamples(list, 30));
        f.openWall();
        QTRY_COMPARE(f.backend->heldCount(), 2);
        {
            QSignalSpy ticks(refreshTimer(), &QTimer::timeout);
            QTRY_VERIFY(ticks.count() >= 5);
        }
        settle();
        QCOMPARE(asked("GET", serversPath()), 1);
        QCOMPARE(samplesAsked(), 2);

        releaseUntilLoaded(1);
        // The next round follows; it too runs alone however many ticks pass.
        QTRY_COMPARE(asked("GET", serversPath()), 2);
        QTRY_COMPARE(f.backend->heldCount(), 2);
        {
            QSignalSpy ticks(refreshTimer(), &QTimer::timeout);
            QTRY_VERIFY(ticks.count() >= 5);
        }
        settle();
        QCOMPARE(asked("GET", serversPath()), 2);
        QCOMPARE(samplesAsked(), 5 + 2);
        releaseUntilLoaded(2);
        // The ticks meanwhile brought a third round, which may have begun: count per round.
        QList<int> perRound;
        for (const StubRequest& r : f.backend->requests()) {
            if (r.path == serversPath()) perRound.append(0);
            if (isSampleRequest(r)) ++perRound.last();
        }
        QVERIFY(perRound.size() >= 2);
        QCOMPARE(perRound[0], 5);
        QCOMPARE(perRound[1], 5);
        QVERIFY(maxInFlight <= 2);
    }

    // A click during a round shows the spinner at once, sends nothing more for the running
    // round and starts the new one only when the running one's answers are in; only the new
    // round's values are shown.
    void aRefreshClickWaitsForTheRunningRound() {
        MonitorWallPage::metricsInFlight = 3;
        const Json list = serverList(10);
        f.serve(list, heldSamples(list, 20));
        f.openWall();
        QTRY_COMPARE(f.backend->heldCount(), 3);

        f.serve(list, heldSamples(list, 88));
        QTest::mouseClick(f.page->refreshButton(), Qt::LeftButton);
        QVERIFY(f.page->isLoading());
        settle();
        QCOMPARE(asked("GET", serversPath()), 1);
        QCOMPARE(samplesAsked(), 3);

        f.backend->releaseHeld();
        QTRY_COMPARE(asked("GET", serversPath()), 2);
        releaseUntilLoaded(1);
        QCOMPARE(f.loads->count(), 1);
        QCOMPARE(samplesAsked(), 3 + 10);
        QVERIFY(maxInFlight <= 3);
        QVERIFY(!f.page->isLoading());
        QCOMPARE(f.page->cards().size(), 10);
        for (WallCard* card : f.page->cards())
            QCOMPARE(card->meterRows()[0].valueText, QStringLiteral("88%"));
    }
};

QTEST_MAIN(TestWallRounds)
#include "test_wall_rounds.moc"
