// Records of the server tool tabs: processes, containers, system services and remote files.
#include <QtTest>

#include "models/server_tool_records.h"
#include "support/record_checks.h"

namespace {

// Feeds JSON texts to the record types of the server tool tabs and checks the members and display
// texts that come out. For the plain reading test, a table of views maps a record kind to a
// function that parses the JSON with the record's fromJson and lays the result out as JSON again,
// so a row can state input and expectation side by side. The other tests parse a record in the
// same way and then ask it for a derived value, such as a port label or a local date. Test slots
// come in pairs: the _data slot fills the rows, and its partner runs once for each.
Json containerView(const ContainerInfo& c) {
    return {{"id", toStd(c.id)},
            {"name", toStd(c.name)},
            {"image", toStd(c.image)},
            {"state", toStd(c.state)},
            {"ports",
             viewsOf(c.ports,
                     [](const ContainerPort& p) {
                         // Only the two port numbers are laid out, so the ip and type fed in by
                         // the "every key" row are not compared.
                         return Json{{"privatePort", p.privatePort}, {"publicPort", p.publicPort}};
                     })},
            {"cpuPercent", c.cpuPercent},
            {"memUsage", c.memUsage},
            {"memLimit", c.memLimit},
            {"memPercent", c.memPercent}};
}

// The first cell of a row in reads_data is a key of this table, so a new kind needs an entry here
// before a row can name it. A member that a view leaves out is not compared. The table is built on
// the first call and lives until the program ends, so the returned reference stays valid.
const ViewTable& views() {
    static const ViewTable table{
        {"process",
         [](const Json& o) {
             // Rows feed cpu_percent and mem_mb but expect cpuPercent and memMb, because the view
             // is keyed by the member names and not by the input keys.
             const ProcessInfo p = ProcessInfo::fromJson(o);
             return Json{{"pid", p.pid},
                         {"name", toStd(p.name)},
                         {"cpuPercent", p.cpuPercent},
                         {"memMb", p.memMb}};
         }},
        {"container", [](const Json& o) { return containerView(ContainerInfo::fromJson(o)); }},
        {"unit",
         [](const Json& o) {
             const ServiceUnit u = ServiceUnit::fromJson(o);
             return Json{{"name", toStd(u.name)},
                         {"activeState", toStd(u.activeState)},
                         {"subState", toStd(u.subState)},
                         {"description", toStd(u.description)}};
         }},
        {"unitStatus",
         [](const Json& o) {
             return Json{{"output", toStd(ServiceStatusResult::fromJson(o).output)}};
         }},
        {"unitAction",
         [](const Json& o) {
             // The result is dropped on purpose: the row passes when fromJson returns without
             // throwing, and the empty object gives the comparison something to match.
             ServiceActionResult::fromJson(o);
             return Json::object();
         }},
        {"log",
         [](const Json& o) {
             const LogEntry e = LogEntry::fromJson(o);
             // The timestamp goes through jsonOf because it may be missing: the defaults row
             // expects null for it, while a missing message is an empty text.
             return Json{{"timestamp", jsonOf(e.timestamp)}, {"message", toStd(e.message)}};
         }},
        {"file",
         [](const Json& o) {
             const FileEntry f = FileEntry::fromJson(o);
             return Json{{"name", toStd(f.name)},
                         {"size", f.size},
                         {"isDir", f.isDir},
                         {"modTime", f.modTime},
                         {"permissions", toStd(f.permissions)}};
         }},
        {"preview",
         [](const Json& o) {
             const FilePreview p = FilePreview::fromJson(o);
             return Json{{"content", toStd(p.content)}, {"size", p.size}, {"isBinary", p.isBinary}};
         }},
    };
    return table;
}

}  // namespace

class TestServerToolRecords : public QObject {
    Q_OBJECT
private slots:
    // Qt finds the rows of a test by its name plus _data, so both slots of a pair have to be
    // renamed together.
    void reads_data();
    void reads();
    void portLabel_data();
    void portLabel();
    void unitState_data();
    void unitState();
    void fileSizeText_data();
    void fileSizeText();
    void fileModified_data();
    void fileModified();
};

// Each row gives the view's key, the JSON to read and the members expected. An expected object may
// name just the members its row is about, as those on ports and is_dir do.
void TestServerToolRecords::reads_data() {
    addReadColumns();

    QTest::newRow("process: defaults")
        << "process" << QByteArray("{}")
        << QByteArray(R"({"pid":0,"name":"?","cpuPercent":0,"memMb":0})");
    // Digits in a text are read as numbers, "42" as 42 and "1.5" as 1.5. The whole number 12 lands
    // in a real member and equals 12.0.
    QTest::newRow("process: numbers from texts")
        << "process" << QByteArray(R"({"pid":"42","name":"nginx","cpu_percent":"1.5","mem_mb":12})")
        << QByteArray(R"({"pid":42,"name":"nginx","cpuPercent":1.5,"memMb":12.0})");
    // A text that is no number and a boolean both fall back to 0 without failing the read, so true
    // must not become 1. A null name is treated like an absent one.
    QTest::newRow("process: unreadable real is 0")
        << "process" << QByteArray(R"({"cpu_percent":"abc","mem_mb":true,"name":null})")
        << QByteArray(R"({"cpuPercent":0,"memMb":0,"name":"?"})");

    // Missing texts do not share one default: name becomes "?", state becomes "unknown", and id
    // and image stay empty.
    QTest::newRow("container: defaults")
        << "container" << QByteArray("{}")
        << QByteArray(
               R"({"id":"","name":"?","image":"","state":"unknown","ports":[],"cpuPercent":0,"memUsage":0,"memLimit":0,"memPercent":0})");
    // Of the three ports elements the text "x" is dropped, while {} is kept as a port with both
    // numbers 0, so two ports remain. The state is taken from "running" and not from the "Up 2h"
    // of status.
    QTest::newRow("container: every key")
        << "container"
        << QByteArray(
               R"({"id":"c1","name":"web","image":"nginx:1","status":"Up 2h","state":"running","ports":[{"ip":"0.0.0.0","private_port":80,"public_port":"8080","type":"tcp"},"x",{}],"cpu_percent":2.5,"mem_usage":1048576,"mem_limit":"2097152","mem_percent":50,"created":1700000000})")
        << QByteArray(
               R"({"id":"c1","name":"web","image":"nginx:1","state":"running","ports":[{"privatePort":80,"publicPort":8080},{"privatePort":0,"publicPort":0}],"cpuPercent":2.5,"memUsage":1048576,"memLimit":2097152,"memPercent":50})");
    QTest::newRow("container: ports as a text gives none")
        << "container" << QByteArray(R"({"ports":"80/tcp"})") << QByteArray(R"({"ports":[]})");

    QTest::newRow("unit: defaults")
        << "unit" << QByteArray("{}")
        << QByteArray(R"({"name":"","activeState":"","subState":"","description":""})");
    // Units arrive with camel case keys such as activeState, unlike the snake case of processes,
    // containers and files.
    QTest::newRow("unit: every key")
        << "unit"
        << QByteArray(
               R"({"name":"nginx.service","loadState":"loaded","activeState":"active","subState":"running","description":"web"})")
        << QByteArray(
               R"({"name":"nginx.service","activeState":"active","subState":"running","description":"web"})");
    QTest::newRow("unit status") << "unitStatus"
                                 << QByteArray(R"({"service":"nginx","output":"● nginx"})")
                                 << QByteArray(R"({"output":"● nginx"})");
    QTest::newRow("unit status: empty")
        << "unitStatus" << QByteArray("{}") << QByteArray(R"({"output":""})");
    // A list, an object, a number and null stand in the four members, and the read must accept
    // them all.
    QTest::newRow("unit action: any member kind")
        << "unitAction" << QByteArray(R"({"service":[],"action":{},"status":1,"output":null})")
        << QByteArray("{}");

    QTest::newRow("log: defaults")
        << "log" << QByteArray("{}") << QByteArray(R"({"timestamp":null,"message":""})");
    // The number 1700000000 comes out as a text, so the record keeps timestamps as texts whatever
    // kind they arrive in here.
    QTest::newRow("log: every key")
        << "log"
        << QByteArray(
               R"({"timestamp":1700000000,"hostname":"h","unit":"sshd","message":"Accepted"})")
        << QByteArray(R"({"timestamp":"1700000000","message":"Accepted"})");

    QTest::newRow("file: defaults")
        << "file" << QByteArray("{}")
        << QByteArray(R"({"name":"","size":0,"isDir":false,"modTime":0,"permissions":""})");
    QTest::newRow("file: every key")
        << "file"
        << QByteArray(
               R"({"name":"a.txt","size":"1536","is_dir":false,"mod_time":"1700000000","permissions":"-rw-r--r--"})")
        << QByteArray(
               R"({"name":"a.txt","size":1536,"isDir":false,"modTime":1700000000,"permissions":"-rw-r--r--"})");
    QTest::newRow("file: is_dir text true")
        << "file" << QByteArray(R"({"is_dir":"true"})") << QByteArray(R"({"isDir":true})");
    QTest::newRow("file: is_dir number 1")
        << "file" << QByteArray(R"({"is_dir":1})") << QByteArray(R"({"isDir":true})");
    // Compare the two rows above: "true" and 1 set the flag, but "yes" leaves it false and raises
    // no error.
    QTest::newRow("file: is_dir text yes")
        << "file" << QByteArray(R"({"is_dir":"yes"})") << QByteArray(R"({"isDir":false})");

    QTest::newRow("preview: defaults") << "preview" << QByteArray("{}")
                                       << QByteArray(R"({"content":"","size":0,"isBinary":false})");
    QTest::newRow("preview: every key")
        << "preview" << QByteArray(R"({"content":"abc","size":"3","is_binary":1})")
        << QByteArray(R"({"content":"abc","size":3,"isBinary":true})");
}

void TestServerToolRecords::reads() {
    checkRead(views());
}

void TestServerToolRecords::portLabel_data() {
    QTest::addColumn<QByteArray>("port");
    QTest::addColumn<QString>("label");
    // The public port comes first, then the container's own port.
    QTest::newRow("published") << QByteArray(R"({"private_port":80,"public_port":8080})")
                               << QStringLiteral("8080→80");
    QTest::newRow("not published")
        << QByteArray(R"({"private_port":80,"public_port":0})") << QStringLiteral("80");
    // A negative public port counts as unpublished just like 0, so the label must not become
    // "-1→53".
    QTest::newRow("negative public port")
        << QByteArray(R"({"private_port":53,"public_port":-1})") << QStringLiteral("53");
}

void TestServerToolRecords::portLabel() {
    QFETCH(QByteArray, port);
    QFETCH(QString, label);
    QCOMPARE(ContainerPort::fromJson(cell(port)).label(), label);
}

// Two columns are needed because the flags are not opposites: an inactive unit is neither active
// nor failed.
void TestServerToolRecords::unitState_data() {
    QTest::addColumn<QString>("activeState");
    QTest::addColumn<bool>("active");
    QTest::addColumn<bool>("failed");
    QTest::newRow("active") << "active" << true << false;
    QTest::newRow("failed") << "failed" << false << true;
    QTest::newRow("capitalised is neither") << "Active" << false << false;
    QTest::newRow("inactive") << "inactive" << false << false;
}

void TestServerToolRecords::unitState() {
    QFETCH(QString, activeState);
    QFETCH(bool, active);
    QFETCH(bool, failed);
    const ServiceUnit u = ServiceUnit::fromJson(Json{{"activeState", toStd(activeState)}});
    QCOMPARE(u.isActive(), active);
    QCOMPARE(u.isFailed(), failed);
}

void TestServerToolRecords::fileSizeText_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<QString>("text");
    // 1536 / 1024 = 1.5, so a KB is 1024 bytes and is shown with two decimals, while plain bytes
    // have none.
    QTest::newRow("file") << QByteArray(R"({"size":1536})") << "1.50 KB";
    QTest::newRow("empty file") << QByteArray(R"({"size":0})") << "0 B";
    // The empty text depends on is_dir and not on the size, so an empty file still shows "0 B".
    QTest::newRow("folder, whatever its size")
        << QByteArray(R"({"size":4096,"is_dir":true})") << "";
}

void TestServerToolRecords::fileSizeText() {
    QFETCH(QByteArray, entry);
    QFETCH(QString, text);
    QCOMPARE(FileEntry::fromJson(cell(entry)).sizeText(), text);
}

void TestServerToolRecords::fileModified_data() {
    QTest::addColumn<QByteArray>("entry");
    QTest::addColumn<qint64>("seconds");  // -1: no value
    QTest::newRow("seconds") << QByteArray(R"({"mod_time":1700000000})") << qint64(1700000000);
    QTest::newRow("digits as text")
        << QByteArray(R"({"mod_time":"1700000000"})") << qint64(1700000000);
    QTest::newRow("absent") << QByteArray("{}") << qint64(-1);
    // An absent mod_time is read as 0 too, so 0 has to mean "no date" and must not show as 1970.
    QTest::newRow("zero") << QByteArray(R"({"mod_time":0})") << qint64(-1);
    QTest::newRow("negative") << QByteArray(R"({"mod_time":-5})") << qint64(-1);
    // The number still fits a signed 64-bit integer, whose limit is about 9.22e18, but counted in
    // milliseconds it would be a thousand times larger and overflow. The result must be no date.
    QTest::newRow("beyond any date")
        << QByteArray(R"({"mod_time":9000000000000000000})") << qint64(-1);
}

void TestServerToolRecords::fileModified() {
    QFETCH(QByteArray, entry);
    QFETCH(qint64, seconds);
    const std::optional<QDateTime> t = FileEntry::fromJson(cell(entry)).modified();
    if (seconds < 0) {
        QVERIFY(!t);
    } else {
        // QVERIFY leaves the function when it fails, so the lines below do not dereference an
        // empty optional.
        QVERIFY(t);
        QCOMPARE(t->toSecsSinceEpoch(), seconds);
        // Seconds since the epoch are the same in every time zone, so the comparison above cannot
        // tell local time from UTC.
        QCOMPARE(t->timeSpec(), Qt::LocalTime);
    }
}

// A core application is enough, as no widget is created. The moc include below is needed because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestServerToolRecords)
#include "test_server_tool_records.moc"
