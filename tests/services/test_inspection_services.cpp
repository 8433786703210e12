// InspectionService, DiagnosisService, ReportService and the raw download of exported files.
#include "support/service_fixture.h"
#include "services/inspection_service.h"

// Qt Test pairs each slot with the slot of the same name ending in _data, which fills a table, and
// runs the slot once per row. A test registers a route on the stub backend, awaits one service
// call through finish(), then looks at the answer and at the request the backend recorded.
class TestInspectionServices : public ServiceFixture {
    Q_OBJECT

    static QMap<QString, ClientCall> calls() {
        // A table row can hold a text but not easily a lambda, so requests_data names its call and
        // requests() looks it up here. A key must therefore match the row's first column letter
        // for letter.
        return {
            {"inspections", [](ApiClient& c) { return started(InspectionService(c).list("w1")); }},
            {"inspections, empty filter",
             [](ApiClient& c) { return started(InspectionService(c).list("w1", QString(""))); }},
            {"inspections of a server",
             [](ApiClient& c) {
                 // The id holds a blank and a plus sign, two characters that change meaning in a
                 // query string when they are not escaped properly.
                 return started(InspectionService(c).list("w1", QString("s 1+2")));
             }},
            {"inspection",
             [](ApiClient& c) { return started(InspectionService(c).get("w1", "i/1")); }},
            {"generate",
             [](ApiClient& c) { return started(InspectionService(c).generate("w1", "s/1")); }},
            {"diagnoses", [](ApiClient& c) { return started(DiagnosisService(c).list("w1")); }},
            {"diagnoses of a server",
             [](ApiClient& c) { return started(DiagnosisService(c).list("w1", QString("s1"))); }},
            {"queue", [](ApiClient& c) { return started(DiagnosisService(c).queue("w1")); }},
            {"diagnosis",
             [](ApiClient& c) { return started(DiagnosisService(c).get("w1", "d1")); }},
            {"start",
             [](ApiClient& c) {
                 // A non-ASCII goal shows that the body carries the text as UTF-8.
                 return started(DiagnosisService(c).start("w1", "s1", "磁盘满了"));
             }},
            {"stop", [](ApiClient& c) { return started(DiagnosisService(c).stop("w1", "d1")); }},
            {"verify",
             [](ApiClient& c) { return started(DiagnosisService(c).verify("w1", "d1")); }},
            {"repairs",
             [](ApiClient& c) { return started(DiagnosisService(c).repairs("w1", "d1")); }},
            {"plan",
             [](ApiClient& c) { return started(DiagnosisService(c).planRepairs("w1", "d1")); }},
            {"execute",
             [](ApiClient& c) {
                 return started(DiagnosisService(c).executeRepair("w1", "d1", "t-1", "web-01"));
             }},
            {"execute unconfirmed",
             [](ApiClient& c) {
                 // The empty last argument is the point of this entry: it must drop confirmTarget
                 // from the body and leave the rest as in "execute".
                 return started(DiagnosisService(c).executeRepair("w1", "d1", "t-1", ""));
             }},
            {"weekly", [](ApiClient& c) { return started(ReportService(c).weekly("w1", 14)); }},
            {"weekly of a server",
             [](ApiClient& c) {
                 return started(ReportService(c).weekly("w1", 30, QString("s1")));
             }},
        };
    }

private slots:
    // Qt Test runs init() and cleanup() around every data row, not once per slot. Checks such as
    // requests().size() == 1 count on starting with no earlier requests.
    void init() { startBackend(); }
    // This runs after a failed check too, so a failing row does not leave its backend to the next
    // one.
    void cleanup() { stopBackend(); }

    void requests_data();
    void requests();
    void objectOrEmptyAnswers_data();
    void objectOrEmptyAnswers();
    void lenientListSkipsNonObjects();
    void exports_data();
    void exports();
    void downloadFailsOnAnyStatusButOk_data();
    void downloadFailsOnAnyStatusButOk();
    void downloadWithoutTokenSendsNoAuthorization();
    void downloadJoinsBaseWithOneSlash();
    void downloadTransportFailurePassesUnchanged();
};

void TestInspectionServices::requests_data() {
    // The key into calls(); a misspelt one finds no call to run.
    QTest::addColumn<QString>("call");
    QTest::addColumn<QByteArray>("route");
    // One line per request: method and path, then a question mark with the query, then the body,
    // or a dash where none is sent. "GET /workspaces/w1/inspections ?limit=50 -" is thus a GET
    // with one query item and no body.
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("inspections: only the limit")
        << "inspections" << QByteArray("GET /workspaces/w1/inspections")
        << QByteArray("GET /workspaces/w1/inspections ?limit=50 -");
    QTest::newRow("inspections: an empty filter is no filter")
        << "inspections, empty filter" << QByteArray("GET /workspaces/w1/inspections")
        << QByteArray("GET /workspaces/w1/inspections ?limit=50 -");
    // The query appears here in decoded form, so "s 1+2" must come out with its blank and its plus
    // intact. The path keeps its percent signs.
    QTest::newRow("inspections of a server")
        << "inspections of a server" << QByteArray("GET /workspaces/w1/inspections")
        << QByteArray("GET /workspaces/w1/inspections ?limit=50&serverId=s 1+2 -");
    // An id is escaped as one path segment: "i/1" becomes i%2F1. Left as it is, the slash would
    // split it into two segments and address another route.
    QTest::newRow("inspection") << "inspection"
                                << QByteArray("GET /workspaces/w1/inspections/i%2F1")
                                << QByteArray("GET /workspaces/w1/inspections/i%2F1 ? -");
    // A POST without arguments still sends {} as its body; generate, stop, verify and plan all
    // follow this rule.
    QTest::newRow("generate posts an empty object")
        << "generate" << QByteArray("POST /workspaces/w1/servers/s%2F1/inspections")
        << QByteArray("POST /workspaces/w1/servers/s%2F1/inspections ? {}");
    QTest::newRow("diagnoses") << "diagnoses" << QByteArray("GET /workspaces/w1/diagnoses")
                               << QByteArray("GET /workspaces/w1/diagnoses ?limit=50 -");
    // The server filter is added to the limit and does not replace it.
    QTest::newRow("diagnoses of a server")
        << "diagnoses of a server" << QByteArray("GET /workspaces/w1/diagnoses")
        << QByteArray("GET /workspaces/w1/diagnoses ?limit=50&serverId=s1 -");
    QTest::newRow("queue") << "queue" << QByteArray("GET /workspaces/w1/diagnoses/queue")
                           << QByteArray("GET /workspaces/w1/diagnoses/queue ? -");
    QTest::newRow("diagnosis") << "diagnosis" << QByteArray("GET /workspaces/w1/diagnoses/d1")
                               << QByteArray("GET /workspaces/w1/diagnoses/d1 ? -");
    QTest::newRow("start")
        << "start" << QByteArray("POST /workspaces/w1/servers/s1/diagnoses")
        << QByteArray(R"(POST /workspaces/w1/servers/s1/diagnoses ? {"goal":"磁盘满了"})");
    QTest::newRow("stop") << "stop" << QByteArray("POST /workspaces/w1/diagnoses/d1/stop")
                          << QByteArray("POST /workspaces/w1/diagnoses/d1/stop ? {}");
    QTest::newRow("verify") << "verify" << QByteArray("POST /workspaces/w1/diagnoses/d1/verify")
                            << QByteArray("POST /workspaces/w1/diagnoses/d1/verify ? {}");
    QTest::newRow("repairs") << "repairs" << QByteArray("GET /workspaces/w1/diagnoses/d1/repairs")
                             << QByteArray("GET /workspaces/w1/diagnoses/d1/repairs ? -");
    QTest::newRow("plan") << "plan" << QByteArray("POST /workspaces/w1/diagnoses/d1/repairs/plan")
                          << QByteArray("POST /workspaces/w1/diagnoses/d1/repairs/plan ? {}");
    // The members are expected in the order ticket, confirmed, confirmTarget, which is not the
    // alphabetical one.
    QTest::newRow("execute with confirmation")
        << "execute" << QByteArray("POST /workspaces/w1/diagnoses/d1/repairs/execute")
        << QByteArray(
               R"(POST /workspaces/w1/diagnoses/d1/repairs/execute ? {"ticket":"t-1","confirmed":true,"confirmTarget":"web-01"})");
    // An empty target leaves the member out altogether instead of sending an empty string, while
    // confirmed stays true.
    QTest::newRow("execute without confirmation")
        << "execute unconfirmed" << QByteArray("POST /workspaces/w1/diagnoses/d1/repairs/execute")
        << QByteArray(
               R"(POST /workspaces/w1/diagnoses/d1/repairs/execute ? {"ticket":"t-1","confirmed":true})");
    QTest::newRow("weekly") << "weekly" << QByteArray("GET /workspaces/w1/reports/weekly")
                            << QByteArray("GET /workspaces/w1/reports/weekly ?days=14 -");
    // Both query items are set by the caller here: 30 days and server s1 give days=30&serverId=s1.
    QTest::newRow("weekly of a server")
        << "weekly of a server" << QByteArray("GET /workspaces/w1/reports/weekly")
        << QByteArray("GET /workspaces/w1/reports/weekly ?days=30&serverId=s1 -");
}

void TestInspectionServices::requests() {
    QFETCH(QString, call);
    QFETCH(QByteArray, route);
    QFETCH(QByteArray, expected);
    // Null suits every way these calls decode: a lenient list, an object or empty, a raw map.
    checkRequest(calls().value(call), route, StubReply::empty(200), expected);
}

void TestInspectionServices::objectOrEmptyAnswers_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("title");  // empty: the report fails with a decoding error
    QTest::addColumn<bool>("mapOk");     // the same answer as a raw map
    // An empty body counts as an empty object, so the report succeeds with its default title and
    // the queue is an empty map.
    QTest::newRow("empty body gives the defaults")
        << QByteArray() << QStringLiteral("巡检报告") << true;
    QTest::newRow("object") << QByteArray(R"({"title":"周检"})") << QStringLiteral("周检") << true;
    // An array is valid JSON but no object, so the record and the raw map both fail.
    QTest::newRow("array fails") << QByteArray("[]") << QString() << false;
    // The text "done" is not JSON at all, and it fails in the same way as the array.
    QTest::newRow("text fails") << QByteArray("done") << QString() << false;
    // A raw map is not read, so only the record trips over the member.
    QTest::newRow("malformed member fails the record")
        << QByteArray(R"({"findings":{}})") << QString() << true;
}

// Serves one body to two calls that decode it differently: get() builds a report record from it,
// queue() hands back the object as it came.
void TestInspectionServices::objectOrEmptyAnswers() {
    QFETCH(QByteArray, body);
    QFETCH(QString, title);
    QFETCH(bool, mapOk);
    // One reply for both routes, so a difference between the two results can come only from the
    // way each call reads it.
    const StubReply reply = jsonReply(body);
    backend->on("GET", "/workspaces/w1/inspections/i1", reply);
    backend->on("GET", "/workspaces/w1/diagnoses/queue", reply);

    auto r = finish(InspectionService(client()).get("w1", "i1"));
    // An empty title column stands for the expected failure, so no row can ask for a report whose
    // title is empty.
    if (title.isEmpty()) {
        QVERIFY(isDecodeError(r->error));
    } else {
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        QCOMPARE(r->value->title, title);
    }

    auto q = finish(DiagnosisService(client()).queue("w1"));
    if (mapOk) {
        QVERIFY2(!q->error, qPrintable(errorMessage(q->error)));
        // Holds for the row with the empty body as well: the caller gets an object, not null.
        QVERIFY(q->value->is_object());
    } else {
        QVERIFY(isDecodeError(q->error));
    }
}

void TestInspectionServices::lenientListSkipsNonObjects() {
    // Of the four elements only the first is an object; the number, the text and the null are
    // passed over without an error, which leaves one diagnosis.
    backend->on(
        "GET", "/workspaces/w1/diagnoses",
        StubReply::text(R"([{"id":"a","status":"queued"},3,"x",null])", 200, "application/json"));
    auto r = finish(DiagnosisService(client()).list("w1"));
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    QCOMPARE(r->value->size(), 1);
    // The status "queued" already counts as running.
    QVERIFY(r->value->first().running());

    // Here the whole answer has the wrong shape, an object where a list is expected. The lenient
    // reading turns that into an empty list, not a failure.
    backend->on("GET", "/workspaces/w1/inspections",
                StubReply::json(Json{{"items", Json::array()}}));
    auto i = finish(InspectionService(client()).list("w1"));
    QVERIFY2(!i->error, qPrintable(errorMessage(i->error)));
    QVERIFY(i->value->isEmpty());
}

void TestInspectionServices::exports_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("format");
    // The path alone, without the method: exports() uses it both to register the route and to
    // compare the path that was requested.
    QTest::addColumn<QByteArray>("route");
    QTest::addColumn<QByteArray>("query");
    QTest::addColumn<QString>("name");
    // The format goes into the path unchanged, but the file extension is mapped: "markdown" gives
    // ".md". The title "巡检 5月" keeps its blank and its non-ASCII letters in the file name.
    QTest::newRow("inspection as markdown is .md")
        << "inspection"
        << "markdown" << QByteArray("/workspaces/w1/inspections/i%2F1/markdown") << QByteArray()
        << QStringLiteral("巡检 5月.md");
    QTest::newRow("inspection as html")
        << "inspection"
        << "html" << QByteArray("/workspaces/w1/inspections/i%2F1/html") << QByteArray()
        << QStringLiteral("巡检 5月.html");
    QTest::newRow("diagnosis as pdf") << "diagnosis"
                                      << "pdf" << QByteArray("/workspaces/w1/diagnoses/i%2F1/pdf")
                                      << QByteArray() << QStringLiteral("巡检 5月.pdf");
    // A weekly report has no title, so its name is built from the day count: 14 gives the part
    // "14d".
    QTest::newRow("weekly as md") << "weekly"
                                  << "md" << QByteArray("/workspaces/w1/reports/weekly/md")
                                  << QByteArray("days=14")
                                  << QStringLiteral("corvane-weekly-14d.md");
    // This column holds the raw query, so the slash of "s/1" appears escaped as %2F, unlike the
    // decoded queries of requests_data.
    QTest::newRow("weekly of a server as docx")
        << "weekly server"
        << "docx" << QByteArray("/workspaces/w1/reports/weekly/docx")
        << QByteArray("days=7&serverId=s%2F1") << QStringLiteral("corvane-weekly-7d.docx");
}

void TestInspectionServices::exports() {
    QFETCH(QString, kind);
    QFETCH(QString, format);
    QFETCH(QByteArray, route);
    QFETCH(QByteArray, query);
    QFETCH(QString, name);
    // Not JSON and with a NUL: the bytes must come back untouched.
    static const char raw[] = "%PDF-1.7\0\xff\xfe binary";
    // The explicit length keeps the NUL in the middle; built from the pointer alone, the array
    // would end after "%PDF-1.7". The minus one drops the terminating NUL that sizeof counts,
    // which leaves 18 bytes.
    const QByteArray bytes(raw, sizeof raw - 1);
    backend->on("GET", QString::fromLatin1(route),
                StubReply::text(bytes, 200, "application/octet-stream"));
    const QString title = QStringLiteral("巡检 5月");
    // Stays null when a row's kind matches none of the branches below; the check after them then
    // fails the row before r is used.
    std::shared_ptr<TaskResult<RemoteFile>> r;
    if (kind == u"inspection")
        r = finish(InspectionService(client()).exportFile("w1", "i/1", format, title));
    if (kind == u"diagnosis")
        r = finish(DiagnosisService(client()).exportFile("w1", "i/1", format, title));
    if (kind == u"weekly") r = finish(ReportService(client()).weeklyDownload("w1", format, 14));
    if (kind == u"weekly server")
        r = finish(ReportService(client()).weeklyDownload("w1", format, 7, QString("s/1")));
    QVERIFY(r && r->done);
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    QCOMPARE(r->value->name, name);
    QCOMPARE(r->value->bytes, bytes);

    // One export costs exactly one request, with no lookup before it.
    QCOMPARE(backend->requests().size(), 1);
    const StubRequest& req = backend->requests().first();
    QCOMPARE(req.method, QByteArray("GET"));
    // The path is compared while still escaped, so i%2F1 must arrive as it was sent.
    QCOMPARE(req.path.toLatin1(), route);
    QCOMPARE(req.rawQuery, query);
    QCOMPARE(req.header("authorization"), QByteArray("Bearer tok"));
    // A GET without a body must not announce a content type.
    QVERIFY(!req.hasHeader("content-type"));
    QVERIFY(req.body.isEmpty());
}

void TestInspectionServices::downloadFailsOnAnyStatusButOk_data() {
    QTest::addColumn<int>("status");
    // 201 and 204 are successes in HTTP, yet a download accepts 200 and nothing else.
    QTest::newRow("201") << 201;
    QTest::newRow("204") << 204;
    // The status on which a client would normally renew its token, and so the row for which the
    // refresh route matters.
    QTest::newRow("401") << 401;
    QTest::newRow("404") << 404;
    QTest::newRow("500") << 500;
}

void TestInspectionServices::downloadFailsOnAnyStatusButOk() {
    QFETCH(int, status);
    // A refresh token is held, so a renewal would be possible; the download must not try it.
    client().refreshToken = QStringLiteral("refresh");
    // The route would answer with a working token pair. A renewal would therefore succeed and show
    // up in the request count, in the route's own count and in the access token.
    backend->on("POST", "/auth/refresh",
                StubReply::json(Json{{"accessToken", "new"}, {"refreshToken", "r2"}}));
    backend->on("GET", "/workspaces/w1/inspections/i1/pdf",
                StubReply::json(Json{{"message", "backend text"}}, status));
    auto r = finish(InspectionService(client()).exportFile("w1", "i1", "pdf", "t"));
    QCOMPARE(apiStatus(r->error), status);
    // The message is built from the status alone, so 404 gives "下载失败 (HTTP 404)". The "backend
    // text" in the body must not reach the user.
    QCOMPARE(errorMessage(r->error), QStringLiteral("下载失败 (HTTP %1)").arg(status));
    QCOMPARE(backend->requests().size(), 1);
    QCOMPARE(backend->count("POST", "/auth/refresh"), 0);
    QCOMPARE(*client().accessToken, QStringLiteral("tok"));
}

void TestInspectionServices::downloadWithoutTokenSendsNoAuthorization() {
    backend->on("GET", "/workspaces/w1/reports/weekly/md", StubReply::text("# week"));
    // A token that is absent and one that is empty both mean "not signed in"; an empty one must
    // not produce a bare "Bearer" header.
    for (const std::optional<QString>& token :
         {std::optional<QString>(), std::optional<QString>("")}) {
        client().accessToken = token;
        auto r = finish(ReportService(client()).weeklyDownload("w1", "md", 7));
        QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
        // Requests pile up over the two passes, so the last one belongs to the current token.
        QVERIFY(!backend->requests().last().hasHeader("authorization"));
    }
}

void TestInspectionServices::downloadJoinsBaseWithOneSlash() {
    // Three slashes at the end of the base must shrink to the single one that joins it to the
    // path.
    ApiConfig::baseUrl = backend->baseUrl() + "///";
    backend->on("GET", "/workspaces/w1/diagnoses/d1/docx", StubReply::text("doc"));
    auto r = finish(DiagnosisService(client()).exportFile("w1", "d1", "docx", "t"));
    QVERIFY2(!r->error, qPrintable(errorMessage(r->error)));
    // The target includes the base's own path, /api/v1, which the registered routes leave out.
    // That makes the joint between the two visible.
    QCOMPARE(backend->requests().first().target,
             QByteArray("/api/v1/workspaces/w1/diagnoses/d1/docx"));
}

void TestInspectionServices::downloadTransportFailurePassesUnchanged() {
    // The connection ends without an HTTP answer, so there is no status to report.
    backend->on("GET", "/workspaces/w1/inspections/i1/pdf", StubReply::dropped());
    auto r = finish(InspectionService(client()).exportFile("w1", "i1", "pdf", "t"));
    QVERIFY(r->error);
    // -1 marks an error that carries no HTTP status, which tells it apart from the "下载失败" errors
    // above.
    QCOMPARE(apiStatus(r->error), -1);
    bool transport = false;
    // The type behind an exception_ptr shows only when it is rethrown. Any other type lands in the
    // second handler and leaves the flag false, so the check below fails and the exception does
    // not escape the test.
    try {
        std::rethrow_exception(r->error);
    } catch (const TransportError&) {
        transport = true;
    } catch (...) {
    }
    QVERIFY(transport);
}

// Runs the slots under a QCoreApplication, which gives the network calls an event loop without
// needing a display. The .moc include must follow because the Q_OBJECT class is defined in this
// .cpp.
QTEST_GUILESS_MAIN(TestInspectionServices)
#include "test_inspection_services.moc"
