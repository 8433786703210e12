// The bindings tab against the stand-in backend, in a real window: what a card reads, the list's
// loading, empty and error views, and the test, overview and delete actions with their messages
// and reloads.
#include <QPointer>
#include <QScrollArea>
#include <memory>

#include "panel_fixture.h"
#include "support/lazy_list_checks.h"

using namespace panel_test;

namespace {

// The index goes into both the id and the name, so a card's name or a request's path tells which
// position of the list it came from: i = 19999 gives "b19999" and "面板19999".
Json manyBindings(int count) {
    Json list = Json::array();
    for (int i = 0; i < count; ++i)
        list.push_back(binding("b" + std::to_string(i), "面板" + std::to_string(i)));
    return list;
}

QString nameOn(QWidget* card) {
    return text(card, "bindingName");
}

// What one record must look like on its card. The pill colours are compared through the widgets,
// while keyColor is looked for among the drawn pixels. hasChecked only says whether the line with
// the last check is there, because its time text is not pinned here.
struct CardLook {
    QString name;
    QString adapter;
    bool disabledPill;
    QString status;
    QColor statusColor;
    QString key;
    QColor keyColor;
    bool hasChecked;
    QString error;  // "<none>" without the line
};

}  // namespace

// Lets QTest::addColumn and QFETCH carry the struct inside a QVariant. The macro specialises a Qt
// template, so it has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(CardLook)

class TestPanelBindingPanel : public PanelFixture {
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before any window exists, since the tests compare widget colours with the
    // theme's.
    void initTestCase() { AppTheme::apply(*qApp); }
    // Qt Test calls init and cleanup around each data row as well as around each plain test, so
    // stubs, request counts and toasts are checked against a window set up for that row.
    void init() { initWindow(); }
    void cleanup() { stopWindow(); }

    void cardReadsTheBinding_data() {
        QTest::addColumn<Json>("record");
        QTest::addColumn<CardLook>("look");
        const QColor green = AppTheme::green(), rose = AppTheme::rose(), grey = AppTheme::muted(),
                     amber = AppTheme::amber();

        // Takes the fixture's record unchanged, so this row also pins what binding() fills in by
        // default: the name, the adapter, the ok status and the key hint.
        QTest::newRow("named bt, ok, hint")
            << binding("a")
            << CardLook{"面板一", "宝塔 BT", false,   "连接正常", green, "密钥已配置 · ab…yz",
                        green,    false,     "<none>"};
        // A null name makes the card fall back to the panel's URL as its title.
        Json noName = binding("b", nullptr, "https://panel.example:8888");
        noName["adapter"] = "aapanel";
        noName["lastStatus"] = "error";
        // The tags must come out as typed. A label that detected rich text would swallow them and
        // show the word in bold.
        noName["errorMsg"] = "<b>签名</b> 错误";
        // Only this row sets a check time, and only this row expects the line that shows it.
        noName["lastCheckedAt"] = "2024-05-06T07:08:09Z";
        QTest::newRow("no name, aapanel, failed with its message")
            << noName
            << CardLook{"https://panel.example:8888", "aaPanel", false, "连接失败",        rose,
                        "密钥已配置 · ab…yz",         green,     true,  "<b>签名</b> 错误"};
        // Empty text is treated like a missing value: the name falls back to the URL, the adapter
        // to "未知面板", the key text loses its " · " and hint, and the empty error adds no line.
        // "pending" is not a status the card knows, so it reads as not checked, in grey.
        Json empty = binding("c", "", "http://1.2.3.4:7800");
        empty["adapter"] = "";
        empty["lastStatus"] = "pending";
        empty["apiKeyHint"] = "";
        empty["errorMsg"] = "";
        QTest::newRow("empty name and adapter, unknown status, empty hint")
            << empty << CardLook{"http://1.2.3.4:7800", "未知面板", false, "未检测", grey,
                                 "密钥已配置",          green,      false, "<none>"};
        // An adapter the card has no label for is shown as it came. A missing status reads the
        // same as the unknown one in the row above.
        Json other = binding("d", "旧面板");
        other["adapter"] = "cpanel";
        other.erase("lastStatus");
        other["enabled"] = false;
        // The record still holds the hint that binding() put in, so this checks that the flag
        // decides: no key is reported, and the hint is not shown.
        other["apiKeyConfigured"] = false;
        QTest::newRow("other adapter, disabled, no key though a hint")
            << other << CardLook{"旧面板",     "cpanel", true,  "未检测", grey,
                                 "密钥未配置", amber,    false, "<none>"};
    }

    void cardReadsTheBinding() {
        QFETCH(Json, record);
        QFETCH(CardLook, look);
        PanelBindingPanel* panel = openWith(Json::array({record}));
        // QVERIFY leaves the test function when it fails, so a null panel never reaches cards().
        QVERIFY(panel);
        QWidget* card = cards(panel).first();
        QCOMPARE(text(card, "bindingName"), look.name);
        QCOMPARE(text(card, "bindingAdapter"), look.adapter);
        // The adapter pill is blue whatever the adapter, which is why CardLook has no column for
        // it.
        QCOMPARE(card->findChild<KitPill*>("bindingAdapter")->color(), AppTheme::blue());
        QCOMPARE(text(card, "bindingDisabled"),
                 look.disabledPill ? QStringLiteral("已停用") : QStringLiteral("<none>"));
        QCOMPARE(text(card, "bindingUrl"), QString::fromStdString(record["panelUrl"]));
        QCOMPARE(text(card, "bindingStatus"), look.status);
        QCOMPARE(card->findChild<KitPill*>("bindingStatus")->color(), look.statusColor);
        QCOMPARE(text(card, "bindingKey"), look.key);
        // The icon's text is the bare state without the hint: "密钥已配置 · ab…yz" beside it still
        // expects "密钥已配置" here.
        QCOMPARE(text(card, "bindingKeyIcon"), look.key.startsWith(QStringLiteral("密钥未配置"))
                                                   ? QStringLiteral("密钥未配置")
                                                   : QStringLiteral("密钥已配置"));
        // The icon's colour is read from what it paints, by grabbing it into an image and looking
        // for one pixel close to the expected colour.
        const QImage glyph = card->findChild<QWidget*>("bindingKeyIcon")->grab().toImage();
        bool keyColored = false;
        for (int y = 0; y < glyph.height() && !keyColored; ++y)
            for (int x = 0; x < glyph.width() && !keyColored; ++x) {
                const QColor c = glyph.pixelColor(x, y);
                // The alpha limit skips the soft edges of the glyph, whose colour is blended. Red
                // and green may each be off by up to 11, which leaves room for rendering
                // differences. The first match ends both loops.
                keyColored = c.alpha() > 200 && std::abs(c.red() - look.keyColor.red()) < 12 &&
                             std::abs(c.green() - look.keyColor.green()) < 12;
            }
        QVERIFY(keyColored);
        QCOMPARE(text(card, "bindingChecked").startsWith(QStringLiteral("上次检查 ")),
                 look.hasChecked);
        QCOMPARE(text(card, "bindingError"), look.error);
        // Covers the card's labels as a whole, so a label added later that leaves the text format
        // on automatic fails here too, even if no row feeds it markup.
        for (QLabel* label : card->findChildren<QLabel*>())
            QCOMPARE(label->textFormat(), Qt::PlainText);
    }

    // Neither the ids (z, a, m) nor the names (third, first, second) arrive sorted, so a panel
    // that sorted by either one would show another order.
    void cardsKeepTheBackendsOrder() {
        PanelBindingPanel* panel = openWith(
            Json::array({binding("z", "第三"), binding("a", "第一"), binding("m", "第二")}));
        QVERIFY(panel);
        QStringList names;
        for (QWidget* card : cards(panel)) names << text(card, "bindingName");
        QCOMPARE(names, (QStringList{"第三", "第一", "第二"}));
        // The list is requested without a query, so the panel asks the backend for no particular
        // order either.
        QCOMPARE(_backend->requestsTo("GET", kRoot).first().rawQuery, QByteArray());
    }

    void firstLoadShowsSpinnerThenEmptyView() {
        // The delay keeps the answer away while the two checks after openPanel() run. They do not
        // wait, so an immediate answer could replace the loading view before it was seen.
        _backend->on("GET", kRoot, StubReply::json(Json::array()).after(300));
        PanelBindingPanel* panel = openPanel();
        QCOMPARE(view(panel), QStringLiteral("panelLoading"));
        // Refresh is off while a load is running and on again once the answer is in, as checked
        // further down.
        QVERIFY(!panel->findChild<QPushButton*>("panelRefresh")->isEnabled());
        QTRY_COMPARE(view(panel), QStringLiteral("panelEmpty"));
        auto* empty = panel->findChild<KitEmpty*>("panelEmpty");
        QCOMPARE(empty->title(), QStringLiteral("还没有绑定面板"));
        QCOMPARE(empty->subtitle(),
                 QStringLiteral("宝塔 / aaPanel 需要在面板里开启「API 接口」并放行 IP"));
        QVERIFY(panel->findChild<QPushButton*>("panelRefresh")->isEnabled());
        QCOMPARE(panel->findChild<QPushButton*>("panelRefresh")->toolTip(), QStringLiteral("刷新"));
        QCOMPARE(
            text(panel, "panelIntro"),
            QStringLiteral("把这台机器上的宝塔 / aaPanel 只读接进来：先测后存，密钥不回传明文。"));
    }

    // A message from the backend is shown by itself. Without one, the panel writes its own prefix
    // and adds a reason from the network layer, whose wording is not fixed here.
    void firstLoadFailureShowsErrorAndRetry_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("expected");  // the whole text, or a prefix ending in "："
        QTest::newRow("backend message alone")
            << StubReply::json({{"message", "服务器不存在"}}, 404) << "服务器不存在";
        QTest::newRow("connection dropped") << StubReply::dropped() << "加载失败：";
    }

    void firstLoadFailureShowsErrorAndRetry() {
        QFETCH(StubReply, failure);
        QFETCH(QString, expected);
        // Fails until the retry: the network layer itself may repeat a dropped GET.
        auto failing = std::make_shared<bool>(true);
        // The flag is read at each request, so the test can switch the answer without registering
        // a new handler. The handler holds its own share of the flag, which therefore stays valid
        // even if a request comes after this function has returned.
        _backend->onHandler("GET", kRoot, [failure, failing](const StubRequest&) {
            return *failing ? failure : StubReply::json(Json::array({binding("a")}));
        });
        PanelBindingPanel* panel = openPanel();
        QTRY_COMPARE(view(panel), QStringLiteral("panelErrorHost"));
        auto* error = panel->findChild<KitError*>("panelError");
        // An expected text ending in the full-width colon is a prefix. The message must then be
        // longer than the prefix, so a failure shown without a reason does not pass.
        if (expected.endsWith(QStringLiteral("："))) {
            QVERIFY2(error->message().startsWith(expected) && error->message() != expected,
                     qPrintable(error->message()));
        } else {
            QCOMPARE(error->message(), expected);
        }
        QCOMPARE(error->retryButton()->text(), QStringLiteral("重试"));
        *failing = false;
        // The flag is lowered before the click, so the request the retry sends is already answered
        // with the list.
        click(error->retryButton());
        QTRY_COMPARE(cards(panel).size(), 1);
        QCOMPARE(view(panel), QStringLiteral("panelList"));
        // A successful load also clears the error that the panel remembered from the failed one.
        QVERIFY(!panel->error());
    }

    void reloadKeepsCardsAndHidesItsFailure() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a", "甲"), binding("b", "乙")}));
        QVERIFY(panel);
        // The 200 ms keep the reload in flight while the view and the disabled button are checked
        // right after the click.
        _backend->on("GET", kRoot, StubReply::json({{"message", "维护中"}}, 503).after(200));
        click(panel->findChild<QPushButton*>("panelRefresh"));
        // A reload while cards are held shows no spinner.
        QCOMPARE(view(panel), QStringLiteral("panelList"));
        QVERIFY(!panel->findChild<QPushButton*>("panelRefresh")->isEnabled());
        // The failure is kept in error() although the view does not show it. Waiting for it also
        // marks the moment when the reload has ended, so the checks below see the final state.
        QTRY_COMPARE(panel->error(), std::optional<QString>(QStringLiteral("维护中")));
        QCOMPARE(view(panel), QStringLiteral("panelList"));
        QCOMPARE(cards(panel).size(), 2);
        // The error view is not merely covered by the list: no such widget exists in the panel.
        QVERIFY(!panel->findChild<KitError*>("panelError"));
        QVERIFY(panel->findChild<QPushButton*>("panelRefresh")->isEnabled());
    }

    // These answers all arrive with a successful request. Whether the panel could be reached is
    // told by "ok" inside the body, and a false value there still leads to a reload.
    void storedTestToastsAndReloads_data() {
        QTest::addColumn<Json>("answer");
        QTest::addColumn<QString>("toast");
        QTest::newRow("ok with version")
            << Json{{"ok", true}, {"latencyMs", 87}, {"panelVersion", "8.0.5"}}
            << "连接正常 · 8.0.5 · 87ms";
        QTest::newRow("ok without version")
            << Json{{"ok", true}, {"latencyMs", 12}} << "连接正常 · 未知版本 · 12ms";
        // An empty version counts as unknown, just like a missing one.
        QTest::newRow("ok with empty version")
            << Json{{"ok", true}, {"latencyMs", 3}, {"panelVersion", ""}}
            << "连接正常 · 未知版本 · 3ms";
        QTest::newRow("failed without error text") << Json{{"ok", false}} << "连接失败：未知错误";
        QTest::newRow("failed with the panel's text")
            << Json{{"ok", false}, {"error", "IP 未放行"}} << "连接失败：IP 未放行";
    }

    void storedTestToastsAndReloads() {
        QFETCH(Json, answer);
        QFETCH(QString, toast);
        PanelBindingPanel* panel = openWith(Json::array({binding("a"), binding("b", "二号")}));
        QVERIFY(panel);
        // The delay holds the card in its busy state long enough for the checks made straight
        // after the click.
        _backend->on("POST", bindingPath("b", "/test"), StubReply::json(answer).after(250));
        Json after = binding("b", "二号");
        // The second list carries the status that the test should have left behind, so the text on
        // the card at the end shows that the reload was applied and not just requested.
        after["lastStatus"] = answer["ok"].get<bool>() ? "ok" : "error";
        _backend->on("GET", kRoot, StubReply::json(Json::array({binding("a"), after})));
        QWidget* card = cards(panel)[1];
        click(action(card, "bindingTest"));
        // The card is busy: its spinner turns and its four actions wait.
        QCOMPARE(panel->busyId(), std::optional<QString>(QStringLiteral("b")));
        QVERIFY(card->findChild<QWidget*>("bindingSpinner")->isVisible());
        for (const char* name : {"bindingTest", "bindingOverview", "bindingEdit", "bindingDelete"})
            QVERIFY(!action(card, name)->isEnabled());
        // Being busy belongs to one card, so the other binding can still be tested meanwhile.
        QVERIFY(action(cards(panel)[0], "bindingTest")->isEnabled());
        QTRY_COMPARE(snackText(panel), toast);
        QTRY_VERIFY(!panel->busyId());
        // Two requests are the opening load and the reload. The count is compared without waiting,
        // so the reload must have been sent before the busy state ends.
        QCOMPARE(_backend->count("GET", kRoot), 2);
        // The stored test has nothing to say beyond its path but still posts an empty JSON object,
        // unlike the delete, which sends no body.
        QCOMPARE(_backend->requestsTo("POST", bindingPath("b", "/test")).first().body,
                 QByteArray("{}"));
        // The card is looked up again because a reload builds a new card for a changed record, so
        // the pointer taken before the click may no longer be valid.
        QCOMPARE(text(cards(panel)[1], "bindingStatus"), answer["ok"].get<bool>()
                                                             ? QStringLiteral("连接正常")
                                                             : QStringLiteral("连接失败"));
        for (const char* name : {"bindingTest", "bindingOverview", "bindingEdit", "bindingDelete"})
            QVERIFY(action(cards(panel)[1], name)->isEnabled());
        QVERIFY(!cards(panel)[1]->findChild<QWidget*>("bindingSpinner")->isVisible());
    }

    // Here the request itself fails, in contrast to an answer with "ok" false. Nothing was learned
    // about the binding, so the list is not fetched again.
    void failedStoredTestToastsWithoutReload_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("toast");
        QTest::newRow("backend error")
            << StubReply::json({{"message", "绑定不存在"}}, 404) << "测试失败：绑定不存在";
        QTest::newRow("connection dropped") << StubReply::dropped() << "测试失败：";
    }

    void failedStoredTestToastsWithoutReload() {
        QFETCH(StubReply, failure);
        QFETCH(QString, toast);
        PanelBindingPanel* panel = openWith(Json::array({binding("a")}));
        QVERIFY(panel);
        _backend->on("POST", bindingPath("a", "/test"), failure);
        click(action(cards(panel)[0], "bindingTest"));
        QTRY_VERIFY(snackText(panel).startsWith(toast));
        // "测试失败：" is five characters long, so a longer text proves that some reason follows the
        // colon. This is what checks the dropped connection, whose row gives only the prefix.
        QVERIFY(snackText(panel).size() > 5);
        QTRY_VERIFY(!panel->busyId());
        // A reload sent by mistake needs time to reach the backend. Without this pause the count
        // below could be read too early and pass.
        letAnswersArrive(100);
        QCOMPARE(_backend->count("GET", kRoot), 1);
        QVERIFY(action(cards(panel)[0], "bindingTest")->isEnabled());
    }

    void deleteAsksWithTheDisplayName() {
        PanelBindingPanel* panel =
            openWith(Json::array({binding("a", nullptr, "https://8.8.4.4:8888")}));
        QVERIFY(panel);
        // The answers are in place before the first refusal, so a delete that went out in spite of
        // a "no" would succeed and show up in the counts.
        _backend->on("DELETE", bindingPath("a"), StubReply::empty());
        _backend->on("GET", kRoot, StubReply::json(Json::array()));

        // "取消" and Escape both answer no: nothing is sent.
        for (const bool escape : {false, true}) {
            click(action(cards(panel)[0], "bindingDelete"));
            AppDialog* confirm = nullptr;
            // The macro repeats the assignment until the dialog is found, so confirm points to it
            // from here on.
            QTRY_VERIFY((confirm = openDialog<AppDialog>(QStringLiteral("删除绑定"))));
            // Asking does not make the card busy; that begins only when the delete is sent.
            QVERIFY(!panel->busyId());
            if (escape) {
                QTest::keyClick(confirm, Qt::Key_Escape);
            } else {
                click(buttonByText(confirm, QStringLiteral("取消")));
            }
            // The dialog has to be gone before the next round, or that round's search by title
            // could find this one again.
            QTRY_VERIFY(!openDialog<AppDialog>(QStringLiteral("删除绑定")));
        }
        letAnswersArrive(50);
        QCOMPARE(_backend->count("DELETE", bindingPath("a")), 0);
        // Still only the opening load: a refused delete does not fetch the list.
        QCOMPARE(_backend->count("GET", kRoot), 1);

        click(action(cards(panel)[0], "bindingDelete"));
        AppDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog<AppDialog>(QStringLiteral("删除绑定"))));
        QVERIFY(texts(confirm, QString())
                    .contains(QStringLiteral("确定删除「https://8.8.4.4:8888」吗？只是解除 Corvane "
                                             "这边的绑定，不会动面板本身。")));
        QPushButton* yes = buttonByText(confirm, QStringLiteral("删除"));
        // The style of the confirming button is set through this property, which marks the action
        // as destructive.
        QCOMPARE(yes->property("kind").toString(), QStringLiteral("danger"));
        click(yes);
        QTRY_COMPARE(snackText(panel), QStringLiteral("已删除"));
        // The reload after the delete answers with an empty list, so the panel must switch from
        // the cards to the empty view.
        QTRY_COMPARE(view(panel), QStringLiteral("panelEmpty"));
        QCOMPARE(_backend->count("DELETE", bindingPath("a")), 1);
        QCOMPARE(_backend->requestsTo("DELETE", bindingPath("a")).first().body, QByteArray());
        QVERIFY(!panel->busyId());
    }

    void failedDeleteKeepsTheCard() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a")}));
        QVERIFY(panel);
        _backend->on("DELETE", bindingPath("a"), StubReply::json({{"message", "无权限"}}, 403));
        click(action(cards(panel)[0], "bindingDelete"));
        AppDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog<AppDialog>(QStringLiteral("删除绑定"))));
        click(buttonByText(confirm, QStringLiteral("删除")));
        QTRY_COMPARE(snackText(panel), QStringLiteral("删除失败：无权限"));
        QTRY_VERIFY(!panel->busyId());
        // Gives an unwanted reload time to arrive before it is counted. The failed delete must
        // leave the list as it was, with its button usable for another try.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kRoot), 1);
        QCOMPARE(cards(panel).size(), 1);
        QVERIFY(action(cards(panel)[0], "bindingDelete")->isEnabled());
    }

    void overviewFailureToastsAndOpensNothing() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a")}));
        QVERIFY(panel);
        _backend->on("GET", bindingPath("a", "/overview"),
                     StubReply::json({{"message", "面板无响应"}}, 502));
        click(action(cards(panel)[0], "bindingOverview"));
        QTRY_COMPARE(snackText(panel), QStringLiteral("取概览失败：面板无响应"));
        QTRY_VERIFY(!panel->busyId());
        // The dialog opens only with an answer in hand, so a failed request leaves just the toast.
        QVERIFY(!openDialog<PanelOverviewDialog>());
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }

    void overviewKeepsTheCardBusyUntilClosed() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a")}));
        QVERIFY(panel);
        // An answer with no sections at all is enough to open the dialog, as each section deals
        // with its own absence.
        _backend->on("GET", bindingPath("a", "/overview"),
                     StubReply::json({{"checkedAt", "2024-01-01T00:00:00Z"}}));
        click(action(cards(panel)[0], "bindingOverview"));
        PanelOverviewDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<PanelOverviewDialog>()));
        // The card stays busy after the answer has arrived, for as long as the dialog is open, so
        // no second action can start on this binding behind it.
        QCOMPARE(panel->busyId(), std::optional<QString>(QStringLiteral("a")));
        QVERIFY(!action(cards(panel)[0], "bindingOverview")->isEnabled());
        QCOMPARE(_backend->count("GET", kRoot), 1);
        click(dialog->findChild<QPushButton*>("overviewClose"));
        // The reload comes with the closing and not with the answer: the count was still one while
        // the dialog was open.
        QTRY_COMPARE(_backend->count("GET", kRoot), 2);
        QTRY_VERIFY(!panel->busyId());
        QVERIFY(action(cards(panel)[0], "bindingOverview")->isEnabled());
    }

    void bindingDialogReloadsOnlyAfterASave() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a")}));
        QVERIFY(panel);
        // Cancelled, then dismissed: no reload.
        for (const bool escape : {false, true}) {
            click(panel->findChild<QPushButton*>("panelCreate"));
            PanelBindingDialog* dialog = nullptr;
            QTRY_VERIFY((dialog = openDialog<PanelBindingDialog>()));
            QCOMPARE(dialog->windowTitle(), QStringLiteral("新建面板绑定"));
            if (escape) {
                QTest::keyClick(dialog, Qt::Key_Escape);
            } else {
                click(dialog->findChild<QPushButton*>("panelCancel"));
            }
            // Wait until this dialog has gone, otherwise the next search could return the one
            // being closed.
            QTRY_VERIFY(!openDialog<PanelBindingDialog>());
        }
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", kRoot), 1);

        // The save is clicked without editing anything. The new name exists only in these two
        // answers, so seeing it on the card means the backend's data was taken over.
        _backend->on("PATCH", bindingPath("a"), StubReply::json(binding("a", "改名")));
        _backend->on("GET", kRoot, StubReply::json(Json::array({binding("a", "改名")})));
        click(action(cards(panel)[0], "bindingEdit"));
        PanelBindingDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = openDialog<PanelBindingDialog>()));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("编辑面板绑定"));
        click(dialog->findChild<QPushButton*>("panelSave"));
        // While the reload swaps cards the list may be empty for a moment. Falling back to the
        // panel itself keeps the retry loop from using a missing card.
        QTRY_COMPARE(text(cards(panel).value(0, panel), "bindingName"), QStringLiteral("改名"));
        QCOMPARE(_backend->count("GET", kRoot), 2);
        QVERIFY(!openDialog<PanelBindingDialog>());
    }

    void aLateListNeverBringsBackADeletedBinding() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a", "甲"), binding("b", "乙")}));
        QVERIFY(panel);
        // The test's reload answers late with the old list; the delete's reload, asked later,
        // answers first with the new one.
        _backend->on("POST", bindingPath("a", "/test"), StubReply::json({{"ok", true}}));
        // The opening load has already been answered, so the first reply goes to the test's reload
        // and the second to the delete's. The first is held for 600 ms and still contains the
        // deleted binding.
        _backend->onSequence(
            "GET", kRoot,
            {StubReply::json(Json::array({binding("a", "甲"), binding("b", "乙")})).after(600),
             StubReply::json(Json::array({binding("a", "甲")}))});
        _backend->on("DELETE", bindingPath("b"), StubReply::empty());
        click(action(cards(panel)[0], "bindingTest"));
        // The test's reload must have reached the backend, and so taken the late reply, before the
        // delete starts. Otherwise the two reloads could get each other's answers.
        QTRY_COMPARE(_backend->count("GET", kRoot), 2);
        click(action(cards(panel)[1], "bindingDelete"));
        AppDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = openDialog<AppDialog>(QStringLiteral("删除绑定"))));
        click(buttonByText(confirm, QStringLiteral("删除")));
        QTRY_COMPARE(_backend->count("GET", kRoot), 3);
        QTRY_COMPARE(cards(panel).size(), 1);
        // Longer than the 600 ms of the old answer, so that answer has come in by now and the
        // checks below show it was ignored.
        letAnswersArrive(700);
        QCOMPARE(cards(panel).size(), 1);
        QCOMPARE(text(cards(panel)[0], "bindingName"), QStringLiteral("甲"));
        // The ignored answer must not leave the panel waiting either.
        QVERIFY(!panel->isLoading());
    }

    void closingDuringATestLeavesNothing() {
        PanelBindingPanel* panel = openWith(Json::array({binding("a")}));
        QVERIFY(panel);
        // Turns null by itself when the panel is destroyed, which a plain pointer could not show.
        QPointer<PanelBindingPanel> guard(panel);
        _backend->on("POST", bindingPath("a", "/test"),
                     StubReply::json({{"ok", true}, {"latencyMs", 1}}).after(250));
        click(action(cards(panel)[0], "bindingTest"));
        // The request has to be at the backend before the tab is left, so that the panel really
        // goes away with an answer outstanding.
        QTRY_COMPARE(_backend->count("POST", bindingPath("a", "/test")), 1);
        // Leaving the tab: another page replaces it.
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(guard.isNull());
        // Waits past the 250 ms of the answer, which then finds no panel. Neither a toast in the
        // window nor a reload may follow.
        letAnswersArrive(400);
        QCOMPARE(snackText(_window.get()), QString());
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }

    // ---- long lists --------------------------------------------------------------------------

    void aLongListBuildsOnlyTheCardsInViewAndMoreAsItScrolls() {
        _backend->on("GET", kRoot, StubReply::json(manyBindings(20000)));
        PanelBindingPanel* panel = openPanel();
        // Both conditions are needed, as the cards may be built after loading has ended. The
        // longer limit allows for reading 20000 records.
        QTRY_VERIFY_WITH_TIMEOUT(!panel->isLoading() && !cards(panel).isEmpty(), kLongListWaitMs);
        LazyCardsBase* list = lazyListIn(panel, QStringLiteral("panelList"));
        QVERIFY(list);
        // count() gives the records the list stands for, while cards() finds the widgets that
        // exist. The two must be far apart here; 40 is only a loose upper limit.
        QCOMPARE(list->count(), 20000);
        QVERIFY2(cards(panel).size() < 40, qPrintable(QString::number(cards(panel).size())));
        QCOMPARE(nameOn(cards(panel).first()), QStringLiteral("面板0"));

        auto* area = panel->findChild<QScrollArea*>("panelList");
        QVERIFY(scrollToEnd(area, list));
        QCOMPARE(nameOn(cards(panel).last()), QStringLiteral("面板19999"));
        QVERIFY(cards(panel).size() < 40);
        // The first card no longer exists after the scroll, so cards out of view are given up and
        // the number built does not grow with the distance scrolled.
        QVERIFY(!list->cardAt(0));
        // The buttons of a card built late still act on their own binding.
        _backend->on("POST", bindingPath("b19999", "/test"),
                     StubReply::json({{"ok", true}, {"message", "连接正常"}}));
        // The card is last among the few built but number 19999 in the list. An action that used
        // its place among the built cards would post to another binding's path.
        click(cards(panel).last()->findChild<QPushButton*>("bindingTest"));
        QTRY_COMPARE(_backend->count("POST", bindingPath("b19999", "/test")), 1);
    }

    // A reload with one binding changed builds that card again and keeps all the others.
    void aReloadChangesOnlyTheCardOfTheChangedBinding() {
        PanelBindingPanel* panel = openWith(manyBindings(8));
        QVERIFY(panel);
        LazyCardsBase* list = lazyListIn(panel, QStringLiteral("panelList"));
        // Keeps guarded pointers to the cards by name, so the test can later tell a destroyed card
        // from one that was kept and merely updated.
        const auto before = cardsBy(list, nameOn);
        // All eight cards must be built at this point, or the comparison at the end would have
        // nothing to compare some of them with.
        QCOMPARE(before.size(), 8);
        Json changed = manyBindings(8);
        changed[2]["lastStatus"] = "error";
        changed[2]["errorMsg"] = "连接超时";
        _backend->on("GET", kRoot, StubReply::json(changed));
        click(panel->findChild<QPushButton*>("panelRefresh"));
        QTRY_VERIFY(!panel->isLoading());
        QTRY_COMPARE(text(list->cardAt(2), "bindingError"), QStringLiteral("连接超时"));
        // The old widget is awaited separately, because it may be destroyed a little later than
        // its replacement appears.
        QTRY_VERIFY(before.value(QStringLiteral("面板2")).isNull());
        for (int i = 0; i < 8; ++i) {
            if (i == 2) continue;
            // Compares the widgets themselves, not their texts: a card rebuilt with the same
            // content would fail here.
            QCOMPARE(list->cardAt(i), before.value(QStringLiteral("面板%1").arg(i)).data());
        }
    }
};

// Supplies main() with the application object that initTestCase uses. The moc output is included
// after it because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestPanelBindingPanel)
#include "test_panel_binding_panel.moc"
