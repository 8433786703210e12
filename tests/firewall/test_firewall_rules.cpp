// The rules sub-tab of the firewall page against the stand-in backend: the chain pills, the
// rules table in both firewall forms, the managed-rules strip, and adding, deleting and
// syncing rules as a user does it.
#include <QComboBox>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QThreadPool>

#include "firewall_fixture.h"
#include "pages/server/firewall/add_rule_dialog.h"
#include "pages/server/firewall/delete_rule_dialog.h"
#include "pages/server/firewall/firewall_rules_tab.h"
#include "pages/server/firewall/firewall_threats_tab.h"

namespace {

// The tests lean on this layout. Pill 0 is filter/INPUT with three rules, pill 1 an empty chain
// without a policy, pill 2 nat/POSTROUTING with one rule. In the first chain a rule's number is
// its row plus one. Rule 1 has a lower-case target and real counters, rule 2 has markup in its
// source, and rule 3 has an empty signature.
Json iptablesChains() {
    return Json::array(
        {fx::chain(
             "filter", "INPUT", "DROP",
             Json::array({fx::rule("1", "accept", "tcp", "10.0.0.0/8", "0.0.0.0/0", "tcp dpt:22",
                                   "sig-1", "12", "3400"),
                          fx::rule("2", "DROP", "all", "<b>203.0.113.0/24</b>", "any", "", "sig-2"),
                          fx::rule("3", "LOG", "udp", "", "", "LOG level 4", "")})),
         fx::chain("filter", "FORWARD", ""),
         fx::chain("nat", "POSTROUTING", "ACCEPT",
                   Json::array({fx::rule("1", "MASQUERADE", "all")}))});
}

// The same answer in its Windows form, which makes the add dialog offer direction and action
// instead of target and extra. The second rule names no destination and no extra text, so the
// table test can see what stands in for them.
Json windowsChains() {
    return Json::array({fx::chain("windows", "Inbound", "",
                                  Json::array({fx::rule("1", "Allow", "TCP", "Any", "Any", "RDP"),
                                               fx::rule("2", "Block", "Any", "1.2.3.4")})),
                        fx::chain("windows", "Outbound", "")});
}

// Gives the keys in the order the object holds them, not sorted. Json keeps the order of
// insertion, so the result can be compared with the order in which a request body was written.
QStringList keys(const Json& object) {
    QStringList out;
    for (auto it = object.begin(); it != object.end(); ++it)
        out << QString::fromStdString(it.key());
    return out;
}

}  // namespace

// QtTest runs init() and cleanup() around every test and every data row, so each starts with a
// fresh window and no requests counted. An answer given to _backend->on() holds for later requests
// to that route until it is replaced, so a test sets it before the click that causes the request.
// The helpers look widgets up again at each call, because a reload or another chain can replace
// them.
class TestFirewallRules : public FirewallFixture {
    Q_OBJECT

    FirewallRulesTab* rules(FirewallPage* page) { return page->rulesTab(); }

    // Opens the page over `chains` and waits for the table or a view in its place.
    FirewallPage* openWith(const Json& chains, const Json& status = fx::status()) {
        // Both answers must be in place before open(), since the page starts loading by itself. It
        // asks for the rules first and for the status only after reading them.
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(chains)));
        _backend->on("GET", kStatus, StubReply::json(status));
        FirewallPage* page = open();
        // QTRY_VERIFY leaves the function with a bare return when it times out, which does not
        // compile in a function that returns a pointer. The lambda gives it a void function to
        // leave. After a timeout the failure is recorded, but the page is still returned and the
        // caller goes on.
        [&] { QTRY_VERIFY(!page->rulesTab()->isLoading()); }();
        return page;
    }

    // Pills come in the order of the chains in the answer, so pills(page)[2] is the third chain.
    // Hidden ones are left out so that the index counts only what a user could click.
    static QList<QAbstractButton*> pills(FirewallPage* page) {
        QList<QAbstractButton*> out;
        for (auto* b : page->findChildren<QAbstractButton*>(QStringLiteral("chainPill")))
            if (b->isVisible()) out << b;
        return out;
    }
    static QStringList pillTexts(FirewallPage* page) {
        QStringList out;
        for (auto* b : pills(page)) out << b->text();
        return out;
    }
    // The choice is read from the colour of the inner KitPill, as a user sees it. The result is a
    // list so that no teal pill, which is a valid state once the chosen chain has gone, and more
    // than one can both be told from the usual single one.
    static QStringList selectedPills(FirewallPage* page) {
        QStringList out;
        for (auto* b : pills(page)) {
            if (b->findChild<KitPill*>()->color() == AppTheme::teal()) out << b->text();
        }
        return out;
    }
    // Null while the loading, error or empty view stands in place of the table, so tests also use
    // it to wait for the table.
    static KitTableBase* table(FirewallPage* page) {
        return shown<KitTableBase>(page, "rulesTable");
    }
    static KitButton* button(FirewallPage* page, const char* name) {
        return child<KitButton>(page, name);
    }
    // One button for each row, in row order, so the index is the row and not the rule's number:
    // index 1 deletes rule #2.
    static QList<QAbstractButton*> deleteButtons(FirewallPage* page) {
        return page->findChildren<QAbstractButton*>(QStringLiteral("deleteRule"));
    }

    AddRuleDialog* openAddDialog(FirewallPage* page) {
        click(button(page, "rulesAdd"));
        AddRuleDialog* d = nullptr;
        // The assignment inside the condition is run again at each poll until the dialog exists,
        // so d holds the last lookup. It stays null if the dialog never opens. The lambda is there
        // for the same reason as in openWith().
        [&] { QTRY_VERIFY((d = dialog<AddRuleDialog>("addRuleDialog"))); }();
        return d;
    }

    DeleteRuleDialog* openDeleteDialog(FirewallPage* page, int row) {
        // value() gives a null pointer for a row that is not there, where operator[] would assert
        // on the index.
        click(deleteButtons(page).value(row));
        DeleteRuleDialog* d = nullptr;
        [&] { QTRY_VERIFY((d = dialog<DeleteRuleDialog>("deleteRuleDialog"))); }();
        return d;
    }

private Q_SLOTS:
    // Once for the whole run and before the first page is built, as many checks compare widget
    // colours with those of AppTheme.
    void initTestCase() { AppTheme::apply(*qApp); }
    // When start() fails, QtTest skips the test function and goes on to the next, so no test runs
    // without its window and backend.
    void init() { QVERIFY(start()); }
    void cleanup() { stopWindow(); }

    void chainPillsReadKeyAndPolicyAndSwitchTheTable() {
        FirewallPage* page = openWith(iptablesChains());
        // The policy follows the key only when there is one: FORWARD has an empty policy and reads
        // as the bare key, without the dot.
        QCOMPARE(pillTexts(page), (QStringList{"filter/INPUT · DROP", "filter/FORWARD",
                                               "nat/POSTROUTING · ACCEPT"}));
        // The first load selects the first chain.
        QCOMPARE(selectedPills(page), QStringList{"filter/INPUT · DROP"});
        QCOMPARE(table(page)->rowCount(), 3);
        // Taken after the first load, so that any request made by the two pill clicks below would
        // raise the count.
        const int requests = _backend->count("GET", kRules);

        click(pills(page)[2]);
        QTRY_COMPARE(selectedPills(page), QStringList{"nat/POSTROUTING · ACCEPT"});
        QCOMPARE(table(page)->rowCount(), 1);
        QCOMPARE(cellText(table(page), 0, 1), QStringLiteral("MASQUERADE"));
        click(pills(page)[1]);
        // The view must be there before it is looked up and dereferenced below; the switch is
        // polled for, not assumed to be done when the click returns.
        QTRY_VERIFY(shown(page, "rulesChainEmpty"));
        auto* empty = shown<KitEmpty>(page, "rulesChainEmpty");
        QCOMPARE(empty->title(), QStringLiteral("该链没有规则"));
        QCOMPARE(empty->subtitle().value_or(QString()), QStringLiteral("链：filter/FORWARD"));
        QCOMPARE(_backend->count("GET", kRules), requests);  // a pill asks nothing
    }

    // Each expected row has eight texts, one for each column. The last is empty because that
    // column holds only the delete button. The targets column gives the colour of the target pill
    // for each row.
    void rulesTableShowsBothForms_data() {
        QTest::addColumn<Json>("chains");
        QTest::addColumn<QList<QStringList>>("rows");
        QTest::addColumn<QList<QColor>>("targets");
        QTest::newRow("iptables")
            << iptablesChains()
            << QList<QStringList>{{"1", "accept", "tcp", "10.0.0.0/8", "0.0.0.0/0", "tcp dpt:22",
                                   "12 / 3400", ""},
                                  {"2", "DROP", "all", "<b>203.0.113.0/24</b>", "any", "", "0 / 0",
                                   ""},
                                  {"3", "LOG", "udp", "", "", "LOG level 4", "0 / 0", ""}}
            << QList<QColor>{AppTheme::green(), AppTheme::rose(), AppTheme::textSecondary()};
        QTest::newRow("windows")
            << windowsChains()
            << QList<QStringList>{{"1", "Allow", "TCP", "Any", "Any", "RDP", "0 / 0", ""},
                                  {"2", "Block", "Any", "1.2.3.4", "0.0.0.0/0", "", "0 / 0", ""}}
            << QList<QColor>{AppTheme::green(), AppTheme::textSecondary()};
    }

    void rulesTableShowsBothForms() {
        QFETCH(Json, chains);
        QFETCH(QList<QStringList>, rows);
        QFETCH(QList<QColor>, targets);
        FirewallPage* page = openWith(chains);
        KitTableBase* t = table(page);
        QVERIFY(t);
        QStringList headers;
        for (int c = 0; c < t->columnCount(); ++c) headers << t->columnSpecs()[c].label;
        QCOMPARE(headers,
                 (QStringList{"#", "目标", "协议", "来源", "目标地址", "附加", "包 / 字节", ""}));
        // Compared before the loop, because rows[r] and targets[r] are read by the table's row
        // index only if both have the same length.
        QCOMPARE(t->rowCount(), rows.size());
        for (int r = 0; r < rows.size(); ++r) {
            QCOMPARE(rowTexts(t, r), rows[r]);
            // The comparison is with a whole list, so the target cell must hold exactly one pill
            // as well as the right colour.
            QCOMPARE(pillColors(t, r, 1), QList<QColor>{targets[r]});
            // Column 7 has no header and no text, so its button is found through the cell's widget
            // and known by its tooltip.
            auto* bin = t->cellView(r, 7)->findChild<QAbstractButton*>();
            QCOMPARE(bin->toolTip(), QStringLiteral("删除该规则"));
            QVERIFY(bin->isEnabled());
        }
        QVERIFY(t->columnSpecs()[6].numeric);
    }

    void aHostWithoutChainsShowsTheEmptyView() {
        FirewallPage* page = openWith(Json::array());
        auto* empty = shown<KitEmpty>(page, "rulesEmpty");
        QVERIFY(empty);
        QCOMPARE(empty->title(), QStringLiteral("没有读到规则"));
        QVERIFY(pills(page).isEmpty());
        // Without a chain there is nothing to add a rule to, so adding is off. Sync stays on: its
        // request body is an empty object and names no chain.
        QVERIFY(!button(page, "rulesAdd")->isEnabled());
        QVERIFY(button(page, "rulesSync")->isEnabled());
        QVERIFY(!rules(page)->chainNeutral());
    }

    void firstFailureShowsTheErrorAndRetryLoads_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("backend message")
            << StubReply::json({{"message", "agent 离线"}}, 502) << QStringLiteral("agent 离线");
        // This answer arrives well but has the wrong shape, so the failure comes from reading it
        // and not from the request. Both kinds must end in the same error view.
        QTest::newRow("not an object")
            << StubReply::json(Json::array())
            << QStringLiteral("加载失败：");  // followed by the reader's own text
    }

    void firstFailureShowsTheErrorAndRetryLoads() {
        QFETCH(StubReply, failure);
        QFETCH(QString, message);
        // The first request gets the failure and the second the good answer, so the table can
        // appear only if the retry button really asks again.
        _backend->onSequence("GET", kRules,
                             {failure, StubReply::json(fx::rulesAnswer(iptablesChains()))});
        _backend->on("GET", kStatus, StubReply::json(fx::status()));
        FirewallPage* page = open();
        QVERIFY(shown(page, "rulesLoading"));
        QTRY_VERIFY(shown(page, "rulesError"));
        auto* error = shown<KitError>(page, "rulesError");
        // Only the start is compared, since the second data row fixes just the prefix. In case of
        // failure the whole message is printed.
        QVERIFY2(error->message().startsWith(message), qPrintable(error->message()));
        QCOMPARE(_backend->count("GET", kStatus), 0);  // no status without chains
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        // Retry goes through the full load, with the status after the rules, which is why the
        // status answer is set above although the first attempt never asks for it.
        QTRY_VERIFY(table(page));
        QCOMPARE(table(page)->rowCount(), 3);
    }

    void aFailedReloadKeepsTheTable() {
        FirewallPage* page = openWith(
            iptablesChains(), fx::status(2, nullptr, Json::array(), false, true, "nftables"));
        QVERIFY(shown(page, "rulesBackend"));
        // From here on the rules request fails. Unlike a first failure, this one finds chains
        // already loaded, so the error is kept in error() while the table stays in view.
        _backend->on("GET", kRules, StubReply::json({{"message", "超时"}}, 504));
        click(button(page, "rulesRefresh"));
        // Must hold before the next line, which dereferences the error.
        QTRY_VERIFY(rules(page)->error());
        QCOMPARE(*rules(page)->error(), QStringLiteral("超时"));
        QVERIFY(table(page));
        QCOMPARE(table(page)->rowCount(), 3);
        QVERIFY(!shown(page, "rulesError"));
        QVERIFY(shown(page, "statusStrip"));  // the status stays with the chains
    }

    // The warning flag has two separate causes here: drift with nothing missing, and missing rules
    // without drift. The snapshot time is shown only when the status has one, with the T between
    // date and time turned into a space.
    void statusStripReadsTheManagedState_data() {
        QTest::addColumn<Json>("status");
        QTest::addColumn<bool>("warning");
        QTest::addColumn<QString>("managed");
        QTest::addColumn<QString>("missing");  // empty: not shown
        QTest::addColumn<bool>("unsupported");
        const std::string stamp = "2026-03-04T05:06:07";  // local: no zone
        QTest::newRow("all in place")
            << fx::status(3, stamp) << false
            << QStringLiteral("Corvane 托管规则 3 条 · 快照 2026-03-04 05:06:07") << QString()
            << false;
        QTest::newRow("drifted, nothing missing")
            << fx::status(3, nullptr, Json::array(), true) << true
            << QStringLiteral("Corvane 托管规则 3 条") << QString() << false;
        QTest::newRow("two missing")
            << fx::status(5, nullptr, Json::array({"a", "b"})) << true
            << QStringLiteral("Corvane 托管规则 5 条") << QStringLiteral("缺失 2 条") << false;
        // A count that is not a number is read as 0 instead of failing the whole status, and an
        // unsupported host alone does not raise the warning.
        QTest::newRow("unsupported, count unreadable")
            << Json{{"managed_rules", "many"}, {"supported", false}} << false
            << QStringLiteral("Corvane 托管规则 0 条") << QString() << true;
    }

    void statusStripReadsTheManagedState() {
        QFETCH(Json, status);
        QFETCH(bool, warning);
        QFETCH(QString, managed);
        QFETCH(QString, missing);
        QFETCH(bool, unsupported);
        FirewallPage* page = openWith(iptablesChains(), status);
        QWidget* strip = shown(page, "statusStrip");
        QVERIFY(strip);
        QCOMPARE(strip->property("warning").toBool(), warning);
        QCOMPARE(child<QLabel>(strip, "statusManaged")->text(), managed);
        // The label does not exist when nothing is missing. The null pointer is then compared as
        // an empty string, which is what the data gives for that case.
        auto* missingText = child<KitText>(strip, "statusMissing");
        QCOMPARE(missingText ? missingText->text() : QString(), missing);
        if (missingText) QCOMPARE(missingText->color(), AppTheme::amber());
        QCOMPARE(bool(child<QLabel>(strip, "statusUnsupported")), unsupported);
    }

    void aFailedStatusRemovesStripAndBackendPill() {
        FirewallPage* page = openWith(iptablesChains());
        QVERIFY(shown(page, "statusStrip"));
        QVERIFY(shown(page, "rulesBackend"));
        _backend->on("GET", kStatus, StubReply::json({{"message", "no"}}, 500));
        click(button(page, "rulesRefresh"));
        // Polled because the status is asked for after the rules have been read, so the strip is
        // still there for a while after the click.
        QTRY_VERIFY(!shown(page, "statusStrip"));
        QVERIFY(!shown(page, "rulesBackend"));
        QVERIFY(!snack(page).contains(QStringLiteral("no")));  // not reported
        QCOMPARE(table(page)->rowCount(), 3);
    }

    void reloadKeepsTheChoiceAndFallsBackWhenItIsGone() {
        FirewallPage* page = openWith(iptablesChains());
        click(pills(page)[2]);
        QTRY_COMPARE(selectedPills(page), QStringList{"nat/POSTROUTING · ACCEPT"});
        click(button(page, "rulesRefresh"));
        // The status request goes out only once the new chains have been read, so the second one
        // shows that the refresh got that far. The isLoading() check after it then covers the rest
        // of the load.
        QTRY_COMPARE(_backend->count("GET", kStatus), 2);
        QTRY_VERIFY(!rules(page)->isLoading());
        QCOMPARE(selectedPills(page), QStringList{"nat/POSTROUTING · ACCEPT"});
        QCOMPARE(cellText(table(page), 0, 1), QStringLiteral("MASQUERADE"));

        // The chosen chain is gone: the first chain's rules show and no pill is teal.
        Json without = iptablesChains();
        // Takes away nat/POSTROUTING, the chain chosen above, and leaves the two filter chains.
        without.erase(2);
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(without)));
        click(button(page, "rulesRefresh"));
        QTRY_COMPARE(pillTexts(page).size(), 2);
        QTRY_VERIFY(!rules(page)->isLoading());
        // The table falls back to the first chain, but the choice itself is not moved to it, so
        // filter/INPUT shows its three rules while its pill stays plain.
        QVERIFY(selectedPills(page).isEmpty());
        QCOMPARE(table(page)->rowCount(), 3);
        QCOMPARE(cellText(table(page), 0, 1), QStringLiteral("accept"));
    }

    // A reload of the chain shown gives its rules to the table's row widgets instead of making
    // the table anew, and shows them from the top as a new table would; another chain gets a
    // table of its own.
    void aReloadOfTheChainShownKeepsItsRowWidgets() {
        Json chains = iptablesChains();
        // Enough rows that row 150 lies far below the first screen, so the table has to scroll and
        // the return to the top can be seen.
        chains[0]["rules"] = fx::manyRules(300);
        FirewallPage* page = openWith(chains);
        // A QPointer turns null when its widget is destroyed. It is used in both directions here:
        // it must stay set over the reload and must become null after the change of chain.
        QPointer<KitTableBase> shownTable = table(page);
        QVERIFY(shownTable);
        shownTable->scrollToRow(150);
        QTRY_VERIFY(shownTable->rowView(150));
        // Taken while row 150 is in view. If the reload made its rows anew, this pointer would be
        // null afterwards.
        QPointer<QWidget> rowWidget = shownTable->rowView(150);

        // Only rule 1 changes, which gives the test something to wait for: its text can turn to
        // REJECT only once the new answer is in the table.
        chains[0]["rules"][0] = fx::rule("1", "REJECT", "tcp");
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(chains)));
        click(button(page, "rulesRefresh"));
        QTRY_COMPARE(cellText(table(page), 0, 1), QStringLiteral("REJECT"));
        // The same object as before the refresh, not merely an equal table.
        QCOMPARE(table(page), shownTable.data());
        QCOMPARE(shownTable->scrollBar()->value(), 0);
        QVERIFY(rowWidget);
        QVERIFY(shownTable->builtRows().contains(0));

        click(pills(page)[2]);
        QTRY_COMPARE(cellText(table(page), 0, 1), QStringLiteral("MASQUERADE"));
        // Polled, since the old table may be destroyed only after the event loop has run, later
        // than the new one appears.
        QTRY_VERIFY(!shownTable);
    }

    void anOlderLoadFinishingLastDoesNotWin() {
        FirewallPage* page = openWith(iptablesChains());
        // A slow refresh, then a fast one with newer rules: the slow answer arrives last.
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(iptablesChains())).after(400));
        click(button(page, "rulesRefresh"));
        // The slow request must have reached the backend before the answer is replaced below, or
        // it would be given the fast answer. The count is 2: one from opening the page and one
        // from this refresh.
        QTRY_COMPARE(_backend->count("GET", kRules), 2);
        Json newer = Json::array(
            {fx::chain("filter", "INPUT", "DROP", Json::array({fx::rule("1", "ACCEPT")}))});
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(newer)));
        click(button(page, "rulesRefresh"));
        // One row can come only from the newer answer, as the older one has three.
        QTRY_COMPARE(table(page)->rowCount(), 1);
        // Longer than the 400 ms delay of the slow answer, so that it has surely arrived when the
        // checks below are made. Had it won, there would be three rows and three pills again.
        letAnswersArrive(600);
        QCOMPARE(table(page)->rowCount(), 1);
        QCOMPARE(pillTexts(page), QStringList{"filter/INPUT · DROP"});
    }

    void addSendsTheBodyOfItsForm_data() {
        QTest::addColumn<Json>("chains");
        QTest::addColumn<int>("pill");             // chosen before adding, -1 none
        QTest::addColumn<QStringList>("typed");    // src, dst, sport, dport, extra
        QTest::addColumn<QStringList>("choices");  // direction, protocol, action; "" keeps
        QTest::addColumn<Json>("expected");
        // Fields left empty are sent as empty strings and not left out. With no pill clicked the
        // rule goes into the first chain, and the target is ACCEPT unless another is chosen.
        QTest::newRow("iptables, all left empty")
            << iptablesChains() << -1 << QStringList{"", "", "", "", ""} << QStringList{"", "", ""}
            << Json{{"protocol", ""},   {"src_ip", ""},       {"dst_ip", ""},
                    {"src_port", ""},   {"dst_port", ""},     {"table", "filter"},
                    {"chain", "INPUT"}, {"target", "ACCEPT"}, {"extra", ""}};
        // Blanks are cut at both ends but kept inside, so the extra text keeps the ones between
        // its options. Pill 2 makes the body name nat and POSTROUTING instead of the first chain.
        QTest::newRow("iptables, typed with blanks, into the chosen chain")
            << iptablesChains() << 2
            << QStringList{"  10.0.0.0/8 ", "1.2.3.4", " 1024", "80:90 ",
                           " -m comment --comment x "}
            << QStringList{"", "udp", "REJECT"} << Json{{"protocol", "udp"},
                                                        {"src_ip", "10.0.0.0/8"},
                                                        {"dst_ip", "1.2.3.4"},
                                                        {"src_port", "1024"},
                                                        {"dst_port", "80:90"},
                                                        {"table", "nat"},
                                                        {"chain", "POSTROUTING"},
                                                        {"target", "REJECT"},
                                                        {"extra", "-m comment --comment x"}};
        QTest::newRow("typed as is: no checking on the client")
            << iptablesChains() << -1 << QStringList{"not-an-ip; rm -rf /", "", "abc", "", ""}
            << QStringList{"", "icmp", "DROP"}
            << Json{{"protocol", "icmp"}, {"src_ip", "not-an-ip; rm -rf /"},
                    {"dst_ip", ""},       {"src_port", "abc"},
                    {"dst_port", ""},     {"table", "filter"},
                    {"chain", "INPUT"},   {"target", "DROP"},
                    {"extra", ""}};
        // The Windows body has no table, chain, target or extra; direction and action take their
        // place and start as in and deny.
        QTest::newRow("windows defaults")
            << windowsChains() << -1 << QStringList{"", "", "", "", ""} << QStringList{"", "", ""}
            << Json{{"protocol", ""}, {"src_ip", ""},      {"dst_ip", ""},    {"src_port", ""},
                    {"dst_port", ""}, {"direction", "in"}, {"action", "deny"}};
        QTest::newRow("windows outbound allow")
            << windowsChains() << -1 << QStringList{"", "", "", "3389", ""}
            << QStringList{"out", "tcp", "allow"}
            << Json{{"protocol", "tcp"}, {"src_ip", ""},       {"dst_ip", ""},
                    {"src_port", ""},    {"dst_port", "3389"}, {"direction", "out"},
                    {"action", "allow"}};
    }

    void addSendsTheBodyOfItsForm() {
        QFETCH(Json, chains);
        QFETCH(int, pill);
        QFETCH(QStringList, typed);
        QFETCH(QStringList, choices);
        QFETCH(Json, expected);
        FirewallPage* page = openWith(chains);
        if (pill >= 0) {
            click(pills(page)[pill]);
            QTRY_COMPARE(selectedPills(page).size(), 1);
        }
        _backend->on("POST", kRules, StubReply::json({{"ok", true}}));
        AddRuleDialog* d = openAddDialog(page);
        // Only the Windows body has a direction, so the expected body also tells which form the
        // dialog must show.
        const bool windows = expected.contains("direction");
        QCOMPARE(d->windowsMode(), windows);
        QCOMPARE(d->titleLabel()->text(), windows ? QStringLiteral("新增防火墙规则（方向 / 动作）")
                                                  : QStringLiteral("新增防火墙规则"));
        QCOMPARE(bool(d->extraField()), !windows);
        QCOMPARE(bool(d->directionBox()), windows);
        // In the order of the typed column. The extra field is null in the Windows form, and the
        // loop passes over it.
        const QList<QLineEdit*> fields{d->sourceField(), d->destinationField(),
                                       d->sourcePortField(), d->destinationPortField(),
                                       d->extraField()};
        for (int i = 0; i < fields.size(); ++i) {
            if (fields[i] && !typed[i].isEmpty()) QTest::keyClicks(fields[i], typed[i]);
        }
        // In the order of the choices column. The direction box is null in the iptables form. An
        // empty choice leaves the box as the dialog set it, which is how the default values get
        // tested.
        const QList<QComboBox*> boxes{d->directionBox(), d->protocolBox(), d->actionBox()};
        for (int i = 0; i < boxes.size(); ++i) {
            if (!boxes[i] || choices[i].isEmpty()) continue;
            const int index = boxes[i]->findData(choices[i]);
            // findData() gives -1 for an unknown value, and setting that index would clear the
            // box. Stopping here reports the wrong choice instead of a wrong body.
            QVERIFY(index >= 0);
            boxes[i]->setCurrentIndex(index);
        }
        // Counted just before the click, so the one further load expected below can only be the
        // reload that follows the added rule.
        const int loads = _backend->count("GET", kRules);
        click(d->addRuleButton());
        QTRY_COMPARE(_backend->count("POST", kRules), 1);
        const Json body = _backend->requestsTo("POST", kRules).first().json();
        QCOMPARE(keys(body), keys(expected));  // the order the backend reads them in
        // The dumped text covers values, their types and their order at once; comparing the keys
        // first gives a shorter message when only the order or a name is off.
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(expected.dump()));
        QTRY_COMPARE(snack(page), QStringLiteral("规则已添加"));
        QTRY_COMPARE(_backend->count("GET", kRules), loads + 1);
        // The action ends only after its reload, so the test waits for that and does not close the
        // window in the middle of it.
        QTRY_VERIFY(!rules(page)->isBusy());
    }

    void cancellingEitherDialogSendsNothing() {
        FirewallPage* page = openWith(iptablesChains());
        AddRuleDialog* add = openAddDialog(page);
        QVERIFY(!rules(page)->isBusy());  // never busy while a dialog is open
        click(add->cancelButton());
        // The first dialog must be gone before the delete dialog is opened from the page behind
        // it.
        QTRY_VERIFY(!dialog<AddRuleDialog>("addRuleDialog"));
        DeleteRuleDialog* del = openDeleteDialog(page, 0);
        click(del->cancelButton());
        QTRY_VERIFY(!dialog<DeleteRuleDialog>("deleteRuleDialog"));
        // A count of zero is true at once, so a request sent by mistake is given time to arrive
        // before the counts are read.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", kRules), 0);
        QCOMPARE(_backend->count("DELETE", kRules), 0);
        QVERIFY(!rules(page)->isBusy());
        QVERIFY(button(page, "rulesSync")->isEnabled());
    }

    void aRefusedAddShowsTheMessageWithoutReload_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("notice");
        // The backend's own message is shown as it is. For the lost request only the prefix is
        // fixed, as what follows it is not part of the test.
        QTest::newRow("backend refuses") << StubReply::json({{"message", "端口格式不正确"}}, 400)
                                         << QStringLiteral("端口格式不正确");
        // A lost request is said to have failed, not left in silence.
        QTest::newRow("no answer") << StubReply::dropped() << QStringLiteral("添加失败：");
    }

    void aRefusedAddShowsTheMessageWithoutReload() {
        QFETCH(StubReply, reply);
        QFETCH(QString, notice);
        FirewallPage* page = openWith(iptablesChains());
        _backend->on("POST", kRules, reply);
        const int loads = _backend->count("GET", kRules);
        click(openAddDialog(page)->addRuleButton());
        QTRY_VERIFY(snack(page).startsWith(notice));
        QTRY_VERIFY(!rules(page)->isBusy());
        // A refused add changed nothing on the host, so the page does not ask for the rules again.
        // A refused delete does reload, as a later test shows.
        QCOMPARE(_backend->count("GET", kRules), loads);
        QVERIFY(button(page, "rulesAdd")->isEnabled());
    }

    void deleteSendsTheSignatureOfTheRowSeen_data() {
        QTest::addColumn<int>("row");
        QTest::addColumn<Json>("expected");
        QTest::addColumn<QString>("described");
        // Row 1 is rule #2: rows count from 0 and rule numbers from 1, and the number is sent as
        // text. The signature goes along as expect, so the backend can tell whether the rule at
        // that number is still the one the user saw.
        QTest::newRow("with signature")
            << 1 << Json{{"table", "filter"}, {"chain", "INPUT"}, {"num", "2"}, {"expect", "sig-2"}}
            << QStringLiteral("#2 DROP · all · 来自 <b>203.0.113.0/24</b> · 发往 any");
        // Rule 3 has an empty signature, so the body has no expect key at all, not an empty one.
        // The empty description means that the dialog's text is not compared in this case.
        QTest::newRow("empty signature is left out")
            << 2 << Json{{"table", "filter"}, {"chain", "INPUT"}, {"num", "3"}} << QString();
    }

    void deleteSendsTheSignatureOfTheRowSeen() {
        QFETCH(int, row);
        QFETCH(Json, expected);
        QFETCH(QString, described);
        FirewallPage* page = openWith(iptablesChains());
        // A 204 has no body, so the deletion must count as done without any JSON to read.
        _backend->on("DELETE", kRules, StubReply::empty(204));
        DeleteRuleDialog* d = openDeleteDialog(page, row);
        QCOMPARE(d->titleLabel()->text(), QStringLiteral("删除规则"));
        QCOMPARE(child<QLabel>(d, "deleteChain")->text(), QStringLiteral("filter/INPUT"));
        if (!described.isEmpty()) QCOMPARE(child<QLabel>(d, "deleteRuleText")->text(), described);
        // A rule's text comes from the host. As plain text the <b> in the source of rule 2 is
        // shown letter by letter, where automatic detection could take it for markup.
        QCOMPARE(child<QLabel>(d, "deleteRuleText")->textFormat(), Qt::PlainText);
        const int loads = _backend->count("GET", kRules);
        click(d->deleteButton());
        QTRY_COMPARE(_backend->count("DELETE", kRules), 1);
        const Json body = _backend->requestsTo("DELETE", kRules).first().json();
        QCOMPARE(QString::fromStdString(body.dump()), QString::fromStdString(expected.dump()));
        QTRY_COMPARE(snack(page), QStringLiteral("已删除第 %1 条规则").arg(row + 1));
        QTRY_COMPARE(_backend->count("GET", kRules), loads + 1);
        QTRY_VERIFY(!rules(page)->isBusy());
    }

    void aDeleteRefusedBecauseTheRulesMovedReloadsWithoutRetry() {
        FirewallPage* page = openWith(iptablesChains());
        _backend->on("DELETE", kRules,
                     StubReply::json({{"message", "第 2 条规则已变化，已拒绝删除"}}, 409));
        // Meanwhile another rule was inserted above: what was #2 is now #3.
        Json moved = iptablesChains();
        // Put in front, this makes four rules and moves sig-2 from the second place to the third.
        // The page does not know it yet, as it has not loaded since.
        moved[0]["rules"].insert(moved[0]["rules"].begin(),
                                 fx::rule("1", "ACCEPT", "icmp", "", "", "", "sig-0"));
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(moved)));
        const int loads = _backend->count("GET", kRules);
        // The dialog is opened from the old table, so the request still carries number 2 and
        // sig-2.
        click(openDeleteDialog(page, 1)->deleteButton());
        QTRY_COMPARE(snack(page), QStringLiteral("第 2 条规则已变化，已拒绝删除"));
        // The refusal shows that the table is out of date, so it is loaded again to let the user
        // see the new order and decide anew.
        QTRY_COMPARE(_backend->count("GET", kRules), loads + 1);
        QTRY_COMPARE(table(page)->rowCount(), 4);
        QTRY_VERIFY(!rules(page)->isBusy());
        // Leaves time for a second DELETE to arrive, without which the count of 1 below would
        // prove little.
        letAnswersArrive(100);
        QCOMPARE(_backend->count("DELETE", kRules), 1);  // never retried on its own
        QCOMPARE(
            QString::fromStdString(_backend->requestsTo("DELETE", kRules)[0].json().dump()),
            QStringLiteral(R"({"table":"filter","chain":"INPUT","num":"2","expect":"sig-2"})"));
    }

    void busyBlocksTheActionsButNotRefreshOrPills() {
        FirewallPage* page = openWith(iptablesChains());
        // The sync is answered when the test releases it.
        _backend->on("POST", kSync, StubReply::json({{"restored", 0}}).heldBack());
        click(button(page, "rulesSync"));
        // Busy starts with the click and lasts as long as the answer is held back, so everything
        // up to releaseHeld() is checked in a steady state and not against a timer.
        QTRY_VERIFY(rules(page)->isBusy());
        QVERIFY(shown(page, "rulesBusy"));
        QVERIFY(!button(page, "rulesSync")->isEnabled());
        QVERIFY(!button(page, "rulesAdd")->isEnabled());
        for (auto* bin : deleteButtons(page)) QVERIFY(!bin->isEnabled());
        QVERIFY(button(page, "rulesRefresh")->isEnabled());
        click(pills(page)[2]);  // pills still answer, and new rows come disabled
        QTRY_COMPARE(selectedPills(page), QStringList{"nat/POSTROUTING · ACCEPT"});
        for (auto* bin : deleteButtons(page)) QVERIFY(!bin->isEnabled());
        // The page can be busy before its request has reached the backend. Releasing too early
        // would find nothing to release, and the answer would then be held for good.
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(!rules(page)->isBusy());
        QVERIFY(!shown(page, "rulesBusy"));
        QVERIFY(button(page, "rulesSync")->isEnabled());
        // These are the rows of nat/POSTROUTING, which were made while the page was busy: they too
        // must be enabled when it ends, not only the rows that were there before.
        for (auto* bin : deleteButtons(page)) QVERIFY(bin->isEnabled());
    }

    // The reloads column parts the outcomes: an answer that could be read reloads the rules, even
    // when it lists failures, while a refusal or an answer of the wrong shape does not.
    void syncAnnouncesWhatWasRestored_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("notice");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("empty answer") << StubReply::json(Json::object())
                                      << QStringLiteral("同步完成：规则与快照一致") << true;
        // A count sent as text is read as a number, and an answer without restored counts as
        // nothing restored.
        QTest::newRow("restored as text") << StubReply::json({{"restored", "3"}})
                                          << QStringLiteral("已恢复 3 条被改动的规则") << true;
        // With failures in the list, the two restored rules are not mentioned. Entries are joined
        // with a semicolon, and one that is not text, such as 7, is written out.
        QTest::newRow("failures win over restored")
            << StubReply::json({{"restored", 2}, {"failures", Json::array({"rule a", 7})}})
            << QStringLiteral("同步部分失败：rule a; 7") << true;
        QTest::newRow("backend refuses") << StubReply::json({{"message", "没有快照"}}, 409)
                                         << QStringLiteral("没有快照") << false;
        QTest::newRow("failures not a list")
            << StubReply::json({{"failures", "x"}}) << QStringLiteral("同步失败：") << false;
    }

    void syncAnnouncesWhatWasRestored() {
        QFETCH(StubReply, reply);
        QFETCH(QString, notice);
        QFETCH(bool, reloads);
        FirewallPage* page = openWith(iptablesChains());
        _backend->on("POST", kSync, reply);
        const int loads = _backend->count("GET", kRules);
        click(button(page, "rulesSync"));
        QTRY_VERIFY2(snack(page).startsWith(notice), qPrintable(snack(page)));
        QTRY_VERIFY(!rules(page)->isBusy());
        // Needed for the cases without a reload, where the count is right from the start and a
        // stray request would otherwise come after the check.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kRules), loads + (reloads ? 1 : 0));
        // The request carries an empty JSON object, not an empty body.
        QCOMPARE(_backend->requestsTo("POST", kSync).first().body, QByteArray("{}"));
    }

    void subTabsAskOnlyWhatTheyLack() {
        _backend->on("GET", kThreats, StubReply::json(fx::threats(1, 1)));
        FirewallPage* page = openWith(iptablesChains());
        clickTab(page, 0);  // the shown tab: nothing
        QCOMPARE(page->selectedTab(), 0);
        clickTab(page, 2);
        QTRY_COMPARE(_backend->count("GET", kThreats), 1);
        // The result must be there before leaving the tab. Until then the tab still lacks its
        // data, and coming back could ask for it again.
        QTRY_VERIFY(page->threatsTab()->result());
        clickTab(page, 0);
        clickTab(page, 2);
        clickTab(page, 0);
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kRules), 1);
        QCOMPARE(_backend->count("GET", kThreats), 1);
        // The traffic data is never asked for, since this test does not open its tab: a tab loads
        // when it is shown, not when the page opens.
        QCOMPARE(_backend->count("GET", kTraffic), 0);
    }

    void comingBackWithoutChainsLoadsAgain() {
        _backend->on("GET", kRules, StubReply::json({{"message", "离线"}}, 503));
        _backend->on("GET", kThreats, StubReply::json(fx::threats(0, 0)));
        FirewallPage* page = open();
        QTRY_VERIFY(shown(page, "rulesError"));
        clickTab(page, 2);
        // Set before going back, because the click on the first tab is what starts the new load.
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(iptablesChains())));
        _backend->on("GET", kStatus, StubReply::json(fx::status()));
        clickTab(page, 0);
        QTRY_VERIFY(table(page));
        // One failed load on opening and one on coming back. With chains loaded, coming back would
        // ask nothing, as the test above shows.
        QCOMPARE(_backend->count("GET", kRules), 2);
    }

    void answersAfterThePageClosedAreDropped() {
        _backend->on("GET", kRules, StubReply::json(fx::rulesAnswer(iptablesChains())).after(200));
        _backend->on("GET", kStatus, StubReply::json(fx::status()));
        QPointer<FirewallPage> page = open();
        // The request must be on its way before the page is deleted, so that the answer, 200 ms
        // later, finds no page.
        QTRY_COMPARE(_backend->count("GET", kRules), 1);
        delete page.data();
        // Twice the delay of the answer, so it has arrived by the time of the checks.
        letAnswersArrive(400);
        QVERIFY(!page);
        QCOMPARE(_backend->count("GET", kStatus), 0);  // the load stopped at its first answer
    }

    // An answer big enough to be read on a worker thread, the page closed while it is on its
    // way: the reading outlives the page, which must neither crash nor go on loading.
    void aBigAnswerReadAfterThePageClosedIsDropped() {
        const QByteArray body = dumpJson(fx::rulesAnswer(
            Json::array({fx::chain("filter", "INPUT", "DROP", fx::manyRules(20000))})));
        // Guards the premise of the test: with a body below the threshold the answer would not be
        // read on a worker, and the test would pass without trying what it is for.
        QVERIFY(body.size() > ApiClient::workerThreshold);
        _backend->on("GET", kRules, StubReply::text(body, 200, "application/json"));
        _backend->on("GET", kStatus, StubReply::json(fx::status()));
        QPointer<FirewallPage> page = open();
        QTRY_COMPARE(_backend->count("GET", kRules), 1);
        delete page.data();
        QVERIFY(!page);
        letAnswersArrive(50);
        // The wait before this lets the answer arrive and be given to the pool, this one lets the
        // worker finish, and the wait after it lets the result reach the main thread. Without all
        // three the test could end before the late result is delivered.
        QThreadPool::globalInstance()->waitForDone();
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kStatus), 0);
        SnackBarHost* host = SnackBarHost::of(_window->stack());
        // There may be no host if no notice has been shown in this window, which is as good as one
        // that shows nothing.
        QVERIFY(!host || !host->isShowing());
    }

    void closingDuringAnActionAnnouncesNothing() {
        FirewallPage* page = openWith(iptablesChains());
        _backend->on("DELETE", kRules, StubReply::empty(204).after(200));
        click(openDeleteDialog(page, 0)->deleteButton());
        // The deletion has reached the backend but its answer is still 200 ms away, so the page is
        // deleted in the middle of the action.
        QTRY_COMPARE(_backend->count("DELETE", kRules), 1);
        const int loads = _backend->count("GET", kRules);
        delete page;
        letAnswersArrive(400);
        // Neither the reload nor the notice that follow a successful delete may come from a page
        // that is gone.
        QCOMPARE(_backend->count("GET", kRules), loads);
        SnackBarHost* host = SnackBarHost::of(_window->stack());
        QVERIFY(!host || !host->isShowing());
    }
};

// Makes the main function and the application object that initTestCase() uses. The moc file has to
// be included after it because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_MAIN(TestFirewallRules)
#include "test_firewall_rules.moc"
