// The system services tab against the stand-in backend: the unit list with its search, the
// state of each row, and the detail dialog with status, journal and the three actions.
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QToolButton>
#include <QtTest>

#include "pages/server/services/services_detail_dialog.h"
#include "pages/server/services/services_panel.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"
#include "widgets/snack_bar.h"

// Drives the services panel and its detail dialog through real clicks and key presses, while the
// page fixture's backend answers the HTTP routes with canned replies. A typical test registers its
// replies first, then opens the panel, waits for loading to end, acts on widgets found by object
// name, and checks both what is shown and which requests were sent. Replies have to be registered
// before the request they answer, since opening the panel starts the first load. Delayed and
// sequenced replies let tests observe the states between request and answer. The metatype
// declarations let test data tables carry these types as columns.
Q_DECLARE_METATYPE(Json)
Q_DECLARE_METATYPE(StubReply)

namespace {

// Common prefix of the routes used here. Its w1 and s1 are the same ids that open() hands to the
// panel, so changing one without the other would leave the registered replies unmatched.
const QString kTools = QStringLiteral("/workspaces/w1/servers/s1/tools");

// Builds one entry of the unit list in the shape the panel reads. The load state is fixed at
// "loaded", so tests vary only the name, the two states and the description.
Json unit(const std::string& name, const std::string& active, const std::string& sub,
          const std::string& description = "") {
    return {{"name", name},
            {"activeState", active},
            {"subState", sub},
            {"description", description},
            {"loadState", "loaded"}};
}

// The shared list of five units, whose details several tests depend on. The order is compared
// directly, "SSH" occurs in one name and in another unit's description, and boot.service comes
// last with an empty description. Adding, removing or reordering units changes the expected
// counts, search results and row indexes below.
Json someUnits() {
    return Json::array({unit("nginx.service", "active", "running", "A high performance web server"),
                        unit("sshd.service", "active", "running", "OpenSSH Daemon"),
                        unit("cron.service", "inactive", "dead", "Regular background program"),
                        unit("backup.service", "failed", "failed", "Nightly backup (uses SSH)"),
                        unit("boot.service", "activating", "start", "")});
}

}  // namespace

// QtTest runs private slots as tests, so the helpers stay in the plain private section above the
// slots. Value-returning helpers report failure through null or a marker value, because QVERIFY
// and QCOMPARE leave the function with a bare return and so fit only void functions.
class TestSystemd : public PageFixture {
    Q_OBJECT

    ServicesPanel* open() {
        // The window's page stack takes the panel without a transition, so no animation stands
        // between the push and the first look at the widgets.
        auto* panel = new ServicesPanel(QStringLiteral("w1"), QStringLiteral("s1"));
        _window->stack()->push(panel, PageTransition::none());
        return panel;
    }

    // Opens the panel and spins the event loop until its first load ends, for at most five
    // seconds. Null means the load never finished; a load that ended in an error still returns the
    // panel, so the caller must check the content itself.
    ServicesPanel* openListed() {
        ServicesPanel* panel = open();
        if (!QTest::qWaitFor([panel] { return !panel->isLoading(); }, 5000)) return nullptr;
        return panel;
    }

    // Gives the rows as a user sees them, from top to bottom. Hidden rows are left out, which
    // makes the result usable for checking a search, and the sort by y replaces the child order,
    // which need not match the layout.
    static QList<QWidget*> rows(ServicesPanel* panel) {
        QList<QWidget*> out;
        for (QWidget* w : panel->findChildren<QWidget*>(QStringLiteral("unitRow")))
            if (w->isVisible()) out << w;
        std::sort(out.begin(), out.end(), [](QWidget* a, QWidget* b) { return a->y() < b->y(); });
        return out;
    }

    static QString part(QWidget* row, const char* name) {
        auto* t = row->findChild<KitText*>(QString::fromLatin1(name));
        // What the row shows: its text with any direction control as an escape.
        return t ? t->accessibleName() : QStringLiteral("<none>");
    }

    static QStringList names(ServicesPanel* panel) {
        QStringList out;
        for (QWidget* r : rows(panel)) out << part(r, "unitName");
        return out;
    }

    // Text of the message bar, or an empty string while it is not showing, so that text left from
    // an earlier message does not count as a current one.
    QString snack() const {
        return _window->snackBar()->isShowing() ? _window->snackBar()->text() : QString();
    }

    // Finds the row by the name it displays, clicks its detail button and waits up to five seconds
    // for the dialog to become visible. The name must be the shown form, with any direction
    // control escaped. Null means that no visible row has that name or that no dialog appeared
    // among the panel's children.
    ServiceDetailDialog* openDetail(ServicesPanel* panel, const QString& name) {
        for (QWidget* r : rows(panel)) {
            if (part(r, "unitName") != name) continue;
            QTest::mouseClick(r->findChild<QToolButton*>(QStringLiteral("unitDetail")),
                              Qt::LeftButton);
            ServiceDetailDialog* dialog = nullptr;
            (void)QTest::qWaitFor(
                [&] {
                    dialog = panel->findChild<ServiceDetailDialog*>();
                    return dialog && dialog->isVisible();
                },
                5000);
            // The loop ends at the first matching row, so with duplicate names only the topmost
            // would be opened.
            return dialog;
        }
        return nullptr;
    }

    // Names the first of the dialog's three views that is visible, or "none". Visibility in Qt
    // also depends on the parents, so a closed dialog gives "none" whatever view it last held.
    static QString shownView(ServiceDetailDialog* dialog) {
        for (const char* name : {"detailLoading", "detailError", "detailContent"}) {
            auto* w = dialog->findChild<QWidget*>(QString::fromLatin1(name));
            if (w && w->isVisible()) return QString::fromLatin1(name);
        }
        return QStringLiteral("none");
    }

    // Registers both replies the dialog needs when it opens nginx.service: the status text and the
    // journal. The defaults give a short status and an empty journal, for tests that care about
    // neither.
    void serveDetail(const std::string& output = "● nginx.service - web\n   Active: active",
                     Json journal = Json::array()) {
        _backend->onHandler("GET", kTools + "/services/nginx.service",
                            [output](const StubRequest&) {
                                return StubReply::json({{"output", output}});
                            });
        _backend->on("GET", kTools + "/logs", StubReply::json(std::move(journal)));
    }

private Q_SLOTS:
    // Runs once, before the first init(), so the theme is in place when any window is built.
    void initTestCase() { AppTheme::apply(*qApp); }

    // Runs before each test function and again for each data row, so every case starts with its
    // own window and cleanup() takes it down afterwards.
    void init() {
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
    }

    void cleanup() { stopWindow(); }

    void searchMatchesNameOrDescription_data() {
        QTest::addColumn<QString>("search");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("empty gives all")
            << ""
            << QStringList{"nginx.service", "sshd.service", "cron.service", "backup.service",
                           "boot.service"};
        // The typed text is "  SSH ". It must lose its outer blanks and ignore case to find
        // "sshd.service" by name and "backup.service" by its description "Nightly backup (uses
        // SSH)".
        QTest::newRow("blanks and capitals")
            << "  SSH " << QStringList{"sshd.service", "backup.service"};
        QTest::newRow("description only") << "web server" << QStringList{"nginx.service"};
        QTest::newRow("nothing") << "postgres" << QStringList{};
    }

    void searchMatchesNameOrDescription() {
        QFETCH(QString, search);
        QFETCH(QStringList, expected);
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        auto* field = panel->findChild<KitSearch*>(QStringLiteral("servicesSearch"));
        QCOMPARE(field->placeholderText(), QStringLiteral("搜索服务…（共 5 个）"));
        // Typing sends one key event per character, so the filter passes through each prefix
        // before the final text. For the empty row nothing is typed and the full list is checked
        // as loaded.
        QTest::keyClicks(field, search);
        QCOMPARE(names(panel), expected);
        auto* none = panel->findChild<QLabel*>(QStringLiteral("servicesNoMatch"));
        // The no-match label must be visible exactly when the expected list is empty, so this one
        // comparison covers both directions.
        QCOMPARE(none->isVisible(), expected.isEmpty());
        // The hint counts every unit, not the matching ones.
        QCOMPARE(field->placeholderText(), QStringLiteral("搜索服务…（共 5 个）"));
    }

    void rowsShowTheState_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("word");
        QTest::addColumn<QColor>("color");
        QTest::newRow("active running") << "nginx.service"
                                        << "RUNNING" << AppTheme::green();
        QTest::newRow("inactive") << "cron.service"
                                  << "INACTIVE" << AppTheme::muted();
        QTest::newRow("failed") << "backup.service"
                                << "FAILED" << AppTheme::rose();
        // A state that is neither active nor failed keeps its own word but shares the muted colour
        // with inactive.
        QTest::newRow("activating") << "boot.service"
                                    << "ACTIVATING" << AppTheme::muted();
    }

    void rowsShowTheState() {
        QFETCH(QString, name);
        QFETCH(QString, word);
        QFETCH(QColor, color);
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        for (QWidget* r : rows(panel)) {
            if (part(r, "unitName") != name) continue;
            auto* state = r->findChild<KitText*>(QStringLiteral("unitState"));
            QCOMPARE(state->text(), word);
            QCOMPARE(state->color(), color);
            const QImage dot = r->findChild<QWidget*>(QStringLiteral("unitDot"))->grab().toImage();
            // The centre pixel lies away from the smoothed edge of the dot. A difference below 12
            // in red and in green is accepted, so slight rendering differences do not fail the
            // test.
            const QColor centre = dot.pixelColor(dot.width() / 2, dot.height() / 2);
            QVERIFY2(
                qAbs(centre.red() - color.red()) < 12 && qAbs(centre.green() - color.green()) < 12,
                qPrintable(centre.name()));
            QCOMPARE(r->findChild<QToolButton*>(QStringLiteral("unitDetail"))->toolTip(),
                     QStringLiteral("详情 / 控制 / 日志"));
            // Leaving here after the checks means the failure below is reached only when no row
            // carries the wanted name.
            return;
        }
        QFAIL("row not found");
    }

    void aDescriptionIsShownOnlyWhenThere() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        const QList<QWidget*> all = rows(panel);
        QCOMPARE(part(all[0], "unitDescription"), QStringLiteral("A high performance web server"));
        // Index 4 is boot.service, whose description is empty. The marker proves that its row has
        // no description label at all, not merely a blank one.
        QCOMPARE(part(all[4], "unitDescription"), QStringLiteral("<none>"));
    }

    void noUnitsSaysSo() {
        // A JSON null in place of an array counts as an empty list: loading ends, the hint says
        // zero units and the no-match label appears, although nothing was typed.
        _backend->on("GET", kTools + "/services", StubReply::json(nullptr));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        QCOMPARE(panel->findChild<KitSearch*>()->placeholderText(),
                 QStringLiteral("搜索服务…（共 0 个）"));
        QVERIFY(panel->findChild<QLabel*>(QStringLiteral("servicesNoMatch"))->isVisible());
    }

    void firstFailureShowsErrorAndRetry_data() {
        QTest::addColumn<StubReply>("failure");
        QTest::addColumn<QString>("message");
        QTest::newRow("backend") << StubReply::json({{"message", "代理未连接"}}, 502)
                                 << "代理未连接";
        // This reply is valid JSON but an object where a list is expected. Only the fixed start of
        // the message is compared, so the detail after it may be worded in any way.
        QTest::newRow("not a list") << StubReply::json({{"units", 1}}) << "加载失败：";
    }

    void firstFailureShowsErrorAndRetry() {
        QFETCH(StubReply, failure);
        QFETCH(QString, message);
        _backend->on("GET", kTools + "/services", failure);
        ServicesPanel* panel = open();
        // Read straight after opening, before the event loop has run to deliver an answer, so the
        // panel is still in its loading state.
        QCOMPARE(panel->findChild<KitLoading*>()->message(),
                 QStringLiteral("正在读取 systemd 服务…"));
        QTRY_VERIFY(panel->findChild<KitError*>(QStringLiteral("servicesError")));
        auto* error = panel->findChild<KitError*>(QStringLiteral("servicesError"));
        QVERIFY(error->isVisible());
        QVERIFY2(error->message().startsWith(message), qPrintable(error->message()));
        // Registering the same route again replaces the failing reply, so the retry receives the
        // five units. It must happen before the click.
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(names(panel).size(), 5);
    }

    void aFailedRefreshKeepsTheListAndTheSearch() {
        // The first load takes the list and the refresh takes the 504, in that order. The panel
        // must then hold an error and the old list side by side.
        _backend->onSequence(
            "GET", kTools + "/services",
            {StubReply::json(someUnits()), StubReply::json({{"message", "超时"}}, 504)});
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        QTest::keyClicks(panel->findChild<KitSearch*>(), "ssh");
        QTest::mouseClick(panel->findChild<QToolButton*>(QStringLiteral("servicesRefresh")),
                          Qt::LeftButton);
        // Waiting for the second request before waiting for the panel to be idle ties the idle
        // check to the refresh rather than to the first load.
        QTRY_COMPARE(_backend->count("GET", kTools + "/services"), 2);
        QTRY_VERIFY(!panel->isLoading());
        QCOMPARE(panel->error(), std::optional<QString>(QStringLiteral("超时")));
        // Two rows instead of five show that the typed "ssh" still filters the retained list.
        QCOMPARE(names(panel), (QStringList{"sshd.service", "backup.service"}));
    }

    void aSupersededLoadIsDropped() {
        // The first load is answered after 300 ms with a single old unit and the second at once
        // with five. The stale answer therefore arrives last and would shrink the list to one row
        // if it were applied.
        _backend->onSequence(
            "GET", kTools + "/services",
            {StubReply::json(Json::array({unit("old.service", "active", "running")})).after(300),
             StubReply::json(someUnits())});
        ServicesPanel* panel = open();
        // The first request must have reached the backend before the refresh starts. Otherwise the
        // slow reply would not be sure to belong to the older load.
        QTRY_COMPARE(_backend->count("GET", kTools + "/services"), 1);
        // The refresh button is hidden behind the spinner until a list arrives; press it anyway.
        QMetaObject::invokeMethod(panel->findChild<QToolButton*>(QStringLiteral("servicesRefresh")),
                                  "click");
        QTRY_COMPARE(names(panel).size(), 5);
        // Waiting 400 ms outlasts the 300 ms delay, so the late answer has had its chance to do
        // harm before the rows are counted again.
        letAnswersArrive(400);
        QCOMPARE(names(panel).size(), 5);
    }

    void detailShowsStatusAndJournalAsPlainText() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        // The tags in the status and in the second journal entry must come out literally; a view
        // that interpreted rich text would drop them. The second entry also has no timestamp.
        serveDetail("<b>● nginx.service</b>\n   Active: active (running)",
                    Json::array({{{"timestamp", "2024-03-08 09:05:07"}, {"message", "Started."}},
                                 {{"message", "<i>no stamp</i>"}}}));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        ServiceDetailDialog* dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(760, 560));
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        auto* status = dialog->findChild<QPlainTextEdit*>(QStringLiteral("statusOutput"));
        QCOMPARE(status->toPlainText(),
                 QStringLiteral("<b>● nginx.service</b>\n   Active: active (running)"));
        QVERIFY(status->isReadOnly());
        QCOMPARE(status->font().family(), monoStyle(12).font.family());
        auto* journal = dialog->findChild<QPlainTextEdit*>(QStringLiteral("journalLines"));
        QVERIFY(journal->isVisible());
        // Each line is the timestamp, a space and the message. With the timestamp missing only the
        // space and the message remain, hence the blank at the start of the second line.
        QCOMPARE(journal->toPlainText(),
                 QStringLiteral("2024-03-08 09:05:07 Started.\n <i>no stamp</i>"));
        QCOMPARE(journal->font().family(), monoStyle(11).font.family());
        QVERIFY(!dialog->findChild<QLabel*>(QStringLiteral("noJournal"))->isVisible());
        // The unit goes as given: one path segment, and by name to the journal.
        const StubRequest logs = _backend->requestsTo("GET", kTools + "/logs").first();
        QCOMPARE(logs.queryValue("unit"), QStringLiteral("nginx.service"));
        QCOMPARE(logs.queryValue("lines"), QStringLiteral("100"));
        QCOMPARE(dialog->findChild<KitText*>(QStringLiteral("unitTitle"))->text(),
                 QStringLiteral("nginx.service"));
    }

    void oddUnitNamesTravelAsOneSegment() {
        // The name holds characters with a meaning in URLs or shells. In the path the blank
        // becomes %20, the slash %2F, the semicolon %3B and the at sign %40, while dots and
        // hyphens stay as they are. An unescaped slash would split the name into further path
        // segments, and the request would miss the route registered below.
        const std::string odd = "a b/../c;rm -rf@x.service";
        _backend->on("GET", kTools + "/services",
                     StubReply::json(Json::array({unit(odd, "active", "running")})));
        _backend->on("GET", kTools + "/services/a%20b%2F..%2Fc%3Brm%20-rf%40x.service",
                     StubReply::json({{"output", "ok"}}));
        _backend->on("GET", kTools + "/logs", StubReply::json(Json::array()));
        _backend->on("POST", kTools + "/services", StubReply::json(Json::object()));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        ServiceDetailDialog* dialog = openDetail(panel, QString::fromStdString(odd));
        QVERIFY(dialog);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        QCOMPARE(dialog->findChild<QPlainTextEdit*>(QStringLiteral("statusOutput"))->toPlainText(),
                 QStringLiteral("ok"));
        QTest::mouseClick(dialog->actionButton("restart"), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kTools + "/services"), 1);
        const Json body = _backend->requestsTo("POST", kTools + "/services").first().json();
        // Comparing the whole body shows that the name travels unescaped in JSON and that nothing
        // is sent besides the name and the action.
        QCOMPARE(QString::fromStdString(body.dump()),
                 QString::fromStdString(Json({{"name", odd}, {"action", "restart"}}).dump()));
    }

    // A direction control in a unit's name shows as its escape in the row and the dialog, so
    // the name reads in its stored order; the actions still name the unit as listed.
    void directionControlsInAUnitNameShowAsEscapes() {
        // U+202E makes the text after it run right to left on screen. The shown form replaces that
        // one character with the six visible characters of its escape.
        const std::string stored = "x\u202Ecivres.evil";
        const QString shown = QStringLiteral("x\\u202Ecivres.evil");
        _backend->on("GET", kTools + "/services",
                     StubReply::json(Json::array({unit(stored, "active", "running")})));
        // Asked for by the name as listed.
        _backend->on("GET", kTools + "/services/x%E2%80%AEcivres.evil",
                     StubReply::json({{"output", "ok"}}));
        _backend->on("GET", kTools + "/logs", StubReply::json(Json::array()));
        _backend->on("POST", kTools + "/services", StubReply::json(Json::object()));
        ServicesPanel* panel = openListed();
        QVERIFY(panel);
        QCOMPARE(names(panel), QStringList{shown});
        // The lookup uses the escaped form because openDetail() compares against what the row
        // shows.
        ServiceDetailDialog* dialog = openDetail(panel, shown);
        QVERIFY(dialog);
        QCOMPARE(dialog->windowTitle(), shown);
        QCOMPARE(dialog->findChild<KitText*>(QStringLiteral("unitTitle"))->accessibleName(), shown);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        QTest::mouseClick(dialog->actionButton("restart"), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kTools + "/services"), 1);
        const Json body = _backend->requestsTo("POST", kTools + "/services").first().json();
        // The request bodies and the journal query must carry the stored name, since the escaped
        // form would name another unit.
        QCOMPARE(body["name"].get<std::string>(), stored);
        QCOMPARE(_backend->requestsTo("GET", kTools + "/logs").first().queryValue("unit"),
                 QString::fromStdString(stored));
    }

    void aJournalFailureReadsAsNoLines() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        serveDetail();
        // Overrides the journal reply that serveDetail() has just registered, so this line has to
        // come after that call.
        _backend->on("GET", kTools + "/logs", StubReply::json({{"message", "no journal"}}, 500));
        ServicesPanel* panel = openListed();
        ServiceDetailDialog* dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("noJournal"))->isVisible());
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("noJournal"))->text(),
                 QStringLiteral("暂无日志"));
        // The failure text must not reach the message bar either; the status stays on view and the
        // journal area simply reads as empty.
        QVERIFY(!snack().contains("no journal"));
    }

    void aStatusFailureShowsItsText() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        _backend->on("GET", kTools + "/services/nginx.service",
                     StubReply::json({{"message", "Unit nginx.service could not be found."}}, 404));
        _backend->on("GET", kTools + "/logs", StubReply::json(Json::array()));
        ServicesPanel* panel = openListed();
        ServiceDetailDialog* dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailError"));
        // The backend's message stands alone in the error view, without a prefix such as the one
        // used for failed actions.
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("detailError"))->text(),
                 QStringLiteral("Unit nginx.service could not be found."));
    }

    // Each action sends its request, shows a spinner on its own button only, reloads the
    // status and reports success.
    void actionsRunAndReport_data() {
        QTest::addColumn<QString>("action");
        QTest::addColumn<QString>("label");
        QTest::newRow("start") << "start"
                               << "启动";
        QTest::newRow("restart") << "restart"
                                 << "重启";
        QTest::newRow("stop") << "stop"
                              << "停止";
    }

    void actionsRunAndReport() {
        QFETCH(QString, action);
        QFETCH(QString, label);
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        serveDetail();
        // The 250 ms delay keeps the action in flight long enough to look at the button in its
        // running state.
        _backend->on("POST", kTools + "/services",
                     StubReply::json({{"service", "nginx.service"}, {"status", "ok"}}).after(250));
        ServicesPanel* panel = openListed();
        ServiceDetailDialog* dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        QPushButton* button = dialog->actionButton(action);
        QCOMPARE(button->text(), label);
        QTest::mouseClick(button, Qt::LeftButton);
        // These checks follow the click without waiting, so the running state has to be set within
        // the click itself and not once the request is answered.
        QCOMPARE(dialog->runningAction(), std::optional<QString>(action));
        QVERIFY(!button->isEnabled());
        QVERIFY(button->text().isEmpty());
        QVERIFY(button->findChild<KitSpinner*>()->isVisible());
        // The other two buttons stay enabled during the action; only the pressed one is blocked.
        for (const char* other : {"start", "restart", "stop"})
            if (action != other) QVERIFY(dialog->actionButton(other)->isEnabled());
        QTRY_COMPARE(_backend->count("POST", kTools + "/services"), 1);
        const Json body = _backend->requestsTo("POST", kTools + "/services").first().json();
        QCOMPARE(QString::fromStdString(body["name"].get<std::string>()),
                 QStringLiteral("nginx.service"));
        QCOMPARE(QString::fromStdString(body["action"].get<std::string>()), action);
        QTRY_COMPARE(snack(), label + " 成功");
        // One status request came from opening the dialog and the second from the reload after the
        // action. The count is read without a retry, so the reload must already have been sent
        // when success is reported.
        QCOMPARE(_backend->count("GET", kTools + "/services/nginx.service"), 2);
        QVERIFY(!dialog->runningAction());
        QVERIFY(button->isEnabled());
        QCOMPARE(button->text(), label);
        // The panel's list is not reloaded by an action.
        QCOMPARE(_backend->count("GET", kTools + "/services"), 1);
        QCOMPARE(names(panel).size(), 5);
    }

    void aFailedActionSaysWhyAndDoesNotReload_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("message");
        QTest::newRow("refused") << StubReply::json({{"message", "权限不足"}}, 403)
                                 << "操作失败：权限不足";
        // A successful status is not enough: an answer that is an array instead of an object
        // counts as a failed action. Its message is checked only up to the fixed prefix.
        QTest::newRow("not an object") << StubReply::json(Json::array()) << "操作失败：";
    }

    void aFailedActionSaysWhyAndDoesNotReload() {
        QFETCH(StubReply, reply);
        QFETCH(QString, message);
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        serveDetail();
        _backend->on("POST", kTools + "/services", reply);
        ServicesPanel* panel = openListed();
        ServiceDetailDialog* dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        QTest::mouseClick(dialog->actionButton("stop"), Qt::LeftButton);
        QTRY_VERIFY2(snack().startsWith(message), qPrintable(snack()));
        QCOMPARE(_window->snackBar()->tone(), SnackTone::error);
        // The single status request is the one from opening the dialog, so a failed action leaves
        // the displayed status alone.
        QCOMPARE(_backend->count("GET", kTools + "/services/nginx.service"), 1);
        QVERIFY(!dialog->runningAction());
        QVERIFY(dialog->actionButton("stop")->isEnabled());
    }

    void statusFailingAfterAnActionStillReportsSuccess() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        // The first reply serves the opening of the dialog and the second the reload after the
        // action. The action's own success and the later status failure are thus two separate
        // outcomes.
        _backend->onSequence("GET", kTools + "/services/nginx.service",
                             {StubReply::json({{"output", "fine"}}),
                              StubReply::json({{"message", "状态读取失败"}}, 500)});
        _backend->on("GET", kTools + "/logs", StubReply::json(Json::array()));
        _backend->on("POST", kTools + "/services", StubReply::json(Json::object()));
        ServicesPanel* panel = openListed();
        ServiceDetailDialog* dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QTRY_COMPARE(shownView(dialog), QStringLiteral("detailContent"));
        QTest::mouseClick(dialog->actionButton("start"), Qt::LeftButton);
        QTRY_COMPARE(snack(), QStringLiteral("启动 成功"));
        // Checked directly after the success message appears, which requires the reload to have
        // finished, with its error on view, before success is reported.
        QCOMPARE(shownView(dialog), QStringLiteral("detailError"));
        QCOMPARE(dialog->findChild<QLabel*>(QStringLiteral("detailError"))->text(),
                 QStringLiteral("状态读取失败"));
    }

    void closingTheDialogDuringALoadChangesNothing() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()));
        // The delay keeps the status pending while the dialog is closed.
        _backend->on("GET", kTools + "/services/nginx.service",
                     StubReply::json({{"output", "late"}}).after(250));
        _backend->on("GET", kTools + "/logs", StubReply::json(Json::array()));
        ServicesPanel* panel = openListed();
        // QPointer turns null when the object is destroyed, which makes it possible to wait for
        // the dialog's deletion without touching a dangling pointer.
        QPointer<ServiceDetailDialog> dialog = openDetail(panel, "nginx.service");
        QVERIFY(dialog);
        QCOMPARE(shownView(dialog), QStringLiteral("detailLoading"));
        QTest::mouseClick(dialog->findChild<QToolButton*>(QStringLiteral("closeDialog")),
                          Qt::LeftButton);
        QTRY_VERIFY(dialog.isNull());
        letAnswersArrive(300);
        // The journal is requested only after the status has arrived. With the dialog gone by
        // then, the late answer must not set off that second request.
        QCOMPARE(_backend->count("GET", kTools + "/logs"), 0);
        QVERIFY(!snack().contains("late"));
    }

    void closingThePanelDuringALoadChangesNothing() {
        _backend->on("GET", kTools + "/services", StubReply::json(someUnits()).after(200));
        QPointer<ServicesPanel> panel = open();
        QTRY_COMPARE(_backend->count("GET", kTools + "/services"), 1);
        // Replacing the whole stack destroys the panel while its list is still 200 ms away. The
        // new empty page takes its place.
        _window->stack()->replaceAll(new QWidget, PageTransition::none());
        QTRY_VERIFY(panel.isNull());
        letAnswersArrive(300);
        // This counts requests to any route, one of which is the unit list. A reload or other
        // follow-up caused by the late answer would raise the total above two.
        QCOMPARE(_backend->requests().size(), 2);
    }
};

// Supplies main() with a QApplication and runs the test class. The moc file is included after it
// because a class with Q_OBJECT that is declared in a .cpp file needs its generated code in the
// same translation unit.
QTEST_MAIN(TestSystemd)
#include "test_systemd.moc"
