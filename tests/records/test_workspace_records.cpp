/*
 * Checks how workspaces, servers, metric points and dashboard figures are decoded from JSON. Most
 * tests are tables of input text and expected result, run once per row. The server tests cover the
 * order of fallbacks from top-level keys to hostInfo and then to a default, and they read some
 * lists both from parsed bytes and from a Json value, which must agree. Times that cannot be read
 * become the moment of reading, so those tests bracket the call with two clock readings.
 */
#include <QTest>

#include "models/workspace_records.h"
#include "support/record_checks.h"
#include "services/service_support.h"

namespace {

// The fields of a server whose reading has rules of its own (fallback keys, defaults).
Json serverView(const Server& s) {
    // Keys are set in the same order as in the expected texts of serverFallbacks_data, because the
    // two sides are compared as dumped text. Empty optionals have to show up as null there, not as
    // missing keys.
    Json v = Json::object();
    v["host"] = toStd(s.host);
    v["ip"] = jsonOf(s.ip);
    v["os"] = jsonOf(s.os);
    v["status"] = toStd(s.status);
    v["online"] = s.online;
    v["agentHost"] = jsonOf(s.agentHost);
    v["agentPort"] = jsonOf(s.agentPort);
    return v;
}

}  // namespace

class TestWorkspaceRecords : public QObject {
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void serverFallbacks_data();
    void serverFallbacks();
    void serverKeepsEveryMember();
    void malformedHostInfoFailsWholeList_data();
    void malformedHostInfoFailsWholeList();
    void copyWithChangesOnlyTheOnlineState();
    void listSharesRepeatedTexts();
    void agentHostFallsBackApartFromTheIp_data();
    void agentHostFallsBackApartFromTheIp();
    void metricTime_data();
    void metricTime();
    void metricValues();
    void dashboard_data();
    void dashboard();
    void malformedDashboardFails_data();
    void malformedDashboardFails();
    void recentActivityDefaults();
    void serverComparison();
};

void TestWorkspaceRecords::names_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("name");
    QTest::newRow("absent") << QByteArray(R"({"id":"w1"})") << QStringLiteral("未命名");
    QTest::newRow("null") << QByteArray(R"({"name":null})") << QStringLiteral("未命名");
    // Only an absent or null name gets the default; an empty text is a value and is kept.
    QTest::newRow("empty text stays empty") << QByteArray(R"({"name":""})") << QString("");
    QTest::newRow("number as its digits") << QByteArray(R"({"name":12})") << QStringLiteral("12");
}

void TestWorkspaceRecords::names() {
    QFETCH(QByteArray, input);
    QFETCH(QString, name);
    // The same rows go through both types, so a change to the naming rule of one has to be made in
    // the other too.
    QCOMPARE(Workspace::fromJson(cell(input)).name, name);
    QCOMPARE(Server::fromJson(cell(input)).name, name);
}

void TestWorkspaceRecords::serverFallbacks_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("expected");
    // The result when nothing usable was sent. Rows whose input must be ignored expect this same
    // text.
    const QByteArray none =
        R"({"host":"","ip":null,"os":null,"status":"unknown","online":false,"agentHost":null,"agentPort":null})";
    QTest::newRow("empty object") << QByteArray("{}") << none;
    // The empty host was sent, so it wins over the hostname h1. The fallback depends on the key
    // being there, not on the text having content.
    QTest::newRow("empty host is not replaced by hostInfo")
        << QByteArray(R"({"host":"","hostInfo":{"hostname":"h1"}})") << none;
    // One agent_host value fills two fields here, ip and agentHost, because neither was sent at
    // the top level.
    QTest::newRow("host, ip, os and agent from hostInfo")
        << QByteArray(
               R"({"hostInfo":{"hostname":"h1","agent_host":"10.0.0.5","os":"debian","agent_port":9000}})")
        << QByteArray(
               R"({"host":"h1","ip":"10.0.0.5","os":"debian","status":"unknown","online":false,"agentHost":"10.0.0.5","agentPort":9000})");
    QTest::newRow("top-level keys win over hostInfo")
        << QByteArray(
               R"({"host":"a","ip":"1.1.1.1","os":"arch","agentHost":"2.2.2.2","agentPort":22,"hostInfo":{"hostname":"h1","agent_host":"10.0.0.5","os":"debian","agent_port":9000}})")
        << QByteArray(
               R"({"host":"a","ip":"1.1.1.1","os":"arch","status":"unknown","online":false,"agentHost":"2.2.2.2","agentPort":22})");
    // No status was sent, so it is derived from the flag: "online" here, where a server that is
    // not online gets "unknown".
    QTest::newRow("isOnline true gives status online")
        << QByteArray(R"({"isOnline":true})")
        << QByteArray(
               R"({"host":"","ip":null,"os":null,"status":"online","online":true,"agentHost":null,"agentPort":null})");
    // Either flag being true is enough, so a false isOnline does not hide a true online.
    QTest::newRow("online true counts although isOnline is false")
        << QByteArray(R"({"isOnline":false,"online":true})")
        << QByteArray(
               R"({"host":"","ip":null,"os":null,"status":"online","online":true,"agentHost":null,"agentPort":null})");
    // The flags accept only the JSON boolean. The text "true" leaves the server offline, and the
    // status derived from it stays "unknown".
    QTest::newRow("isOnline as text is not true") << QByteArray(R"({"isOnline":"true"})") << none;
    QTest::newRow("online as 1 is not true") << QByteArray(R"({"online":1})") << none;
    // A status that was sent is never replaced by the derived one, so status and online may
    // disagree.
    QTest::newRow("status kept although online")
        << QByteArray(R"({"status":"offline","online":true})")
        << QByteArray(
               R"({"host":"","ip":null,"os":null,"status":"offline","online":true,"agentHost":null,"agentPort":null})");
    QTest::newRow("agentPort from text")
        << QByteArray(R"({"agentPort":"22"})")
        << QByteArray(
               R"({"host":"","ip":null,"os":null,"status":"unknown","online":false,"agentHost":null,"agentPort":22})");
    // The fraction is dropped, so 2222.9 gives 2222 and not 2223.
    QTest::newRow("agentPort real truncated")
        << QByteArray(R"({"agentPort":2222.9})")
        << QByteArray(
               R"({"host":"","ip":null,"os":null,"status":"unknown","online":false,"agentHost":null,"agentPort":2222})");
    QTest::newRow("unreadable agentPort without hostInfo")
        << QByteArray(R"({"agentPort":"ssh"})") << none;
    // Unlike host, a port that is present but unreadable does not block the fallback: "ssh" yields
    // no number, so the text "9000" from hostInfo is read as 9000.
    QTest::newRow("unreadable agentPort falls back to hostInfo")
        << QByteArray(R"({"agentPort":"ssh","hostInfo":{"agent_port":"9000"}})")
        << QByteArray(
               R"({"host":"","ip":null,"os":null,"status":"unknown","online":false,"agentHost":null,"agentPort":9000})");
}

void TestWorkspaceRecords::serverFallbacks() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, expected);
    // The expected text is parsed and dumped again, so both sides have the same formatting and
    // only keys, values and their order can differ.
    QCOMPARE(dumpJson(serverView(Server::fromJson(cell(input)))), dumpJson(cell(expected)));
}

void TestWorkspaceRecords::serverKeepsEveryMember() {
    const Server s = Server::fromJson(cell(
        R"({"id":7,"name":"web","region":"sh","agentToken":"tok","expiresAt":"2025-01-31","hostInfo":{"b":1,"a":2}})"));
    // The id was sent as the number 7 and is kept as text.
    QCOMPARE(s.id, QStringLiteral("7"));
    QCOMPARE(s.region, std::optional<QString>(QStringLiteral("sh")));
    QCOMPARE(s.agentToken, std::optional<QString>(QStringLiteral("tok")));
    QCOMPARE(s.expiresAt, std::optional<QString>(QStringLiteral("2025-01-31")));
    QVERIFY(s.hostInfo.has_value());
    // As it arrived, key order included: the detail page lists its labels in that order.
    QCOMPARE(dumpJson(*s.hostInfo), QByteArray(R"({"b":1,"a":2})"));

    const Server bare = Server::fromJson(cell("{}"));
    // An absent hostInfo stays an empty optional and does not turn into an empty object.
    QVERIFY(!bare.region && !bare.agentToken && !bare.expiresAt && !bare.hostInfo);
}

void TestWorkspaceRecords::malformedHostInfoFailsWholeList_data() {
    QTest::addColumn<QByteArray>("hostInfo");
    QTest::newRow("text") << QByteArray(R"("x")");
    QTest::newRow("array") << QByteArray("[]");
    QTest::newRow("number") << QByteArray("5");
    // Even false is refused; null is the only value treated as if the key were absent.
    QTest::newRow("boolean") << QByteArray("false");
}

void TestWorkspaceRecords::malformedHostInfoFailsWholeList() {
    QFETCH(QByteArray, hostInfo);
    // The row's raw JSON is spliced in as the hostInfo of the second server. The first server is
    // well formed, so the exception shows that one bad record fails the whole list.
    const Json reply = cell(R"([{"id":"a"},{"id":"b","hostInfo":)" + hostInfo + "}]");
    QVERIFY_THROWS_EXCEPTION(DecodeError, decode::strictList<Server>(reply));
    // Null is absence, not a malformed member.
    QCOMPARE(decode::strictList<Server>(cell(R"([{"id":"a","hostInfo":null}])")).size(), 1);
}

void TestWorkspaceRecords::copyWithChangesOnlyTheOnlineState() {
    // Every member compared below has a value here, because a member that copyWith forgot would go
    // unnoticed if it were empty in the original as well.
    const Server s = Server::fromJson(cell(
        R"({"id":"s1","name":"db","host":"h","ip":"1.2.3.4","region":"r","os":"o","status":"online","isOnline":true,"agentToken":"t","agentHost":"ah","agentPort":22,"hostInfo":{"k":"v"},"expiresAt":"2030-01-01"})"));
    // Both new values differ from the original's true and "online", so an argument that was
    // ignored would show.
    const Server c = s.copyWith(false, QStringLiteral("offline"));
    QCOMPARE(c.online, false);
    QCOMPARE(c.status, QStringLiteral("offline"));
    QCOMPARE(s.online, true);  // the original is untouched
    QCOMPARE(s.status, QStringLiteral("online"));
    QCOMPARE(c.id, s.id);
    QCOMPARE(c.name, s.name);
    QCOMPARE(c.host, s.host);
    QCOMPARE(c.ip, s.ip);
    QCOMPARE(c.region, s.region);
    QCOMPARE(c.os, s.os);
    QCOMPARE(c.agentToken, s.agentToken);
    QCOMPARE(c.agentHost, s.agentHost);
    QCOMPARE(c.agentPort, s.agentPort);
    QCOMPARE(dumpJson(*c.hostInfo), dumpJson(*s.hostInfo));
    QCOMPARE(c.expiresAt, s.expiresAt);
}

void TestWorkspaceRecords::listSharesRepeatedTexts() {
    // More distinct regions than the shared table holds, some too long for it, and texts of
    // one length that differ: every server must still read as it does alone.
    Json list = Json::array();
    // Regions repeat after 45 servers, but the long suffix goes to every fourth one. Server 0 gets
    // the long form of region 0 and server 45 the short form, which makes 68 distinct texts: 45
    // short and 23 long.
    for (int i = 0; i < 90; ++i) {
        Json server = {
            {"id", "s" + std::to_string(i)},
            {"status", i % 3 ? "online" : "offline"},
            {"region", "区域-" + std::to_string(i % 45) + std::string(i % 4 ? 0 : 40, 'x')},
            {"hostInfo", {{"os", i % 2 ? "debian" : "ubuntu"}}}};
        // Every fifth status is a number, so reading a list also has to cope with a status that is
        // not text among the repeated ones.
        if (i % 5 == 0) server["status"] = 3;
        list.push_back(server);
    }
    const QByteArray bytes = dumpJson(list);
    ParsedJson parsed;
    QVERIFY(parsed.parse(bytes));
    // The same list is read twice, once from the parsed bytes and once from the Json value it was
    // dumped from, so both sources behind JsonView are held to the same results.
    for (const JsonView reply : {parsed.root(), JsonView(list)}) {
        const QList<Server> servers = decode::strictList<Server>(reply);
        QCOMPARE(servers.size(), 90);
        for (int i = 0; i < 90; ++i) {
            // Reading one server by itself gives the reference value, so a text mixed up with
            // another server's while reading the list shows as a difference.
            const Server alone = Server::fromJson(JsonView(list[size_t(i)]));
            QCOMPARE(servers[i].status, alone.status);
            QCOMPARE(servers[i].region, alone.region);
            QCOMPARE(servers[i].os, alone.os);
        }
        // The same status text is one QString, not one per server.
        QCOMPARE(servers[1].status.constData(), servers[2].status.constData());
        // Odd indexes have "debian", so servers 1 and 3 must point at the same characters.
        QCOMPARE(servers[1].os->constData(), servers[3].os->constData());
    }
}

void TestWorkspaceRecords::agentHostFallsBackApartFromTheIp_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("agentHost");
    QTest::newRow("neither sent") << QByteArray(R"({"hostInfo":{"agent_host":"10.0.0.5"}})")
                                  << "10.0.0.5"
                                  << "10.0.0.5";
    // The ip that was sent must not leak into agentHost, which still takes its value from
    // hostInfo.
    QTest::newRow("ip sent") << QByteArray(
                                    R"({"ip":"1.1.1.1","hostInfo":{"agent_host":"10.0.0.5"}})")
                             << "1.1.1.1"
                             << "10.0.0.5";
    // The reverse case: the agent host that was sent leaves ip to fall back by itself.
    QTest::newRow("agent host sent")
        << QByteArray(R"({"agentHost":"2.2.2.2","hostInfo":{"agent_host":"10.0.0.5"}})")
        << "10.0.0.5"
        << "2.2.2.2";
    // A null ip counts as not sent, so it falls back as in the first row.
    QTest::newRow("ip null") << QByteArray(R"({"ip":null,"hostInfo":{"agent_host":"10.0.0.5"}})")
                             << "10.0.0.5"
                             << "10.0.0.5";
}

void TestWorkspaceRecords::agentHostFallsBackApartFromTheIp() {
    QFETCH(QByteArray, input);
    QFETCH(QString, ip);
    QFETCH(QString, agentHost);
    ParsedJson parsed;
    QVERIFY(parsed.parse(input));
    // Each row is read from parsed bytes and from a Json value, and both must apply the fallbacks
    // alike.
    for (const Server& s : {Server::fromJson(parsed.root()), Server::fromJson(cell(input))}) {
        QCOMPARE(s.ip, std::optional<QString>(ip));
        QCOMPARE(s.agentHost, std::optional<QString>(agentHost));
    }
}

void TestWorkspaceRecords::metricTime_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QDateTime>("expected");  // invalid: the moment of reading
    QTest::newRow("absent") << QByteArray("{}") << QDateTime();
    QTest::newRow("null") << QByteArray(R"({"time":null})") << QDateTime();
    // Text that is not a time does not fail the point; it is handled like a missing time.
    QTest::newRow("unparsable") << QByteArray(R"({"time":"yesterday"})") << QDateTime();
    QTest::newRow("empty") << QByteArray(R"({"time":""})") << QDateTime();
    QTest::newRow("UTC instant") << QByteArray(R"({"time":"2024-05-01T12:00:00.250Z"})")
                                 << QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::UTC);
    // 20:00 at eight hours ahead of UTC is 12:00 UTC.
    QTest::newRow("offset") << QByteArray(R"({"time":"2024-05-01T20:00:00+08:00"})")
                            << QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC);
    // The expected value is built in local time as well, so the row holds in whatever time zone
    // the test runs.
    QTest::newRow("no zone is local") << QByteArray(R"({"time":"2024-05-01T12:00:00"})")
                                      << QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::LocalTime);
}

void TestWorkspaceRecords::metricTime() {
    QFETCH(QByteArray, input);
    QFETCH(QDateTime, expected);
    // The clock is read just before and just after decoding, so a point stamped with the moment of
    // reading must lie between the two.
    const QDateTime before = QDateTime::currentDateTime();
    const MetricPoint p = MetricPoint::fromJson(cell(input));
    const QDateTime after = QDateTime::currentDateTime();
    // Instants are compared as milliseconds since the epoch, so it does not matter in which zone
    // the decoded time is expressed.
    if (expected.isValid())
        QCOMPARE(p.time.toMSecsSinceEpoch(), expected.toMSecsSinceEpoch());
    else
        QVERIFY(stampedBetween(p.time, before, after));
}

void TestWorkspaceRecords::metricValues() {
    const MetricPoint p = MetricPoint::fromJson(cell(
        R"({"cpuPercent":"12.5","memUsed":1024,"memTotal":2048.5,"diskUsed":"x","diskTotal":true,"netInBytes":7,"load1":0.25})"));
    QCOMPARE(p.cpuPercent, std::optional<double>(12.5));
    QCOMPARE(p.memUsed, std::optional<double>(1024));
    QCOMPARE(p.memTotal, std::optional<double>(2048.5));
    // Text that is no number and a boolean both leave the value empty. They neither fail the point
    // nor turn into 0 or 1, so a reader can tell a missing reading from a real zero.
    QVERIFY(!p.diskUsed);
    QVERIFY(!p.diskTotal);
    QCOMPARE(p.netInBytes, std::optional<double>(7));
    QVERIFY(!p.netOutBytes);
    QCOMPARE(p.load1, std::optional<double>(0.25));
}

void TestWorkspaceRecords::dashboard_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<qint64>("totalServers");
    QTest::addColumn<double>("avgCpu");
    QTest::addColumn<QStringList>("activity");
    QTest::newRow("empty") << QByteArray("{}") << qint64(0) << 0.0 << QStringList();
    // avgCpu is accepted as text, and the second activity has no serverName, so it appears under
    // the default name.
    QTest::newRow("counts and activity")
        << QByteArray(
               R"({"totalServers":3,"activeMonitors":2,"alertsTotal":1,"avgCpu":"12.5","recentActivity":[{"serverName":"a"},{"type":"x"}]})")
        << qint64(3) << 12.5 << QStringList{QStringLiteral("a"), QStringLiteral("未知")};
    // The count 3.9 is cut to 3, and the unreadable average becomes 0.0 without failing the
    // record.
    QTest::newRow("real count truncated") << QByteArray(R"({"totalServers":3.9,"avgCpu":"n/a"})")
                                          << qint64(3) << 0.0 << QStringList();
    QTest::newRow("null activity is empty")
        << QByteArray(R"({"recentActivity":null})") << qint64(0) << 0.0 << QStringList();
}

void TestWorkspaceRecords::dashboard() {
    QFETCH(QByteArray, input);
    QFETCH(qint64, totalServers);
    QFETCH(double, avgCpu);
    QFETCH(QStringList, activity);
    const DashboardStats d = DashboardStats::fromJson(cell(input));
    QCOMPARE(d.totalServers, totalServers);
    QCOMPARE(d.avgCpu, avgCpu);
    QStringList names;
    // Collecting the names in order lets one comparison check the number of entries, their order
    // and the default name.
    for (const RecentActivity& a : d.recentActivity) names << a.serverName;
    QCOMPARE(names, activity);
}

void TestWorkspaceRecords::malformedDashboardFails_data() {
    QTest::addColumn<QByteArray>("input");
    // Counts are stricter than avgCpu: a real number is truncated, but even the text "3" is
    // refused.
    QTest::newRow("count as numeric text") << QByteArray(R"({"totalServers":"3"})");
    QTest::newRow("count as boolean") << QByteArray(R"({"alertsTotal":true})");
    QTest::newRow("count as object") << QByteArray(R"({"activeMonitors":{}})");
    QTest::newRow("activity not an array")
        << QByteArray(R"({"recentActivity":{"serverName":"a"}})");
    // The good first entry does not save the list: one element that is not an object fails the
    // whole dashboard.
    QTest::newRow("activity element not an object")
        << QByteArray(R"({"recentActivity":[{"serverName":"a"},3]})");
}

void TestWorkspaceRecords::malformedDashboardFails() {
    QFETCH(QByteArray, input);
    QVERIFY_THROWS_EXCEPTION(DecodeError, DashboardStats::fromJson(cell(input)));
}

void TestWorkspaceRecords::recentActivityDefaults() {
    const QDateTime before = QDateTime::currentDateTime();
    // Neither value is usable: isOnline is text, which gives false, and "x" is no time, so the
    // moment of reading is used.
    const RecentActivity a =
        RecentActivity::fromJson(cell(R"({"isOnline":"true","timestamp":"x"})"));
    const QDateTime after = QDateTime::currentDateTime();
    QCOMPARE(a.serverName, QStringLiteral("未知"));
    QCOMPARE(a.isOnline, false);
    QVERIFY(stampedBetween(a.timestamp, before, after));

    const RecentActivity b = RecentActivity::fromJson(
        cell(R"({"serverName":"web","isOnline":true,"timestamp":"2024-05-01T12:00:00Z"})"));
    QCOMPARE(b.isOnline, true);
    // QDateTime equality compares the instant, so this holds even if the decoded value is kept in
    // another zone.
    QCOMPARE(b.timestamp, QDateTime(QDate(2024, 5, 1), QTime(12, 0), Qt::UTC));
}

void TestWorkspaceRecords::serverComparison() {
    const ServerComparison c = ServerComparison::fromJson(cell(R"({"cpu":"50","memory":12.5})"));
    QCOMPARE(c.name, QStringLiteral("未知"));
    QCOMPARE(c.cpu, 50.0);
    QCOMPARE(c.memory, 12.5);
    // The missing disk figure is 0.0 and not an empty optional, unlike the values of a
    // MetricPoint.
    QCOMPARE(c.disk, 0.0);
}

// This macro defines main(), so each test source has to be built as its own executable. It sets up
// a QCoreApplication, which is enough because nothing here needs a GUI.
QTEST_GUILESS_MAIN(TestWorkspaceRecords)
#include "test_workspace_records.moc"
