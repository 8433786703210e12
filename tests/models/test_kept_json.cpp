// A value kept as text must read exactly as the tree the parsed document would have given,
// and compare as std::optional<Json> does.
#include "models/kept_json.h"

#include <QTest>

#include <thread>
#include <vector>

namespace {

// Kinds and values alike, unlike Json's ==, which takes 3 and 3.0 for the same.
bool sameTree(const Json& a, const Json& b) {
    // Signed and unsigned wholes are different kinds as well, so a value that changes between them
    // fails here even when its digits are the same.
    if (a.type() != b.type()) return false;
    if (a.is_object() || a.is_array()) {
        // Equal sizes let `j` advance with `i` without an end check of its own. Members are
        // compared by position, so a changed key order is a difference.
        if (a.size() != b.size()) return false;
        auto i = a.begin();
        auto j = b.begin();
        for (; i != a.end(); ++i, ++j) {
            if (a.is_object() && i.key() != j.key()) return false;
            if (!sameTree(*i, *j)) return false;
        }
        return true;
    }
    // Scalars are compared as written out, which tells -0.0 from 0.0, where == would not.
    return dumpJson(a) == dumpJson(b);
}

// The parsed document ends with this function, so the value returned has to stand without it. A
// text that does not parse, the empty one included, gives a KeptJson with no value.
KeptJson keptOf(const QByteArray& text) {
    ParsedJson parsed;
    if (!parsed.parse(text)) return {};
    return KeptJson::of(parsed.root());
}

}  // namespace

// Checks a kept value first against the parsed document, then against std::optional<Json> in
// comparisons, and last for sharing between copies.
class TestKeptJson : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheParsedDocument_data();
    void readsAsTheParsedDocument();
    void comparesAsAnOptionalTree_data();
    void comparesAsAnOptionalTree();
    void copiesShareOneTreeAcrossThreads();
};

void TestKeptJson::readsAsTheParsedDocument_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("key order") << QByteArray(R"({"z":1,"a":2,"m":{"y":[],"b":{}}})");
    // The value must read as {"a":{"a":4},"b":2,"c":[{"k":2}]}: the rule for repeated keys holds
    // at each depth.
    QTest::newRow("repeated keys")
        << QByteArray(R"({"a":1,"b":2,"a":{"a":3,"a":4},"c":[{"k":1,"k":2}]})");
    // "min" is the lowest signed 64-bit whole. "big" is 2^63, one past the highest signed one, so
    // it has to stay unsigned.
    QTest::newRow("wholes") << QByteArray(
        R"({"zero":0,"minus zero":-0,"neg":-5,"max":18446744073709551615,)"
        R"("min":-9223372036854775808,"big":9223372036854775808})");
    // Wholes written as reals, such as 3.0 and 1E2, must come back as reals, and -0.0 must keep
    // its sign.
    QTest::newRow("reals") << QByteArray(
        R"({"three":3.0,"minus zero":-0.0,"tenth":0.1,"huge":1e300,"tiny":5e-324,)"
        R"("e21":1e21,"e20":1e20,"fraction":123456789.125,"neg":-2.5E-3,"whole e":1E2})");
    QTest::newRow("texts") << QByteArray(
        R"({"quote":"a\"b","slash":"a\\b\/c","controls":"\u0001\n\t\r\b\f\u001f",)"
        R"("nul":"a\u0000b","cjk":"甲乙","escaped cjk":"\u7532","emoji":"\ud83d\ude00",)"
        R"("separators":"\u2028\u2029","del":"\u007f","empty":""})");
    QTest::newRow("scalars and nesting")
        << QByteArray(R"({"t":true,"f":false,"n":null,"a":[1,[2,[3,{"x":[null]}]],"s"]})");
    // 500 levels stay within the parser's limit of 512.
    QTest::newRow("deep") << QByteArray("{\"a\":").repeated(500) + "1" + QByteArray(500, '}');
    QTest::newRow("array") << QByteArray(R"([1,"x",{"k":2.0}])");
    QTest::newRow("text") << QByteArray(R"("just text")");
}

void TestKeptJson::readsAsTheParsedDocument() {
    QFETCH(QByteArray, text);
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    const Json expected = parsed.root().toJson();
    const KeptJson kept = KeptJson::of(parsed.root());
    QVERIFY(kept.has_value());
    QVERIFY(sameTree(*kept, expected));
    QCOMPARE(dumpJson(*kept), dumpJson(expected));
    // Through a tree the value is copied as it is.
    const KeptJson ofTree = KeptJson::of(JsonView(expected));
    QVERIFY(sameTree(*ofTree, expected));
}

void TestKeptJson::comparesAsAnOptionalTree_data() {
    QTest::addColumn<QByteArray>("a");  // empty for no value
    QTest::addColumn<QByteArray>("b");
    QTest::addColumn<bool>("equal");
    QTest::newRow("same text") << QByteArray(R"({"a":1})") << QByteArray(R"({"a":1})") << true;
    QTest::newRow("other blanks") << QByteArray(R"({"a":1})") << QByteArray(R"({ "a" : 1 })")
                                  << true;
    QTest::newRow("other order") << QByteArray(R"({"a":1,"b":2})") << QByteArray(R"({"b":2,"a":1})")
                                 << false;
    // Equal here although sameTree would tell them apart: comparison follows Json's ==.
    QTest::newRow("whole and real")
        << QByteArray(R"({"a":3})") << QByteArray(R"({"a":3.0})") << true;
    QTest::newRow("other value") << QByteArray(R"({"a":"x"})") << QByteArray(R"({"a":"y"})")
                                 << false;
    QTest::newRow("no value either") << QByteArray() << QByteArray() << true;
    QTest::newRow("no value and one") << QByteArray() << QByteArray("{}") << false;
}

void TestKeptJson::comparesAsAnOptionalTree() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, equal);
    const KeptJson x = keptOf(a);
    const KeptJson y = keptOf(b);
    // An empty column stands for no value, so *x may be read only when the column holds text.
    const std::optional<Json> tx = a.isEmpty() ? std::nullopt : std::optional(*x);
    const std::optional<Json> ty = b.isEmpty() ? std::nullopt : std::optional(*y);
    // Checks the row's expectation against std::optional itself, so that the KeptJson checks below
    // rest on a proven answer.
    QCOMPARE(tx == ty, equal);
    QCOMPARE(x == y, equal);
    QCOMPARE(y != x, !equal);
    // A tree and a text compare alike.
    QCOMPARE(KeptJson(tx) == y, equal);
    QCOMPARE(x == KeptJson(ty), equal);
}

void TestKeptJson::copiesShareOneTreeAcrossThreads() {
    const KeptJson kept = keptOf(R"({"hostname":"h1","cpus":[1,2,3]})");
    // Sized before the threads start, so each writes to a slot of its own and the vector never
    // moves.
    std::vector<const Json*> seen(8, nullptr);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < seen.size(); ++i) {
        // Each thread owns a copy and reads it through *. `kept` itself has not been read yet, so
        // the first read happens among the threads.
        threads.emplace_back([copy = kept, &seen, i] { seen[i] = &*copy; });
    }
    for (std::thread& t : threads) t.join();
    // Compares addresses, not contents: each copy must have reached the very tree that `kept`
    // gives. The joins above make the slots ready to read.
    for (const Json* tree : seen) QCOMPARE(tree, &*kept);
    QCOMPARE(dumpJson(*kept), QByteArray(R"({"hostname":"h1","cpus":[1,2,3]})"));
}

QTEST_GUILESS_MAIN(TestKeptJson)
#include "test_kept_json.moc"
