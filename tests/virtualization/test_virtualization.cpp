// The virtualization page against the stand-in backend, in a real window: the binding list and
// its selection, the connection test, the inventory, the typed-name power actions with their
// per-machine busy mark, adoption and the audit trail.
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest>

#include "pages/virtualization/adopt_dialog.h"
#include "pages/virtualization/binding_card.h"
#include "pages/virtualization/power_result_dialog.h"
#include "pages/virtualization/virtual_widgets.h"
#include "pages/virtualization/virtualization_page.h"
#include "support/accessible_tree.h"
#include "support/lazy_list_checks.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/clamped_text.h"
#include "widgets/dialogs.h"
#include "widgets/kit_controls.h"
#include "widgets/kit_display.h"
#include "widgets/kit_states.h"
#include "widgets/snack_bar.h"

// Each test but the text-clamping one scripts the backend's replies by method and path, opens a
// page for workspace w1 and then waits until widgets, page state or request counts match what it
// expects. Replies come first because opening the page is what sends the first requests. The small
// builders at the top make the reply bodies, and the finders read back only what is visible.
// Delayed and held replies keep a request under way long enough to look at the state in between.
// Json and StubReply are declared as metatypes because the data tables carry them in columns.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// The list itself is loaded from this path, so counting GETs on it tells how often the page
// reloaded its bindings. The w1 in it has to stay the workspace id that open() passes.
const QString kRoot = QStringLiteral("/workspaces/w1/virtualization/bindings");

// `rest` brings its own leading slash: path("b1", "/inventory") gives
// "/workspaces/w1/virtualization/bindings/b1/inventory".
QString path(const QString& id, const QString& rest) {
    return kRoot + QLatin1Char('/') + id + rest;
}

Json binding(const std::string& id, const std::string& name, Json extra = Json::object()) {
    Json b = {{"id", id},
              {"adapter", "proxmox"},
              {"name", name},
              {"baseUrl", "https://" + id + ".example:8006"},
              {"username", "root@pam"},
              {"enabled", true},
              {"allowPower", true},
              {"power",
               {{"hostLayer", true},
                {"actions",
                 {{"start", true},
                  {"gracefulStop", true},
                  {"stop", true},
                  {"reboot", true},
                  {"suspend", true}}}}},
              {"metrics", {{"source", "native"}, {"latencySec", 0}}}};
    // This replaces whole top-level keys and merges nothing below them. An extra of {"power":
    // {"actions": ...}} drops the default hostLayer along with the old actions; a test that wants
    // one nested value changed sets it on the returned object.
    for (auto it = extra.begin(); it != extra.end(); ++it) b[it.key()] = it.value();
    return b;
}

// Only the id, name and power state are given by default. Fields such as vcpu or osName are absent
// unless `extra` adds them, which is a different case from sending them as 0 or empty.
Json guest(const std::string& id, const std::string& name, const std::string& power,
           Json extra = Json::object()) {
    Json g = {{"platformId", id}, {"name", name}, {"powerState", power}};
    for (auto it = extra.begin(); it != extra.end(); ++it) g[it.key()] = it.value();
    return g;
}

// Each section has its own ok and data, so a test can make one section fail and leave the others
// good. vmCount follows the guests passed in, and without `nodes` the nodes section is a success
// with an empty list.
Json inventory(Json guests, Json nodes = Json::array()) {
    return {{"summary",
             {{"ok", true},
              {"data", {{"name", "Proxmox VE"}, {"version", "8.1"}, {"vmCount", guests.size()}}}}},
            {"nodes", {{"ok", true}, {"data", nodes}}},
            {"guests", {{"ok", true}, {"data", guests}}},
            {"checkedAt", "2026-01-02T03:04:05Z"}};
}

// The states are "on" whatever the action, since the tests using this look at busy marks and
// requests. powerResultLines, which checks the dialog's wording, builds its own results.
Json powerResult(const std::string& action, bool ok = true) {
    return {{"result",
             {{"action", action},
              {"expectedState", "on"},
              {"observedState", "on"},
              {"ok", ok},
              {"waitedMs", 1200}}}};
}

// Returns null instead of failing, so the same call serves to wait for a widget and to assert that
// it is absent. isVisible() also needs every ancestor to be shown, which rules out widgets on a
// hidden view that carry the same name.
template <class T = QWidget>
T* visible(QWidget* within, const QString& name) {
    for (T* w : within->findChildren<T*>(name))
        if (w->isVisible()) return w;
    return nullptr;
}

// A null name matches every widget of type T. Some tests index the result, so they rely on
// findChildren giving the cards in the order of the list.
template <class T = QWidget>
QList<T*> allVisible(QWidget* within, const QString& name = QString()) {
    QList<T*> out;
    for (T* w : within->findChildren<T*>(name))
        if (w->isVisible()) out << w;
    return out;
}

// The texts of the visible pills, KitTexts and labels named `name` inside `within`.
QStringList texts(QWidget* within, const QString& name) {
    // Comparing the whole list checks number, order and wording at once, and an empty list means
    // that nothing of that name is on screen.
    QStringList out;
    // Looked up as plain QWidgets because one name can belong to different text classes; the casts
    // below pick the right text(). A widget of some other class adds nothing to the result.
    for (QWidget* w : within->findChildren<QWidget*>(name)) {
        if (!w->isVisible()) continue;
        if (auto* l = qobject_cast<QLabel*>(w))
            out << l->text();
        else if (auto* t = qobject_cast<KitText*>(w))
            out << t->text();
        else if (auto* p = qobject_cast<KitPill*>(w))
            out << p->text();
        else if (auto* c = qobject_cast<ClampedText*>(w))
            out << c->text();
    }
    return out;
}

// Takes pills of any object name, so `within` decides what is compared: a whole card, a section or
// just a guest's pill strip.
QStringList pillTexts(QWidget* within) {
    QStringList out;
    for (KitPill* p : allVisible<KitPill>(within)) out << p->text();
    return out;
}

}  // namespace

// Qt Test runs only the private slots; the functions above them are helpers. A slot ending in
// _data fills the rows for the slot of the same name, which then runs once per row. The fixture
// lends the backend and the window used throughout.
class TestVirtualization : public PageFixture {
    Q_OBJECT

    VirtualizationPage* open() {
        // The stack keeps the page: resetting the window destroys it, which the closing tests
        // confirm through a QPointer. Replies must be registered before this call, as the tests
        // never ask for the first load themselves.
        auto* page = new VirtualizationPage(QStringLiteral("w1"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // One binding b1 with the given guests; its audit trail is empty.
    void serveOne(Json guests, Json bindingJson = binding("b1", "pve-1")) {
        // A later on() for one of these paths takes the place of the reply set here. Tests use
        // that to script a single different answer after calling this, or to change the answer
        // between two loads.
        _backend->on("GET", kRoot, StubReply::json(Json::array({bindingJson})));
        _backend->on("GET", path("b1", "/inventory"), StubReply::json(inventory(guests)));
        _backend->on("GET", path("b1", "/actions"), StubReply::json(Json::array()));
    }

    SnackBarHost* snack() { return _window->snackBar(); }

    // Matches the row's platformId property and not the displayed name, which may be missing or
    // escaped. Callers look the row up again after a reload instead of keeping the pointer,
    // because the view may have been rebuilt.
    static QWidget* guestRow(QWidget* page, const QString& platformId) {
        for (QWidget* row : allVisible(page, QStringLiteral("guestRow")))
            if (row->property("platformId").toString() == platformId) return row;
        return nullptr;
    }

    // A missing row gives an empty list, so a retrying comparison can keep polling while the view
    // is being rebuilt.
    static QStringList guestPills(QWidget* page, const QString& platformId) {
        QWidget* row = guestRow(page, platformId);
        return row ? pillTexts(row->findChild<QWidget*>(QStringLiteral("guestPills")))
                   : QStringList{};
    }

    // Null means either no such row or a row without a power chip. offeredActions first waits for
    // the row, so there null proves that the chip is not offered.
    static PowerChip* chip(QWidget* page, const QString& platformId) {
        QWidget* row = guestRow(page, platformId);
        return row ? row->findChild<PowerChip*>(QStringLiteral("powerButton")) : nullptr;
    }

    // Clicks a machine's power chip and waits for its menu; null when either is missing.
    static QMenu* openPowerMenu(QWidget* page, PowerChip* c) {
        if (!c) return nullptr;
        QTest::mouseClick(c, Qt::LeftButton);
        QMenu* menu = nullptr;
        // QTRY_VERIFY leaves its function with a plain return, which a function returning a
        // pointer cannot contain, hence the lambda. On a timeout the test is marked as failed but
        // only the lambda is left, so the caller still gets null and has to handle it.
        [&] { QTRY_VERIFY((menu = visible<QMenu>(page, QStringLiteral("powerMenu")))); }();
        return menu;
    }

    // The power menu of a machine as offered now: the labels of its actions.
    QStringList menuLabels(QWidget* page, const QString& platformId) {
        // Reads the labels in menu order and closes the menu again without waiting for it to
        // vanish. A caller that opens the menu a second time waits for that first, as
        // offeredActions does.
        QMenu* menu = openPowerMenu(page, chip(page, platformId));
        if (!menu) return {};
        QStringList out;
        for (QAction* a : menu->actions()) out << a->text();
        menu->close();
        return out;
    }

    // The power menu of a machine as a screen reader finds it while it is open: the names of
    // the menu items reached from the window down, under the chip. (Going up, a popup leads to
    // the application, as every popup window does.)
    QStringList spokenMenuItems(QWidget* page, const QString& platformId) {
        PowerChip* c = chip(page, platformId);
        QMenu* menu = openPowerMenu(page, c);
        if (!menu) return {};
        QAccessibleInterface* spokenChip = QAccessible::queryAccessibleInterface(c);
        // The checks sit in a lambda for the same reason as the waits: QCOMPARE and QVERIFY return
        // nothing on failure. A failure here is recorded and the function goes on to collect the
        // items.
        [&] {
            QCOMPARE(spokenChip->text(QAccessible::Name), QStringLiteral("电源操作"));
            QVERIFY(spokenChip->state().hasPopup);
        }();
        QStringList out;
        // The search begins at the window and not at the menu, so the items are found only when
        // the chip passes on its open menu as part of the window's tree.
        const QList<QAccessibleInterface*> items =
            accessible_tree::findAll(_window.get(), QAccessible::MenuItem);
        for (QAccessibleInterface* item : items) {
            out << item->text(QAccessible::Name);
            QAccessibleInterface* up = item->parent();
            // Checks the tree in both directions: the item's parent is this menu, the menu knows
            // the item at that index, and the chip lists the menu among its children. List
            // position and child index agree because the open menu is the only source of menu
            // items, so five actions give 0 to 4 in both.
            [&] {
                QVERIFY(up && up->object() == menu);
                QCOMPARE(up->indexOfChild(item), int(items.indexOf(item)));
                QCOMPARE(spokenChip->child(spokenChip->indexOfChild(up)), up);
            }();
        }
        menu->close();
        return out;
    }

    // Chooses `action` from the machine's power menu and waits for the typed-name dialog.
    TypedNameDialog* choosePower(QWidget* page, const QString& platformId, const QString& action) {
        // A disabled chip gives null without a click. busyIsPerMachine relies on this to show that
        // no second order can be begun for a busy machine.
        PowerChip* c = chip(page, platformId);
        if (!c || !c->isEnabled()) return nullptr;
        QTest::mouseClick(c, Qt::LeftButton);
        QMenu* menu = nullptr;
        [&] { QTRY_VERIFY((menu = visible<QMenu>(page, QStringLiteral("powerMenu")))); }();
        if (!menu) return nullptr;
        // Compares the action's data, the word sent to the backend such as "reboot", so the
        // translated label does not matter. If nothing matches, no item is clicked and the wait
        // for the dialog below times out.
        for (QAction* a : menu->actions()) {
            if (a->data().toString() != action) continue;
            // Clicks the middle of the item's rectangle as a user would, which also goes through
            // the menu's own mouse handling; trigger() would bypass it.
            QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(a).center());
            break;
        }
        TypedNameDialog* dialog = nullptr;
        [&] {
            QTRY_VERIFY(
                (dialog = visible<TypedNameDialog>(page, QStringLiteral("powerConfirmDialog"))));
        }();
        // Null when the dialog did not appear in time; callers that want to go on with it need a
        // dialog here.
        return dialog;
    }

    // Needs a dialog that exists and a `typed` text that matches the shown name. A failed QVERIFY
    // returns from this helper only, so the order is not sent but the calling test carries on and
    // fails at its next wait.
    void confirm(TypedNameDialog* dialog, const QString& typed) {
        QTest::keyClicks(dialog->input(), typed);
        QVERIFY(dialog->confirmButton()->isEnabled());
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
    }

    // Result dialogs stay open until someone accepts them, so tests that do not care about them
    // end them here before the window is torn down. With none open this does nothing.
    void closeResultDialogs(QWidget* page) {
        for (auto* d : page->findChildren<PowerResultDialog*>()) d->accept();
    }

private Q_SLOTS:
    // Runs once before all tests. The theme belongs to the application and not to a window, so the
    // windows made later pick it up, and the colours compared below come from the same AppTheme.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Runs before each test and again before each data row. The tests compare absolute request
    // counts, for example one GET of the list, so nothing may carry over from the row before.
    void init() {
        QVERIFY(startWindow({1280, 860}));
        QVERIFY(showWindow());
    }

    // Runs after a failed test as well, and after tests that have already reset the window
    // themselves, so stopWindow has to cope with a window that is gone.
    void cleanup() { stopWindow(); }

    // ---- the binding list ----------------------------------------------------------------------

    void bindingCardShows_data() {
        // Each row gives only the fields that differ from the default binding. lastLine is the
        // single line under the pills, error or hint, and a null string means that neither is
        // shown.
        QTest::addColumn<Json>("extra");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("pills");
        QTest::addColumn<QString>("lastLine");
        QTest::addColumn<QColor>("dot");
        QTest::newRow("never checked, credential hint")
            << Json{{"secretHint", "root@pam · ****a1"}} << "pve-1"
            << QStringList{"Proxmox VE", "可电源"} << "凭据 root@pam · ****a1" << AppTheme::muted();
        // The hint "x" is sent together with the error and must not appear anywhere, since the
        // test adds both kinds of line into one list.
        QTest::newRow("error wins over the hint")
            << Json{{"lastStatus", "error"}, {"errorMsg", "证书不受信任"}, {"secretHint", "x"}}
            << "pve-1" << QStringList{"Proxmox VE", "可电源"} << "证书不受信任" << AppTheme::rose();
        QTest::newRow("empty name shows the address, unknown adapter as is")
            << Json{{"name", ""}, {"adapter", "xen"}, {"lastStatus", "ok"}}
            << "https://b1.example:8006" << QStringList{"xen", "可电源"} << QString()
            << AppTheme::green();
        // Fixes the order of the pills as well: adapter, disabled mark, power mark, region.
        // Without power the read-only pill stands in place of the power one.
        QTest::newRow("disabled, read-only, region")
            << Json{{"enabled", false},
                    {"allowPower", false},
                    {"region", "cn-hangzhou"},
                    {"adapter", "aliyun"}}
            << "pve-1" << QStringList{"阿里云 ECS", "已停用", "只读", "cn-hangzhou"} << QString()
            << AppTheme::muted();
    }

    void bindingCardShows() {
        QFETCH(Json, extra);
        QFETCH(QString, title);
        QFETCH(QStringList, pills);
        QFETCH(QString, lastLine);
        QFETCH(QColor, dot);
        serveOne(Json::array(), binding("b1", "pve-1", extra));
        auto* page = open();
        BindingCard* card = nullptr;
        QTRY_VERIFY((card = visible<BindingCard>(page, QStringLiteral("bindingCard"))));
        QCOMPARE(texts(card, "bindingName"), QStringList{title});
        QCOMPARE(pillTexts(card), pills);
        // Joins the error and hint texts, so a card showing both would give two entries and fail
        // against the one expected line.
        QStringList last = texts(card, "bindingError") + texts(card, "bindingSecretHint");
        // An empty expectation becomes an empty list, not a list holding one empty string. A
        // visible but blank line would therefore fail too.
        QCOMPARE(last, lastLine.isEmpty() ? QStringList{} : QStringList{lastLine});
        QCOMPARE(card->findChild<QWidget*>("bindingStatus")->property("dotColor").value<QColor>(),
                 dot);
        // The first binding is selected and named in the header too.
        QVERIFY(card->selected());
        // The header is filled by the detail side of the page and may follow the card by a pass of
        // the event loop, so this one is waited for.
        QTRY_COMPARE(texts(page, "detailName"), QStringList{title});
        // Just one row carries errorMsg, which is why the banner's text can be written out here.
        // The banner beside the card must show the same message.
        const bool hasError = extra.contains("errorMsg");
        QCOMPARE(texts(page, "errorBannerText"),
                 hasError ? QStringList{"证书不受信任"} : QStringList{});
    }

    // A latency of 0 adds no suffix, while 60 adds " · 约 60s". The row with an empty object has no
    // source at all and reads as none, whereas an unknown source is shown as sent.
    void metricsSourceLine_data() {
        QTest::addColumn<Json>("metrics");
        QTest::addColumn<QString>("text");
        QTest::newRow("native, no latency")
            << Json{{"source", "native"}, {"latencySec", 0}} << "指标源：平台原库";
        QTest::newRow("cloud monitor with latency")
            << Json{{"source", "cloud-monitor"}, {"latencySec", 60}} << "指标源：云监控 · 约 60s";
        QTest::newRow("missing source reads none") << Json::object() << "指标源：无";
        QTest::newRow("unknown source as is")
            << Json{{"source", "prometheus"}} << "指标源：prometheus";
    }

    void metricsSourceLine() {
        QFETCH(Json, metrics);
        QFETCH(QString, text);
        // The default metrics are replaced as a whole, so the empty object really reaches the page
        // without a source.
        serveOne(Json::array(), binding("b1", "pve-1", {{"metrics", metrics}}));
        auto* page = open();
        QTRY_COMPARE(texts(page, "metricsSource"), QStringList{text});
    }

    void emptyWorkspaceShowsBothHints() {
        _backend->on("GET", kRoot, StubReply::json(Json::array()));
        auto* page = open();
        KitEmpty* empty = nullptr;
        QTRY_VERIFY((empty = visible<KitEmpty>(page, QStringLiteral("bindingsEmpty"))));
        QCOMPARE(empty->title(), QStringLiteral("还没有绑定虚拟化平台"));
        QCOMPARE(visible<KitEmpty>(page, QStringLiteral("detailHint"))->title(),
                 QStringLiteral("选择左侧一个虚拟化平台"));
        // selectedId() is an optional; with an empty list it holds no value, rather than an empty
        // id.
        QVERIFY(!page->selectedId());
    }

    void listFailureShowsErrorAndRetryLoads() {
        // The first GET is refused after 100 ms, long enough for the loading view to be seen, and
        // the retry takes the second answer. The expected error text is the page's own prefix
        // followed by the server's message.
        _backend->onSequence("GET", kRoot,
                             {StubReply::json({{"message", "无权访问"}}, 403).after(100),
                              StubReply::json(Json::array({binding("b1", "pve-1")}))});
        _backend->on("GET", path("b1", "/inventory"), StubReply::json(inventory(Json::array())));
        _backend->on("GET", path("b1", "/actions"), StubReply::json(Json::array()));
        auto* page = open();
        KitLoading* loading = nullptr;
        QTRY_VERIFY((loading = visible<KitLoading>(page, QStringLiteral("bindingsLoading"))));
        QCOMPARE(loading->message(), QStringLiteral("读取虚拟化绑定…"));
        KitError* error = nullptr;
        QTRY_VERIFY((error = visible<KitError>(page, QStringLiteral("bindingsError"))));
        QCOMPARE(error->message(), QStringLiteral("加载虚拟化平台失败：无权访问"));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(visible<BindingCard>(page, QStringLiteral("bindingCard")));
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
    }

    void failedReloadKeepsTheCards() {
        // The first load succeeds and the reload fails. Unlike a failed first load, this must
        // leave the old cards and detail standing and show no error view.
        _backend->onSequence("GET", kRoot,
                             {StubReply::json(Json::array({binding("b1", "pve-1")})),
                              StubReply::json({{"message", "维护中"}}, 503)});
        _backend->on("GET", path("b1", "/inventory"), StubReply::json(inventory(Json::array())));
        _backend->on("GET", path("b1", "/actions"), StubReply::json(Json::array()));
        auto* page = open();
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
        QTest::mouseClick(visible<QAbstractButton>(page, QStringLiteral("bindingsRefresh")),
                          Qt::LeftButton);
        // Waits until the second request has been made before waiting for loading to end. Asked
        // straight after the click, loadingBindings() could still be false from the first load and
        // the checks would look at the old view.
        QTRY_COMPARE(_backend->count("GET", kRoot), 2);
        QTRY_VERIFY(!page->loadingBindings());
        // A rebuilt view is shown on the next pass of the event loop.
        QTRY_VERIFY(visible<BindingCard>(page, QStringLiteral("bindingCard")));
        QVERIFY(!visible(page, QStringLiteral("bindingsError")));
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
    }

    void selectingAnotherBindingClearsItsDetailAtOnce() {
        _backend->on(
            "GET", kRoot,
            StubReply::json(Json::array({binding("b1", "pve-1"), binding("b2", "pve-2")})));
        _backend->on("GET", path("b1", "/inventory"),
                     StubReply::json(inventory(Json::array({guest("vm-1", "web-01", "on")}))));
        _backend->on("GET", path("b1", "/actions"), StubReply::json(Json::array()));
        // The 300 ms hold b2's inventory back so that the loading view can be seen between the two
        // machine lists.
        _backend->on(
            "GET", path("b2", "/inventory"),
            StubReply::json(inventory(Json::array({guest("vm-9", "db-09", "off")}))).after(300));
        _backend->on("GET", path("b2", "/actions"), StubReply::json(Json::array()));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));

        // A tap on the selected card sends nothing.
        QList<BindingCard*> cards = allVisible<BindingCard>(page, QStringLiteral("bindingCard"));
        QCOMPARE(cards.size(), 2);
        QTest::mouseClick(cards[0], Qt::LeftButton);
        // Gives a request that should not exist 50 ms to show up; counting at once would pass even
        // if one were on its way.
        letAnswersArrive(50);
        QCOMPARE(_backend->count("GET", path("b1", "/inventory")), 1);

        QTest::mouseClick(cards[1], Qt::LeftButton);
        QCOMPARE(page->selectedId(), std::optional<QString>("b2"));
        // A plain QVERIFY directly after the click: the old rows have to go as part of the
        // selection itself, before any answer or further pass of the event loop.
        QVERIFY(!guestRow(page, "vm-1"));  // nothing of b1 under b2's header
        KitLoading* loading = nullptr;
        QTRY_VERIFY((loading = visible<KitLoading>(page, QStringLiteral("inventoryLoading"))));
        QCOMPARE(loading->message(), QStringLiteral("读取平台清单…"));
        QVERIFY(!guestRow(page, "vm-1"));
        QTRY_VERIFY(guestRow(page, "vm-9"));
        QCOMPARE(texts(page, "detailName"), QStringList{"pve-2"});
    }

    void aSlowAnswerForTheEarlierSelectionIsDropped() {
        _backend->on(
            "GET", kRoot,
            StubReply::json(Json::array({binding("b1", "pve-1"), binding("b2", "pve-2")})));
        // b1 is selected on opening and its inventory takes 400 ms, while b2's comes at once. The
        // test selects b2 in that gap, so the answers arrive in the reverse order of the requests.
        _backend->on(
            "GET", path("b1", "/inventory"),
            StubReply::json(inventory(Json::array({guest("vm-1", "web-01", "on")}))).after(400));
        _backend->on("GET", path("b1", "/actions"), StubReply::json(Json::array()));
        _backend->on("GET", path("b2", "/inventory"),
                     StubReply::json(inventory(Json::array({guest("vm-9", "db-09", "off")}))));
        _backend->on("GET", path("b2", "/actions"), StubReply::json(Json::array()));
        auto* page = open();
        QTRY_COMPARE(allVisible<BindingCard>(page, QStringLiteral("bindingCard")).size(), 2);
        QTest::mouseClick(allVisible<BindingCard>(page, QStringLiteral("bindingCard"))[1],
                          Qt::LeftButton);
        QTRY_VERIFY(guestRow(page, "vm-9"));
        // 500 ms is longer than b1's 400 ms delay, so by now the late answer has arrived. Without
        // this wait the checks below would pass before the case they are about had happened.
        letAnswersArrive(500);
        QVERIFY(guestRow(page, "vm-9"));
        QVERIFY(!guestRow(page, "vm-1"));
        // Dropping the late answer must not leave the loading flag set, nor may it count as the
        // end of a load that belongs to b2.
        QVERIFY(!page->loadingDetail());
    }

    void auditTabStaysOpenAcrossSelections() {
        _backend->on(
            "GET", kRoot,
            StubReply::json(Json::array({binding("b1", "pve-1"), binding("b2", "pve-2")})));
        // The machine name in each record is the binding's id, so the title on screen tells whose
        // audit trail is shown: "开机 · b1" against "开机 · b2".
        for (const char* id : {"b1", "b2"}) {
            _backend->on("GET", path(id, "/inventory"), StubReply::json(inventory(Json::array())));
            _backend->on("GET", path(id, "/actions"),
                         StubReply::json(Json::array(
                             {{{"action", "start"}, {"outcome", "ok"}, {"vmName", id}}})));
        }
        auto* page = open();
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
        QTest::mouseClick(visible<KitButton>(page, QStringLiteral("tabAudit")), Qt::LeftButton);
        QTRY_COMPARE(texts(page, "auditTitle"), QStringList{"开机 · b1"});
        QTest::mouseClick(allVisible<BindingCard>(page, QStringLiteral("bindingCard"))[1],
                          Qt::LeftButton);
        QTRY_COMPARE(texts(page, "auditTitle"), QStringList{"开机 · b2"});
        // Index 1 is the audit tab. The selection changed but the tab did not, and the button
        // still has to be marked active along with it.
        QCOMPARE(page->tab(), 1);
        QVERIFY(visible<KitButton>(page, QStringLiteral("tabAudit"))->active());
    }

    void reloadWithoutTheSelectedBindingFallsBackToTheFirst() {
        // Three loads in turn: b1 and b2, then only b3, then none. With b2 selected, the second
        // leaves no match and the first entry, b3, is taken; the third leaves nothing to select
        // and the hint returns.
        _backend->onSequence(
            "GET", kRoot,
            {StubReply::json(Json::array({binding("b1", "pve-1"), binding("b2", "pve-2")})),
             StubReply::json(Json::array({binding("b3", "pve-3")})),
             StubReply::json(Json::array())});
        for (const char* id : {"b1", "b2", "b3"}) {
            _backend->on("GET", path(id, "/inventory"), StubReply::json(inventory(Json::array())));
            _backend->on("GET", path(id, "/actions"), StubReply::json(Json::array()));
        }
        auto* page = open();
        QTRY_COMPARE(allVisible<BindingCard>(page, QStringLiteral("bindingCard")).size(), 2);
        QTest::mouseClick(allVisible<BindingCard>(page, QStringLiteral("bindingCard"))[1],
                          Qt::LeftButton);
        // Lets b2's detail finish before the refresh, so that the reload alone decides what is
        // selected next.
        QTRY_VERIFY(!page->loadingDetail());
        QTest::mouseClick(visible<QAbstractButton>(page, QStringLiteral("bindingsRefresh")),
                          Qt::LeftButton);
        QTRY_COMPARE(page->selectedId(), std::optional<QString>("b3"));
        QTRY_VERIFY(!page->loadingDetail());
        QTRY_VERIFY(visible<QAbstractButton>(page, QStringLiteral("bindingsRefresh")));
        QTest::mouseClick(visible<QAbstractButton>(page, QStringLiteral("bindingsRefresh")),
                          Qt::LeftButton);
        QTRY_VERIFY(visible<KitEmpty>(page, QStringLiteral("detailHint")));
        QVERIFY(!page->selectedId());
    }

    // ---- the connection test -------------------------------------------------------------------

    void connectionTest_data() {
        // `reloads` separates an answered test from a failed request: any answer, passed or not,
        // fetches the list and inventory again, while an HTTP error leaves the page as it was.
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QColor>("color");
        QTest::addColumn<bool>("reloads");
        QTest::newRow("passed") << StubReply::json({{"ok", true}}) << "连接测试通过"
                                << AppTheme::green() << true;
        QTest::newRow("not passed")
            << StubReply::json({{"ok", false}}) << "连接测试未通过" << AppTheme::amber() << true;
        // Only a JSON true is a pass. The text "true" must not be taken for one, although the
        // action map in offeredActions_data accepts it.
        QTest::newRow("ok as text is not a pass")
            << StubReply::json({{"ok", "true"}}) << "连接测试未通过" << AppTheme::amber() << true;
        QTest::newRow("request fails") << StubReply::json({{"message", "平台不可达"}}, 502)
                                       << "连接测试失败：平台不可达" << AppTheme::rose() << false;
    }

    void connectionTest() {
        QFETCH(StubReply, reply);
        QFETCH(QString, text);
        QFETCH(QColor, color);
        QFETCH(bool, reloads);
        serveOne(Json::array());
        // The 150 ms leave time to see the button disabled with its running label before the
        // answer comes.
        _backend->on("POST", path("b1", "/test"), reply.after(150));
        auto* page = open();
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
        KitButton* test = visible<KitButton>(page, QStringLiteral("testButton"));
        QTest::mouseClick(test, Qt::LeftButton);
        // The button is looked up again on each try because the detail view may be rebuilt when
        // the state changes. The assignment comes first so that a missing button ends the
        // condition before its label is read.
        QTRY_VERIFY((test = visible<KitButton>(page, QStringLiteral("testButton"))) &&
                    test->label() == QStringLiteral("测试中…"));
        QVERIFY(!test->isEnabled());
        QTRY_COMPARE(snack()->text(), text);
        QCOMPARE(snack()->textColor(), color);
        QTRY_VERIFY(!page->testing());
        QTRY_VERIFY((test = visible<KitButton>(page, QStringLiteral("testButton"))) &&
                    test->label() == QStringLiteral("重新测试"));
        // One load from opening the page and, after an answered test, one more, which makes 2. The
        // waits above make sure that the test and its reload have ended before the counts are
        // taken.
        QCOMPARE(_backend->count("GET", kRoot), reloads ? 2 : 1);
        QCOMPARE(_backend->count("GET", path("b1", "/inventory")), reloads ? 2 : 1);
        QCOMPARE(page->selectedId(), std::optional<QString>("b1"));
        // The request carries an empty JSON object as its body.
        QCOMPARE(_backend->requestsTo("POST", path("b1", "/test")).first().json(), Json::object());
    }

    void closingDuringATestShowsNothing() {
        serveOne(Json::array());
        _backend->on("POST", path("b1", "/test"), StubReply::json({{"ok", true}}).after(250));
        QPointer<VirtualizationPage> page = open();
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
        QTest::mouseClick(visible<KitButton>(page, QStringLiteral("testButton")), Qt::LeftButton);
        // The request has to reach the backend before the window goes; closing earlier would not
        // exercise an answer that arrives for a page already destroyed.
        QTRY_COMPARE(_backend->count("POST", path("b1", "/test")), 1);
        _window.reset();
        QVERIFY(page.isNull());
        // Waits past the 250 ms reply. A handler still alive after the page would reload the list,
        // and the count below would then be 2.
        letAnswersArrive(400);
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }

    // ---- the inventory -------------------------------------------------------------------------

    void machinesShowTheirPowerState_data() {
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QColor>("color");
        QTest::newRow("running") << "on"
                                 << "运行中" << AppTheme::green();
        QTest::newRow("stopped") << "off"
                                 << "已停止" << AppTheme::muted();
        QTest::newRow("suspended") << "suspended"
                                   << "已挂起" << AppTheme::amber();
        // A state the page does not know reads as unknown in the muted colour, where the binding
        // list and audit trail show unknown words as sent.
        QTest::newRow("unknown word") << "paused?"
                                      << "未知" << AppTheme::muted();
    }

    void machinesShowTheirPowerState() {
        QFETCH(QString, state);
        QFETCH(QString, label);
        QFETCH(QColor, color);
        // Two addresses are sent and only the first is expected in the row. vcpu and memBytes are
        // sent as 0, not left out, to pin down how each treats a zero.
        serveOne(Json::array({guest("vm-1", "web-01", state.toStdString(),
                                    {{"vcpu", 0},
                                     {"memBytes", 0},
                                     {"osName", "Ubuntu 22.04"},
                                     {"addresses", {"10.0.0.5", "10.0.0.6"}}})}));
        auto* page = open();
        QWidget* row = nullptr;
        QTRY_VERIFY((row = guestRow(page, "vm-1")));
        QCOMPARE(texts(row, "guestName"), QStringList{"web-01"});
        QCOMPARE(texts(row, "guestAddress"), QStringList{"10.0.0.5"});
        QWidget* pills = row->findChild<QWidget*>(QStringLiteral("guestPills"));
        // vcpu 0 still shows; a memory of 0 does not.
        QCOMPARE(pillTexts(pills), (QStringList{label, "0 vCPU", "Ubuntu 22.04"}));
        // The power state is the first pill, and its colour carries the state along with the
        // label.
        QCOMPARE(allVisible<KitPill>(pills).first()->color(), color);
    }

    void guestPillsAndManagedRule_data() {
        QTest::addColumn<Json>("extra");
        QTest::addColumn<QStringList>("pills");
        QTest::addColumn<bool>("adoptable");
        // 8589934592 bytes are 8 × 1024 × 1024 × 1024, hence "8.00 GB". The suffix LL keeps the
        // literal in 64 bits.
        QTest::newRow("plain machine, memory shown")
            << Json{{"vcpu", 4}, {"memBytes", 8589934592LL}}
            << QStringList{"运行中", "4 vCPU", "8.00 GB"} << true;
        QTest::newRow("agent connected")
            << Json{{"agentManaged", true}} << QStringList{"运行中", "Agent 直连"} << false;
        // A server id without the agent flag still makes the machine managed, so adoption is not
        // offered, but the pill differs from that of a connected agent.
        QTest::newRow("only a server id")
            << Json{{"agentServerId", "srv-9"}} << QStringList{"运行中", "已纳管"} << false;
        // An empty id counts as no id: no managed pill, and the adopt button is there.
        QTest::newRow("empty server id is not managed")
            << Json{{"agentServerId", ""}} << QStringList{"运行中"} << true;
    }

    void guestPillsAndManagedRule() {
        QFETCH(Json, extra);
        QFETCH(QStringList, pills);
        QFETCH(bool, adoptable);
        serveOne(Json::array({guest("vm-1", "web-01", "on", extra)}));
        auto* page = open();
        QWidget* row = nullptr;
        QTRY_VERIFY((row = guestRow(page, "vm-1")));
        QCOMPARE(pillTexts(row->findChild<QWidget*>(QStringLiteral("guestPills"))), pills);
        // Compares presence only: the button must be shown exactly when the machine is neither
        // agent-managed nor tied to a server id.
        QCOMPARE(visible(row, QStringLiteral("adoptButton")) != nullptr, adoptable);
    }

    void sectionsStandOrFailOnTheirOwn() {
        // The second node has no powerState, which has to show as unknown instead of dropping the
        // pill.
        Json inv = inventory(Json::array({guest("vm-1", "web-01", "on")}),
                             Json::array({{{"name", "pve-node-1"},
                                           {"kind", "host"},
                                           {"connectionState", "connected"},
                                           {"powerState", "on"}},
                                          {{"name", "dc-cluster"},
                                           {"kind", "cluster"},
                                           {"connectionState", "not_responding"}}}));
        // Replaces the summary data entirely, so vmCount is gone and no tile may appear for it.
        // datastoreCount is sent as the text "3" and must still be shown as a count.
        inv["summary"]["data"] = {{"name", "vCenter"},
                                  {"version", "8.0"},
                                  {"build", "2211"},
                                  {"hostCount", 2},
                                  {"datastoreCount", "3"}};
        serveOne(Json::array());
        _backend->on("GET", path("b1", "/inventory"), StubReply::json(inv));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        QCOMPARE(texts(page, "summaryLine"), QStringList{"vCenter 8.0 (build 2211)"});
        QStringList tiles;
        for (KitTile* t : allVisible<KitTile>(page, QStringLiteral("summaryTile")))
            tiles << t->label() + "=" + t->value();
        QCOMPARE(tiles, (QStringList{"宿主机=2", "存储=3"}));
        QCOMPARE(texts(page, "nodeName"), (QStringList{"pve-node-1", "dc-cluster"}));
        QWidget* nodes = visible(page, QStringLiteral("section:宿主机与集群"));
        // The section's own state comes first, then kind, connection and power for each node in
        // turn: three for the host and three for the cluster, seven in all.
        QCOMPARE(pillTexts(nodes),
                 (QStringList{"OK", "宿主机", "已连接", "运行中", "集群", "无响应", "未知"}));
        QCOMPARE(texts(page, "inventoryCheckedAt").size(), 1);

        // The nodes fail on the platform: only their card says so.
        inv["nodes"] = {{"ok", false}, {"error", "权限不足"}};
        // Registers the changed inventory for the next load only; the page on screen keeps its old
        // data until the refresh below asks again.
        _backend->on("GET", path("b1", "/inventory"), StubReply::json(inv));
        QTest::mouseClick(visible<KitButton>(page, QStringLiteral("detailRefresh")),
                          Qt::LeftButton);
        // Exactly one section error may be visible. The lines after it make sure that the guests
        // and the summary from the same answer are still shown.
        QTRY_COMPARE(texts(page, "sectionError"), QStringList{"权限不足"});
        nodes = visible(page, QStringLiteral("section:宿主机与集群"));
        QCOMPARE(texts(nodes, "sectionState"), QStringList{"失败"});
        QVERIFY(guestRow(page, "vm-1"));
        QCOMPARE(texts(page, "summaryLine"), QStringList{"vCenter 8.0 (build 2211)"});
    }

    void hostLayerOffHidesTheNodesCard() {
        Json b = binding("b1", "pve-1");
        // Set on the finished object, because passing a power object as `extra` would replace the
        // default one and lose its actions.
        b["power"]["hostLayer"] = false;
        serveOne(Json::array({guest("vm-1", "web-01", "on")}), b);
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        QVERIFY(!visible(page, QStringLiteral("section:宿主机与集群")));
        QVERIFY(visible(page, QStringLiteral("section:平台概览")));
    }

    void failedRefreshKeepsTheInventory() {
        serveOne(Json::array({guest("vm-1", "web-01", "on")}));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        // Changed after the first load has been shown, so only the refresh meets the 504. The old
        // inventory must then stay, without an error view.
        _backend->on("GET", path("b1", "/inventory"), StubReply::json({{"message", "超时"}}, 504));
        QTest::mouseClick(visible<KitButton>(page, QStringLiteral("detailRefresh")),
                          Qt::LeftButton);
        // As with the list, waits for the second request before waiting for the end of loading, so
        // that the state checked is the one after the failure.
        QTRY_COMPARE(_backend->count("GET", path("b1", "/inventory")), 2);
        QTRY_VERIFY(!page->loadingDetail());
        // A rebuilt view is shown on the next pass of the event loop.
        QTRY_VERIFY(guestRow(page, "vm-1"));
        QVERIFY(!visible(page, QStringLiteral("inventoryError")));
    }

    void firstInventoryFailureShowsTheErrorWithRetry() {
        serveOne(Json::array());
        // Overrides the inventory reply set by serveOne: the first try fails and the retry
        // succeeds. With no earlier inventory to keep, the failure has to take over the view.
        _backend->onSequence("GET", path("b1", "/inventory"),
                             {StubReply::json({{"message", "平台离线"}}, 502),
                              StubReply::json(inventory(Json::array({guest("vm-1", "a", "on")})))});
        auto* page = open();
        KitError* error = nullptr;
        QTRY_VERIFY((error = visible<KitError>(page, QStringLiteral("inventoryError"))));
        QCOMPARE(error->message(), QStringLiteral("读取平台清单失败：平台离线"));
        // The audit trail is requested only once the inventory has come through, so a failed
        // inventory leaves its count at 0.
        QCOMPARE(_backend->count("GET", path("b1", "/actions")), 0);  // not asked after a failure
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_VERIFY(guestRow(page, "vm-1"));
    }

    // ---- power actions -------------------------------------------------------------------------

    void offeredActions_data() {
        QTest::addColumn<Json>("extra");
        QTest::addColumn<QStringList>("offered");  // empty: the row reads "只读"
        Json all = binding("b1", "pve-1");
        QTest::newRow("all five in their order")
            << Json::object() << QStringList{"开机", "正常关机", "强制关机", "重启", "挂起"};
        // reboot is listed first but start is expected first: the page uses its own order, not
        // that of the map. The text "true" counts as allowed here, false and absent entries are
        // left out, so three entries give two items.
        QTest::newRow("start and reboot only")
            << Json{{"power",
                     {{"actions", {{"reboot", true}, {"stop", false}, {"start", "true"}}}}}}
            << QStringList{"开机", "重启"};
        QTest::newRow("power not allowed") << Json{{"allowPower", false}} << QStringList{};
        QTest::newRow("binding disabled") << Json{{"enabled", false}} << QStringList{};
        // The power object is there but has no actions in it. That offers nothing, and the row
        // reads as read-only even though allowPower is true.
        QTest::newRow("no action map") << Json{{"power", Json::object()}} << QStringList{};
    }

    void offeredActions() {
        QFETCH(Json, extra);
        QFETCH(QStringList, offered);
        serveOne(Json::array({guest("vm-1", "web-01", "on")}), binding("b1", "pve-1", extra));
        auto* page = open();
        QWidget* row = nullptr;
        QTRY_VERIFY((row = guestRow(page, "vm-1")));
        // An empty list means the chip is missing altogether, not present with an empty menu, and
        // the read-only text takes its place.
        if (offered.isEmpty()) {
            QVERIFY(!chip(page, "vm-1"));
            QCOMPARE(texts(row, "guestReadOnly"), QStringList{"只读"});
            return;
        }
        QCOMPARE(chip(page, "vm-1")->toolTip(), QStringLiteral("电源操作"));
        QCOMPARE(menuLabels(page, "vm-1"), offered);
        // The first menu must be gone before the second is opened, otherwise the lookup by name
        // could return the one that is closing.
        QTRY_VERIFY(!visible<QMenu>(page, QStringLiteral("powerMenu")));
        QCOMPARE(spokenMenuItems(page, "vm-1"), offered);
    }

    // Blanks at the ends of the typed text are ignored, while case and blanks inside count: "
    // web-01 " passes, "WEB-01" and "my  vm" with two blanks do not.
    void typedNameMustMatchExactly_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("shown");  // empty: the name itself
        QTest::newRow("exact") << "web-01"
                               << "web-01" << true << QString();
        QTest::newRow("blanks around") << "web-01"
                                       << "  web-01 " << true << QString();
        QTest::newRow("wrong case") << "web-01"
                                    << "WEB-01" << false << QString();
        QTest::newRow("a prefix") << "web-01"
                                  << "web-0" << false << QString();
        QTest::newRow("empty") << "web-01"
                               << "" << false << QString();
        QTest::newRow("inner blank kept") << "my vm"
                                          << "my  vm" << false << QString();
        QTest::newRow("inner blank exact") << "my vm"
                                           << "my vm" << true << QString();
        // Here "?" marks a machine sent without any name. The page shows "?" for it, and that is
        // also what has to be typed and what is sent.
        QTest::newRow("nameless machine") << "?"
                                          << "?" << true << QString();
        // A direction control reads, and is typed, as its escape; the name sent is the
        // machine's own.
        const QString spoofed = QStringLiteral("bd\u202E10-bew");
        // The typed text holds a backslash, a u and 202E as six ordinary characters, the form in
        // which the dialog displays the single control character in the name.
        QTest::newRow("direction control typed as shown")
            << spoofed << "bd\\u202E10-bew" << true << "bd\\u202E10-bew";
        QTest::newRow("direction control left out")
            << spoofed << "bd10-bew" << false << "bd\\u202E10-bew";
        // After the right-to-left override, "10-bew" is drawn backwards as "web-01", so the raw
        // name would look like "bdweb-01". Typing that look must not confirm the order.
        QTest::newRow("what it would read as")
            << spoofed << "bdweb-01" << false << "bd\\u202E10-bew";
    }

    void typedNameMustMatchExactly() {
        QFETCH(QString, name);
        QFETCH(QString, typed);
        QFETCH(bool, enabled);
        QFETCH(QString, shown);
        if (shown.isEmpty()) shown = name;
        // The nameless row leaves the field out of the JSON instead of sending an empty or "?"
        // name, so the fallback on the page is what gets tested.
        Json g = name == u"?" ? Json{{"platformId", "vm-1"}, {"powerState", "on"}}
                              : guest("vm-1", name.toStdString(), "on");
        serveOne(Json::array({g}));
        _backend->on("POST", path("b1", "/vms/vm-1/power"), StubReply::json(powerResult("reboot")));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        TypedNameDialog* dialog = choosePower(page, "vm-1", "reboot");
        QVERIFY(dialog);
        // Title, placeholder and one of the labels must all use the shown form. A raw direction
        // control in any of them could reorder the text around it.
        QCOMPARE(dialog->windowTitle(), QStringLiteral("重启 · ") + shown);
        QCOMPARE(dialog->input()->placeholderText(), shown);
        QStringList labels;
        for (QLabel* label : dialog->findChildren<QLabel*>()) labels << label->text();
        QVERIFY2(labels.contains(shown), qPrintable(labels.join(u'|')));
        QVERIFY(!dialog->confirmButton()->isEnabled());
        QTest::keyClicks(dialog->input(), typed);
        QCOMPARE(dialog->confirmButton()->isEnabled(), enabled);
        if (!enabled) {
            // Enter presses nothing while the name does not match.
            QTest::keyClick(dialog->input(), Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            // A click on the dialog's first button must not send an order either, nor leave a busy
            // mark. The 50 ms give a mistaken request time to reach the count.
            QTest::mouseClick(dialog->findChildren<QPushButton*>().first(), Qt::LeftButton);
            letAnswersArrive(50);
            QCOMPARE(_backend->count("POST", path("b1", "/vms/vm-1/power")), 0);
            QVERIFY(!page->isBusy("b1", "vm-1"));
            return;
        }
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", path("b1", "/vms/vm-1/power")), 1);
        const Json body =
            _backend->requestsTo("POST", path("b1", "/vms/vm-1/power")).first().json();
        // confirmName is the machine's own name, not the text typed: "  web-01 " sends "web-01",
        // and the escaped form sends the name with its real control character.
        QCOMPARE(body, (Json{{"action", "reboot"}, {"confirmName", name.toStdString()}}));
        QTRY_VERIFY(!page->isBusy("b1", "vm-1"));
        closeResultDialogs(page);
    }

    void busyIsPerMachine() {
        serveOne(Json::array({guest("vm-1", "web-01", "on"), guest("vm-2", "web-02", "off")}));
        // vm-1's order is answered only when the test releases it.
        _backend->on("POST", path("b1", "/vms/vm-1/power"),
                     StubReply::json(powerResult("stop")).heldBack());
        // vm-2's answer takes 100 ms so that its busy mark can be seen before it ends, while vm-1
        // stays held for as long as the test needs.
        _backend->on("POST", path("b1", "/vms/vm-2/power"),
                     StubReply::json(powerResult("start")).after(100));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-2"));

        confirm(choosePower(page, "vm-1", "stop"), "web-01");
        QTRY_VERIFY(page->isBusy("b1", "vm-1"));
        QVERIFY(chip(page, "vm-1")->busy());
        QVERIFY(!chip(page, "vm-1")->isEnabled());
        // The same machine cannot be sent a second order while its first is under way.
        QVERIFY(!choosePower(page, "vm-1", "start"));
        QVERIFY(!visible(page, QStringLiteral("powerConfirmDialog")));

        // Another machine stays usable, and its end does not clear the first one's mark.
        QVERIFY(chip(page, "vm-2")->isEnabled());
        confirm(choosePower(page, "vm-2", "start"), "web-02");
        QTRY_VERIFY(page->isBusy("b1", "vm-2"));
        QVERIFY(page->isBusy("b1", "vm-1"));
        QTRY_VERIFY(!page->isBusy("b1", "vm-2"));
        QVERIFY(page->isBusy("b1", "vm-1"));
        // vm-2's order reloads the inventory and may rebuild all rows. vm-1's mark therefore has
        // to be kept by the page and put on the new chip, not stored in the old widget alone.
        QTRY_VERIFY(guestRow(page, "vm-1"));
        QVERIFY(chip(page, "vm-1")->busy());
        QVERIFY(chip(page, "vm-2")->isEnabled());
        // Exactly vm-1's reply is still held; releasing it ends the first order, and the mark goes
        // only now.
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY_WITH_TIMEOUT(!page->isBusy("b1", "vm-1"), 5000);
        QTRY_VERIFY(chip(page, "vm-1") && chip(page, "vm-1")->isEnabled());
        // One request for each machine: the refused second attempt on vm-1 has sent nothing.
        QCOMPARE(_backend->count("POST", path("b1", "/vms/vm-1/power")), 1);
        QCOMPARE(_backend->count("POST", path("b1", "/vms/vm-2/power")), 1);
        closeResultDialogs(page);
    }

    void busyStaysUntilTheReloadEnds() {
        serveOne(Json::array({guest("vm-1", "web-01", "off")}));
        _backend->on("POST", path("b1", "/vms/vm-1/power"), StubReply::json(powerResult("start")));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        // Registered after the first load, since otherwise the opening inventory would be held
        // too. From here on only the reload that follows the order has to wait.
        _backend->on(
            "GET", path("b1", "/inventory"),
            StubReply::json(inventory(Json::array({guest("vm-1", "web-01", "on")}))).heldBack());
        confirm(choosePower(page, "vm-1", "start"), "web-01");
        // The result dialog comes with the answer to the order and does not wait for the reload,
        // so the mark is still on while the dialog is already up.
        QTRY_VERIFY(visible<PowerResultDialog>(page, QStringLiteral("powerResultDialog")));
        QVERIFY(page->isBusy("b1", "vm-1"));  // the reload is still under way
        QTRY_COMPARE(_backend->heldCount(), 1);
        _backend->releaseHeld();
        QTRY_VERIFY(!page->isBusy("b1", "vm-1"));
        // The machine was off and the reload says on, so this pill proves that the new inventory
        // is shown. value(0) gives an empty string while the row is missing, which lets the
        // comparison keep trying.
        QTRY_COMPARE(guestPills(page, "vm-1").value(0), QStringLiteral("运行中"));
        // The audit trail is loaded on opening and again after the order, so that the new record
        // can appear.
        QCOMPARE(_backend->count("GET", path("b1", "/actions")), 2);
        closeResultDialogs(page);
    }

    void powerFailureSnacksAndDoesNotReload() {
        serveOne(Json::array({guest("vm-1", "web-01", "on")}));
        _backend->on("POST", path("b1", "/vms/vm-1/power"),
                     StubReply::json({{"message", "确认名称不匹配"}}, 400));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        confirm(choosePower(page, "vm-1", "gracefulStop"), "web-01");
        QTRY_COMPARE(snack()->text(), QStringLiteral("电源操作失败：确认名称不匹配"));
        QCOMPARE(snack()->textColor(), AppTheme::rose());
        QTRY_VERIFY(!page->isBusy("b1", "vm-1"));
        QVERIFY(!visible(page, QStringLiteral("powerResultDialog")));
        // A refused order changed nothing on the platform, so the list is not fetched again and
        // the count stays at the one load from opening.
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }

    void closingDuringPowerDropsTheResult() {
        serveOne(Json::array({guest("vm-1", "web-01", "on")}));
        _backend->on("POST", path("b1", "/vms/vm-1/power"),
                     StubReply::json(powerResult("stop")).after(300));
        QPointer<VirtualizationPage> page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        confirm(choosePower(page, "vm-1", "stop"), "web-01");
        // The order must have been sent before the window is destroyed, so that its answer comes
        // back to a page that no longer exists.
        QTRY_COMPARE(_backend->count("POST", path("b1", "/vms/vm-1/power")), 1);
        _window.reset();
        QVERIFY(page.isNull());
        // 450 ms is longer than the 300 ms of the reply, so a late handler would have run by the
        // time of the checks.
        letAnswersArrive(450);
        QCOMPARE(_backend->count("GET", kRoot), 1);
        // The page is gone, so a stray dialog could not be found as its child; it would be a
        // window of its own among the application's top-level widgets.
        for (QWidget* top : QApplication::topLevelWidgets())
            QVERIFY(!qobject_cast<PowerResultDialog*>(top));
    }

    void powerResultLines_data() {
        QTest::addColumn<Json>("result");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QStringList>("lines");
        // 4200 ms are shown in seconds with one decimal, "4.2s".
        QTest::newRow("reached, with time")
            << Json{{"action", "start"},
                    {"expectedState", "on"},
                    {"observedState", "on"},
                    {"ok", true},
                    {"waitedMs", 4200}}
            << "操作成功"
            << QStringList{"动作：开机", "期望状态：运行中", "实测状态：运行中", "耗时：4.2s"};
        // Without waitedMs there is no time line, and without an observed state the line stays but
        // shows a dash. A failure without an error text adds no error line.
        QTest::newRow("not reached, no error, nothing observed")
            << Json{{"action", "suspend"}, {"expectedState", "suspended"}, {"ok", false}}
            << "操作未达成" << QStringList{"动作：挂起", "期望状态：已挂起", "实测状态：—"};
        // A missing expected state reads as unknown, whereas a missing observed one shows a dash.
        // A waitedMs of 0 gives no time line, unlike an audit duration of 0, which is shown.
        QTest::newRow("error and hint, unknown action")
            << Json{{"action", "hibernate"},
                    {"observedState", "off"},
                    {"ok", false},
                    {"error", "超时"},
                    {"guestToolsHint", "请安装 guest tools"},
                    {"waitedMs", 0}}
            << "操作未达成"
            << QStringList{"动作：hibernate", "期望状态：未知", "实测状态：已停止", "错误：超时",
                           "提示：请安装 guest tools"};
    }

    void powerResultLines() {
        QFETCH(Json, result);
        QFETCH(QString, title);
        QFETCH(QStringList, lines);
        serveOne(Json::array({guest("vm-1", "web-01", "on")}));
        _backend->on("POST", path("b1", "/vms/vm-1/power"), StubReply::json({{"result", result}}));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        // The order is start in every row while the results name other actions, so the dialog has
        // to take its first line from the answer and not from what was chosen.
        confirm(choosePower(page, "vm-1", "start"), "web-01");
        PowerResultDialog* dialog = nullptr;
        QTRY_VERIFY(
            (dialog = visible<PowerResultDialog>(page, QStringLiteral("powerResultDialog"))));
        QCOMPARE(texts(dialog, "powerResultTitle"), QStringList{title});
        QCOMPARE(texts(dialog, "powerResultLine"), lines);
        // The dialog is still open here, which shows that the busy mark does not depend on closing
        // it.
        QTRY_VERIFY(!page->isBusy("b1", "vm-1"));
        QTest::mouseClick(dialog->findChildren<QPushButton*>().last(), Qt::LeftButton);
        QTRY_VERIFY(!visible(page, QStringLiteral("powerResultDialog")));
    }

    // ---- adoption ------------------------------------------------------------------------------

    void adoptionProposesAndSendsTheSystem_data() {
        // A null osName means that the field is left out of the guest. `proposed` is what the
        // dialog preselects, `sent` what the request must carry after an optional switch.
        QTest::addColumn<Json>("osName");
        QTest::addColumn<QString>("proposed");
        QTest::addColumn<bool>("switchIt");
        QTest::addColumn<QString>("sent");
        // The word windows is found anywhere in the name and in any case; the other names, and a
        // missing one, propose linux.
        QTest::newRow("windows in any case")
            << Json("MICROSOFT windows Server 2022") << "windows" << false << "windows";
        QTest::newRow("ubuntu") << Json("Ubuntu 22.04") << "linux" << false << "linux";
        QTest::newRow("no system name") << Json() << "linux" << false << "linux";
        QTest::newRow("switched to windows") << Json("CentOS 7") << "linux" << true << "windows";
    }

    void adoptionProposesAndSendsTheSystem() {
        QFETCH(Json, osName);
        QFETCH(QString, proposed);
        QFETCH(bool, switchIt);
        QFETCH(QString, sent);
        Json g = guest("vm-7", "app-07", "on");
        if (!osName.is_null()) g["osName"] = osName;
        serveOne(Json::array({g}));
        _backend->on("POST", path("b1", "/guests/vm-7/adopt"), StubReply::json(Json::object()));
        auto* page = open();
        QWidget* row = nullptr;
        QTRY_VERIFY((row = guestRow(page, "vm-7")));
        auto* adopt = visible<QAbstractButton>(row, QStringLiteral("adoptButton"));
        QCOMPARE(adopt->toolTip(), QStringLiteral("纳管为服务器"));
        QTest::mouseClick(adopt, Qt::LeftButton);
        AdoptDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = visible<AdoptDialog>(page, QStringLiteral("adoptDialog"))));
        QCOMPARE(dialog->windowTitle(), QStringLiteral("纳管 app-07"));
        QCOMPARE(dialog->os(), proposed);
        QVERIFY(dialog->chip(proposed)->isChecked());
        // Choosing the selected chip again keeps it.
        QTest::mouseClick(dialog->chip(proposed), Qt::LeftButton);
        // A click on the checked chip must not uncheck it, since then no system would be chosen
        // when the dialog is confirmed.
        QVERIFY(dialog->chip(proposed)->isChecked());
        if (switchIt) QTest::mouseClick(dialog->chip(sent), Qt::LeftButton);
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(snack()->text(), QStringLiteral("已纳管 app-07"));
        QCOMPARE(snack()->textColor(), AppTheme::green());
        const auto requests = _backend->requestsTo("POST", path("b1", "/guests/vm-7/adopt"));
        QCOMPARE(requests.size(), 1);
        QCOMPARE(requests.first().json(), (Json{{"os", sent.toStdString()}}));
        // A successful adoption loads the bindings again: one load from opening and one after it.
        QTRY_COMPARE(_backend->count("GET", kRoot), 2);
    }

    void adoptionCancelledOrFailed() {
        serveOne(Json::array({guest("vm-7", "app-07", "on")}));
        _backend->on("POST", path("b1", "/guests/vm-7/adopt"),
                     StubReply::json({{"message", "已存在同名服务器"}}, 409));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-7"));
        QTest::mouseClick(visible<QAbstractButton>(page, QStringLiteral("adoptButton")),
                          Qt::LeftButton);
        AdoptDialog* dialog = nullptr;
        QTRY_VERIFY((dialog = visible<AdoptDialog>(page, QStringLiteral("adoptDialog"))));
        dialog->reject();  // closed some other way than its buttons: counts as cancel
        letAnswersArrive(50);
        QCOMPARE(_backend->count("POST", path("b1", "/guests/vm-7/adopt")), 0);
        // Cancelling is silent: no request and no message, neither of success nor of failure.
        QVERIFY(!snack()->isShowing());

        // The same page is used again, which shows that a cancelled dialog leaves the button
        // working. This time the request is sent and refused with 409.
        QTest::mouseClick(visible<QAbstractButton>(page, QStringLiteral("adoptButton")),
                          Qt::LeftButton);
        QTRY_VERIFY((dialog = visible<AdoptDialog>(page, QStringLiteral("adoptDialog"))));
        QTest::mouseClick(dialog->confirmButton(), Qt::LeftButton);
        QTRY_COMPARE(snack()->text(), QStringLiteral("纳管失败：已存在同名服务器"));
        QCOMPARE(snack()->textColor(), AppTheme::rose());
        // Neither the cancelled nor the failed attempt reloads the list, so only the opening load
        // is counted.
        QCOMPARE(_backend->count("GET", kRoot), 1);
    }

    // The guest is otherwise adoptable, with no agent and no server id, so the disabled binding
    // alone is the reason for the missing button.
    void noAdoptionOnADisabledBinding() {
        serveOne(Json::array({guest("vm-7", "app-07", "on")}),
                 binding("b1", "pve-1", {{"enabled", false}}));
        auto* page = open();
        QWidget* row = nullptr;
        QTRY_VERIFY((row = guestRow(page, "vm-7")));
        QVERIFY(!visible(row, QStringLiteral("adoptButton")));
    }

    void adoptButtonIsDisabledWhileTheRowIsBusy() {
        serveOne(Json::array({guest("vm-7", "app-07", "on")}));
        // The 300 ms keep the row busy while the adopt button is inspected; an immediate answer
        // could clear the mark before the check.
        _backend->on("POST", path("b1", "/vms/vm-7/power"),
                     StubReply::json(powerResult("reboot")).after(300));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-7"));
        confirm(choosePower(page, "vm-7", "reboot"), "app-07");
        QTRY_VERIFY(page->isBusy("b1", "vm-7"));
        QVERIFY(!visible<QAbstractButton>(page, QStringLiteral("adoptButton"))->isEnabled());
        QTRY_VERIFY(!page->isBusy("b1", "vm-7"));
        // Asks for the button twice, first for its presence: during the rebuild after the order it
        // may be missing for a moment, and the first half then ends the condition.
        QTRY_VERIFY(visible<QAbstractButton>(page, QStringLiteral("adoptButton")) &&
                    visible<QAbstractButton>(page, QStringLiteral("adoptButton"))->isEnabled());
        closeResultDialogs(page);
    }

    // ---- audit ---------------------------------------------------------------------------------

    void auditListShowsItsRecords() {
        // Three records cover the cases: a full one with a duration of 0, one without actor,
        // duration and time but with a detail, and one whose action and outcome the page does not
        // know.
        Json records = Json::array({{{"action", "stop"},
                                     {"outcome", "ok"},
                                     {"vmName", "web-01"},
                                     {"actorEmail", "ops@corp.example"},
                                     {"durationMs", 0},
                                     {"createdAt", "2026-01-02T03:04:05Z"}},
                                    {{"action", "start"},
                                     {"outcome", "denied"},
                                     {"vmName", "db-01"},
                                     {"detail", "策略不允许"}},
                                    {{"action", "migrate"},
                                     {"outcome", "timeout"},
                                     {"vmName", "x"},
                                     {"actorEmail", "a@b"},
                                     {"durationMs", 30000}}});
        serveOne(Json::array());
        _backend->on("GET", path("b1", "/actions"), StubReply::json(records));
        auto* page = open();
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
        QTest::mouseClick(visible<KitButton>(page, QStringLiteral("tabAudit")), Qt::LeftButton);
        QTRY_COMPARE(texts(page, "auditCaption"), QStringList{"最近 3 条操作"});
        QCOMPARE(texts(page, "auditTitle"),
                 (QStringList{"强制关机 · web-01", "开机 · db-01", "migrate · x"}));
        // A duration of 0 is a value and is shown as "0 ms". Only the record with neither actor
        // nor duration falls back to a dash, and durations stay in milliseconds even at 30000.
        QCOMPARE(texts(page, "auditActor"),
                 (QStringList{"ops@corp.example · 0 ms", "—", "a@b · 30000 ms"}));
        // One entry for three records: a record without a detail adds no blank line.
        QCOMPARE(texts(page, "auditDetail"), QStringList{"策略不允许"});
        QList<KitPill*> outcomes = allVisible<KitPill>(page, QStringLiteral("auditOutcome"));
        QCOMPARE(outcomes.size(), 3);
        QCOMPARE(outcomes[0]->text(), QStringLiteral("成功"));
        QCOMPARE(outcomes[0]->color(), AppTheme::green());
        QCOMPARE(outcomes[1]->text(), QStringLiteral("被拒绝"));
        QCOMPARE(outcomes[1]->color(), AppTheme::amber());
        // An unknown outcome keeps its own word and gets the rose colour, so it is not mistaken
        // for a success.
        QCOMPARE(outcomes[2]->text(), QStringLiteral("timeout"));
        QCOMPARE(outcomes[2]->color(), AppTheme::rose());
        const QStringList when = texts(page, "auditWhen");
        QCOMPARE(when.size(), 3);
        QCOMPARE(when[1], QStringLiteral("—"));
        // A full date and time such as "2026-01-02 03:04:05" has 19 characters. Comparing just the
        // length keeps the test independent of the time zone it runs in.
        QCOMPARE(when[0].size(), 19);
        // The page asks for at most 20 records. The limit travels in the query, and the backend
        // still matches the request by its path alone.
        QCOMPARE(_backend->requestsTo("GET", path("b1", "/actions")).first().queryValue("limit"),
                 QStringLiteral("20"));
    }

    void auditFailureShowsTheEmptyView() {
        serveOne(Json::array({guest("vm-1", "web-01", "on")}));
        // A failed audit load is not reported as an error: the inventory is shown as usual and the
        // audit tab looks as it does with no records.
        _backend->on("GET", path("b1", "/actions"), StubReply::json({{"message", "x"}}, 500));
        auto* page = open();
        QTRY_VERIFY(guestRow(page, "vm-1"));
        QTest::mouseClick(visible<KitButton>(page, QStringLiteral("tabAudit")), Qt::LeftButton);
        KitEmpty* empty = nullptr;
        QTRY_VERIFY((empty = visible<KitEmpty>(page, QStringLiteral("auditEmpty"))));
        QCOMPARE(empty->title(), QStringLiteral("暂无电源操作记录"));
    }

    void longDetailIsCutAtTwoLines() {
        // Sixty repetitions are far too long for two lines of 240 pixels, so the text must be cut
        // and the last line must end in the ellipsis. The short text below has to come back whole,
        // without one.
        const QString longText = QString(QStringLiteral("很长的说明 ")).repeated(60);
        ClampedText text(longText, AppTheme::font(11), AppTheme::textSecondary(), 2);
        const QStringList lines = text.shownLines(240);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(QStringLiteral("…")));
        ClampedText shortText(QStringLiteral("短"), AppTheme::font(11), AppTheme::muted(), 2);
        QCOMPARE(shortText.shownLines(240), QStringList{"短"});
    }

    void aLongListBuildsOnlyTheCardsInViewAndMoreAsItScrolls() {
        Json list = Json::array();
        // Ids run from b0 to b19999. Only these two ends get detail replies, as they are the only
        // bindings selected: b0 on opening and b19999 by the click at the bottom.
        for (int i = 0; i < 20000; ++i)
            list.push_back(binding("b" + std::to_string(i), "p" + std::to_string(i)));
        _backend->on("GET", kRoot, StubReply::json(list));
        _backend->on("GET", path("b0", "/inventory"), StubReply::json(inventory(Json::array())));
        _backend->on("GET", path("b0", "/actions"), StubReply::json(Json::array()));
        _backend->on("GET", path("b19999", "/inventory"),
                     StubReply::json(inventory(Json::array({guest("vm-9", "db-09", "off")}))));
        _backend->on("GET", path("b19999", "/actions"), StubReply::json(Json::array()));
        auto* page = open();
        // Reading and laying out 20000 bindings takes longer than the usual wait allows, hence the
        // longer limit for this step.
        QTRY_VERIFY_WITH_TIMEOUT(visible(page, QStringLiteral("inventoryView")), kLongListWaitMs);
        auto* scroll = visible<QScrollArea>(page, QStringLiteral("bindingCards"));
        LazyCardsBase* cards = lazyListIn(page, QStringLiteral("bindingCards"));
        QCOMPARE(cards->count(), 20000);
        const int first = int(scroll->findChildren<BindingCard*>().size());
        // The list counts 20000 entries but fewer than 40 may exist as widgets. The lower bound
        // matters too: with no card built at all, the upper one would pass for the wrong reason.
        QVERIFY2(first > 0 && first < 40, qPrintable(QString::number(first)));
        QVERIFY(static_cast<BindingCard*>(cards->cardAt(0))->selected());

        QVERIFY(scrollToEnd(scroll, cards));
        QVERIFY(scroll->findChildren<BindingCard*>().size() < 40);
        // cardAt() gives null for an entry whose card is not built. Together with the count above,
        // this shows that cards are dropped when they leave the view and do not pile up while
        // scrolling.
        QVERIFY(!cards->cardAt(0));
        // A card built late selects its own binding.
        auto* last = static_cast<BindingCard*>(cards->cardAt(19999));
        // Checks that the late card was filled from its own entry before it is clicked, so that a
        // wrong selection below can be told from a wrong card.
        QCOMPARE(last->binding().id, QStringLiteral("b19999"));
        QTest::mouseClick(last, Qt::LeftButton);
        QTRY_VERIFY(guestRow(page, "vm-9"));
        QVERIFY(last->selected());
        // Back at the top, the first card is built again and no longer the selected one.
        scroll->verticalScrollBar()->setValue(0);
        // Scrolling builds the cards on a later pass of the event loop, so the card is waited for.
        // Its selected mark must come from the page's present selection and not from how the card
        // looked before.
        QTRY_VERIFY(cards->cardAt(0));
        QVERIFY(!static_cast<BindingCard*>(cards->cardAt(0))->selected());
    }

    // A reload with one binding changed builds that card again and keeps all the others.
    void aReloadChangesOnlyTheCardOfTheChangedBinding() {
        Json list = Json::array();
        for (int i = 0; i < 6; ++i)
            list.push_back(binding("b" + std::to_string(i), "p" + std::to_string(i)));
        _backend->on("GET", kRoot, StubReply::json(list));
        _backend->on("GET", path("b0", "/inventory"), StubReply::json(inventory(Json::array())));
        _backend->on("GET", path("b0", "/actions"), StubReply::json(Json::array()));
        auto* page = open();
        QTRY_VERIFY(visible(page, QStringLiteral("inventoryView")));
        LazyCardsBase* cards = lazyListIn(page, QStringLiteral("bindingCards"));
        // Six cards fit the view, so all of them are built and each can be compared before and
        // after the reload.
        QTRY_COMPARE(cards->builtCards().size(), 6);
        // A QPointer turns null when its widget is deleted. That lets the test tell a card that
        // was replaced from one that was updated in place.
        QList<QPointer<QWidget>> before;
        for (QWidget* card : cards->builtCards()) before << card;

        // Only the name of b3 changes; its id and place in the list stay the same, so the page has
        // to notice the difference in the content.
        list[3]["name"] = "p3-renamed";
        _backend->on("GET", kRoot, StubReply::json(list));
        QTest::mouseClick(visible<QAbstractButton>(page, QStringLiteral("bindingsRefresh")),
                          Qt::LeftButton);
        QTRY_COMPARE(_backend->count("GET", kRoot), 2);
        QTRY_VERIFY(!page->loadingBindings());
        QTRY_COMPARE(static_cast<BindingCard*>(cards->cardAt(3))->binding().name,
                     std::optional<QString>(QStringLiteral("p3-renamed")));
        // The old card is deleted, possibly later than the new one appears, so this is waited for.
        QTRY_VERIFY(before[3].isNull());
        // Compares addresses, so the other five must be the very same widgets and not new ones
        // with equal content. The selection on b0 survives with them.
        for (int i = 0; i < 6; ++i)
            if (i != 3) QCOMPARE(cards->cardAt(i), before[i].data());
        QVERIFY(static_cast<BindingCard*>(cards->cardAt(0))->selected());
    }
};

// Supplies main() with a QApplication, which the tests reach as qApp. The moc file is included
// after it because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TestVirtualization)
#include "test_virtualization.moc"
