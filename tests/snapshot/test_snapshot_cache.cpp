// The offline snapshot in a throw-away preferences store.
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTest>
#include <memory>

#include "core/preferences.h"
#include "core/snapshot_cache.h"
#include "support/test_helpers.h"

namespace {

Json cell(const QByteArray& text) {
    return parseJson(text);
}

SnapshotCache& cache() {
    return SnapshotCache::instance();
}

// Writes a text under a key the way some other program (or an older client) might have.
void storeRaw(const QString& key, const QVariant& value) {
    auto settings = Preferences::open();
    settings->setValue(key, value);
    settings->sync();
}

QByteArray rawStoreFile() {
    QFile f(Preferences::open()->fileName());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A name with a comma, a semicolon and quotes: characters the store's own text format escapes.
const QByteArray fullServer =
    "{\"id\":\"s1\",\"name\":\"web, 主机; \\\"1\\\"\","
    R"("host":"h1","ip":"10.0.0.1","region":"sh","os":"debian","status":"online","isOnline":true,"agentToken":"SECRET-TOKEN","agentHost":"10.0.0.2","agentPort":22,"hostInfo":{"hostname":"h1","cpu":{"cores":4}},"expiresAt":"2030-01-31"})";

}  // namespace

class TestSnapshotCache : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> profile;

private slots:
    void init() {
        profile = std::make_unique<TempProfile>();
        QVERIFY(profile->isValid());
        cache().close();
    }
    void cleanup() {
        cache().close();
        profile.reset();
    }

    void nothingStoredYet();
    void serversRoundTrip();
    void serverMapHasFixedKeysAndNoToken();
    void credentialsNeverReachTheStore();
    void storedText_data();
    void storedText();
    void serversPayloadKeepsOnlyObjects();
    void damagedServerReadsAsNoSnapshot();
    void orderRoundTripAndTextForms();
    void wallRowsRoundTrip();
    void workspacesNeverMix_data();
    void workspacesNeverMix();
    void survivesReopeningTheStore();
    void refusedWriteIsReported();
};

void TestSnapshotCache::nothingStoredYet() {
    QVERIFY(!cache().loadServers("w1"));
    QVERIFY(!cache().loadWall("w1"));
    QCOMPARE(cache().loadOrder("w1"), QStringList());
}

void TestSnapshotCache::serversRoundTrip() {
    const Server full = Server::fromJson(cell(fullServer));
    const Server bare = Server::fromJson(cell(R"({"id":"s2"})"));
    const QDateTime before = QDateTime::currentDateTime();
    cache().saveServers("w1", {full, bare});
    const QDateTime after = QDateTime::currentDateTime();

    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    QVERIFY(before <= entry->at && entry->at <= after);
    QCOMPARE(entry->value.size(), 2);
    const Server& a = entry->value[0];
    QCOMPARE(a.id, full.id);
    QCOMPARE(a.name, full.name);
    QCOMPARE(a.host, full.host);
    QCOMPARE(a.ip, full.ip);
    QCOMPARE(a.region, full.region);
    QCOMPARE(a.os, full.os);
    QCOMPARE(a.status, full.status);
    QCOMPARE(a.online, true);
    QCOMPARE(a.agentHost, full.agentHost);
    QCOMPARE(a.agentPort, std::optional<qint64>(22));
    QCOMPARE(dumpJson(*a.hostInfo), dumpJson(*full.hostInfo));
    QCOMPARE(a.expiresAt, full.expiresAt);
    QVERIFY(!a.agentToken);

    const Server& b = entry->value[1];
    QCOMPARE(b.name, QStringLiteral("未命名"));
    QCOMPARE(b.status, QStringLiteral("unknown"));
    QCOMPARE(b.online, false);
    QVERIFY(!b.ip && !b.region && !b.os && !b.agentHost && !b.agentPort && !b.hostInfo &&
            !b.expiresAt);
}

void TestSnapshotCache::serverMapHasFixedKeysAndNoToken() {
    QCOMPARE(
        dumpJson(SnapshotCache::serverToMap(Server::fromJson(cell(fullServer)))),
        QByteArray("{\"id\":\"s1\",\"name\":\"web, 主机; \\\"1\\\"\","
                   R"("host":"h1","ip":"10.0.0.1",)"
                   R"("region":"sh","os":"debian","status":"online","online":true,)"
                   R"("agentHost":"10.0.0.2","agentPort":22,)"
                   R"("hostInfo":{"hostname":"h1","cpu":{"cores":4}},"expiresAt":"2030-01-31"})"));
    QCOMPARE(dumpJson(SnapshotCache::serverToMap(Server::fromJson(cell("{}")))),
             QByteArray(R"({"id":"","name":"未命名","host":"","ip":null,"region":null,"os":null,)"
                        R"("status":"unknown","online":false,"agentHost":null,"agentPort":null,)"
                        R"("hostInfo":null,"expiresAt":null})"));
}

void TestSnapshotCache::credentialsNeverReachTheStore() {
    const Server s = Server::fromJson(cell(fullServer));
    cache().saveServers("w1", {s});
    // The wall builds its own rows; a token slipped into one is dropped as well.
    Json row = Json::object();
    row["server"] = cell(fullServer);
    row["metric"] = nullptr;
    cache().saveWall("w1", Json::array({row}));

    const QByteArray file = rawStoreFile();
    QVERIFY(!file.isEmpty());
    QVERIFY(!file.contains("agentToken"));
    QVERIFY(!file.contains("SECRET-TOKEN"));
    const auto wall = cache().loadWall("w1");
    QVERIFY(wall);
    QCOMPARE(wall->value.size(), 1);
    QVERIFY(!wall->value[0]["server"].contains("agentToken"));
    QCOMPARE(dumpJson(wall->value[0]["server"]["agentHost"]), QByteArray(R"("10.0.0.2")"));
}

void TestSnapshotCache::storedText_data() {
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("found");    // a server snapshot is found
    QTest::addColumn<QDateTime>("at");  // its time when found
    const QDateTime may1(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::LocalTime);
    QTest::newRow("empty text") << QVariant(QString("")) << false << QDateTime();
    QTest::newRow("not JSON") << QVariant(QString("{oops")) << false << QDateTime();
    QTest::newRow("not an object") << QVariant(QString("[1,2]")) << false << QDateTime();
    QTest::newRow("at is no time")
        << QVariant(QString(R"({"at":"x","v":[]})")) << false << QDateTime();
    QTest::newRow("at missing") << QVariant(QString(R"({"v":[]})")) << false << QDateTime();
    QTest::newRow("at is a number")
        << QVariant(QString(R"({"at":5,"v":[]})")) << false << QDateTime();
    QTest::newRow("v missing") << QVariant(QString(R"({"at":"2024-05-01T12:00:00.250"})")) << false
                               << QDateTime();
    QTest::newRow("v not an array")
        << QVariant(QString(R"({"at":"2024-05-01T12:00:00.250","v":{"id":"a"}})")) << false
        << QDateTime();
    QTest::newRow("not a text") << QVariant(QStringList{"a", "b"}) << false << QDateTime();
    QTest::newRow("local time") << QVariant(QString(R"({"at":"2024-05-01T12:00:00.250","v":[]})"))
                                << true << may1;
    QTest::newRow("at with Z is used as stored")
        << QVariant(QString(R"({"at":"2024-05-01T12:00:00.250Z","v":[]})")) << true
        << QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::UTC);
}

void TestSnapshotCache::storedText() {
    QFETCH(QVariant, stored);
    QFETCH(bool, found);
    QFETCH(QDateTime, at);
    storeRaw("snap_servers_w1", stored);
    storeRaw("snap_wall_w1", stored);
    storeRaw("snap_order_w1", stored);
    const auto servers = cache().loadServers("w1");
    const auto wall = cache().loadWall("w1");
    QCOMPARE(bool(servers), found);
    QCOMPARE(bool(wall), found);
    if (found) {
        QCOMPARE(servers->at, at);
        QCOMPARE(wall->at, at);
        QVERIFY(servers->value.isEmpty());
    }
    QCOMPARE(cache().loadOrder("w1"), QStringList());
}

void TestSnapshotCache::serversPayloadKeepsOnlyObjects() {
    storeRaw("snap_servers_w1",
             QString(R"({"at":"2024-05-01T12:00:00.000","v":[{"id":"a"},5,"x",null,[]]})"));
    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    QCOMPARE(entry->value.size(), 1);
    QCOMPARE(entry->value[0].id, QStringLiteral("a"));
    QCOMPARE(entry->value[0].name, QStringLiteral("未命名"));
    QCOMPARE(entry->value[0].status, QStringLiteral("unknown"));
}

void TestSnapshotCache::damagedServerReadsAsNoSnapshot() {
    storeRaw("snap_servers_w1",
             QString(R"({"at":"2024-05-01T12:00:00.000","v":[{"id":"a"},{"hostInfo":"x"}]})"));
    QVERIFY(!cache().loadServers("w1"));
}

void TestSnapshotCache::orderRoundTripAndTextForms() {
    cache().saveOrder("w1", {"s3", "s1", "中"});
    QCOMPARE(cache().loadOrder("w1"), (QStringList{"s3", "s1", "中"}));
    cache().saveOrder("w1", {});
    QCOMPARE(cache().loadOrder("w1"), QStringList());

    storeRaw("snap_order_w1", QString(R"({"at":"2024-05-01T12:00:00","v":[1,"b",2.5,true]})"));
    QCOMPARE(cache().loadOrder("w1"), (QStringList{"1", "b", "2.5", "true"}));
}

void TestSnapshotCache::wallRowsRoundTrip() {
    const Json rows = cell(
        R"([{"server":{"id":"s1","name":"a"},"metric":{"time":"2024-05-01T12:00:00.000Z","cpuPercent":12.5,"memUsed":null}},)"
        R"({"server":{"id":"s2"},"metric":null},7,"x"])");
    cache().saveWall("w1", rows);
    const auto entry = cache().loadWall("w1");
    QVERIFY(entry);
    QCOMPARE(entry->value.size(), 2);
    // Rows come back member for member, in order, reals kept as reals.
    QCOMPARE(
        dumpJson(entry->value[0]),
        QByteArray(
            R"({"server":{"id":"s1","name":"a"},"metric":{"time":"2024-05-01T12:00:00.000Z","cpuPercent":12.5,"memUsed":null}})"));
    QCOMPARE(dumpJson(entry->value[1]), QByteArray(R"({"server":{"id":"s2"},"metric":null})"));

    cache().saveWall("w1", Json::array());
    const auto empty = cache().loadWall("w1");
    QVERIFY(empty);
    QVERIFY(empty->value.isEmpty());
}

void TestSnapshotCache::workspacesNeverMix_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("plain ids") << QStringList{"w1", "w2"};
    QTest::newRow("separators") << QStringList{"a/b", "a\\b", "a", "b", "a_b"};
    QTest::newRow("encoded look-alikes") << QStringList{"a/b", "a%2Fb", "a%252Fb", "a%5Cb"};
    QTest::newRow("groups and leading separators") << QStringList{"/a", "a/", "//", "\\", ""};
}

void TestSnapshotCache::workspacesNeverMix() {
    QFETCH(QStringList, ids);
    for (const QString& ws : ids) {
        cache().saveServers(ws, {Server::fromJson(Json{{"id", toStd("server of " + ws)}})});
        cache().saveOrder(ws, {"order of " + ws});
    }
    cache().close();  // read back from the file, not from the open handle
    for (const QString& ws : ids) {
        const auto entry = cache().loadServers(ws);
        QVERIFY2(entry, qPrintable(ws));
        QCOMPARE(entry->value.size(), 1);
        QCOMPARE(entry->value[0].id, "server of " + ws);
        QCOMPARE(cache().loadOrder(ws), QStringList{"order of " + ws});
    }
    QCOMPARE(SnapshotCache::keyFor("servers", "w1"), QStringLiteral("snap_servers_w1"));
    QCOMPARE(SnapshotCache::keyFor("wall", "a/b\\c%"), QStringLiteral("snap_wall_a%2Fb%5Cc%25"));
}

void TestSnapshotCache::survivesReopeningTheStore() {
    cache().saveServers("w1", {Server::fromJson(cell(fullServer))});
    cache().close();
    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    QCOMPARE(entry->value[0].name, QStringLiteral("web, 主机; \"1\""));
    QCOMPARE(entry->value[0].hostInfo->dump(), cell(fullServer)["hostInfo"].dump());
}

void TestSnapshotCache::refusedWriteIsReported() {
    // A folder where the store's file belongs: the store cannot write, and the save must say so.
    QVERIFY(QDir().mkpath(Preferences::open()->fileName()));
    QVERIFY_THROWS_EXCEPTION(SnapshotWriteError,
                             cache().saveServers("w1", {Server::fromJson(cell("{}"))}));
    QVERIFY_THROWS_EXCEPTION(SnapshotWriteError, cache().saveOrder("w1", {"s1"}));
    QVERIFY_THROWS_EXCEPTION(SnapshotWriteError, cache().saveWall("w1", Json::array()));

    // Once the obstacle is gone, saving works again without a restart.
    QVERIFY(QDir(Preferences::open()->fileName()).removeRecursively());
    cache().saveOrder("w1", {"s1"});
    cache().close();
    QCOMPARE(cache().loadOrder("w1"), QStringList{"s1"});
}

QTEST_GUILESS_MAIN(TestSnapshotCache)
#include "test_snapshot_cache.moc"
