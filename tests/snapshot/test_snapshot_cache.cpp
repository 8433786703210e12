// The offline snapshot: one file per key in a throw-away profile, written off the UI thread,
// and what an earlier build left in the preferences store.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QThread>
#include <atomic>
#include <memory>
#include <qcoro/qcorofuture.h>

#include "core/preferences.h"
#include "core/snapshot_cache.h"
#include "support/test_helpers.h"

namespace {

Json cell(const QByteArray& text) {
    return parseJson(text);
}

// The cache is one instance for the whole process, so what it holds in memory would carry over
// from test to test; init() and cleanup() close it for that reason.
SnapshotCache& cache() {
    return SnapshotCache::instance();
}

// Writes a text under a key the way some other program (or an older client) might have.
void storeRaw(const QString& key, const QVariant& value) {
    auto settings = Preferences::open();
    settings->setValue(key, value);
    // Written out at once, so that the cache finds the value when it opens the store through its
    // own handle.
    settings->sync();
}

// Opens the store anew for each read. A missing key gives an invalid QVariant, which lets a test
// tell a removed copy from an empty text.
QVariant rawStored(const QString& key) {
    return Preferences::open()->value(key);
}

QString snapshotPath(const QString& kind, const QString& ws) {
    return QDir(SnapshotCache::folder()).filePath(SnapshotCache::fileNameFor(kind, ws));
}

// Writes a key's file the way some other process (or a crash of one) might have left it.
void storeFile(const QString& kind, const QString& ws, const QByteArray& text) {
    // QFile does not create missing parent folders, and a test may call this before the cache has
    // saved anything.
    QDir().mkpath(SnapshotCache::folder());
    QFile f(snapshotPath(kind, ws));
    // A failed check returns from this helper only; it is recorded against the test, but the
    // caller carries on.
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(text), text.size());
}

// A file that cannot be opened and an empty one both give an empty array, so a test that relies on
// the content has to expect something non-empty.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Everything written below the profile: the preferences store and every snapshot file.
QByteArray everythingOnDisk(const QString& root) {
    QByteArray all;
    // Hidden files are included, so text left in a dot file is searched too.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) all += readFile(it.next());
    return all;
}

// The tag and the index form the id: manyServers(3, "last") gives last0, last1 and last2. The
// first id therefore tells which save a loaded snapshot came from.
QList<Server> manyServers(int count, const QString& tag) {
    QList<Server> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        out.append(Server::fromJson(Json{{"id", toStd(tag + QString::number(i))},
                                         {"name", toStd("server " + QString::number(i))},
                                         {"hostInfo", Json{{"hostname", "h"}, {"cores", 8}}}}));
    }
    return out;
}

// Awaits a save the way the wall does and keeps its outcome.
QCoro::Task<> awaitSave(QFuture<void> save, bool* done, std::exception_ptr* failure) {
    // The future is a by-value parameter, so it lives in the coroutine's frame while this is
    // suspended. The two pointers refer to the caller's locals, which must outlive the task. The
    // flag is set on success and on failure alike, so a caller polling it does not wait in vain
    // after an exception.
    try {
        co_await save;
    } catch (...) {
        *failure = std::current_exception();
    }
    *done = true;
}

// A name with a comma, a semicolon and quotes: characters the store's own text format escapes.
const QByteArray fullServer =
    "{\"id\":\"s1\",\"name\":\"web, 主机; \\\"1\\\"\","
    R"("host":"h1","ip":"10.0.0.1","region":"sh","os":"debian","status":"online","isOnline":true,"agentToken":"SECRET-TOKEN","agentHost":"10.0.0.2","agentPort":22,"hostInfo":{"hostname":"h1","cpu":{"cores":4}},"expiresAt":"2030-01-31"})";

}  // namespace

// Qt Test runs each private slot as a test, and calls init() and cleanup() around every one, for
// each data row separately. A slot ending in _data only supplies rows to the test of the same
// name.
class TestSnapshotCache : public QObject {
    Q_OBJECT

    std::unique_ptr<TempProfile> profile;

private slots:
    void init() {
        profile = std::make_unique<TempProfile>();
        QVERIFY(profile->isValid());
        // Closed once the new profile is in place, so nothing remembered from an earlier one
        // answers the first load.
        cache().close();
    }
    // The order matters: close() ends the pending writes while the profile still exists. With the
    // profile reset first, a worker could still be writing into it.
    void cleanup() {
        cache().close();
        profile.reset();
    }

    void nothingStoredYet();
    void serversRoundTrip();
    void serverMapHasFixedKeysAndNoToken();
    void credentialsNeverReachTheDisk();
    void storedText_data();
    void storedText();
    void serversPayloadKeepsOnlyObjects();
    void damagedServerReadsAsNoSnapshot();
    void orderRoundTripAndTextForms();
    void wallRowsRoundTrip();
    void wallRowsBuiltOnTheWorker();
    void aSavedFileHoldsTheEncodedText_data();
    void aSavedFileHoldsTheEncodedText();
    void workspacesNeverMix_data();
    void workspacesNeverMix();
    void survivesReopeningTheStore();
    void refusedWriteIsReported_data();
    void refusedWriteIsReported();
    void aLoadSeesThePendingWrite();
    void theLastSaveOfAKeyWins();
    void anOlderSnapshotMovesIntoAFile();
    void anOlderSnapshotStaysUntilItsFileExists();
    void aFileHidesTheOlderSnapshot();
    void unreadableFileReadsAsNone_data();
    void unreadableFileReadsAsNone();
};

// Servers and wall report a missing snapshot as an empty result that tests false. The order has no
// such state: one never saved reads the same as one saved empty.
void TestSnapshotCache::nothingStoredYet() {
    QVERIFY(!cache().loadServers("w1"));
    QVERIFY(!cache().loadWall("w1"));
    QCOMPARE(cache().loadOrder("w1"), QStringList());
}

void TestSnapshotCache::serversRoundTrip() {
    const Server full = Server::fromJson(cell(fullServer));
    // Only an id is given, so this server shows how defaults and absent fields survive the trip.
    const Server bare = Server::fromJson(cell(R"({"id":"s2"})"));
    const QDateTime before = QDateTime::currentDateTime();
    cache().saveServers("w1", {full, bare});
    // Read as soon as saveServers() returns, without waiting for the write. The snapshot's time
    // must therefore be taken during the call, not when a worker gets to it. Milliseconds count as
    // well: a save at 12:00:00.250 that came back as 12:00:00 would fall before the lower bound.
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
    // The input spells this isOnline and the stored map spells it online, so the value has to
    // survive a change of key.
    QCOMPARE(a.online, true);
    QCOMPARE(a.agentHost, full.agentHost);
    QCOMPARE(a.agentPort, std::optional<qint64>(22));
    // Compared as text, which also catches a change in the order of the members.
    QCOMPARE(dumpJson(*a.hostInfo), dumpJson(*full.hostInfo));
    QCOMPARE(a.expiresAt, full.expiresAt);
    QVERIFY(!a.agentToken);

    const Server& b = entry->value[1];
    QCOMPARE(b.name, QStringLiteral("未命名"));
    QCOMPARE(b.status, QStringLiteral("unknown"));
    QCOMPARE(b.online, false);
    // Absent fields must come back absent, not as empty text or zero.
    QVERIFY(!b.ip && !b.region && !b.os && !b.agentHost && !b.agentPort && !b.hostInfo &&
            !b.expiresAt);
}

void TestSnapshotCache::serverMapHasFixedKeysAndNoToken() {
    // Comparing the dumped text fixes the key names and their order, and shows that the token has
    // no key at all, not even a null one.
    QCOMPARE(
        dumpJson(SnapshotCache::serverToMap(Server::fromJson(cell(fullServer)))),
        QByteArray("{\"id\":\"s1\",\"name\":\"web, 主机; \\\"1\\\"\","
                   R"("host":"h1","ip":"10.0.0.1",)"
                   R"("region":"sh","os":"debian","status":"online","online":true,)"
                   R"("agentHost":"10.0.0.2","agentPort":22,)"
                   R"("hostInfo":{"hostname":"h1","cpu":{"cores":4}},"expiresAt":"2030-01-31"})"));
    // An empty object still yields the full set of keys: missing optional fields become null,
    // while name and status get their defaults.
    QCOMPARE(dumpJson(SnapshotCache::serverToMap(Server::fromJson(cell("{}")))),
             QByteArray(R"({"id":"","name":"未命名","host":"","ip":null,"region":null,"os":null,)"
                        R"("status":"unknown","online":false,"agentHost":null,"agentPort":null,)"
                        R"("hostInfo":null,"expiresAt":null})"));
}

void TestSnapshotCache::credentialsNeverReachTheDisk() {
    const Server s = Server::fromJson(cell(fullServer));
    cache().saveServers("w1", {s});
    // The wall builds its own rows; a token slipped into one is dropped as well.
    Json row = Json::object();
    // The token sits at two depths, inside the server object here and directly on the row below,
    // and both must be dropped.
    row["server"] = cell(fullServer);
    row["metric"] = nullptr;
    row["agentToken"] = "SECRET-TOKEN";
    cache().saveWall("w1", Json::array({row}));
    // Saves run in the background. Without this wait the search below could pass merely because
    // nothing had been written yet.
    cache().waitForWrites();

    // Proves that the servers file was written and can be searched, so the missing token below
    // means something.
    QVERIFY(readFile(snapshotPath("servers", "w1")).contains("10.0.0.2"));
    // Key and value are searched separately: a renamed key would still give away the value, and an
    // emptied value would still leave the key.
    const QByteArray disk = everythingOnDisk(profile->path());
    QVERIFY(!disk.contains("agentToken"));
    QVERIFY(!disk.contains("SECRET-TOKEN"));
    const auto wall = cache().loadWall("w1");
    QVERIFY(wall);
    QCOMPARE(wall->value.size(), 1);
    QVERIFY(!wall->value[0]["server"].contains("agentToken"));
    // Only the token is taken out; its neighbours in the same object stay.
    QCOMPARE(dumpJson(wall->value[0]["server"]["agentHost"]), QByteArray(R"("10.0.0.2")"));
}

void TestSnapshotCache::storedText_data() {
    QTest::addColumn<bool>("inFile");  // in the key's file, or in the old preferences store
    QTest::addColumn<QVariant>("stored");
    QTest::addColumn<bool>("found");    // a server snapshot is found
    QTest::addColumn<QDateTime>("at");  // its time when found
    // Local time with a quarter of a second, so that lost milliseconds or a wrong time zone would
    // show.
    const QDateTime may1(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::LocalTime);
    struct Row {
        const char* name;
        QVariant stored;
        bool found;
        QDateTime at;
    };
    const QList<Row> rows = {
        {"empty text", QString(""), false, {}},
        {"not JSON", QString("{oops"), false, {}},
        {"not an object", QString("[1,2]"), false, {}},
        {"at is no time", QString(R"({"at":"x","v":[]})"), false, {}},
        {"at missing", QString(R"({"v":[]})"), false, {}},
        {"at is a number", QString(R"({"at":5,"v":[]})"), false, {}},
        {"v missing", QString(R"({"at":"2024-05-01T12:00:00.250"})"), false, {}},
        {"v not an array",
         QString(R"({"at":"2024-05-01T12:00:00.250","v":{"id":"a"}})"),
         false,
         {}},
        {"local time", QString(R"({"at":"2024-05-01T12:00:00.250","v":[]})"), true, may1},
        {"at with Z is used as stored", QString(R"({"at":"2024-05-01T12:00:00.250Z","v":[]})"),
         true, QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 250), Qt::UTC)},
    };
    // Each text is tried twice, as the key's file and as a value in the preferences store, and
    // both must be judged alike.
    for (const Row& row : rows) {
        QTest::addRow("file: %s", row.name) << true << row.stored << row.found << row.at;
        QTest::addRow("store: %s", row.name) << false << row.stored << row.found << row.at;
    }
    // A list of two strings has no conversion to a single text in QVariant, so this case exists
    // for the store alone.
    QTest::newRow("store: not a text")
        << false << QVariant(QStringList{"a", "b"}) << false << QDateTime();
    // Kept as a byte array because a QString cannot carry these invalid bytes unchanged.
    QTest::newRow("file: not UTF-8")
        << true << QVariant(QByteArray("\xff\xfe{\"at\"")) << false << QDateTime();
}

void TestSnapshotCache::storedText() {
    QFETCH(bool, inFile);
    QFETCH(QVariant, stored);
    QFETCH(bool, found);
    QFETCH(QDateTime, at);
    // All three kinds get the same text. Byte arrays go into the file untouched; anything else is
    // written as UTF-8.
    for (const QString kind : {"servers", "wall", "order"}) {
        if (inFile)
            storeFile(kind, "w1",
                      stored.typeId() == QMetaType::QByteArray ? stored.toByteArray()
                                                               : stored.toString().toUtf8());
        else
            storeRaw(SnapshotCache::keyFor(kind, "w1"), stored);
    }
    const auto servers = cache().loadServers("w1");
    const auto wall = cache().loadWall("w1");
    QCOMPARE(bool(servers), found);
    QCOMPARE(bool(wall), found);
    if (found) {
        QCOMPARE(servers->at, at);
        QCOMPARE(wall->at, at);
        QVERIFY(servers->value.isEmpty());
    }
    // Holds for every row whatever "found" says: the damaged texts give no list, and the valid
    // ones hold an empty one.
    QCOMPARE(cache().loadOrder("w1"), QStringList());
}

void TestSnapshotCache::serversPayloadKeepsOnlyObjects() {
    storeFile("servers", "w1",
              R"({"at":"2024-05-01T12:00:00.000","v":[{"id":"a"},5,"x",null,[]]})");
    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    // Of the five elements only {"id":"a"} is an object. The number, the text, the null and the
    // empty array are passed over without spoiling the rest.
    QCOMPARE(entry->value.size(), 1);
    QCOMPARE(entry->value[0].id, QStringLiteral("a"));
    QCOMPARE(entry->value[0].name, QStringLiteral("未命名"));
    QCOMPARE(entry->value[0].status, QStringLiteral("unknown"));
}

void TestSnapshotCache::damagedServerReadsAsNoSnapshot() {
    // Unlike a stray non-object, which is skipped, an object with a member of the wrong type (here
    // hostInfo as text) discards the whole snapshot, including the good server before it.
    storeFile("servers", "w1",
              R"({"at":"2024-05-01T12:00:00.000","v":[{"id":"a"},{"hostInfo":"x"}]})");
    QVERIFY(!cache().loadServers("w1"));
}

void TestSnapshotCache::orderRoundTripAndTextForms() {
    cache().saveOrder("w1", {"s3", "s1", "中"});
    QCOMPARE(cache().loadOrder("w1"), (QStringList{"s3", "s1", "中"}));
    // Saving an empty list replaces the earlier order; it is not ignored as having nothing to
    // store.
    cache().saveOrder("w1", {});
    QCOMPARE(cache().loadOrder("w1"), QStringList());

    // Entries that are not text are turned into text instead of being dropped: 1 becomes "1", 2.5
    // becomes "2.5" and true becomes "true".
    storeFile("order", "w1", R"({"at":"2024-05-01T12:00:00","v":[1,"b",2.5,true]})");
    QCOMPARE(cache().loadOrder("w1"), (QStringList{"1", "b", "2.5", "true"}));
}

void TestSnapshotCache::wallRowsRoundTrip() {
    const Json rows = cell(
        R"([{"server":{"id":"s1","name":"a"},"metric":{"time":"2024-05-01T12:00:00.000Z","cpuPercent":12.5,"memUsed":null}},)"
        R"({"server":{"id":"s2"},"metric":null},7,"x"])");
    cache().saveWall("w1", rows);
    const auto entry = cache().loadWall("w1");
    QVERIFY(entry);
    // Four elements went in; the 7 and the "x" are not objects and are left out.
    QCOMPARE(entry->value.size(), 2);
    // Rows come back member for member, in order, reals kept as reals.
    QCOMPARE(
        dumpJson(entry->value[0]),
        QByteArray(
            R"({"server":{"id":"s1","name":"a"},"metric":{"time":"2024-05-01T12:00:00.000Z","cpuPercent":12.5,"memUsed":null}})"));
    QCOMPARE(dumpJson(entry->value[1]), QByteArray(R"({"server":{"id":"s2"},"metric":null})"));

    // An empty wall is still a snapshot: the load finds an entry with no rows, which differs from
    // finding no entry.
    cache().saveWall("w1", Json::array());
    const auto empty = cache().loadWall("w1");
    QVERIFY(empty);
    QVERIFY(empty->value.isEmpty());
}

void TestSnapshotCache::wallRowsBuiltOnTheWorker() {
    // Atomic because the worker writes it and this thread reads it. It starts as null so that a
    // function that was never called can be told from one called on another thread.
    std::atomic<QThread*> builtOn = nullptr;
    // Rows can be handed over as a function that builds them. It captures a local by reference, so
    // the save has to end before this test returns; the load below waits for it.
    const QFuture<void> save = cache().saveWall("w1", [&builtOn] {
        builtOn = QThread::currentThread();
        return Json::array({Json{{"server", {{"id", "s1"}, {"agentToken", "SECRET-TOKEN"}}},
                                 {"metric", nullptr}}});
    });
    const auto entry = cache().loadWall("w1");
    QVERIFY(save.isFinished());
    QVERIFY(builtOn.load() != nullptr);
    QVERIFY(builtOn.load() != QThread::currentThread());
    QVERIFY(entry);
    // The token is removed from rows built by a function just as from rows passed as a value.
    QCOMPARE(dumpJson(entry->value[0]), QByteArray(R"({"server":{"id":"s1"},"metric":null})"));
}

void TestSnapshotCache::workspacesNeverMix_data() {
    QTest::addColumn<QStringList>("ids");
    QTest::newRow("plain ids") << QStringList{"w1", "w2"};
    // Replacing separators by an underscore would make a/b, a\b and a_b one file.
    QTest::newRow("separators") << QStringList{"a/b", "a\\b", "a", "b", "a_b"};
    // The percent sign must itself be escaped, or an id that already looks encoded would meet
    // another's file name. In file names a/b becomes a%2Fb, while the id a%2Fb becomes a%252%46b
    // and a%2fb becomes a%252fb.
    QTest::newRow("encoded look-alikes")
        << QStringList{"a/b", "a%2Fb", "a%252Fb", "a%5Cb", "a%2fb"};
    // The empty id counts as a workspace too and needs a file of its own.
    QTest::newRow("groups and leading separators") << QStringList{"/a", "a/", "//", "\\", ""};
    // Windows folds case in file names and refuses these characters and names.
    QTest::newRow("case") << QStringList{"A", "a", "É", "é", "Ab", "aB"};
    QTest::newRow("windows names")
        << QStringList{"con", "CON", "nul.txt", "a:b", "a*b", "a?b", "a<b>", "a|b", "a\"b"};
    // Windows strips dots and spaces from the end of a name, which would fold several of these
    // into one.
    QTest::newRow("trailing dots and spaces") << QStringList{"a", "a.", "a..", "a ", ". ", "."};
    // Ids that read as paths must stay plain names inside the folder. The tilde matters for
    // another reason as well: it opens the hashed form of a name, so an id starting with it has to
    // be escaped.
    QTest::newRow("escaping the folder") << QStringList{
        "..", "../..", "../../etc/passwd", "..\\..\\x", "C:\\x", "C:x", "\\\\server\\share",
        "~",  "~x"};
    QTest::newRow("control characters") << QStringList{QString(QChar(0)), "a\nb", "a\tb", "\x7f"};
    // Ids too long for a file name go by their hash; those sharing a long start still differ.
    QTest::newRow("long ids") << QStringList{QString(300, u'x'), QString(300, u'x') + "y",
                                             QString(200, u'中'), QString(161, u'a'),
                                             QString(160, u'a')};
}

void TestSnapshotCache::workspacesNeverMix() {
    QFETCH(QStringList, ids);
    for (const QString& ws : ids) {
        // The content names its workspace, so two ids sharing a file would show up as the wrong
        // owner on loading.
        cache().saveServers(ws, {Server::fromJson(Json{{"id", toStd("server of " + ws)}})});
        cache().saveOrder(ws, {"order of " + ws});
    }
    cache().close();  // every write has ended; nothing is served from memory
    for (const QString& ws : ids) {
        const auto entry = cache().loadServers(ws);
        QVERIFY2(entry, qPrintable(ws));
        QCOMPARE(entry->value.size(), 1);
        QCOMPARE(entry->value[0].id, "server of " + ws);
        QCOMPARE(cache().loadOrder(ws), QStringList{"order of " + ws});
    }
    // One plain file per key, directly in the folder, under a name every file system takes,
    // and distinct even where case does not count.
    const QDir folder(SnapshotCache::folder());
    const QStringList names =
        folder.entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    // Servers and order make two files per id, so five ids give ten. Fewer would mean that ids
    // share a file, more that something was left behind, hidden files included.
    QCOMPARE(names.size(), 2 * ids.size());
    // After the prefix comes either a tilde with 64 lower-case hex digits, or lower-case letters,
    // digits, _ and -, with everything else as %XX. Capitals appear only inside an escape, which
    // keeps A and a apart on a file system that ignores case.
    static const QRegularExpression windowsSafe(
        QStringLiteral("^snap_[a-z]+_(~[0-9a-f]{64}|([a-z0-9_-]|%[0-9A-F]{2})*)\\.json$"));
    QSet<QString> folded;
    for (const QString& name : names) {
        QVERIFY2(windowsSafe.match(name).hasMatch(), qPrintable(name));
        // Escaping alone cannot keep to this: 200 characters of 中 take three UTF-8 bytes each, at
        // three characters a byte, so 1800. The hashed form of a servers name is 83 characters: 13
        // of prefix, 65 for tilde and hash, 5 for .json.
        QVERIFY2(name.size() <= 200, qPrintable(name));
        // A separator left unescaped would have made a subfolder instead of a file.
        QVERIFY(QFileInfo(folder.filePath(name)).isFile());
        folded.insert(name.toLower());
    }
    // The set drops names that are equal once lower-cased, so a smaller set means two names differ
    // by case alone.
    QCOMPARE(folded.size(), names.size());
    // Nothing landed anywhere else in the profile.
    QDirIterator it(profile->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo file(it.next());
        // Other files, such as the preferences store, may lie elsewhere in the profile; only
        // snapshot files are held to the folder.
        if (file.fileName().startsWith(QStringLiteral("snap_")))
            QCOMPARE(file.absolutePath(), folder.absolutePath());
    }
    // Exact names are fixed here because files and store entries already saved are found by them;
    // a change of scheme would leave those unread.
    QCOMPARE(SnapshotCache::keyFor("servers", "w1"), QStringLiteral("snap_servers_w1"));
    QCOMPARE(SnapshotCache::keyFor("wall", "a/b\\c%"), QStringLiteral("snap_wall_a%2Fb%5Cc%25"));
    QCOMPARE(SnapshotCache::fileNameFor("servers", "w1"), QStringLiteral("snap_servers_w1.json"));
    // Each UTF-8 byte is escaped on its own, so é becomes %C3%A9. The capital B and the dot are
    // escaped as well.
    QCOMPARE(SnapshotCache::fileNameFor("wall", "a/B.é"),
             QStringLiteral("snap_wall_a%2F%42%2E%C3%A9.json"));
}

void TestSnapshotCache::aSavedFileHoldsTheEncodedText_data() {
    QTest::addColumn<QByteArray>("rows");
    QTest::newRow("empty") << QByteArray("[]");
    // 80.0 must not turn into 80, and z, a, m must not be sorted.
    QTest::newRow("numbers keep their kind, keys their order")
        << QByteArray(R"([{"server":{"z":1,"a":80.0,"m":-0.5e-7},"metric":null}])");
    QTest::newRow("text to escape")
        << QByteArray(R"([{"server":{"name":"a\"b\\c\n\u0001 é 中 😀"}}])");
    // Longer than what the writer hands the file at once, and a name split across its blocks.
    const QByteArray name(200 * 1024 + 7, 'n');
    QTest::newRow("longer than a block")
        << QByteArray(R"([{"server":{"name":")" + name + R"("}},{"server":{"name":"x"}}])");
}

// A saved snapshot's file holds exactly encode()'s text of what was saved, however long.
void TestSnapshotCache::aSavedFileHoldsTheEncodedText() {
    QFETCH(QByteArray, rows);
    const Json value = cell(rows);
    cache().saveWall("w1", value).waitForFinished();
    const QByteArray text = readFile(snapshotPath("wall", "w1"));
    // The save picked its own time, so it is read back from the file and used to encode the same
    // value again. The two texts can then be compared byte for byte.
    const auto read = SnapshotCache::decode(QString::fromUtf8(text));
    QVERIFY(read);
    QCOMPARE(text, SnapshotCache::encode(value, read->at).toUtf8());
}

void TestSnapshotCache::survivesReopeningTheStore() {
    cache().saveServers("w1", {Server::fromJson(cell(fullServer))});
    // Forces the load below to read the file instead of anything kept in memory.
    cache().close();
    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    QCOMPARE(entry->value[0].name, QStringLiteral("web, 主机; \"1\""));
    QCOMPARE(entry->value[0].hostInfo->dump(), cell(fullServer)["hostInfo"].dump());
}

void TestSnapshotCache::refusedWriteIsReported_data() {
    QTest::addColumn<bool>("blockFolder");  // a file where the folder belongs, or folders
                                            // where the key's files belong
    QTest::newRow("the folder is a file") << true;
    QTest::newRow("the file is a folder") << false;
}

void TestSnapshotCache::refusedWriteIsReported() {
    QFETCH(bool, blockFolder);
    const QString folder = SnapshotCache::folder();
    // With a plain file at the folder's path, the folder cannot be created and every key is
    // refused.
    if (blockFolder) {
        QFile blocker(folder);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    } else {
        // Here the folder exists, but a directory occupies each file's name, so the failure comes
        // later, at the key's own file.
        for (const QString kind : {"servers", "order", "wall"})
            QVERIFY(QDir().mkpath(snapshotPath(kind, "w1")));
    }
    // The failure travels in the future, and waitForFinished() throws it again on this thread. A
    // caller that neither waits nor awaits would not hear of it.
    QVERIFY_THROWS_EXCEPTION(
        SnapshotWriteError,
        cache().saveServers("w1", {Server::fromJson(cell("{}"))}).waitForFinished());
    QVERIFY_THROWS_EXCEPTION(SnapshotWriteError, cache().saveOrder("w1", {"s1"}).waitForFinished());
    QVERIFY_THROWS_EXCEPTION(SnapshotWriteError,
                             cache().saveWall("w1", Json::array()).waitForFinished());

    // Awaited as the wall awaits it, the failure arrives as itself.
    bool done = false;
    std::exception_ptr failure;
    QCoro::Task<> waiting = awaitSave(cache().saveOrder("w1", {"s2"}), &done, &failure);
    // Polls while running the event loop, which the coroutine needs in order to resume once the
    // future ends. A blocking wait on the flag would never see it set.
    QTRY_VERIFY(done);
    QVERIFY(failure);
    QVERIFY_THROWS_EXCEPTION(SnapshotWriteError, std::rethrow_exception(failure));
    // A refused save must not be served from memory as though it had been stored.
    QVERIFY(!cache().loadServers("w1"));
    QCOMPARE(cache().loadOrder("w1"), QStringList());

    // Once the obstacle is gone, saving works again without a restart.
    if (blockFolder)
        QVERIFY(QFile::remove(folder));
    else
        QVERIFY(QDir(folder).removeRecursively());
    // This wait would throw if the write were refused again. In both cases the folder itself is
    // gone by now, so the save has to create it.
    cache().saveOrder("w1", {"s1"}).waitForFinished();
    cache().close();
    QCOMPARE(cache().loadOrder("w1"), QStringList{"s1"});
}

void TestSnapshotCache::aLoadSeesThePendingWrite() {
    // Large enough to be still on its way when the loads come.
    const QList<Server> servers = manyServers(3000, "s");
    const QFuture<void> save = cache().saveServers("w1", servers);
    const QFuture<void> order = cache().saveOrder("w1", {"b", "a"});
    const QFuture<void> wall = cache().saveWall("w1", [] {
        Json rows = Json::array();
        for (int i = 0; i < 3000; ++i) rows.push_back(Json{{"server", {{"id", i}}}});
        return rows;
    });
    const auto entry = cache().loadServers("w1");
    // No wait was asked for, so a finished save shows that the load itself held on until the key's
    // write had ended.
    QVERIFY(save.isFinished());
    QVERIFY(entry);
    QCOMPARE(entry->value.size(), servers.size());
    QCOMPARE(entry->value.last().id, servers.last().id);
    QCOMPARE(cache().loadOrder("w1"), (QStringList{"b", "a"}));
    const auto rows = cache().loadWall("w1");
    QVERIFY(rows);
    QCOMPARE(rows->value.size(), 3000);
    // Checked only after the order and the wall have each been loaded, since a load is expected to
    // wait for its own key.
    QVERIFY(order.isFinished() && wall.isFinished());
}

void TestSnapshotCache::theLastSaveOfAKeyWins() {
    // A large save first and small ones after it, all overlapping: if the small ones were
    // written beside the large one, it would land last.
    QList<QFuture<void>> saves;
    saves.append(cache().saveServers("w1", manyServers(5000, "big")));
    for (int i = 0; i < 20; ++i)
        saves.append(cache().saveServers("w1", manyServers(1 + i, "small")));
    saves.append(cache().saveServers("w1", manyServers(3, "last")));
    // Another workspace saved meanwhile keeps its own.
    saves.append(cache().saveServers("w2", manyServers(5, "other")));
    for (QFuture<void>& save : saves) {
        // Throws if any save failed. One that was overtaken by a newer save of its key must end
        // normally too, not as an error.
        save.waitForFinished();  // every save, skipped or written, reports success
        QVERIFY(save.isFinished());
    }
    cache().close();
    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    QCOMPARE(entry->value.size(), 3);
    // The count alone would not prove it: the save with i = 2 also held three servers, but its
    // first id is small0.
    QCOMPARE(entry->value[0].id, QStringLiteral("last0"));
    QCOMPARE(cache().loadServers("w2")->value.size(), 5);

    // The same for a save that follows a load of the key without waiting for anything.
    cache().saveOrder("w1", {"1"});
    // Loading between two saves must not disturb their order, so the later "2" and "3" still have
    // to replace "1".
    QCOMPARE(cache().loadOrder("w1"), QStringList{"1"});
    cache().saveOrder("w1", {"2"});
    cache().saveOrder("w1", {"3"});
    QCOMPARE(cache().loadOrder("w1"), QStringList{"3"});
}

void TestSnapshotCache::anOlderSnapshotMovesIntoAFile() {
    const QString servers =
        QString::fromUtf8(R"({"at":"2024-05-01T12:00:00.250","v":[{"id":"a","name":"旧"}]})");
    const QString order = QStringLiteral(R"({"at":"2024-05-01T12:00:00.250","v":["b","a"]})");
    // Keys are spelled out instead of built with keyFor(), so a change in that function cannot go
    // unnoticed by altering both sides at once.
    storeRaw("snap_servers_w1", servers);
    storeRaw("snap_order_w1", order);
    // An unrelated setting, there to show that only snapshot keys are removed from the store.
    storeRaw("api_base_url", QStringLiteral("http://kept"));

    const auto entry = cache().loadServers("w1");
    QVERIFY(entry);
    QCOMPARE(entry->value[0].name, QStringLiteral("旧"));
    QCOMPARE(entry->at, QDateTime(QDate(2024, 5, 1), QTime(12, 0, 0, 250)));
    QCOMPARE(cache().loadOrder("w1"), (QStringList{"b", "a"}));
    // The loads answer from the old text and the move into files may still be running; closing
    // ends it before the disk is inspected.
    cache().close();

    // The text moved as it was, and the store lost the copy but kept everything else.
    QCOMPARE(readFile(snapshotPath("servers", "w1")), servers.toUtf8());
    QCOMPARE(readFile(snapshotPath("order", "w1")), order.toUtf8());
    QVERIFY(!rawStored("snap_servers_w1").isValid());
    QVERIFY(!rawStored("snap_order_w1").isValid());
    QCOMPARE(rawStored("api_base_url").toString(), QStringLiteral("http://kept"));
    // The store no longer has a copy, so only the moved file can answer this.
    QCOMPARE(cache().loadServers("w1")->value[0].name, QStringLiteral("旧"));

    // A key first written by this build drops its old copy too, which no load had read.
    storeRaw("snap_wall_w1", QStringLiteral(R"({"at":"2024-05-01T12:00:00","v":[]})"));
    cache().saveWall("w1", Json::array({Json{{"server", {{"id", "new"}}}}})).waitForFinished();
    QVERIFY(!rawStored("snap_wall_w1").isValid());
    QCOMPARE(cache().loadWall("w1")->value.size(), 1);
}

void TestSnapshotCache::anOlderSnapshotStaysUntilItsFileExists() {
    const QString text = QStringLiteral(R"({"at":"2024-05-01T12:00:00","v":[{"id":"a"}]})");
    storeRaw("snap_servers_w1", text);
    // A plain file in the folder's place makes the move fail while the store stays readable.
    QFile blocker(SnapshotCache::folder());
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QCOMPARE(cache().loadServers("w1")->value.size(), 1);
    // The attempted move has to end first, or the check below would look at the store before
    // anything could have gone wrong.
    cache().waitForWrites();
    // The store's copy may go only once the file exists; dropping it earlier would lose the only
    // snapshot after a failed move.
    QCOMPARE(rawStored("snap_servers_w1").toString(), text);
    // Still there for the next load, and moved once the folder can be made.
    QCOMPARE(cache().loadServers("w1")->value.size(), 1);
    QVERIFY(blocker.remove());
    // This load starts the move again, and with the obstacle gone it succeeds.
    QCOMPARE(cache().loadServers("w1")->value.size(), 1);
    cache().waitForWrites();
    QCOMPARE(readFile(snapshotPath("servers", "w1")), text.toUtf8());
    QVERIFY(!rawStored("snap_servers_w1").isValid());
}

void TestSnapshotCache::aFileHidesTheOlderSnapshot() {
    storeRaw("snap_servers_w1",
             QStringLiteral(R"({"at":"2024-05-01T12:00:00","v":[{"id":"old"}]})"));
    cache().saveServers("w1", {Server::fromJson(Json{{"id", "new"}})});
    // Checked twice, here possibly with the write still pending and again after closing, when the
    // answer has to come from disk. The old copy must not win in either state.
    QCOMPARE(cache().loadServers("w1")->value[0].id, QStringLiteral("new"));
    cache().close();
    QCOMPARE(cache().loadServers("w1")->value[0].id, QStringLiteral("new"));
}

void TestSnapshotCache::unreadableFileReadsAsNone_data() {
    QTest::addColumn<QByteArray>("content");  // empty: a folder in the file's place
    QTest::newRow("a folder") << QByteArray();
    // Holds a line break because an array of no bytes already stands for the folder case.
    QTest::newRow("an empty file") << QByteArray("\n");
    // Breaks off inside the second server. The first one is complete, yet nothing of it may be
    // used.
    QTest::newRow("cut short") << QByteArray(R"({"at":"2024-05-01T12:00:00","v":[{"id":"a"},{"i)");
    // The length is given because the text starts with a zero byte, where a plain C string would
    // end.
    QTest::newRow("binary") << QByteArray("\x00\x01\x02\xff", 4);
}

void TestSnapshotCache::unreadableFileReadsAsNone() {
    QFETCH(QByteArray, content);
    // An older copy in the store must not stand in for a file that exists.
    for (const QString kind : {"servers", "wall", "order"}) {
        storeRaw(SnapshotCache::keyFor(kind, "w1"),
                 QStringLiteral(R"({"at":"2024-05-01T12:00:00","v":[{"id":"old"}]})"));
        if (content.isEmpty())
            QVERIFY(QDir().mkpath(snapshotPath(kind, "w1")));
        else
            storeFile(kind, "w1", content);
    }
    QVERIFY(!cache().loadServers("w1"));
    QVERIFY(!cache().loadWall("w1"));
    QCOMPARE(cache().loadOrder("w1"), QStringList());
    // Nothing is repaired: what was there stays until a save replaces it.
    cache().waitForWrites();
    // Left out for the folder case, which has no content to compare.
    if (!content.isEmpty()) QCOMPARE(readFile(snapshotPath("servers", "w1")), content);
    // The old copy is neither used nor cleared away: loading a damaged file changes nothing in the
    // store.
    QVERIFY(rawStored("snap_servers_w1").isValid());
}

// Runs with a QCoreApplication, so no display is needed, yet there is still an event loop for the
// awaited save.
QTEST_GUILESS_MAIN(TestSnapshotCache)
#include "test_snapshot_cache.moc"
