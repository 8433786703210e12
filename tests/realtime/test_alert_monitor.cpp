// The new-alert watcher against the stand-in backend: polls over HTTP, pushes over WebSocket.
#include <QtTest>

#include "core/api_client.h"
#include "core/api_config.h"
#include "services/alert_monitor.h"
#include "services/realtime_service.h"
#include "support/qtest_coro.h"
#include "support/stub_backend.h"

namespace {

// The pushes built by pushAlert spell this name out again in their frames, so the two texts must
// change together.
const QString kAlertChannel = QStringLiteral("alert:event");

// serve and polls both build the route here, so a request count is about the same path that was
// given an answer.
QString eventsPath(const QString& ws) {
    return "/workspaces/" + ws + "/alert-events";
}

// "id", "id/severity" or "id/severity/resolved".
AlertEvent eventOf(const QString& desc) {
    // Missing parts fall back through value(): "a" yields severity "critical" and unresolved,
    // "b/info" yields "info". An empty text still splits into one empty part, so both "" and
    // "/critical" give an event without an id.
    const QStringList parts = desc.split(u'/');
    const QString severity = parts.value(1, QStringLiteral("critical"));
    return AlertEvent(parts.value(0), "r1", severity, "msg " + parts.value(0),
                      parts.value(2) == QLatin1String("resolved"), QDateTime::currentDateTime(),
                      std::nullopt);
}

// Goes through eventOf, so the JSON the backend serves and the structs used in the pure tests
// share the same defaults. The creation time is a fixed text because no test here compares it.
Json eventJson(const QString& desc) {
    const AlertEvent e = eventOf(desc);
    return Json{{"id", toStd(e.id)},
                {"ruleId", "r1"},
                {"severity", toStd(e.severity)},
                {"message", toStd(e.message)},
                {"isResolved", e.isResolved},
                {"createdAt", "2024-05-01T10:00:00Z"}};
}

// Starts from an explicit array, so an empty description list is served as [] and not as null.
Json eventsJson(const QStringList& descs) {
    Json list = Json::array();
    for (const QString& desc : descs) list.push_back(eventJson(desc));
    return list;
}

QList<AlertEvent> eventsOf(const QStringList& descs) {
    QList<AlertEvent> events;
    for (const QString& desc : descs) events.append(eventOf(desc));
    return events;
}

// Keeps order and duplicates, so comparing its result checks the sequence and not just the set.
QStringList idsOf(const QList<AlertEvent>& events) {
    QStringList ids;
    for (const AlertEvent& e : events) ids.append(e.id);
    return ids;
}

}  // namespace

// The monitor and the realtime service are process-wide singletons, so whatever one test leaves in
// them would reach the next. init and cleanup therefore bracket each test function with a backend
// of its own, reset timings and a stopped watcher.
class TestAlertMonitor : public QObject {
    Q_OBJECT

    std::unique_ptr<StubBackend> backend;
    // One entry per callback call, holding that call's ids. The outer size thus counts calls,
    // which is how the tests tell one batch of two alerts from two batches of one.
    QList<QStringList> batches;

    AlertMonitor& am() { return AlertMonitor::instance(); }
    RealtimeService& rt() { return RealtimeService::instance(); }

    // The callback captures the fixture, not a local, so it stays usable after the test function
    // returns and until cleanup stops the watcher.
    AlertMonitor::Callback collect() {
        return [this](const QList<AlertEvent>& batch) { batches.append(idsOf(batch)); };
    }

    // `held`: the answer waits until the test releases it (StubBackend::releaseHeld).
    void serve(const QStringList& descs, const QString& ws = "w1", bool held = false) {
        // Tests call this again for the same path to change what the next poll sees; they rely on
        // the latest registration being the one that answers.
        StubReply reply = StubReply::json(eventsJson(descs));
        backend->on("GET", eventsPath(ws), held ? reply.heldBack() : reply);
    }

    // Counts at the backend, so the poll that start() makes by itself is included along with those
    // from pollNow.
    int polls(const QString& ws = "w1") const { return backend->count("GET", eventsPath(ws)); }

    // Polls on demand, so a test need not wait for the timer that init sets to an hour. Once it
    // returns, the answer has been handled and the callback has run if there was anything to
    // report, so callers can compare directly instead of retrying.
    void pollNow() {
        const auto r = runTask(am().poll());
        // The QTRY macro leaves the enclosing function when it fails. Inside the lambda that ends
        // only the lambda, so the error check below still runs.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(r->done, 5000); }();
        QVERIFY(!r->error);
    }

    // Returns before the frame has arrived. Callers must wait for an effect with a QTRY macro, and
    // the socket must be connected before they push.
    void pushAlert(const Json& payload) {
        backend->wsSendJson(Json{{"type", "alert:event"}, {"payload", payload}});
    }

private Q_SLOTS:
    void init() {
        // An hour keeps the timer out of the tests: requests come only from start() and pollNow,
        // which makes counts and batches predictable. The value is static, so it is set anew here
        // after timerPollsUntilStopped has shortened it.
        AlertMonitor::pollIntervalMs = 3600000;
        RealtimeService::retryBaseMs = 20;
        backend = std::make_unique<StubBackend>();
        QVERIFY(backend->start());
        // Read after start() and again for each test, since each test has a new backend with its
        // own addresses.
        ApiConfig::baseUrl = backend->baseUrl();
        ApiConfig::wsUrl = backend->wsUrl();
        ApiClient::instance().accessToken = QStringLiteral("tok");
        batches.clear();
    }

    void cleanup() {
        // The watcher stops first, while the service still holds the channel reference it has to
        // give back. Then the service drops its socket, and the backend goes last, when neither
        // client needs it any more.
        am().stop();
        rt().reset();
        backend.reset();
    }

    // ---- pure parts ----

    void pickNewAlertsRecordsAndFilters_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("seenBefore");
        QTest::addColumn<bool>("baseline");
        QTest::addColumn<QStringList>("reported");
        QTest::addColumn<QStringList>("seenAfter");

        // Four events go in and three ids are recorded: "b" although it is only info, "c" although
        // it is resolved, while the empty id leaves no trace. Nothing is reported because the
        // baseline flag is set.
        QTest::newRow("baseline only records")
            << QStringList{"a", "b/info", "c/warning/resolved", ""} << QStringList{} << true
            << QStringList{} << QStringList{"a", "b", "c"};
        QTest::newRow("new events in order")
            << QStringList{"c", "a", "b/emergency"} << QStringList{} << false
            << QStringList{"c", "a", "b"} << QStringList{"c", "a", "b"};
        QTest::newRow("seen ones skipped") << QStringList{"a", "b"} << QStringList{"a"} << false
                                           << QStringList{"b"} << QStringList{"a", "b"};
        // All three ids are recorded but only "c" is reported. Recording the other two is what
        // keeps them silent later, should they come back unresolved or more severe.
        QTest::newRow("resolved and info recorded only")
            << QStringList{"a/critical/resolved", "b/info", "c/warning"} << QStringList{} << false
            << QStringList{"c"} << QStringList{"a", "b", "c"};
        // Only the lower-case "info" is filtered out, so "INFO" and "Info" count as severities
        // worth reporting.
        QTest::newRow("severity compared exactly")
            << QStringList{"a/INFO", "b/Info"} << QStringList{} << false << QStringList{"a", "b"}
            << QStringList{"a", "b"};
        // The first "a" is recorded while the list is being walked, so the second one already
        // counts as seen.
        QTest::newRow("same id twice in one list") << QStringList{"a", "a"} << QStringList{}
                                                   << false << QStringList{"a"} << QStringList{"a"};
        QTest::newRow("no id: neither recorded nor reported")
            << QStringList{"", "/critical"} << QStringList{} << false << QStringList{}
            << QStringList{};
    }

    void pickNewAlertsRecordsAndFilters() {
        QFETCH(QStringList, events);
        QFETCH(QStringList, seenBefore);
        QFETCH(bool, baseline);
        QFETCH(QStringList, reported);
        QFETCH(QStringList, seenAfter);
        SeenIds seen;
        for (const QString& id : seenBefore) seen.insert(id);
        // pickNewAlerts returns the new events and also updates the set passed to it, so the set
        // can only be checked after this line.
        QCOMPARE(idsOf(pickNewAlerts(eventsOf(events), seen, baseline)), reported);
        // Equal sizes plus each expected id being present prove that the two sets are the same,
        // whatever order the ids are kept in.
        QCOMPARE(seen.size(), seenAfter.size());
        for (const QString& id : seenAfter) QVERIFY2(seen.contains(id), qPrintable(id));
    }

    void seenIdsKeepTheAnswerAndForgetOthersOldestFirst() {
        SeenIds seen;
        // The empty id is skipped and the repeated "a" counts once, which leaves two ids from four
        // events.
        seen.keepAnswer(eventsOf({"a", "", "b", "a"}));
        QCOMPARE(seen.size(), 2);
        // insert() tells whether the id was new. All 2001 are, and nothing is dropped yet, because
        // trimming happens only when trimTo is called.
        for (int i = 1; i <= 2001; ++i) QVERIFY(seen.insert("p" + QString::number(i)));
        QVERIFY(!seen.insert(QStringLiteral("a")));
        QVERIFY(!seen.insert(QStringLiteral("p7")));
        // With 2001 ids beside the answer and room for 2000, exactly one has to go: "p1", the
        // oldest. The two answer ids do not count against that room.
        seen.trimTo(AlertMonitor::maxIdsBesideAnswer);
        QCOMPARE(seen.size(), 2 + 2000);
        QVERIFY(!seen.contains("p1"));
        QVERIFY(seen.contains("p2") && seen.contains("p2001"));
        seen.trimTo(0);  // the answer itself is never forgotten
        QCOMPARE(seen.size(), 2);
        QVERIFY(seen.contains("a") && seen.contains("b"));

        // "a" leaves the answer and joins the others as their newest; "p9" comes back into it.
        for (int i = 1; i <= 9; ++i) seen.insert("p" + QString::number(i));
        // Beside the answer there are now p1 to p8 followed by "a", nine ids in all. Trimming to
        // two keeps the newest, "p8" and "a"; with "b" and "p9" from the answer that makes four.
        seen.keepAnswer(eventsOf({"b", "p9"}));
        seen.trimTo(2);
        QCOMPARE(seen.size(), 4);
        QVERIFY(seen.contains("p8") && seen.contains("a"));
        QVERIFY(seen.contains("b") && seen.contains("p9"));
        QVERIFY(seen.insert(QStringLiteral("p1")));  // forgotten, so new again
    }

    void newAlertsTitle_data() {
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("title");
        // A single alert puts its message in the title, and an empty message leaves the bare
        // prefix. From two on, the title carries only the number of alerts.
        QTest::newRow("one") << QStringList{"磁盘使用率 95%"} << "告警：磁盘使用率 95%";
        QTest::newRow("one without message") << QStringList{""} << "告警：";
        QTest::newRow("two") << QStringList{"a", "b"} << "2 条新告警";
        QTest::newRow("three") << QStringList{"a", "b", "c"} << "3 条新告警";
    }

    void newAlertsTitle() {
        QFETCH(QStringList, messages);
        QFETCH(QString, title);
        QList<AlertEvent> batch;
        for (const QString& m : messages)
            batch.append(AlertEvent("id", "r", "critical", m, false, QDateTime(), std::nullopt));
        // The leading :: is required: inside this class the plain name means the test function
        // itself, which hides the free function under test.
        QCOMPARE(::newAlertsTitle(batch), title);
    }

    // ---- polling ----

    void firstSuccessfulPollIsTheBaseline() {
        serve({"a", "b/warning", "c/critical"});
        am().start("w1", collect());
        QVERIFY(am().isWatching());
        // Three recorded ids show that the poll made by start() has been handled. Only then does
        // the empty batch list prove that a baseline reports nothing.
        QTRY_COMPARE(am().seenIds().size(), 3);
        QVERIFY(batches.isEmpty());

        // "d" is placed between known ids, so it must be recognised by its id and not by its place
        // in the list. The second poll of the same answer then has to stay silent.
        serve({"a", "d/warning", "b/warning", "c/critical"});
        pollNow();
        QCOMPARE(batches, QList<QStringList>({{"d"}}));
        pollNow();
        QCOMPARE(batches.size(), 1);
    }

    void failedFirstPollLeavesTheBaselineToTheNext_data() {
        QTest::addColumn<int>("kind");
        QTest::newRow("server error") << 0;
        QTest::newRow("connection dropped") << 1;
        QTest::newRow("answer not a list of events") << 2;
    }

    void failedFirstPollLeavesTheBaselineToTheNext() {
        QFETCH(int, kind);
        // Three ways to fail: an HTTP error, a connection cut without an answer, and a well-formed
        // answer whose list is wrapped in an object. The last must count as a failure too, or it
        // would pass for an empty baseline.
        const StubReply failure = kind == 0 ? StubReply::json(Json{{"message", "内部错误"}}, 500)
                                  : kind == 1 ? StubReply::dropped()
                                              : StubReply::json(Json{{"items", eventsJson({"a"})}});
        backend->on("GET", eventsPath("w1"), failure);
        am().start("w1", collect());
        QTRY_VERIFY(polls() >= 1);
        pollNow();  // fails as well; the start's poll has ended before it
        // An empty set alone would not show whether an empty baseline was taken. The next
        // successful poll settles it: had one been taken, "a" and "b" would be reported there.
        QCOMPARE(am().seenIds().size(), 0);

        serve({"a", "b"});
        pollNow();
        QVERIFY(batches.isEmpty());
        QCOMPARE(am().seenIds().size(), 2);

        backend->on("GET", eventsPath("w1"), failure);
        pollNow();  // a failure after the baseline changes nothing either
        serve({"a", "b", "c"});
        pollNow();
        // Only "c" is new, so the failed poll in between neither cleared the known ids nor caused
        // another silent baseline.
        QCOMPARE(batches, QList<QStringList>({{"c"}}));
    }

    void resolvedAndInfoEventsAreNeverReported() {
        serve({"z"});
        am().start("w1", collect());
        QTRY_COMPARE(am().seenIds().size(), 1);

        // Both ids are recorded at this first sight without being reported, which is why the next
        // answer, where both would qualify, brings no batch.
        serve({"z", "x/critical/resolved", "y/info"});
        pollNow();
        serve({"z", "x/critical", "y/critical"});  // back unresolved, severity raised
        pollNow();
        QVERIFY(batches.isEmpty());
        QCOMPARE(am().seenIds().size(), 3);
    }

    void oneCallbackPerBatchInTheBackendsOrder() {
        serve({"z"});
        am().start("w1", collect());
        QTRY_COMPARE(am().seenIds().size(), 1);
        // "z" is known and "c" is info, so "d", "b" and "a" remain. They arrive in one call in the
        // order of the answer, sorted neither by id nor by severity.
        serve({"d", "z", "b/warning", "c/info", "a/emergency"});
        pollNow();
        QCOMPARE(batches, QList<QStringList>({{"d", "b", "a"}}));
    }

    void timerPollsUntilStopped() {
        // Set before start() so that the watch runs on the short interval. The first request is
        // start()'s own, so reaching three needs at least two from the timer.
        AlertMonitor::pollIntervalMs = 40;
        serve({"a"});
        am().start("w1", collect());
        QTRY_VERIFY(polls() >= 3);
        am().stop();
        QVERIFY(!am().isWatching());
        // Requests already on their way when the timer stopped may still arrive (a busy machine
        // delays them); once they have, no poll follows.
        QTest::qWait(300);
        const int settled = polls();
        QTest::qWait(300);
        QCOMPARE(polls(), settled);
        QVERIFY(batches.isEmpty());
    }

    // ---- pushes ----

    void pushIsReportedAtOnceAndNotAgainByThePoll() {
        serve({"a"});
        am().start("w1", collect());
        QTRY_COMPARE(am().seenIds().size(), 1);
        QTRY_COMPARE(rt().state(), RealtimeState::connected);

        QList<AlertEvent> received;
        // A second start for the same workspace swaps only the callback. This one keeps whole
        // events, so their fields can be checked as well as their ids.
        am().start("w1", [&](const QList<AlertEvent>& batch) { received.append(batch); });
        pushAlert(Json{{"eventId", "e1"},
                       {"severity", "critical"},
                       {"message", "磁盘满"},
                       {"ruleName", "Disk"},
                       {"ruleId", 9},
                       {"metricValue", 97}});
        QTRY_COMPARE(received.size(), 1);
        QCOMPARE(received.first().id, QStringLiteral("e1"));
        QCOMPARE(received.first().message, QStringLiteral("磁盘满"));
        QCOMPARE(received.first().ruleName, std::optional<QString>("Disk"));
        QCOMPARE(received.first().ruleId, QStringLiteral("9"));

        // None of the next five frames may be reported: no id, an id already pushed, info
        // severity, an id from the baseline, and another message type. Frames arrive in order, so
        // once "e3" is heard all five have been handled, and a size of two proves they were
        // silent.
        pushAlert(Json{{"severity", "critical"}, {"message", "no id"}});
        pushAlert(Json{{"eventId", "e1"}, {"severity", "critical"}});
        pushAlert(Json{{"eventId", "e2"}, {"severity", "info"}});
        pushAlert(Json{{"eventId", "a"}});
        backend->wsSendJson(Json{{"type", "metrics:update"}, {"payload", {{"eventId", "e5"}}}});
        pushAlert(Json{{"eventId", "e3"}});  // no severity: "warning", reported
        QTRY_COMPARE(received.size(), 2);
        QCOMPARE(received.last().id, QStringLiteral("e3"));
        QCOMPARE(received.last().severity, QStringLiteral("warning"));

        // "e2" was never reported, yet the poll must not report it either: a pushed info event is
        // recorded just like a polled one.
        serve({"a", "e1", "e2", "e3"});
        pollNow();
        QCOMPARE(received.size(), 2);
        QVERIFY(batches.isEmpty());  // the replaced callback hears nothing
    }

    void pushBeforeTheBaselineIsReportedAndThenKnown() {
        // The channel is up first, and the baseline's answer waits for the push.
        rt().start("w1");
        QTRY_COMPARE(rt().state(), RealtimeState::connected);
        // Holding the answer back fixes the order of events. Without it the baseline could arrive
        // before the push and "e1" would be known already.
        serve({"a", "e1"}, "w1", true);
        am().start("w1", collect());
        QCOMPARE(rt().state(), RealtimeState::connected);
        // Waits until the poll's request is at the backend, so the push falls between the request
        // and its answer.
        QTRY_COMPARE(backend->heldCount(), 1);
        pushAlert(Json{{"eventId", "e1"}, {"severity", "critical"}});
        QTRY_COMPARE(batches.size(), 1);
        QCOMPARE(am().seenIds().size(), 1);  // the baseline is still on its way
        backend->releaseHeld();
        QTRY_COMPARE(am().seenIds().size(), 2);
        // The baseline lists "e1" as well, but it was recorded when pushed, so one batch remains.
        // The known ids are "a" and "e1".
        QCOMPARE(batches, QList<QStringList>({{"e1"}}));

        serve({"a", "e1", "b"});
        pollNow();
        QCOMPARE(batches, QList<QStringList>({{"e1"}, {"b"}}));
    }

    // Larger answers than the ids remembered beside them: none of their events may be taken
    // for new because the list is long.
    void aLongAnswerIsKnownInFull_data() {
        QTest::addColumn<int>("count");
        QTest::newRow("one beyond the ids kept beside the answer") << 2001;
        QTest::newRow("5,000") << 5000;
    }

    void aLongAnswerIsKnownInFull() {
        QFETCH(int, count);
        // Open and resolved events mixed, as a real workspace lists them.
        QStringList listed;
        // Every third event is resolved: e2, e5, e8 and so on.
        for (int i = 0; i < count; ++i)
            listed.append("e" + QString::number(i) + (i % 3 == 2 ? "/critical/resolved" : ""));
        serve(listed);
        am().start("w1", collect());
        QTRY_VERIFY(am().seenIds().size() > 0);  // the baseline is taken in one go
        QTRY_COMPARE(rt().state(), RealtimeState::connected);
        // Polls the unchanged list again. Had part of the long baseline been trimmed away, the
        // dropped open events would be reported here.
        pollNow();
        QVERIFY2(batches.isEmpty(), qPrintable(QString::number(batches.value(0).size())));
        QCOMPARE(am().seenIds().size(), count);

        listed.insert(count / 2, "new/warning");
        serve(listed);
        pollNow();
        // The second poll checks that "new" was kept although the list is longer than the room
        // beside the answer.
        pollNow();
        QCOMPARE(batches, QList<QStringList>({{"new"}}));

        // Pushes of listed events are known, the oldest included; a pushed new one is reported
        // once, and not again when the next answer lists it (the answer leaves room for it).
        pushAlert(Json{{"eventId", "e0"}, {"severity", "critical"}});
        pushAlert(Json{{"eventId", "new"}, {"severity", "critical"}});
        pushAlert(Json{{"eventId", "e" + std::to_string(count - 1)}, {"severity", "critical"}});
        pushAlert(Json{{"eventId", "pushed"}, {"severity", "critical"}});
        // The first batch is "new" from the poll, the second is "pushed". As the last of the four
        // frames, "pushed" also shows that the three before it have been handled.
        QTRY_COMPARE(batches.size(), 2);
        QCOMPARE(batches.last(), QStringList{"pushed"});
        listed.prepend("pushed");
        serve(listed);
        pollNow();
        QCOMPARE(batches.size(), 2);
        // The listed events plus "new" and "pushed".
        QCOMPARE(am().seenIds().size(), count + 2);
    }

    void idsThatLeftTheAnswerAreForgottenOldestFirst() {
        QStringList listed;
        for (int i = 0; i < 3000; ++i) listed.append("e" + QString::number(i));
        serve(listed);
        am().start("w1", collect());
        QTRY_COMPARE(am().seenIds().size(), 3000);

        // The answer shrinks: what left it stays known up to the room beside the answer, its
        // first listed the first forgotten.
        serve({"x"});
        pollNow();
        QCOMPARE(batches, QList<QStringList>({{"x"}}));
        // All 3000 ids left the answer and 2000 of them may stay, so e0 to e999 are forgotten.
        // With "x" that makes 2001.
        QCOMPARE(am().seenIds().size(), 1 + AlertMonitor::maxIdsBesideAnswer);
        QVERIFY(!am().seenIds().contains("e999"));
        QVERIFY(am().seenIds().contains("e1000"));

        // A forgotten id that comes back counts as new; a remembered one does not.
        serve({"x", "e2999", "e0", "e1000", "e999"});
        pollNow();
        QCOMPARE(batches, QList<QStringList>({{"x"}, {"e0", "e999"}}));
        // The answer holds five ids. Two of them, "e2999" and "e1000", came out of the 2000
        // remembered beside it, so 1998 remain there.
        QCOMPARE(am().seenIds().size(), 5 + 1998);
    }

    // ---- lifecycle ----

    void startForTheSameWorkspaceOnlyReplacesTheCallback() {
        QList<QStringList> first;
        serve({"a"});
        am().start("w1", [&](const QList<AlertEvent>& b) { first.append(idsOf(b)); });
        QTRY_COMPARE(am().seenIds().size(), 1);
        am().start("w1", collect());
        // The second start sent no request of its own; a new baseline at this point would silently
        // swallow alerts raised since the first one.
        QCOMPARE(polls(), 1);
        QCOMPARE(rt().channelRefCount(kAlertChannel), 1);

        serve({"a", "b"});
        pollNow();
        QVERIFY(first.isEmpty());
        QCOMPARE(batches, QList<QStringList>({{"b"}}));

        // Another workspace starts over with a fresh baseline.
        serve({"a", "c"}, "w2");
        am().start("w2", collect());
        // Two ids, "a" and "c", and no "b": the set was emptied for the new workspace and not
        // merged with the old one.
        QTRY_COMPARE(am().seenIds().size(), 2);
        QVERIFY(!am().seenIds().contains("b"));
        QCOMPARE(batches.size(), 1);
        QCOMPARE(rt().workspaceId(), QStringLiteral("w2"));
        QCOMPARE(rt().channelRefCount(kAlertChannel), 1);
    }

    void answersOfAnEarlierWatchAreDropped_data() {
        QTest::addColumn<bool>("restartElsewhere");  // false: stopped
        QTest::newRow("restarted for another workspace") << true;
        QTest::newRow("stopped") << false;
    }

    void answersOfAnEarlierWatchAreDropped() {
        QFETCH(bool, restartElsewhere);
        serve({"a"});
        am().start("w1", collect());
        QTRY_COMPARE(am().seenIds().size(), 1);

        serve({"a", "late"}, "w1", true);
        const auto slow = runTask(am().poll());
        // The request must have reached the backend before the watch changes, so that its answer
        // belongs to the earlier watch.
        QTRY_COMPARE(backend->heldCount(), 1);
        if (restartElsewhere) {
            serve({"y"}, "w2");
            am().start("w2", collect());
            // The new baseline is complete before the old answer is let go, so a late answer that
            // was wrongly accepted would show up as a batch with "late" in it.
            QTRY_COMPARE(am().seenIds().size(), 1);
        } else {
            am().stop();
        }
        backend->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(slow->done, 5000);
        QVERIFY(batches.isEmpty());
        QVERIFY(!am().seenIds().contains("late"));

        if (restartElsewhere) {
            serve({"y", "z"}, "w2");
            // The new watch has to keep working after the stale answer was dropped: "z" is
            // measured against the baseline of "w2".
            pollNow();
            QCOMPARE(batches, QList<QStringList>({{"z"}}));
        }
    }

    void removesOnlyTheChannelReferenceItTook() {
        rt().addChannel(kAlertChannel);  // another holder of the same channel
        am().start("w1", collect());
        QCOMPARE(rt().channelRefCount(kAlertChannel), 2);
        am().stop();
        // Stopping twice must give back only one reference; a second release would take away the
        // one held by the other user of the channel.
        am().stop();
        QCOMPARE(rt().channelRefCount(kAlertChannel), 1);

        // A reset drops the watcher's reference; a reference taken afterwards is not its own.
        am().start("w1", collect());
        QCOMPARE(rt().channelRefCount(kAlertChannel), 2);
        // The count goes from two to zero here and back to one on the next line. If stop() still
        // believed it held a reference, it would remove that new one.
        rt().reset();
        rt().addChannel(kAlertChannel);
        am().stop();
        QCOMPARE(rt().channelRefCount(kAlertChannel), 1);
        // Gives back the test's own reference, so that from here on the watcher is the only
        // holder.
        rt().removeChannel(kAlertChannel);

        // Only the watcher holds it: its stop unsubscribes, and pushes no longer reach it.
        serve({"a"});
        am().start("w1", collect());
        QTRY_COMPARE(rt().state(), RealtimeState::connected);
        QTRY_COMPARE(am().seenIds().size(), 1);
        // Matches the raw frame text, so it depends on compact JSON with the payload directly
        // after the type.
        const auto subscribed = [this] {
            for (const QString& text : backend->wsReceived())
                if (text.contains(R"("type":"subscribe","payload":{"channels":["alert:event"]})"))
                    return true;
            return false;
        };
        QTRY_VERIFY(subscribed());
        am().stop();
        QCOMPARE(rt().channelRefCount(kAlertChannel), 0);
        QTRY_VERIFY(backend->wsReceived().last().contains(R"("type":"unsubscribe")"));
        int heard = 0;
        // Registers a listener without taking a channel reference. It proves that the push was
        // delivered, which makes the empty batch list below meaningful.
        const auto off = rt().on(kAlertChannel, [&](const RealtimeMessage&) { ++heard; });
        pushAlert(Json{{"eventId", "pushed-after-stop"}});
        QTRY_COMPARE(heard, 1);  // dispatched, and the watcher was not among the listeners
        // The listener captures a local counter by reference and the service outlives this
        // function, so it has to be removed before the function returns.
        off();
        QVERIFY(batches.isEmpty());
    }
};

// A core application without a GUI is enough here, and it supplies the event loop that sockets,
// timers and the QTRY macros need.
QTEST_GUILESS_MAIN(TestAlertMonitor)
#include "test_alert_monitor.moc"
