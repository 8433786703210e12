// The texts of one record made in one block must read as textForm makes them, one by one, and
// each must live, die and change on its own like any other QString.
#include "models/shared_texts.h"

#include <QTest>

#include <vector>

#include "models/json_readers.h"
#include "models/workspace_records.h"

namespace {

// Copies the element views into contiguous storage, because textsInOneBlock takes a pointer and a
// count. The callers keep `parsed` in scope while they read the views, and gather new ones after
// parsing again.
std::vector<JsonView> elementsOf(const ParsedJson& parsed) {
    std::vector<JsonView> out;
    for (const JsonView e : parsed.root()) out.push_back(e);
    return out;
}

}  // namespace

// The first three tests call textsInOneBlock on the elements of a parsed array; the last two go
// through Server::fromJson and compare the records it builds. Each function ending in _data
// supplies the rows of the test that bears the rest of its name.
class TestSharedTexts : public QObject {
    Q_OBJECT
private slots:
    void blockTextsReadAsTextForm_data();
    void blockTextsReadAsTextForm();
    void blockTextsLiveAndChangeApart();
    void aHugeTextLivesApartFromTheBlock();
    void serverReadsTheSameFromATree_data();
    void serverReadsTheSameFromATree();
    void agentHostSharesTheIpText_data();
    void agentHostSharesTheIpText();
};

void TestSharedTexts::blockTextsReadAsTextForm_data() {
    QTest::addColumn<QByteArray>("array");
    // The lengths are 1, 7, 8, 9 and 27 characters: short of one step of eight, exactly one, one
    // over, and three steps with three characters left.
    QTest::newRow("ascii across eight-byte steps")
        << QByteArray(R"(["a","abcdefg","abcdefgh","abcdefghi","srv-100000-abcdefghijklmnop"])");
    QTest::newRow("multibyte") << QByteArray(
        R"(["é","甲乙","华东-生产-应用服务器-17","abcdefgh甲","\u00e9\u07ff\u0800\uffff",)"
        R"("\ud83d\ude00","a\ud800\udc00b","\udbff\udfff"])");
    QTest::newRow("leading byte-order mark and NUL") << QByteArray(
        R"(["\ufeff","\ufeffx","\ufeff\ufeffx","x\ufeff","a\u0000b","\u0000","12345678\u0000"])");
    // "after" comes last to show that the values before it, which are not plain texts, do not
    // shift a later text to the wrong place.
    QTest::newRow("not all strings")
        << QByteArray(R"(["",null,3,-3,3.0,true,false,{"o":[1]},[1,"x"],"after"])");
    QTest::newRow("none in the block") << QByteArray(R"([null,"",7])");
    QTest::newRow("a text beyond the kept room")
        << "[\"" + QByteArray(70000, 'x') + "\",\"甲\",\"" + QByteArray(100, 'y') + "\"]";
}

void TestSharedTexts::blockTextsReadAsTextForm() {
    QFETCH(QByteArray, array);
    ParsedJson parsed;
    QVERIFY(parsed.parse(array));
    const std::vector<JsonView> values = elementsOf(parsed);
    std::vector<QString> texts(values.size());
    textsInOneBlock(values.data(), texts.data(), values.size());
    for (size_t i = 0; i < values.size(); ++i) {
        // A JSON null must give a null QString, so the expected value for it does not come from
        // textForm.
        const QString wanted = values[i].is_null() ? QString() : textForm(values[i]);
        QCOMPARE(texts[i], wanted);
        // QString's == holds a null and an empty string equal, so nullness needs its own
        // comparison.
        QCOMPARE(texts[i].isNull(), wanted.isNull());
        // Every character kept, a leading byte-order mark too.
        if (values[i].is_string())
            QCOMPARE(texts[i].toUtf8(),
                     QByteArray(values[i].text().data(), qsizetype(values[i].text().size())));
        // Ends in a NUL where a caller hands its characters on as a C string.
        QCOMPARE(texts[i].utf16()[texts[i].size()], u'\0');
    }
}

void TestSharedTexts::blockTextsLiveAndChangeApart() {
    ParsedJson parsed;
    QVERIFY(parsed.parse(QByteArray(R"(["first","second","third"])")));
    const std::vector<JsonView> values = elementsOf(parsed);
    QString texts[3];
    textsInOneBlock(values.data(), texts, 3);
    // The copy shares its characters with texts[1], so it must still read "second" after texts[1]
    // is cleared below.
    QString kept = texts[1];
    // Changed in place, one text must not write over its neighbours.
    texts[0].append(QStringLiteral("-grown"));
    texts[2].prepend(QStringLiteral("pre-"));
    // The text is "pre-third" by now, so index 4 is the t of the original word.
    texts[2][4] = u'T';
    QCOMPARE(texts[0], QStringLiteral("first-grown"));
    QCOMPARE(texts[1], QStringLiteral("second"));
    QCOMPARE(texts[2], QStringLiteral("pre-Third"));
    QCOMPARE(kept, QStringLiteral("second"));
    // The last holder of the block may grow it where its neighbours were.
    texts[0] = QString();
    texts[1] = QString();
    texts[2] = QString();
    // With the three array entries cleared, `kept` alone still refers to the old characters, and
    // both ends are now grown.
    kept.append(QStringLiteral(" and more, longer than the whole block was"));
    kept.prepend(QStringLiteral(">"));
    QCOMPARE(kept, QStringLiteral(">second and more, longer than the whole block was"));
    kept.truncate(3);
    QCOMPARE(kept, QStringLiteral(">se"));
    // Cutting to three characters must put a fresh NUL at index 3, where the c of "second" stood.
    QCOMPARE(kept.utf16()[3], u'\0');
}

void TestSharedTexts::aHugeTextLivesApartFromTheBlock() {
    // A server whose name runs to a megabyte: the page may keep its id and drop the name.
    ParsedJson parsed;
    QVERIFY(parsed.parse("[\"srv-1\",\"" + QByteArray(1 << 20, 'n') + "\",\"app1.example.com\"]"));
    const std::vector<JsonView> values = elementsOf(parsed);
    QString texts[3];
    textsInOneBlock(values.data(), texts, 3);
    QCOMPARE(texts[1].size(), qsizetype(1 << 20));
    // Texts of one block follow each other, each after its neighbour's closing NUL.
    const auto follows = [](const QString& first, const QString& next) {
        // For "srv-1" at offset 0, the characters fill 0 to 4 and the NUL sits at 5, so the next
        // text must begin at 6. constData is used because it does not detach, which would move the
        // characters being compared.
        return next.constData() == first.constData() + first.size() + 1;
    };
    // The third text follows the first directly, so the huge one between them left no gap in the
    // block.
    QVERIFY(follows(texts[0], texts[2]));
    QVERIFY(!follows(texts[0], texts[1]));
    // One just within the limit stays in the block.
    QVERIFY(parsed.parse("[\"srv-1\",\"" + QByteArray(4096, 'n') + "\"]"));
    const std::vector<JsonView> within = elementsOf(parsed);
    QString near[2];
    textsInOneBlock(within.data(), near, 2);
    QVERIFY(follows(near[0], near[1]));
}

void TestSharedTexts::serverReadsTheSameFromATree_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("all texts") << QByteArray(
        R"({"id":"srv-1","name":"华东-应用-1","host":"app1.example.com","ip":"10.0.0.1",)"
        R"("region":"上海","os":"Debian","status":"online","agentToken":"agt-1-c3f1e2d4",)"
        R"("agentHost":"10.0.0.2","expiresAt":"2025-06-10T00:00:00Z"})");
    // Numbers, a boolean and an object where texts are expected; both readings must convert them
    // alike.
    QTest::newRow("empty and other kinds")
        << QByteArray(R"({"id":"","name":"","host":12,"ip":3.0,"agentToken":true,"agentHost":"",)"
                      R"("expiresAt":{"a":1}})");
    QTest::newRow("nulls") << QByteArray(
        R"({"id":null,"name":null,"host":null,"ip":null,"agentToken":null,"agentHost":null,)"
        R"("expiresAt":null})");
    QTest::newRow("absent") << QByteArray(R"({})");
    QTest::newRow("from hostInfo") << QByteArray(
        R"({"id":"s","hostInfo":{"hostname":"node-1.dc1","agent_host":"10.1.0.1","os":"Alpine"}})");
    // With a key sent twice, both readings must settle on the same value. The test compares them
    // with each other and does not say which one wins.
    QTest::newRow("repeated keys") << QByteArray(
        R"({"id":"a","name":"x","id":"b","agentToken":"t1","agentToken":"t2","ip":"1","ip":"2"})");
}

void TestSharedTexts::serverReadsTheSameFromATree() {
    QFETCH(QByteArray, text);
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    // The same document is read twice, once through the parsed view and once as a tree. No
    // expected values are written down; the test asks for agreement alone.
    const Json tree = parsed.root().toJson();
    const Server a = Server::fromJson(parsed.root());
    const Server b = Server::fromJson(tree);
    const auto sameText = [](const QString& x, const QString& y) {
        return x == y && x.isNull() == y.isNull();
    };
    const auto sameOptional = [&](const std::optional<QString>& x,
                                  const std::optional<QString>& y) {
        // Presence is compared first, so the texts are dereferenced when both exist and never when
        // one is missing.
        return x.has_value() == y.has_value() && (!x || sameText(*x, *y));
    };
    QVERIFY(sameText(a.id, b.id));
    QVERIFY(sameText(a.name, b.name));
    QVERIFY(sameText(a.host, b.host));
    QVERIFY(sameOptional(a.ip, b.ip));
    QVERIFY(sameOptional(a.region, b.region));
    QVERIFY(sameOptional(a.os, b.os));
    QVERIFY(sameText(a.status, b.status));
    QVERIFY(sameOptional(a.agentToken, b.agentToken));
    QVERIFY(sameOptional(a.agentHost, b.agentHost));
    QVERIFY(sameOptional(a.expiresAt, b.expiresAt));
}

void TestSharedTexts::agentHostSharesTheIpText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("agentHost");
    QTest::addColumn<bool>("shared");
    QTest::newRow("sent for neither")
        << QByteArray(R"({"hostInfo":{"agent_host":"10.1.0.1"}})") << "10.1.0.1"
        << "10.1.0.1" << true;
    QTest::newRow("sent alike") << QByteArray(R"({"ip":"10.0.0.1","agentHost":"10.0.0.1"})")
                                << "10.0.0.1"
                                << "10.0.0.1" << true;
    // The number 3 becomes the text "3" before the two are compared, so differing JSON kinds can
    // still share.
    QTest::newRow("alike as a number and a text")
        << QByteArray(R"({"ip":3,"agentHost":"3"})") << "3"
        << "3" << true;
    QTest::newRow("agent from hostInfo beside an ip")
        << QByteArray(R"({"ip":"10.0.0.1","hostInfo":{"agent_host":"10.9.9.9"}})") << "10.0.0.1"
        << "10.9.9.9" << false;
    QTest::newRow("different") << QByteArray(R"({"ip":"10.0.0.1","agentHost":"10.0.0.2"})")
                               << "10.0.0.1"
                               << "10.0.0.2" << false;
}

void TestSharedTexts::agentHostSharesTheIpText() {
    QFETCH(QByteArray, text);
    QFETCH(QString, ip);
    QFETCH(QString, agentHost);
    QFETCH(bool, shared);
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    const Server s = Server::fromJson(parsed.root());
    QCOMPARE(s.ip, std::optional(ip));
    QCOMPARE(s.agentHost, std::optional(agentHost));
    // Equal pointers mean one set of characters serves both fields. The comparisons above end the
    // test if either optional is empty, so dereferencing here is sound.
    QCOMPARE(s.agentHost->constData() == s.ip->constData(), shared);
}

QTEST_GUILESS_MAIN(TestSharedTexts)
#include "test_shared_texts.moc"
