// Answers read as parsed documents must read exactly as the tree parser reads them: the same
// documents refused, and every value, key order and kind the same through the readers.
#include "models/json_view.h"

#include <QTest>

#include <optional>

#include "models/json_readers.h"
#include "models/workspace_records.h"

namespace {

// Without a size the text ends at its first NUL byte, as a C string does. Rows that hold a NUL
// must give the length, NUL included: "[1]\0garbage" is 3 + 1 + 7 = 11 bytes.
QByteArray bytes(const char* text, qsizetype size = -1) {
    return size < 0 ? QByteArray(text) : QByteArray(text, size);
}

// The tree parser's verdict and value for `text`, as the answers were read before.
std::optional<Json> treeOf(const QByteArray& text) {
    // The range is given by its two ends, so a NUL byte within it reaches the parser instead of
    // cutting the text short.
    return tryParseJson(text.constData(), text.constData() + text.size());
}

// The kind, a whole zero counted as signed: the parsed document does not keep the sign of
// "-0", which the tree parser alone turns into a signed zero; nothing reads the difference.
QString kindName(JsonView v) {
    // A zero is moved to the signed kind on both sides of a comparison, so "0" and "-0" match
    // while 1 and -1 stay apart. A tree can be passed too, since Json converts to JsonView.
    Json::value_t t = v.type();
    if (t == Json::value_t::number_unsigned && v.unsignedInteger() == 0)
        t = Json::value_t::number_integer;
    return QString::number(int(t));
}

}  // namespace

// Most tests put the same document through two paths and compare what comes out, so the tree
// parser serves as the reference and few values are spelled out. Qt Test calls a slot named with
// _data first and then runs its partner once for each row; the column names there must match the
// QFETCH names.
class TestJsonView : public QObject {
    Q_OBJECT
private slots:
    void readsAsTheTreeParser_data();
    void readsAsTheTreeParser();
    void repeatedKeyKeepsFirstPlaceAndLastValue();
    void membersTableReadsAsTheObject_data();
    void membersTableReadsAsTheObject();
    void nestedKeysReadAsThroughTheObject_data();
    void nestedKeysReadAsThroughTheObject();
    void readsInPlaceWithPaddingAndByCopyWithout();
    void nestedDocumentsOnOneThread();
    void recordReadsTheSameEitherWay_data();
    void recordReadsTheSameEitherWay();
};

void TestJsonView::readsAsTheTreeParser_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    // A null QString means that the text is not checked against a literal. Refused rows have none,
    // and accepted rows may leave it out, as the 512-level ones do.
    QTest::addColumn<QString>("shown");  // textForm of the root

    QTest::newRow("key order kept")
        << bytes(R"({"z":1,"a":2,"m":3})") << true << QStringLiteral(R"({"z":1,"a":2,"m":3})");
    QTest::newRow("whole number") << bytes("3") << true << QStringLiteral("3");
    QTest::newRow("real with a point") << bytes("3.0") << true << QStringLiteral("3.0");
    // The exponent makes it a real although its value is whole, hence "100.0" and not "100".
    QTest::newRow("real by exponent") << bytes("1e2") << true << QStringLiteral("100.0");
    QTest::newRow("negative zero whole") << bytes("-0") << true << QStringLiteral("0");
    QTest::newRow("negative zero real") << bytes("-0.0") << true << QStringLiteral("-0.0");
    QTest::newRow("largest unsigned")
        << bytes("18446744073709551615") << true << QStringLiteral("18446744073709551615");
    // Wholes beyond 64 bits: the tree parser makes reals of them.
    QTest::newRow("whole beyond 64 bits")
        << bytes("[18446744073709551616]") << true << QStringLiteral("[1.8446744073709552e+19]");
    // One below the smallest signed 64-bit whole. The nearest double is -2^63, so the digits shown
    // end in 808 and not 809, and the ".0" marks the real.
    QTest::newRow("negative beyond 64 bits")
        << bytes("-9223372036854775809") << true << QStringLiteral("-9223372036854775808.0");
    // Too large for a double is refused, while too small for one, in the next row, is accepted and
    // becomes zero.
    QTest::newRow("real past the range") << bytes("[1e400]") << false << QString();
    QTest::newRow("real below the range") << bytes("1e-400") << true << QStringLiteral("0.0");
    // A text at the root is shown bare, but inside an array or object it keeps its quotes and
    // escapes, as the rows with brackets show.
    QTest::newRow("top-level text") << bytes(R"("x")") << true << QStringLiteral("x");
    QTest::newRow("top-level null") << bytes("null") << true << QStringLiteral("null");
    QTest::newRow("escaped NUL in a text")
        << bytes(R"(["a\u0000b"])") << true << QStringLiteral("[\"a\\u0000b\"]");
    // No JSON text holds a NUL byte: outside a text it is no blank, inside one it must be
    // escaped. Whatever comes before it is no document of its own.
    QTest::newRow("NUL byte and garbage after the document")
        << bytes("[1]\0garbage", 11) << false << QString();
    QTest::newRow("n_multidigit_number_then_00") << bytes("123\0", 4) << false << QString();
    QTest::newRow("n_structure_null-byte-outside-string") << bytes("[\0]", 3) << false << QString();
    QTest::newRow("n_string_unescaped_ctrl_char") << bytes("[\"a\0a\"]", 7) << false << QString();
    QTest::newRow("NUL byte after a real") << bytes("-1.5e3\0", 7) << false << QString();
    // Twenty digits and the NUL make 21 bytes. The whole is one past the largest unsigned, so this
    // covers a NUL right after a number that has to become a real.
    QTest::newRow("NUL byte after a whole beyond 64 bits")
        << bytes("18446744073709551616\0", 21) << false << QString();
    QTest::newRow("NUL byte after an array") << bytes("[1]\0", 4) << false << QString();
    QTest::newRow("NUL byte after an object") << bytes("{\"a\":1}\0", 8) << false << QString();
    QTest::newRow("NUL byte after a text") << bytes("\"abc\"\0", 6) << false << QString();
    QTest::newRow("NUL byte after a literal") << bytes("true\0", 5) << false << QString();
    QTest::newRow("NUL byte after blanks") << bytes("[1] \n\0", 6) << false << QString();
    QTest::newRow("NUL byte between blanks") << bytes("[1] \0 ", 6) << false << QString();
    QTest::newRow("NUL byte before the document") << bytes("\0[1]", 4) << false << QString();
    QTest::newRow("NUL byte after a byte-order mark")
        << bytes("\xEF\xBB\xBF\0[1]", 7) << false << QString();
    QTest::newRow("NUL byte alone") << bytes("\0", 1) << false << QString();
    // The blank after \0 is needed: "\02" would be read by the compiler as one octal escape, and
    // the row would hold no NUL.
    QTest::newRow("NUL byte between tokens") << bytes("[1,\0 2]", 7) << false << QString();
    QTest::newRow("NUL byte before a colon") << bytes("{\"a\"\0:1}", 8) << false << QString();
    QTest::newRow("NUL byte inside a text") << bytes("[\"a\0b\"]", 7) << false << QString();
    QTest::newRow("NUL byte inside a key") << bytes("{\"a\0\":1}", 8) << false << QString();
    // The array takes 34 bytes, the NUL one and the tail 11, which makes 46. A complete, readable
    // list before the NUL must not be accepted on its own.
    QTest::newRow("server list, NUL and garbage")
        << bytes("[{\"id\":\"srv-x\",\"name\":\"nul-tail\"}]\0{{{not json", 46) << false
        << QString();
    // A mark before the document is skipped. Inside a text the same three bytes are content and
    // must be kept, which the last two rows check.
    QTest::newRow("byte-order mark") << bytes("\xEF\xBB\xBF[1]") << true << QStringLiteral("[1]");
    // C3 opens a two-byte character, but 28 is an opening parenthesis and no continuation byte.
    QTest::newRow("invalid UTF-8") << bytes("[\"\xC3\x28\"]") << false << QString();
    QTest::newRow("lone surrogate") << bytes(R"(["\udc00"])") << false << QString();
    QTest::newRow("surrogate pair")
        << bytes(R"(["\ud83d\ude00"])") << true << QStringLiteral("[\"😀\"]");
    QTest::newRow("trailing comma") << bytes("[1,]") << false << QString();
    QTest::newRow("empty") << bytes("") << false << QString();
    QTest::newRow("blanks only") << bytes(" \n") << false << QString();
    // The nesting limit is 512 levels: one more is refused, whether the levels are arrays or
    // objects.
    QTest::newRow("512 levels") << QByteArray(512, '[') + QByteArray(512, ']') << true << QString();
    QTest::newRow("513 levels") << QByteArray(513, '[') + QByteArray(513, ']') << false
                                << QString();
    // Wraps `inner` in `levels` objects. An `inner` that is itself an object or array adds one
    // level, so objects(511, "{}") is 512 deep and objects(512, "{}") is 513.
    const auto objects = [](int levels, const QByteArray& inner) {
        return QByteArray("{\"a\":").repeated(levels) + inner + QByteArray(levels, '}');
    };
    QTest::newRow("512 levels of objects, the last empty")
        << objects(511, "{}") << true << QString();
    QTest::newRow("513 levels of objects, the last empty")
        << objects(512, "{}") << false << QString();
    QTest::newRow("513 levels, the last holding a value")
        << objects(512, "[1]") << false << QString();
    // 511 opened arrays and the innermost [-2] make 512. The number ahead of each inner array
    // checks that values along the way are not counted as levels.
    QTest::newRow("512 levels between numbers")
        << QByteArray("[1.5,").repeated(511) + "[-2]" + QByteArray(511, ']') << true << QString();
    QTest::newRow("513 levels after a NUL byte")
        << bytes("[1]\0", 4) + QByteArray(513, '[') << false << QString();
    QTest::newRow("a byte-order mark opening a text")
        << bytes("\"\xEF\xBB\xBF\"") << true << QStringLiteral("\uFEFF");
    // Two marks in a row, a key and a text that is nothing but a mark: none may be dropped as if
    // it opened the document.
    QTest::newRow("byte-order marks opening texts")
        << bytes(R"(["\ufeff\ufeffa.txt",{"\ufeffk":"\ufeff"}])") << true
        << QStringLiteral("[\"\uFEFF\uFEFFa.txt\",{\"\uFEFFk\":\"\uFEFF\"}]");
}

// Puts each row through the tree parser, the throwing parser and both forms of ParsedJson::parse.
// All must give the same verdict before any value is compared.
void TestJsonView::readsAsTheTreeParser() {
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(QString, shown);
    const std::optional<Json> tree = treeOf(text);
    QCOMPARE(tree.has_value(), accepted);
    bool thrown = false;
    try {
        (void)parseJson(text);
    } catch (const Json::exception&) {
        thrown = true;
    }
    QCOMPARE(thrown, !accepted);
    // Read in place where the buffer leaves the parser its room, copied where it does not.
    QByteArray roomy = text;
    // Reserving detaches the copy from `text`, so only `roomy` is sure of kJsonReadPadding spare
    // bytes behind its content.
    roomy.reserve(text.size() + kJsonReadPadding);
    ParsedJson inPlace;
    QCOMPARE(inPlace.parse(roomy), accepted);
    ParsedJson parsed;
    QCOMPARE(parsed.parse(text.constData(), text.constData() + text.size()), accepted);
    // A refused document has no root to read, so such rows end with the verdicts.
    if (!accepted) return;
    const JsonView root = parsed.root();
    QCOMPARE(kindName(root), kindName(*tree));
    // Json's == takes 3 and 3.0 for the same, so equality alone is not enough. The dumps compared
    // next tell them apart at any depth, whereas kindName looks at the root only.
    QVERIFY(root.toJson() == *tree);
    QCOMPARE(dumpJson(root.toJson()), dumpJson(*tree));
    if (!shown.isNull()) QCOMPARE(textForm(root), shown);
    QCOMPARE(textForm(root), textForm(*tree));
}

// The key "a" comes three times, as 1, an object and "last". It must stay ahead of "b" with the
// value "last", and count once in size(), which gives 3 for five written members.
void TestJsonView::repeatedKeyKeepsFirstPlaceAndLastValue() {
    const QByteArray text = R"({"a":1,"b":2,"a":{"deep":3},"c":4,"a":"last"})";
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    const JsonView root = parsed.root();
    QCOMPARE(field::text(root, {"a"}), QStringLiteral("last"));
    QCOMPARE(root.size(), size_t(3));
    QStringList order;
    // The key comes as a string_view, so it is converted with its length and not as a
    // NUL-terminated string.
    root.forEachMember([&](std::string_view key, JsonView value) {
        order << QString::fromUtf8(key.data(), qsizetype(key.size())) + "=" + textForm(value);
    });
    QCOMPARE(order, QStringList({"a=last", "b=2", "c=4"}));
    QVERIFY(root.toJson() == *treeOf(text));
    QCOMPARE(dumpJson(root.toJson()), QByteArray(R"({"a":"last","b":2,"c":4})"));

    // Past the small-object scan as well.
    QByteArray wide = "{";
    // Each member ends in a comma because the repeated "k3" always follows. 41 members are written
    // and 40 keys are distinct.
    for (int i = 0; i < 40; ++i)
        wide += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    wide += R"("k3":"again"})";
    // The same ParsedJson now holds another document, so the checks below take parsed.root() anew
    // and leave the earlier `root` alone.
    QVERIFY(parsed.parse(wide));
    QCOMPARE(field::text(parsed.root(), {"k3"}), QStringLiteral("again"));
    QCOMPARE(parsed.root().size(), size_t(40));
    QVERIFY(parsed.root().toJson() == *treeOf(wide));
}

// An object of `count` members "k0"… holding their index, "k3" given again last as "again".
static QByteArray wideObject(int count) {
    // With "k3" repeated and "in" added, a count of 30 writes 32 members, 31 of them distinct, and
    // a count of 40 writes 42. The inner "k1" must not be mistaken for the outer one.
    QByteArray wide = "{";
    for (int i = 0; i < count; ++i)
        wide += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    return wide + R"("k3":"again","in":{"k1":"inner"}})";
}

void TestJsonView::membersTableReadsAsTheObject_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("small, a key repeated")
        << bytes(R"({"a":1,"b":null,"a":"last","k1":"x","in":{"k1":"inner"}})");
    QTest::newRow("all the table holds") << wideObject(30);
    QTest::newRow("beyond the table") << wideObject(40);
    // An array at the root has no members, so each lookup must come out as it does on the plain
    // view.
    QTest::newRow("no object") << bytes("[1,2]");
}

void TestJsonView::membersTableReadsAsTheObject() {
    QFETCH(QByteArray, text);
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    const JsonView plain = parsed.root();
    const JsonMembers members(plain);
    const JsonView indexed = members.view();
    // The keys cover both ends of the wide objects, a dotted path, a missing key and an empty one.
    // Not every key is in every row; what counts is that both views agree, also on absence.
    for (const char* key : {"a", "b", "k0", "k1", "k3", "k29", "k39", "in.k1", "absent", ""}) {
        QCOMPARE(field::text(indexed, {key}, "-"), field::text(plain, {key}, "-"));
        QCOMPARE(kindName(indexed.member(key)), kindName(plain.member(key)));
    }
    QCOMPARE(indexed.size(), plain.size());
    QVERIFY(indexed.toJson() == *treeOf(text));
    // A tree reads as before.
    const Json tree = *treeOf(text);
    // The braces matter: with parentheses this line would declare a function and not an object.
    const JsonMembers ofTree{JsonView(tree)};
    QCOMPARE(field::text(ofTree.view(), {"k3"}, "-"), field::text(plain, {"k3"}, "-"));
}

void TestJsonView::nestedKeysReadAsThroughTheObject_data() {
    QTest::addColumn<QByteArray>("text");
    QByteArray wideInner = R"({"a":1,"in":{)";
    for (int i = 0; i < 40; ++i)
        wideInner += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ",";
    wideInner += R"("k1":"last"}})";
    // "in.k1" must give "last" and not 1: the last value wins inside a nested object too.
    QTest::newRow("inner key repeated") << bytes(R"({"in":{"k1":1,"k0":0,"k1":"last"},"a":2})");
    // The last "in" is the number 5, so "in.k1" must not find "first" in the object it replaced.
    QTest::newRow("outer repeated, the last no object") << bytes(R"({"in":{"k1":"first"},"in":5})");
    QTest::newRow("outer repeated, the last another object")
        << bytes(R"({"in":{"k1":"first"},"a":{"k1":"a"},"in":{"k0":"second"}})");
    QTest::newRow("inner too big for the table") << wideInner;
    QTest::newRow("inner keys like the outer ones")
        << bytes(R"({"k1":"outer","in":{"in":"inner","k1":"deep"},"a":{"k1":"other"}})");
    // The outer object holds k0 to k19, the inner one only k0, k1, k2, k4, k6 and k8. So "in.k3"
    // must be absent although an outer "k3" exists, and "in.k2" must give "inner" while "k2" gives
    // "outer".
    QByteArray crowded = "{";
    for (int i = 0; i < 20; ++i) crowded += "\"k" + QByteArray::number(i) + "\":\"outer\",";
    crowded += R"("in":{)";
    for (int i = 0; i < 10; i += 2) crowded += "\"k" + QByteArray::number(i) + "\":\"inner\",";
    crowded += R"("k1":"inner"}})";
    QTest::newRow("inner keys among many outer ones alike") << crowded;
}

void TestJsonView::nestedKeysReadAsThroughTheObject() {
    QFETCH(QByteArray, text);
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    const JsonView plain = parsed.root();
    const JsonMembers members(plain);
    const JsonView indexed = members.view();
    // Twice: the first lookup into an object puts its members in the table.
    for (int round = 0; round < 2; ++round) {
        QList<QByteArray> keys = {"in.k39", "in.in", "a.k1", "in", "a", "in.absent", "absent.k1"};
        // Inner and outer keys of the same name are asked for in turn, so an answer kept for one
        // would show up if it were given for the other.
        for (int i = 0; i < 20; ++i)
            keys << "in.k" + QByteArray::number(i) << "k" + QByteArray::number(i);
        for (const QByteArray& key : keys) {
            const char* const k = key.constData();
            QCOMPARE(field::text(indexed, {k}, "-"), field::text(plain, {k}, "-"));
            // The kind tells apart values whose text is alike, such as 5 and "5".
            QCOMPARE(kindName(field::pick(indexed, {k})), kindName(field::pick(plain, {k})));
        }
    }
}

void TestJsonView::readsInPlaceWithPaddingAndByCopyWithout() {
    // A document that ends right at its buffer's end is copied; one with room read in place.
    QByteArray tight = R"({"id":"s1","name":"甲"})";
    // Gives up spare capacity, so no padding is left behind the text. `roomy` shares this buffer
    // only until its reserve() moves it to a larger one of its own.
    tight.squeeze();
    QByteArray roomy = tight;
    roomy.reserve(roomy.size() + kJsonReadPadding);
    for (const QByteArray* text : {&tight, &roomy}) {
        ParsedJson parsed;
        QVERIFY(parsed.parse(*text));
        QCOMPARE(field::text(parsed.root(), {"name"}), QStringLiteral("甲"));
    }
}

void TestJsonView::nestedDocumentsOnOneThread() {
    // A document read while another lives on the same thread must not overwrite it.
    ParsedJson outer;
    // The bytes parsed are a temporary, gone when this statement ends, so the reads of `outer`
    // below must not depend on them.
    QVERIFY(outer.parse(QByteArray(R"({"id":"outer"})")));
    {
        ParsedJson inner;
        QVERIFY(inner.parse(QByteArray(R"({"id":"inner","x":[1,2,3]})")));
        QCOMPARE(field::text(inner.root(), {"id"}), QStringLiteral("inner"));
    }
    QCOMPARE(field::text(outer.root(), {"id"}), QStringLiteral("outer"));
    // Parsed after `inner` is gone, when whatever it used may be taken up again; `outer` must
    // still be intact then.
    ParsedJson again;
    QVERIFY(again.parse(QByteArray(R"({"id":"again"})")));
    QCOMPARE(field::text(outer.root(), {"id"}), QStringLiteral("outer"));
    QCOMPARE(field::text(again.root(), {"id"}), QStringLiteral("again"));
}

void TestJsonView::recordReadsTheSameEitherWay_data() {
    QTest::addColumn<QByteArray>("text");
    // The port is a real with a fraction here, and hostInfo holds another port beside it, so both
    // ways must choose and convert alike.
    QTest::newRow("full") << QByteArray(
        R"({"id":"s1","name":"甲","isOnline":true,"agentPort":2222.9,)"
        R"("hostInfo":{"hostname":"h","os":"Debian","agent_port":22,"agent_host":"10.0.0.1"}})");
    // The id is a number and the port a hexadecimal text, so both have to be converted from
    // another kind.
    QTest::newRow("from hostInfo")
        << QByteArray(R"({"id":7,"hostInfo":{"hostname":"h2","agent_port":"0x16","os":"Alpine"}})");
    // By the rule of the last value, the id is "b" and the os is "z".
    QTest::newRow("repeated keys") << QByteArray(
        R"({"id":"a","id":"b","hostInfo":{"os":"x"},"hostInfo":{"os":"y","os":"z"}})");
    // Twenty nines exceed 64 bits, so the port reaches the record as a real, not a whole.
    QTest::newRow("big whole port") << QByteArray(R"({"id":"s","agentPort":99999999999999999999})");
}

void TestJsonView::recordReadsTheSameEitherWay() {
    QFETCH(QByteArray, text);
    const std::optional<Json> tree = treeOf(text);
    // Stops the test before *tree is read, should the row not parse.
    QVERIFY(tree);
    ParsedJson parsed;
    QVERIFY(parsed.parse(text));
    const Server a = Server::fromJson(parsed.root());
    const Server b = Server::fromJson(*tree);
    QCOMPARE(a.id, b.id);
    QCOMPARE(a.host, b.host);
    QCOMPARE(a.ip, b.ip);
    QCOMPARE(a.os, b.os);
    QCOMPARE(a.status, b.status);
    QCOMPARE(a.online, b.online);
    QCOMPARE(a.agentHost, b.agentHost);
    QCOMPARE(a.agentPort, b.agentPort);
    // Compared first because the next line reads *b.hostInfo after testing only a.hostInfo; a
    // mismatch ends the test here.
    QCOMPARE(a.hostInfo.has_value(), b.hostInfo.has_value());
    if (a.hostInfo) QCOMPARE(dumpJson(*a.hostInfo), dumpJson(*b.hostInfo));
}

// The main function made here starts no GUI application, so the test needs no display. The moc
// file is included below because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TestJsonView)
#include "test_json_view.moc"
