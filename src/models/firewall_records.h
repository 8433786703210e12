/*
 * Holds the backend's decoded answers as plain value types, in three groups: firewall status and
 * rule chains, a threat analysis with its lists, and a traffic snapshot with its lists. Data
 * enters through a static fromJson, which takes a view of the JSON and returns a finished record;
 * the larger results hold their nested records by value. Apart from the empty structs nothing has
 * a default constructor, so a record cannot be built half filled. A few methods, such as describe
 * and peerText, turn fields into display text; everything else is read straight from the public
 * members.
 */
#pragma once
// Records of a server's firewall, web-threat analysis and traffic snapshot.
//
// The backend writes these answers in snake case. Several records keep no field: they exist
// so that a malformed nested part fails the whole answer instead of being silently ignored.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "models/json.h"
#include "models/json_view.h"

// The state of the rules the backend manages on the server.
class FirewallStatus {
public:
    // The parameters bear the members' names. In the initialiser list the inner name is the
    // parameter, so a text taken by value is moved on without a second copy. In a constructor body
    // the same name would still mean the parameter, by then moved from, and not the member. The
    // records below follow the same pattern.
    FirewallStatus(qint64 managedRules, std::optional<QString> snapshotSavedAt,
                   QStringList missingRules, bool drifted, bool supported, QString backend)
        : managedRules(managedRules),
          snapshotSavedAt(std::move(snapshotSavedAt)),
          missingRules(std::move(missingRules)),
          drifted(drifted),
          supported(supported),
          backend(std::move(backend)) {}
    static FirewallStatus fromJson(JsonView o);

    qint64 managedRules;
    // nullopt means there is no time to format, so callers have to test it first.
    std::optional<QString> snapshotSavedAt;  // a time text, shown through formatStamp
    QStringList missingRules;
    // Stored as given and not derived from missingRules: nothing here makes drifted true when that
    // list has entries, so code that changes one has to consider the other.
    bool drifted;
    bool supported;
    QString backend;
};

// One rule row as the packet filter lists it; numbers stay text, as the filter prints them.
class FirewallRule {
public:
    // Nine texts in a row, so the compiler accepts them in any order. They follow the member
    // order; swapping source and destination, for example, would compile and silently misreport
    // the rule.
    FirewallRule(QString num, QString pkts, QString bytes, QString target, QString prot,
                 QString source, QString destination, QString extra, QString signature)
        : num(std::move(num)),
          pkts(std::move(pkts)),
          bytes(std::move(bytes)),
          target(std::move(target)),
          prot(std::move(prot)),
          source(std::move(source)),
          destination(std::move(destination)),
          extra(std::move(extra)),
          signature(std::move(signature)) {}
    static FirewallRule fromJson(JsonView o);

    // "#3 ACCEPT · tcp · 来自 10.0.0.0/8": what a deletion asks the user to confirm.
    QString describe() const;

    // Position within the chain, by which a deletion addresses the rule. Positions shift: once #3
    // is gone the former #4 becomes #3, so a list read before a deletion is stale afterwards and
    // has to be read again.
    QString num;
    // Packet filters may abbreviate counters, as iptables does with "12K". Parse the text before
    // adding or sorting, since as text "9" sorts after "12K".
    QString pkts;
    QString bytes;
    QString target;
    QString prot;
    QString source;
    QString destination;
    QString extra;
    // The backend's fingerprint of the rule as read; a deletion sends it back so that the
    // backend refuses when the rule at that number has changed meanwhile.
    QString signature;
};

class FirewallChain {
public:
    FirewallChain(QString table, QString chain, QString policy, QList<FirewallRule> rules)
        : table(std::move(table)),
          chain(std::move(chain)),
          policy(std::move(policy)),
          rules(std::move(rules)) {}
    static FirewallChain fromJson(JsonView o);

    // Table and chain identify a chain together. iptables, for one, has an INPUT chain in both
    // filter and mangle, so the chain name alone is ambiguous.
    QString table;
    QString chain;
    QString policy;
    QList<FirewallRule> rules;
};

// ---- threats ------------------------------------------------------------------------------------

class ThreatSummary {
public:
    // All nine parameters are qint64, so a swapped pair compiles and shows wrong totals. When
    // adding a figure, keep parameters, initialisers and members in the same order; members are
    // initialised in declaration order whatever the list says.
    ThreatSummary(qint64 windowDays, qint64 requests, qint64 uniqueIps, qint64 attacks,
                  qint64 attackerIps, qint64 attacksToday, qint64 attackersToday, qint64 blockedIps,
                  qint64 blockedPackets)
        : windowDays(windowDays),
          requests(requests),
          uniqueIps(uniqueIps),
          attacks(attacks),
          attackerIps(attackerIps),
          attacksToday(attacksToday),
          attackersToday(attackersToday),
          blockedIps(blockedIps),
          blockedPackets(blockedPackets) {}
    static ThreatSummary fromJson(JsonView o);

    qint64 windowDays;
    qint64 requests;
    qint64 uniqueIps;
    qint64 attacks;
    qint64 attackerIps;
    qint64 attacksToday;
    qint64 attackersToday;
    qint64 blockedIps;
    qint64 blockedPackets;
};

class ThreatDayPoint {
public:
    ThreatDayPoint(QString date, qint64 requests, qint64 attacks, qint64 uniqueIps,
                   qint64 attackerIps)
        : date(std::move(date)),
          requests(requests),
          attacks(attacks),
          uniqueIps(uniqueIps),
          attackerIps(attackerIps) {}
    static ThreatDayPoint fromJson(JsonView o);

    QString date;
    qint64 requests;
    qint64 attacks;
    qint64 uniqueIps;
    qint64 attackerIps;
};

class ThreatCountry {
public:
    ThreatCountry(QString country, qint64 requests, qint64 attacks, qint64 uniqueIps,
                  std::optional<QString> topCity)
        : country(std::move(country)),
          requests(requests),
          attacks(attacks),
          uniqueIps(uniqueIps),
          topCity(std::move(topCity)) {}
    static ThreatCountry fromJson(JsonView o);

    QString country;
    qint64 requests;
    qint64 attacks;
    qint64 uniqueIps;
    // Kept apart from an empty text: nullopt says there is no city to name.
    std::optional<QString> topCity;
};

class ThreatAttacker {
public:
    // Here attacks comes before requests, while ThreatDayPoint and ThreatCountry take requests
    // first. For 5 attacks among 200 requests this constructor gets 5, 200 and the other two get
    // 200, 5; the compiler cannot catch a mix-up.
    ThreatAttacker(QString ip, std::optional<QString> country, std::optional<QString> city,
                   qint64 attacks, qint64 requests, QStringList categories, qint64 lastSeen,
                   bool blocked)
        : ip(std::move(ip)),
          country(std::move(country)),
          city(std::move(city)),
          attacks(attacks),
          requests(requests),
          categories(std::move(categories)),
          lastSeen(lastSeen),
          blocked(blocked) {}
    static ThreatAttacker fromJson(JsonView o);

    QString ip;
    // Optional, whereas ThreatCountry::country is not. Compared with a country's text, nullopt is
    // unequal to every value, so an attacker without a country matches no entry of that list.
    std::optional<QString> country;
    std::optional<QString> city;
    qint64 attacks;
    qint64 requests;
    QStringList categories;
    qint64 lastSeen;  // seconds or milliseconds since the epoch, shown through formatStamp
    bool blocked;
};

class ThreatEvent {
public:
    ThreatEvent(qint64 ts, QString ip, std::optional<QString> method, QString path, qint64 status,
                QString category, bool blocked)
        : ts(ts),
          ip(std::move(ip)),
          method(std::move(method)),
          path(std::move(path)),
          status(status),
          category(std::move(category)),
          blocked(blocked) {}
    static ThreatEvent fromJson(JsonView o);

    qint64 ts;  // shown through formatStamp
    QString ip;
    // May be nullopt, so text built from method and path has to allow for a request without one.
    std::optional<QString> method;
    QString path;
    qint64 status;  // the HTTP status of the suspicious request
    QString category;
    bool blocked;
};

class BlockedInfo {
public:
    // Explicit because a lone bool would otherwise convert by itself: a stray true passed as the
    // last argument of ThreatResult would compile and become a BlockedInfo.
    explicit BlockedInfo(bool countersKnown) : countersKnown(countersKnown) {}
    static BlockedInfo fromJson(JsonView o);

    bool countersKnown;
};

// Parts of the threat answer the client does not show; read only so that a malformed one
// fails the answer.
struct ThreatHost {
    // The returned object is empty, so the call counts only for its failure. Removing it as unused
    // would let a malformed entry pass unnoticed; the same holds for the four structs that follow.
    static ThreatHost fromJson(JsonView o);
};
struct ThreatLogFile {
    static ThreatLogFile fromJson(JsonView o);
};
struct ThreatPath {
    static ThreatPath fromJson(JsonView o);
};
struct ThreatCategory {
    static ThreatCategory fromJson(JsonView o);
};
struct BlockedRule {
    static BlockedRule fromJson(JsonView o);
};

class ThreatResult {
public:
    // An answer with supported false still needs a ThreatSummary and a BlockedInfo, as neither can
    // be default constructed. Zeros in the summary may therefore mean "not analysed"; check
    // supported before showing figures.
    ThreatResult(bool supported, std::optional<QString> reason, qint64 collectedAt,
                 qint64 durationMs, ThreatSummary summary, QList<ThreatDayPoint> trend,
                 QList<ThreatCountry> countries, QList<ThreatAttacker> attackers,
                 QList<ThreatEvent> events, BlockedInfo blocked)
        : supported(supported),
          reason(std::move(reason)),
          collectedAt(collectedAt),
          durationMs(durationMs),
          summary(std::move(summary)),
          trend(std::move(trend)),
          countries(std::move(countries)),
          attackers(std::move(attackers)),
          events(std::move(events)),
          blocked(std::move(blocked)) {}
    static ThreatResult fromJson(JsonView o);

    bool supported;
    std::optional<QString> reason;
    qint64 collectedAt;  // seconds or milliseconds since the epoch, shown through formatStamp
    qint64 durationMs;
    // Held by value, so ThreatSummary, like BlockedInfo below, has to be fully defined above this
    // class; moving either one further down breaks the build.
    ThreatSummary summary;
    QList<ThreatDayPoint> trend;
    QList<ThreatCountry> countries;
    QList<ThreatAttacker> attackers;
    QList<ThreatEvent> events;
    BlockedInfo blocked;
};

// ---- traffic ------------------------------------------------------------------------------------

class TrafficSummary {
public:
    // The four counts are stored as given. listening and established need not add up to total,
    // since TCP has further states such as TIME_WAIT.
    TrafficSummary(qint64 total, qint64 listening, qint64 established, qint64 crossSubnet)
        : total(total), listening(listening), established(established), crossSubnet(crossSubnet) {}
    static TrafficSummary fromJson(JsonView o);

    qint64 total;
    qint64 listening;
    qint64 established;
    qint64 crossSubnet;
};

class TrafficAddress {
public:
    TrafficAddress(QString ip, qint64 prefix) : ip(std::move(ip)), prefix(prefix) {}
    static TrafficAddress fromJson(JsonView o);

    // "192.168.1.10/24", or the bare address when the prefix is unknown.
    QString label() const;

    QString ip;
    // Not optional, so an unknown prefix is marked by a value of the number itself. fromJson and
    // label have to agree on that value.
    qint64 prefix;
};

class TrafficInterface {
public:
    TrafficInterface(QString name, QString state, QList<TrafficAddress> addresses, qint64 rxBytes,
                     qint64 txBytes, double rxBps, double txBps)
        : name(std::move(name)),
          state(std::move(state)),
          addresses(std::move(addresses)),
          rxBytes(rxBytes),
          txBytes(txBytes),
          rxBps(rxBps),
          txBps(txBps) {}
    static TrafficInterface fromJson(JsonView o);

    QString name;
    QString state;
    QList<TrafficAddress> addresses;
    qint64 rxBytes;  // byte totals
    qint64 txBytes;
    // Bytes, not bits, in spite of the usual reading of "bps": 1250000 here is 10 Mbit/s, so
    // multiply by 8 before showing a bit rate.
    double rxBps;  // bytes per second
    double txBps;
};

// A socket or a connection; forwarded flows use the same shape.
class TrafficConnection {
public:
    TrafficConnection(QString proto, QString state, QString localIp, qint64 localPort,
                      std::optional<QString> peerIp, std::optional<qint64> peerPort,
                      std::optional<QString> process, QString category, bool crossSubnet)
        : proto(std::move(proto)),
          state(std::move(state)),
          localIp(std::move(localIp)),
          localPort(localPort),
          peerIp(std::move(peerIp)),
          peerPort(peerPort),
          process(std::move(process)),
          category(std::move(category)),
          crossSubnet(crossSubnet) {}
    static TrafficConnection fromJson(JsonView o);

    // "1.2.3.4:443", the bare address without a known port, "—" without a peer.
    QString peerText() const;
    // Always "address:port"; an unknown port shows as 0.
    QString localText() const;

    QString proto;
    QString state;
    QString localIp;
    qint64 localPort;
    std::optional<QString> peerIp;
    std::optional<qint64> peerPort;
    std::optional<QString> process;
    QString category;
    bool crossSubnet;
};

class TrafficSeriesPoint {
public:
    // Received before sent, as in TrafficInterface. Both are doubles, so a swap compiles and
    // exchanges the two curves.
    TrafficSeriesPoint(qint64 ts, double rxBps, double txBps)
        : ts(ts), rxBps(rxBps), txBps(txBps) {}
    static TrafficSeriesPoint fromJson(JsonView o);

    qint64 ts;
    double rxBps;
    double txBps;
};

class TrafficPort {
public:
    TrafficPort(qint64 port, QString proto, std::optional<QString> process, qint64 count,
                bool listening)
        : port(port),
          proto(std::move(proto)),
          process(std::move(process)),
          count(count),
          listening(listening) {}
    static TrafficPort fromJson(JsonView o);

    // Ports reach 65535, which a signed 16-bit number cannot hold; keep a wide type when passing
    // this on.
    qint64 port;
    QString proto;
    std::optional<QString> process;
    qint64 count;
    bool listening;
};

// Parts of the traffic answer the client does not show.
struct TrafficPeer {
    static TrafficPeer fromJson(JsonView o);
};
struct TrafficRoute {
    static TrafficRoute fromJson(JsonView o);
};

class TrafficResult {
public:
    // connections and forwarded have the same type and stand side by side, so exchanging them
    // compiles and shows forwarded flows as the server's own sockets.
    TrafficResult(bool supported, std::optional<QString> reason, bool ipForward,
                  QList<TrafficInterface> interfaces, QList<TrafficSeriesPoint> series,
                  TrafficSummary summary, QList<TrafficConnection> connections,
                  QList<TrafficConnection> forwarded, QList<TrafficPort> topPorts)
        : supported(supported),
          reason(std::move(reason)),
          ipForward(ipForward),
          interfaces(std::move(interfaces)),
          series(std::move(series)),
          summary(std::move(summary)),
          connections(std::move(connections)),
          forwarded(std::move(forwarded)),
          topPorts(std::move(topPorts)) {}
    static TrafficResult fromJson(JsonView o);

    bool supported;
    std::optional<QString> reason;
    bool ipForward;
    QList<TrafficInterface> interfaces;
    QList<TrafficSeriesPoint> series;
    TrafficSummary summary;
    QList<TrafficConnection> connections;
    QList<TrafficConnection> forwarded;
    QList<TrafficPort> topPorts;
};
