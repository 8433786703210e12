// Firewall, threat and traffic records: how each key is read, which malformed members fail
// the whole answer, and the texts the firewall page shows.
#include <QtTest>

#include "models/firewall_records.h"
#include "support/record_checks.h"

namespace {

// Checks how firewall, threat and traffic answers become records by turning a parsed record back
// into JSON and holding it against a table row. A row names a kind, and views() maps that kind to
// a function that runs the record's fromJson and then its view function. The reading tests and the
// malformed-answer tests share that table. The tests of displayed texts bypass it: they call
// fromJson and then describe(), peerText(), localText() or label(). Qt Test links a slot to its
// rows through the _data suffix, so the two names must change together.
Json ruleView(const FirewallRule& r) {
    // The counters go through toStd because the record holds them as text. A row therefore has to
    // expect "3" and not 3; a number would not compare equal to the text.
    return {{"num", toStd(r.num)},
            {"pkts", toStd(r.pkts)},
            {"bytes", toStd(r.bytes)},
            {"target", toStd(r.target)},
            {"prot", toStd(r.prot)},
            {"source", toStd(r.source)},
            {"destination", toStd(r.destination)},
            {"extra", toStd(r.extra)},
            {"signature", toStd(r.signature)}};
}

Json statusView(const FirewallStatus& s) {
    // The two jsonOf calls differ: an unset snapshotSavedAt shows as null, while an empty
    // missingRules shows as an empty array. The row of defaults depends on that difference.
    return {{"managedRules", s.managedRules},
            {"snapshotSavedAt", jsonOf(s.snapshotSavedAt)},
            {"missingRules", jsonOf(s.missingRules)},
            {"drifted", s.drifted},
            {"supported", s.supported},
            {"backend", toStd(s.backend)}};
}

Json chainView(const FirewallChain& c) {
    // Nested rules are compared as one value by mismatches, not member by member. A row may leave
    // out "table" or "policy", but once it names "rules" it must give each rule with the nine
    // members of ruleView, in the order they arrived.
    return {{"table", toStd(c.table)},
            {"chain", toStd(c.chain)},
            {"policy", toStd(c.policy)},
            {"rules", viewsOf(c.rules, ruleView)}};
}

Json threatSummaryView(const ThreatSummary& s) {
    // A member added here must also be added to zeroSummary and to the summary of the row with
    // every part. The summary is nested in the threat view, so it is compared whole and one extra
    // name makes those rows differ.
    return {{"windowDays", s.windowDays},         {"requests", s.requests},
            {"uniqueIps", s.uniqueIps},           {"attacks", s.attacks},
            {"attackerIps", s.attackerIps},       {"attacksToday", s.attacksToday},
            {"attackersToday", s.attackersToday}, {"blockedIps", s.blockedIps},
            {"blockedPackets", s.blockedPackets}};
}

Json threatView(const ThreatResult& t) {
    // Only part of the answer is shown again. From the blocked block just countersKnown appears,
    // lifted to the top level, so a row writes "countersKnown" beside "events" and not inside a
    // "blocked" object.
    return {{"supported", t.supported},
            {"reason", jsonOf(t.reason)},
            {"collectedAt", t.collectedAt},
            {"durationMs", t.durationMs},
            {"summary", threatSummaryView(t.summary)},
            {"trend", viewsOf(t.trend,
                              [](const ThreatDayPoint& p) {
                                  // The inline views return an explicit Json, which gives viewsOf
                                  // one element to push per record. The names on the left are the
                                  // view's camelCase spelling, while the input rows use unique_ips
                                  // and attacker_ips.
                                  return Json{{"date", toStd(p.date)},
                                              {"requests", p.requests},
                                              {"attacks", p.attacks},
                                              {"uniqueIps", p.uniqueIps},
                                              {"attackerIps", p.attackerIps}};
                              })},
            {"countries", viewsOf(t.countries,
                                  [](const ThreatCountry& c) {
                                      return Json{{"country", toStd(c.country)},
                                                  {"requests", c.requests},
                                                  {"attacks", c.attacks},
                                                  {"uniqueIps", c.uniqueIps},
                                                  {"topCity", jsonOf(c.topCity)}};
                                  })},
            {"attackers",
             viewsOf(t.attackers,
                     [](const ThreatAttacker& a) {
                         // country and city may be null, whereas ip is plain text. categories goes
                         // through the list form of jsonOf, so an attacker without categories
                         // would show an empty array and not null.
                         return Json{{"ip", toStd(a.ip)},      {"country", jsonOf(a.country)},
                                     {"city", jsonOf(a.city)}, {"attacks", a.attacks},
                                     {"requests", a.requests}, {"categories", jsonOf(a.categories)},
                                     {"lastSeen", a.lastSeen}, {"blocked", a.blocked}};
                     })},
            {"events", viewsOf(t.events,
                               [](const ThreatEvent& e) {
                                   // The event's view leaves out country, city, severity and ua,
                                   // although the full row sends them. That row thus shows that
                                   // their presence does no harm, not what becomes of them.
                                   return Json{{"ts", e.ts},
                                               {"ip", toStd(e.ip)},
                                               {"method", jsonOf(e.method)},
                                               {"path", toStd(e.path)},
                                               {"status", e.status},
                                               {"category", toStd(e.category)},
                                               {"blocked", e.blocked}};
                               })},
            {"countersKnown", t.blocked.countersKnown}};
}

Json connectionView(const TrafficConnection& c) {
    // The two ends are treated differently: localIp and localPort are plain values, but peerIp and
    // peerPort are optional. An empty connection therefore shows localPort 0 and peerPort null,
    // which the row of nested defaults checks.
    return {{"proto", toStd(c.proto)},      {"state", toStd(c.state)},
            {"localIp", toStd(c.localIp)},  {"localPort", c.localPort},
            {"peerIp", jsonOf(c.peerIp)},   {"peerPort", jsonOf(c.peerPort)},
            {"process", jsonOf(c.process)}, {"category", toStd(c.category)},
            {"crossSubnet", c.crossSubnet}};
}

Json trafficView(const TrafficResult& t) {
    // Connections and forwarded connections share connectionView, so a change to that function
    // alters what rows must expect in both lists. The summary is written inline as a nested object
    // with four counters.
    return {
        {"supported", t.supported},
        {"reason", jsonOf(t.reason)},
        {"ipForward", t.ipForward},
        {"interfaces",
         viewsOf(t.interfaces,
                 [](const TrafficInterface& i) {
                     return Json{
                         {"name", toStd(i.name)},
                         {"state", toStd(i.state)},
                         {"addresses",
                          viewsOf(i.addresses,
                                  [](const TrafficAddress& a) {
                                      // Addresses sit two lists deep, inside interfaces. The
                                      // prefix is shown as a number here; its conversion to a
                                      // "/24" ending is checked separately in addressLabel.
                                      return Json{{"ip", toStd(a.ip)}, {"prefix", a.prefix}};
                                  })},
                         {"rxBytes", i.rxBytes},
                         {"txBytes", i.txBytes},
                         {"rxBps", i.rxBps},
                         {"txBps", i.txBps}};
                 })},
        {"series", viewsOf(t.series,
                           [](const TrafficSeriesPoint& p) {
                               return Json{{"ts", p.ts}, {"rxBps", p.rxBps}, {"txBps", p.txBps}};
                           })},
        {"summary",
         {{"total", t.summary.total},
          {"listening", t.summary.listening},
          {"established", t.summary.established},
          {"crossSubnet", t.summary.crossSubnet}}},
        {"connections", viewsOf(t.connections, connectionView)},
        {"forwarded", viewsOf(t.forwarded, connectionView)},
        {"topPorts", viewsOf(t.topPorts, [](const TrafficPort& p) {
             return Json{{"port", p.port},
                         {"proto", toStd(p.proto)},
                         {"process", jsonOf(p.process)},
                         {"count", p.count},
                         {"listening", p.listening}};
         })}};
}

const ViewTable& views() {
    // Built on the first call and kept for the rest of the run, so returning a reference is fine.
    // An entry reads first and views second, letting an exception from fromJson travel up to
    // readAs. A kind missing here makes at() throw too, but readAs then leaves decodeError false,
    // which tells a mistyped kind from a malformed answer.
    static const ViewTable table{
        {"status", [](const Json& o) { return statusView(FirewallStatus::fromJson(o)); }},
        {"chain", [](const Json& o) { return chainView(FirewallChain::fromJson(o)); }},
        {"threat", [](const Json& o) { return threatView(ThreatResult::fromJson(o)); }},
        {"traffic", [](const Json& o) { return trafficView(TrafficResult::fromJson(o)); }},
    };
    return table;
}

// The expected summary when the answer has none. It is a complete JSON object, so it can be
// appended to a longer text that ends in "summary": and then needs one more closing brace.
const QByteArray zeroSummary =
    R"({"windowDays":0,"requests":0,"uniqueIps":0,"attacks":0,"attackerIps":0,"attacksToday":0,"attackersToday":0,"blockedIps":0,"blockedPackets":0})";

}  // namespace

// Qt Test finds the tests through the meta-object, so they have to be private slots under
// Q_OBJECT. A slot ending in _data is not run as a test of its own; it fills the table for the
// slot it is named after.
class TestFirewallRecords : public QObject {
    Q_OBJECT
private slots:
    void reads_data();
    void reads();
    void malformedMemberFailsTheAnswer_data();
    void malformedMemberFailsTheAnswer();
    void describe_data();
    void describe();
    void connectionEnds_data();
    void connectionEnds();
    void addressLabel_data();
    void addressLabel();
};

void TestFirewallRecords::reads_data() {
    // Columns must exist before the first newRow. The rows below stream three cells in a fixed
    // order: the kind, the answer as received and the members expected in the view.
    addReadColumns();

    // An empty object is a valid answer. supported starts as true while drifted starts as false,
    // so an answer that says nothing about support counts as supported.
    QTest::newRow("status: defaults")
        << "status" << QByteArray("{}")
        << QByteArray(
               R"({"managedRules":0,"snapshotSavedAt":null,"missingRules":[],"drifted":false,"supported":true,"backend":""})");
    // Scalars are converted across kinds: "12" becomes 12, the number 1700000000 becomes a text
    // and "true" becomes a flag. Inside the list even null turns into the text "null".
    // manifest_saved_at holds an array, yet the reading still succeeds.
    QTest::newRow("status: every key, lenient kinds")
        << "status"
        << QByteArray(
               R"({"managed_rules":"12","snapshot_saved_at":1700000000,"manifest_saved_at":[1],"missing_rules":[1,null,"a"],"drifted":"true","supported":false,"backend":"nftables"})")
        << QByteArray(
               R"({"managedRules":12,"snapshotSavedAt":"1700000000","missingRules":["1","null","a"],"drifted":true,"supported":false,"backend":"nftables"})");
    // The flags follow two rules. supported is true unless the value is the JSON boolean false, so
    // the text "false" leaves it true; drifted is read leniently and accepts 1 as true.
    QTest::newRow("status: only the boolean false is unsupported (text)")
        << "status" << QByteArray(R"({"supported":"false","drifted":1})")
        << QByteArray(R"({"supported":true,"drifted":true})");
    // The same two rules from the other side: 0 does not switch supported off, and "yes" is not
    // among the texts that switch drifted on.
    QTest::newRow("status: only the boolean false is unsupported (zero)")
        << "status" << QByteArray(R"({"supported":0,"drifted":"yes"})")
        << QByteArray(R"({"supported":true,"drifted":false})");

    QTest::newRow("chain: defaults")
        << "chain" << QByteArray("{}")
        << QByteArray(R"({"table":"filter","chain":"INPUT","policy":"","rules":[]})");
    // A chain tolerates rules of the wrong kind and ends up with none. missing_rules in the status
    // record is stricter: a text there fails the reading, as the malformed rows show.
    QTest::newRow("chain: rules as a text gives no rules")
        << "chain" << QByteArray(R"({"table":"nat","chain":"PREROUTING","rules":"x"})")
        << QByteArray(R"({"table":"nat","chain":"PREROUTING","rules":[]})");
    // Three elements arrive besides the full rule or in its place: 5 and "x" are dropped, while
    // {"num":null} is an object and stays as a rule with empty texts. So null becomes "" in a
    // member, unlike the "null" it becomes as an element of missing_rules. The value "1K" would
    // not survive as a number.
    QTest::newRow("chain: numbers kept as text, non-objects skipped")
        << "chain"
        << QByteArray(
               R"({"policy":"DROP","rules":[{"num":3,"pkts":10,"bytes":"1K","target":"ACCEPT","prot":"tcp","opt":"--","in":"*","out":"eth0","source":"0.0.0.0/0","destination":"10.0.0.1","extra":"dpt:22","signature":"ab12"},5,"x",{"num":null}]})")
        << QByteArray(
               R"({"policy":"DROP","rules":[{"num":"3","pkts":"10","bytes":"1K","target":"ACCEPT","prot":"tcp","source":"0.0.0.0/0","destination":"10.0.0.1","extra":"dpt:22","signature":"ab12"},{"num":"","pkts":"","bytes":"","target":"","prot":"","source":"","destination":"","extra":"","signature":""}]})");

    // countersKnown is expected to be true although no blocked object arrived. The expected text
    // is put together in three pieces, with the last "}" closing the outer object around
    // zeroSummary.
    QTest::newRow("threat: defaults")
        << "threat" << QByteArray("{}")
        << (QByteArray(
                R"({"supported":true,"reason":null,"collectedAt":0,"durationMs":0,"trend":[],"countries":[],"attackers":[],"events":[],"countersKnown":true,"summary":)") +
            zeroSummary + "}");
    // collected_at is 1700000000123, too large for 32 bits, so the field must stay 64 bits wide.
    // The trend element 7 is dropped, but the 7 in categories becomes "7": lists of objects skip
    // other kinds, lists of texts convert them. The country holding just its code keeps zero
    // counters and a null topCity, and blocked is true from both "true" and 1.
    QTest::newRow("threat: every part") << "threat" << QByteArray(R"({
            "supported":true,"reason":"ok","os":"linux","collected_at":1700000000123,"duration_ms":"42",
            "geoip":{"loaded":true},
            "host":{"location":{"country":"CN","city":"SH","lat":31.2,"lng":"121.5"},"addresses":["1.2.3.4"],"local_nets":[],"public_ip":"1.2.3.4"},
            "log_dir":"/var/log/nginx","files":[{"name":"access.log","size":10,"lines":2,"mod_time":1}],
            "summary":{"window_days":7,"files":2,"log_lines":100,"requests":1000,"unique_ips":50,"attacks":12,"attacker_ips":3,"attacks_today":2,"attackers_today":1,"blocked_ips":4,"blocked_packets":99},
            "trend":[{"date":"2024-05-01","requests":10,"attacks":1,"unique_ips":5,"attacker_ips":1},7],
            "countries":[{"country":"US","requests":9,"attacks":3,"unique_ips":2,"top_city":"NYC"},{"country":"DE"}],
            "attackers":[{"ip":"6.6.6.6","scope":"public","country":"RU","city":null,"attacks":"8","requests":20,"categories":["sqli",7],"targets":["/login"],"first_seen":1,"last_seen":1700000000,"blocked":"true"}],
            "events":[{"ts":1700000001,"ip":"6.6.6.6","country":"RU","city":"M","method":"POST","path":"/login","status":403,"category":"sqli","severity":"high","ua":"curl","blocked":1}],
            "top_paths":[{"path":"/","requests":1,"attacks":0,"not_found":0}],
            "categories":[{"category":"sqli","severity":"high","count":3}],
            "blocked":{"supported":true,"reason":null,"counters_known":false,"rules":1,"packets":2,"bytes":3,"ips":["6.6.6.6"],"detail":[{"ip":"6.6.6.6","target":"DROP","packets":2,"bytes":3}]}})")
                                        << QByteArray(R"({
            "supported":true,"reason":"ok","collectedAt":1700000000123,"durationMs":42,
            "summary":{"windowDays":7,"requests":1000,"uniqueIps":50,"attacks":12,"attackerIps":3,"attacksToday":2,"attackersToday":1,"blockedIps":4,"blockedPackets":99},
            "trend":[{"date":"2024-05-01","requests":10,"attacks":1,"uniqueIps":5,"attackerIps":1}],
            "countries":[{"country":"US","requests":9,"attacks":3,"uniqueIps":2,"topCity":"NYC"},{"country":"DE","requests":0,"attacks":0,"uniqueIps":0,"topCity":null}],
            "attackers":[{"ip":"6.6.6.6","country":"RU","city":null,"attacks":8,"requests":20,"categories":["sqli","7"],"lastSeen":1700000000,"blocked":true}],
            "events":[{"ts":1700000001,"ip":"6.6.6.6","method":"POST","path":"/login","status":403,"category":"sqli","blocked":true}],
            "countersKnown":false})");
    // counters_known follows the same rule as supported, so the text "false" leaves it true.
    // blocked itself is an object here and passes; the text in its detail member is tolerated,
    // unlike a text in its ips member.
    QTest::newRow("threat: lenient parts of the wrong kind are empty")
        << "threat"
        << QByteArray(
               R"({"supported":"false","trend":"x","countries":{},"attackers":3,"events":null,"files":"x","top_paths":{},"categories":"x","blocked":{"counters_known":"false","detail":"x"}})")
        << QByteArray(
               R"({"supported":true,"trend":[],"countries":[],"attackers":[],"events":[],"countersKnown":true})");
    // The boolean false is the one value in these rows that makes a threat answer unsupported. Its
    // reason is kept as sent, and the lists may be absent.
    QTest::newRow("threat: unsupported with a reason")
        << "threat" << QByteArray(R"({"supported":false,"reason":"no logs"})")
        << QByteArray(R"({"supported":false,"reason":"no logs"})");

    QTest::newRow("traffic: defaults")
        << "traffic" << QByteArray("{}")
        << QByteArray(
               R"({"supported":true,"reason":null,"ipForward":false,"interfaces":[],"series":[],"summary":{"total":0,"listening":0,"established":0,"crossSubnet":0},"connections":[],"forwarded":[],"topPorts":[]})");
    // Empty objects are kept as elements and filled with defaults, which vary by record: an
    // interface has state "unknown" and name "?", a connection has an empty state and category
    // "unknown". A port entry starts at 0.
    QTest::newRow("traffic: nested defaults")
        << "traffic" << QByteArray(R"({"interfaces":[{}],"connections":[{}],"top_ports":[{}]})")
        << QByteArray(
               R"({"interfaces":[{"name":"?","state":"unknown","addresses":[],"rxBytes":0,"txBytes":0,"rxBps":0,"txBps":0}],"connections":[{"proto":"","state":"","localIp":"","localPort":0,"peerIp":null,"peerPort":null,"process":null,"category":"unknown","crossSubnet":false}],"topPorts":[{"port":0,"proto":"","process":null,"count":0,"listening":false}]})");
    // The address "x" is dropped from its interface and the prefix "24" becomes 24. Rates keep
    // their fraction, so "2.5" gives 2.5, while byte counters are whole. In by_category the text
    // "x" does no harm because the member is still an object. The forwarded entry omits most
    // members and takes the same defaults as an ordinary connection.
    QTest::newRow("traffic: every part") << "traffic" << QByteArray(R"({
            "supported":true,"reason":null,"os":"linux","collected_at":5,"ip_forward":"true","conntrack":true,
            "interfaces":[{"name":"eth0","state":"up","mac":"aa","mtu":1500,"speed_mbps":1000.0,"virtual":false,
                           "addresses":[{"ip":"10.0.0.2","prefix":"24","network":"10.0.0.0","scope":"global"},"x"],
                           "rx_bytes":1024,"tx_bytes":"2048","rx_bps":1.5,"tx_bps":"2.5"}],
            "series":[{"ts":1700000000000,"rx_bps":10,"tx_bps":20.5}],
            "summary":{"total":9,"listening":2,"established":"5","cross_subnet":1,"by_category":{"web":3,"db":"x"}},
            "connections":[{"proto":"tcp","state":"ESTAB","local_ip":"10.0.0.2","local_port":22,"peer_ip":"1.2.3.4","peer_port":"5555","process":"sshd","category":"ssh","cross_subnet":true,"forwarded":false,"bytes_in":1,"bytes_out":2}],
            "forwarded":[{"proto":"udp","local_ip":"10.0.0.2","local_port":53}],
            "truncated":true,"top_peers":[{"ip":"1.2.3.4","category":"x","count":1,"bytes_in":1,"bytes_out":2}],
            "top_ports":[{"port":443,"proto":"tcp","process":"nginx","count":"7","listening":true}],
            "routes":[{"destination":"default","gateway":"10.0.0.1","device":"eth0","table":"main","protocol":"dhcp","metric":100,"prefsrc":"10.0.0.2"}]})")
                                         << QByteArray(R"({
            "supported":true,"reason":null,"ipForward":true,
            "interfaces":[{"name":"eth0","state":"up","addresses":[{"ip":"10.0.0.2","prefix":24}],"rxBytes":1024,"txBytes":2048,"rxBps":1.5,"txBps":2.5}],
            "series":[{"ts":1700000000000,"rxBps":10.0,"txBps":20.5}],
            "summary":{"total":9,"listening":2,"established":5,"crossSubnet":1},
            "connections":[{"proto":"tcp","state":"ESTAB","localIp":"10.0.0.2","localPort":22,"peerIp":"1.2.3.4","peerPort":5555,"process":"sshd","category":"ssh","crossSubnet":true}],
            "forwarded":[{"proto":"udp","state":"","localIp":"10.0.0.2","localPort":53,"peerIp":null,"peerPort":null,"process":null,"category":"unknown","crossSubnet":false}],
            "topPorts":[{"port":443,"proto":"tcp","process":"nginx","count":7,"listening":true}]})");
    // null for supported also counts as supported. The five lists in the expected view come out
    // empty for a text, an object or a number, without failing the answer.
    QTest::newRow("traffic: lenient parts of the wrong kind are empty")
        << "traffic"
        << QByteArray(
               R"({"supported":null,"interfaces":"x","series":{},"connections":1,"forwarded":"x","top_peers":"x","top_ports":{},"routes":"x"})")
        << QByteArray(
               R"({"supported":true,"interfaces":[],"series":[],"connections":[],"forwarded":[],"topPorts":[]})");
}

void TestFirewallRecords::reads() {
    // The table passed in is the one of this file, so the first cell of a row must be "status",
    // "chain", "threat" or "traffic".
    checkRead(views());
}

// Every strict member, kept or not, in the place the backend puts it. A record read inside a
// list fails that list and so the whole answer.
void TestFirewallRecords::malformedMemberFailsTheAnswer_data() {
    // These rows have two cells, the kind and the answer. No view is expected, since the reading
    // must not produce one.
    addMalformedColumns();

    // An absent missing_rules gives an empty list, but a present one must be an array. The text
    // "a" is not wrapped into a list of one element, and the object in the next row is not treated
    // as a list either.
    QTest::newRow("status missing_rules text")
        << "status" << QByteArray(R"({"missing_rules":"a"})");
    QTest::newRow("status missing_rules object")
        << "status" << QByteArray(R"({"missing_rules":{"a":1}})");
    // Even an empty array fails where an object is due. A missing summary is different: the
    // defaults row reads it as nine zeros.
    QTest::newRow("threat summary array") << "threat" << QByteArray(R"({"summary":[]})");
    QTest::newRow("threat blocked text") << "threat" << QByteArray(R"({"blocked":"x"})");
    // geoip has no place in the view, so this row is what shows that its kind is still checked.
    // The same holds for host and its members in the rows after it.
    QTest::newRow("threat geoip (not kept) array") << "threat" << QByteArray(R"({"geoip":[]})");
    QTest::newRow("threat host (not kept) text") << "threat" << QByteArray(R"({"host":"x"})");
    QTest::newRow("threat host.location array")
        << "threat" << QByteArray(R"({"host":{"location":[1]}})");
    QTest::newRow("threat host.addresses text")
        << "threat" << QByteArray(R"({"host":{"addresses":"1.2.3.4"}})");
    QTest::newRow("threat host.local_nets number")
        << "threat" << QByteArray(R"({"host":{"local_nets":1}})");
    // The first attacker is well formed and the second is not, so the row proves that a bad
    // element is not skipped. Compare the trend element 7, which is no object at all and is
    // dropped: once an element is an object, its strict members count.
    QTest::newRow("threat attacker categories text")
        << "threat"
        << QByteArray(
               R"({"attackers":[{"ip":"a","categories":[]},{"ip":"b","categories":"sqli"}]})");
    QTest::newRow("threat attacker targets (not kept) text")
        << "threat" << QByteArray(R"({"attackers":[{"ip":"a","targets":"/login"}]})");
    // ips and detail sit in the same blocked object with different rules: a text in ips fails the
    // answer, a text in detail does not.
    QTest::newRow("threat blocked.ips (not kept) text")
        << "threat" << QByteArray(R"({"blocked":{"ips":"1.2.3.4"}})");
    QTest::newRow("traffic summary array") << "traffic" << QByteArray(R"({"summary":[1]})");
    // The total beside it is valid, yet one member of the wrong kind is enough to fail the summary
    // and with it the traffic answer.
    QTest::newRow("traffic summary.by_category (not kept) array")
        << "traffic" << QByteArray(R"({"summary":{"total":1,"by_category":["web"]}})");
}

void TestFirewallRecords::malformedMemberFailsTheAnswer() {
    // Uses the same readers as reads(), so a member made lenient in a record has to leave this
    // table and gain a row in the other one.
    checkMalformed(views());
}

void TestFirewallRecords::describe_data() {
    // The JSON cells are wrapped in QByteArray since Qt Test stores a bare literal as QString,
    // which would not match this column's type.
    QTest::addColumn<QByteArray>("rule");
    QTest::addColumn<QString>("text");
    // The number 3 is shown as "#3" because the rule keeps num as text. Number and target are
    // joined by a blank, and the later parts by " · ".
    QTest::newRow("protocol and source")
        << QByteArray(R"({"num":3,"target":"ACCEPT","prot":"tcp","source":"10.0.0.0/8"})")
        << QStringLiteral("#3 ACCEPT · tcp · 来自 10.0.0.0/8");
    // Fixes the order: target, protocol, source, destination, then extra as it came. Source and
    // destination carry a leading word, protocol and extra do not.
    QTest::newRow("every part in order")
        << QByteArray(
               R"({"num":"1","target":"DROP","prot":"udp","source":"1.1.1.1","destination":"2.2.2.2","extra":"dpt:53"})")
        << QStringLiteral("#1 DROP · udp · 来自 1.1.1.1 · 发往 2.2.2.2 · dpt:53");
    // Without protocol and source, the destination follows the target directly; an empty part
    // leaves no separator behind.
    QTest::newRow("destination only")
        << QByteArray(R"({"num":"4","target":"REJECT","destination":"::1"})")
        << QStringLiteral("#4 REJECT · 发往 ::1");
    QTest::newRow("nothing collected")
        << QByteArray(R"({"num":5,"target":"DROP"})") << QStringLiteral("#5 DROP");
    // The blank after the number belongs to the fixed start of the text, so an empty target yields
    // "#5 " with a trailing blank. Trimming the result would fail this row.
    QTest::newRow("empty target keeps the blank")
        << QByteArray(R"({"num":5})") << QStringLiteral("#5 ");
}

void TestFirewallRecords::describe() {
    QFETCH(QByteArray, rule);
    QFETCH(QString, text);
    // The rule is read from JSON and not filled by hand, so the defaults of fromJson, such as
    // empty texts for absent parts, are part of what is checked.
    QCOMPARE(FirewallRule::fromJson(cell(rule)).describe(), text);
}

void TestFirewallRecords::connectionEnds_data() {
    QTest::addColumn<QByteArray>("connection");
    QTest::addColumn<QString>("peer");
    QTest::addColumn<QString>("local");
    // Both ends take the form address:port here. The rows after it show where they part: the peer
    // may drop its port or be replaced by a dash, the local end does neither.
    QTest::newRow("peer with port")
        << QByteArray(
               R"({"peer_ip":"1.2.3.4","peer_port":443,"local_ip":"10.0.0.2","local_port":51000})")
        << "1.2.3.4:443"
        << "10.0.0.2:51000";
    // A peer port of 0 is treated like a missing one and left off. The local end is not sent at
    // all, giving an empty address, a colon and 0.
    QTest::newRow("peer port 0") << QByteArray(R"({"peer_ip":"1.2.3.4","peer_port":0})")
                                 << "1.2.3.4"
                                 << ":0";
    // The local address "::" is joined to ":" and "0" without brackets, hence ":::0".
    QTest::newRow("no peer port") << QByteArray(R"({"peer_ip":"1.2.3.4","local_ip":"::"})")
                                  << "1.2.3.4"
                                  << ":::0";
    // An empty peer address counts as no peer, and port 80 is then not shown. The next row gets
    // the same dash from an absent address.
    QTest::newRow("empty peer") << QByteArray(R"({"peer_ip":"","peer_port":80})")
                                << QStringLiteral("—") << ":0";
    QTest::newRow("no peer") << QByteArray("{}") << QStringLiteral("—") << ":0";
}

void TestFirewallRecords::connectionEnds() {
    QFETCH(QByteArray, connection);
    QFETCH(QString, peer);
    QFETCH(QString, local);
    // One parsed connection serves both checks, so peerText() and localText() are compared for the
    // same input.
    const TrafficConnection c = TrafficConnection::fromJson(cell(connection));
    QCOMPARE(c.peerText(), peer);
    QCOMPARE(c.localText(), local);
}

void TestFirewallRecords::addressLabel_data() {
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QString>("label");
    // A positive prefix is appended after a slash. The rows that follow pin the border: 0 and -1
    // both leave the bare address.
    QTest::newRow("with prefix") << QByteArray(R"({"ip":"192.168.1.10","prefix":24})")
                                 << "192.168.1.10/24";
    QTest::newRow("prefix 0") << QByteArray(R"({"ip":"192.168.1.10","prefix":0})")
                              << "192.168.1.10";
    QTest::newRow("negative prefix") << QByteArray(R"({"ip":"fe80::1","prefix":-1})") << "fe80::1";
    // The text "64" is converted before label() tests it, so it acts like the number and gives
    // "/64".
    QTest::newRow("prefix as text")
        << QByteArray(R"({"ip":"fe80::1","prefix":"64"})") << "fe80::1/64";
}

void TestFirewallRecords::addressLabel() {
    QFETCH(QByteArray, address);
    QFETCH(QString, label);
    QCOMPARE(TrafficAddress::fromJson(cell(address)).label(), label);
}

// Runs the slots with a core application and no GUI, so no display is needed. The moc include
// after it is required because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestFirewallRecords)
#include "test_firewall_records.moc"
