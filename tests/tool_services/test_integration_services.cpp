// The integration services against the stand-in backend: every call's request as it arrives
// and what each call makes of its answer.
#include <QtTest>

#include "support/service_fixture.h"
#include "tool_ids.h"
#include "services/integration_services.h"

namespace {

// Calls the virtualization, panel binding, workflow and agent services against a stub backend and
// checks both directions: the request a call sends and the value or error it makes of the reply.
// The wire table covers the requests; its rows hold a call not yet started, the route, a reply and
// the expected query and body, and checkWire runs them one at a time. The remaining tests register
// a reply first, then run one call to its end, then look at done, error and value in that order.
// Calls are given raw ids, while the expected paths are built from the encoded forms.
VirtualizationService& virt() {
    return service<VirtualizationService>();
}
PanelBindingService& panels() {
    return service<PanelBindingService>();
}
WorkflowService& workflows() {
    return service<WorkflowService>();
}
AgentService& agents() {
    return service<AgentService>();
}

// Both prefixes are built during static initialisation from W and S, which works because those
// constants are defined earlier in this translation unit, through the include above.
const QString R = W + "/virtualization/bindings";
const QString P = S + "/panel-bindings";

}  // namespace

class TestIntegrationServices : public ServiceFixture {
    Q_OBJECT

    void answer(const QByteArray& method, const QString& path, const QByteArray& body) {
        // The body is taken as raw bytes and not as a Json, so a test can also answer with nothing
        // at all. The status stays 200, which leaves the body as the reason when a call fails.
        backend->on(method, path, StubReply::text(body, 200, "application/json"));
    }

private slots:
    // Qt runs init before every data row too. checkWire relies on that, since it expects exactly
    // one request on record.
    void init() { startBackend(); }
    void cleanup() { stopBackend(); }

    void wire_data();
    void wire() { checkWire(*backend); }
    void connectionTest_data();
    void connectionTest();
    void powerResult_data();
    void powerResult();
    void startedIds_data();
    void startedIds();
    void overviewOfAnEmptyAnswer();
    void inventoryFailsOnAMalformedSection();
    void catalogIsNotUnderAWorkspace();
};

void TestIntegrationServices::wire_data() {
    addWireColumns();

    // The call is wrapped in a lambda because the table is filled before any route exists.
    // checkWire registers the route first and only then invokes it; a call started here would be
    // sent too early.
    addWireRow(
        "bindings", [] { return started(virt().bindings(WS)); }, "GET", R, "[]", "");
    addWireRow(
        "inventory", [] { return started(virt().inventory(WS, ID)); }, "GET",
        R + "/" + I + "/inventory", "{}", "");
    // The caller passes no count, so limit=20 is the service's own. The row checks it both in the
    // raw query and decoded.
    addWireRow(
        "audit trail", [] { return started(virt().actions(WS, ID)); }, "GET",
        R + "/" + I + "/actions", "[]", "", "limit=20", R"({"limit":"20"})");
    // A POST without arguments still sends "{}". An empty expected body, as in the GET rows, means
    // that nothing is sent.
    addWireRow(
        "connection test", [] { return started(virt().test(WS, ID)); }, "POST",
        R + "/" + I + "/test", R"({"ok":true})", "{}");
    // The slash in "vm/42" has to arrive as %2F, or the id would split into two path segments. The
    // blank in "web 01" stays as it is, because that text travels in the JSON body.
    addWireRow(
        "power action",
        [] { return started(virt().power(WS, ID, "vm/42", "gracefulStop", "web 01")); }, "POST",
        R + "/" + I + "/vms/vm%2F42/power", R"({"result":{}})",
        R"({"action":"gracefulStop","confirmName":"web 01"})");
    // The reply is empty, and checkWire fails on any error, so adopt has to succeed without an
    // answer to read.
    addWireRow(
        "adopt", [] { return started(virt().adopt(WS, ID, "g 1", "ubuntu")); }, "POST",
        R + "/" + I + "/guests/g%201/adopt", "", R"({"os":"ubuntu"})");

    addWireRow(
        "panel bindings", [] { return started(panels().list(WS, SID)); }, "GET", P, "[]", "");
    // Bodies are compared byte for byte, so the order of the members counts. A false enabled is
    // sent and not left out.
    addWireRow(
        "panel create",
        [] {
            return started(panels().create(WS, SID, "bt", "https://p:8888", "key-1",
                                           QStringLiteral("主面板"), false));
        },
        "POST", P, "{}",
        R"({"adapter":"bt","panelUrl":"https://p:8888","apiKey":"key-1","name":"主面板","enabled":false})");
    // QString("") is empty but not null, and it is dropped just like the std::nullopt of the next
    // row. The API key follows no such rule.
    addWireRow(
        "panel create without a name, empty key still sent",
        [] {
            return started(panels().create(WS, SID, "1panel", "https://q", "", QString(""), true));
        },
        "POST", P, "{}",
        R"({"adapter":"1panel","panelUrl":"https://q","apiKey":"","enabled":true})");
    addWireRow(
        "panel create with no name given",
        [] { return started(panels().create(WS, SID, "bt", "u", "k", std::nullopt, true)); },
        "POST", P, "{}", R"({"adapter":"bt","panelUrl":"u","apiKey":"k","enabled":true})");
    // The key text and the flag after it decide together what happens to the key. Empty and false
    // send neither apiKey nor clearApiKey. The empty name is sent here, although create would drop
    // it.
    addWireRow(
        "panel update keeps the stored key",
        [] {
            return started(panels().update(WS, SID, ID, "bt", "", "https://p", "", false, true));
        },
        "PATCH", P + "/" + I, "{}",
        R"({"adapter":"bt","name":"","panelUrl":"https://p","enabled":true})");
    // A key text with the flag false sends apiKey and no clearApiKey.
    addWireRow(
        "panel update replaces the key",
        [] {
            return started(
                panels().update(WS, SID, ID, "1panel", "n", "https://p", "new-key", false, false));
        },
        "PATCH", P + "/" + I, "{}",
        R"({"adapter":"1panel","name":"n","panelUrl":"https://p","apiKey":"new-key","enabled":false})");
    // Clearing is asked for by clearApiKey alone, with no apiKey beside it. An empty key text
    // cannot do this, since it already means "unchanged".
    addWireRow(
        "panel update clears the key",
        [] {
            return started(panels().update(WS, SID, ID, "bt", "n", "https://p", "", true, true));
        },
        "PATCH", P + "/" + I, "{}",
        R"({"adapter":"bt","name":"n","panelUrl":"https://p","clearApiKey":true,"enabled":true})");
    addWireRow(
        "panel remove", [] { return started(panels().remove(WS, SID, ID)); }, "DELETE", P + "/" + I,
        "", "");
    addWireRow(
        "panel test stored", [] { return started(panels().testStored(WS, SID, ID)); }, "POST",
        P + "/" + I + "/test", R"({"ok":true})", "{}");
    // A candidate has no id to look up, so its adapter, address and key travel in the body, even
    // when the key is empty. The stored test above sends only "{}".
    addWireRow(
        "panel test candidate",
        [] { return started(panels().testCandidate(WS, SID, "bt", "https://p:8888", "")); }, "POST",
        P + "/test-candidate", "{}", R"({"adapter":"bt","panelUrl":"https://p:8888","apiKey":""})");
    addWireRow(
        "panel overview", [] { return started(panels().overview(WS, SID, ID)); }, "GET",
        P + "/" + I + "/overview", "{}", "");

    addWireRow(
        "workflows", [] { return started(workflows().list(WS)); }, "GET", W + "/workflows", "[]",
        "");
    addWireRow(
        "workflow tools", [] { return started(workflows().tools(WS)); }, "GET",
        W + "/workflow-tools", R"({"builtin":[],"mcp":[]})", "");
    addWireRow(
        "workflow run", [] { return started(workflows().run(WS, SID, "wf/1")); }, "POST",
        S + "/workflows/wf%2F1/run", R"({"runId":"r1"})", "{}");
    // A run is started under a server but polled under the workspace, which is why pollRun takes
    // no server id. Agent chats follow the same split.
    addWireRow(
        "workflow run poll", [] { return started(workflows().pollRun(WS, "r 1")); }, "GET",
        W + "/workflow-runs/r%201", "{}", "");

    // An empty history leaves the member out altogether; it is not sent as an empty list.
    addWireRow(
        "agent chat without history",
        [] { return started(agents().startChat(WS, SID, "ops", "磁盘满了？", {})); }, "POST",
        S + "/agents/chat", R"({"taskId":"t1"})", R"({"agent":"ops","message":"磁盘满了？"})");
    // The turns keep the order in which they are given, and the new question stays in message
    // without being added to the history.
    addWireRow(
        "agent chat with history, oldest first",
        [] {
            return started(agents().startChat(WS, SID, "ops", "then?",
                                              {Json{{"role", "user"}, {"content", "q1"}},
                                               Json{{"role", "assistant"}, {"content", "a1"}}}));
        },
        "POST", S + "/agents/chat", R"({"taskId":"t1"})",
        R"({"agent":"ops","message":"then?","history":[{"role":"user","content":"q1"},{"role":"assistant","content":"a1"}]})");
    addWireRow(
        "agent chat poll", [] { return started(agents().pollChat(WS, "t/1")); }, "GET",
        W + "/agents/chat/t%2F1", "{}", "");
}

void TestIntegrationServices::connectionTest_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<int>("expected");  // 1 true, 0 false, -1 decoding error
    QTest::newRow("ok true") << QByteArray(R"({"ok":true,"latencyMs":3})") << 1;
    // Only a JSON true counts as success. The text "true" and the number 1 give false, which is
    // stricter than the is_dir flag of a file record.
    QTest::newRow("ok as text") << QByteArray(R"({"ok":"true"})") << 0;
    QTest::newRow("ok as 1") << QByteArray(R"({"ok":1})") << 0;
    QTest::newRow("ok false") << QByteArray(R"({"ok":false,"error":"401"})") << 0;
    QTest::newRow("no ok") << QByteArray("{}") << 0;
    // An empty body is read like an object without ok and gives false, whereas the list in the
    // next row is a decoding error.
    QTest::newRow("empty answer") << QByteArray() << 0;
    QTest::newRow("a list") << QByteArray("[true]") << -1;
}

void TestIntegrationServices::connectionTest() {
    QFETCH(QByteArray, reply);
    QFETCH(int, expected);
    answer("POST", R + "/" + I + "/test", reply);
    auto r = run(virt().test(WS, ID));
    // run gives up waiting after 10 seconds without failing the test, so done must be checked
    // before error or value means anything.
    QVERIFY(r->done);
    if (expected < 0) {
        QCOMPARE(failureOf(r->error), Failure::Decode);
    } else {
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(*r->value, expected == 1);
    }
}

void TestIntegrationServices::powerResult_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<qint64>("waitedMs");
    QTest::newRow("empty object gives defaults")
        << QByteArray("{}") << false << "" << false << qint64(0);
    QTest::newRow("empty answer gives defaults")
        << QByteArray() << false << "" << false << qint64(0);
    QTest::newRow("null result gives defaults")
        << QByteArray(R"({"result":null})") << false << "" << false << qint64(0);
    // The two ok members differ on purpose: the one inside result is used and the outer false is
    // ignored.
    QTest::newRow("result read")
        << QByteArray(R"({"result":{"action":"stop","ok":true,"waitedMs":1200},"ok":false})")
        << false << "stop" << true << qint64(1200);
    // A result of the wrong kind is not treated as a missing one: null gives defaults, but "done"
    // is a decoding error.
    QTest::newRow("result not an object")
        << QByteArray(R"({"result":"done"})") << true << "" << false << qint64(0);
    QTest::newRow("answer not an object") << QByteArray("[]") << true << "" << false << qint64(0);
}

void TestIntegrationServices::powerResult() {
    QFETCH(QByteArray, reply);
    QFETCH(bool, fails);
    QFETCH(QString, action);
    QFETCH(bool, ok);
    QFETCH(qint64, waitedMs);
    answer("POST", R + "/" + I + "/vms/vm1/power", reply);
    auto r = run(virt().power(WS, ID, "vm1", "stop", "web"));
    QVERIFY(r->done);
    // Rows that fail fill the other columns only for form, so the test ends here without touching
    // value.
    if (fails) {
        QCOMPARE(failureOf(r->error), Failure::Decode);
        return;
    }
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    QCOMPARE(r->value->action, action);
    QCOMPARE(r->value->ok, ok);
    QCOMPARE(r->value->waitedMs, waitedMs);
    QVERIFY(!r->value->expectedState);
}

void TestIntegrationServices::startedIds_data() {
    QTest::addColumn<bool>("chat");
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QString>("id");  // null: a decoding error
    QTest::newRow("run id as number") << false << QByteArray(R"({"runId":17})") << "17";
    QTest::newRow("run id as text") << false << QByteArray(R"({"runId":"r-1"})") << "r-1";
    // A missing id is no error. The call succeeds with an empty text, and whoever polls with it
    // has to allow for that.
    QTest::newRow("no run id") << false << QByteArray(R"({"status":"queued"})") << "";
    QTest::newRow("run: empty answer") << false << QByteArray() << "";
    // A bare text is refused even though it looks like an id, because the answer has to be an
    // object.
    QTest::newRow("run: a text answer") << false << QByteArray(R"("r-1")") << QString();
    QTest::newRow("task id") << true << QByteArray(R"({"taskId":"t-9"})") << "t-9";
    QTest::newRow("null task id") << true << QByteArray(R"({"taskId":null})") << "";
    QTest::newRow("chat: empty answer") << true << QByteArray() << "";
    QTest::newRow("chat: a list answer") << true << QByteArray("[]") << QString();
}

void TestIntegrationServices::startedIds() {
    QFETCH(bool, chat);
    QFETCH(QByteArray, reply);
    QFETCH(QString, id);
    std::shared_ptr<TaskResult<QString>> r;
    if (chat) {
        answer("POST", S + "/agents/chat", reply);
        r = run(agents().startChat(WS, SID, "a", "m", {}));
    } else {
        answer("POST", S + "/workflows/wf/run", reply);
        r = run(workflows().run(WS, SID, "wf"));
    }
    QVERIFY(r->done);
    // This must be isNull and not isEmpty: "" is a valid expectation for an answer without an id,
    // and only QString() marks a decoding error.
    if (id.isNull()) {
        QCOMPARE(failureOf(r->error), Failure::Decode);
    } else {
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(*r->value, id);
    }
}

void TestIntegrationServices::overviewOfAnEmptyAnswer() {
    backend->on("GET", P + "/" + I + "/overview", StubReply::empty(200));
    auto r = run(panels().overview(WS, SID, ID));
    QVERIFY(r->done);
    QVERIFY(!r->error);
    for (const auto& [ok, error] :
         {std::pair{r->value->system.ok, r->value->system.error},
          std::pair{r->value->sites.ok, r->value->sites.error},
          std::pair{r->value->certificates.ok, r->value->certificates.error}}) {
        QVERIFY(!ok);
        // A section without any error text would become an empty string here and fail the
        // comparison, so this also proves that the fallback text was filled in.
        QCOMPARE(error.value_or(QString()), QStringLiteral("未知错误"));
    }
}

void TestIntegrationServices::inventoryFailsOnAMalformedSection() {
    // The single guest has a text where its addresses belong, and that fails the whole inventory.
    // Neither the guest nor its section is dropped quietly, although both sections claim ok.
    answer("GET", R + "/" + I + "/inventory",
           R"({"summary":{"ok":true,"data":{}},"guests":{"ok":true,"data":[{"addresses":"x"}]}})");
    auto r = run(virt().inventory(WS, ID));
    QVERIFY(r->done);
    QCOMPARE(failureOf(r->error), Failure::Decode);
}

void TestIntegrationServices::catalogIsNotUnderAWorkspace() {
    answer("GET", "/agents", R"([{"id":"ops","name":"运维"},"x",{"id":"sec"}])");
    auto r = run(agents().catalog());
    QVERIFY(r->done);
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    // Three elements give two agents because the text "x" is skipped. The size is checked first so
    // that at(1) below is in range; it is then "sec", whose missing name reads as "?".
    QCOMPARE(r->value->size(), 2);
    QCOMPARE(r->value->at(1).name, QStringLiteral("?"));
    QCOMPARE(backend->requests().first().path, QStringLiteral("/agents"));
    QCOMPARE(backend->requests().first().rawQuery, QByteArray());
}

// The waits in checkWire and run need a running event loop, which the core application started
// here provides.
QTEST_GUILESS_MAIN(TestIntegrationServices)
#include "test_integration_services.moc"
