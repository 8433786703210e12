// The processes and containers tab against the stand-in backend, in a real window: what the
// filter keeps, the threshold colours, the tiles, the automatic refresh and what failures and
// late answers leave on screen.
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QtTest>

#include "pages/server/processes/processes_cells.h"
#include "pages/server/processes/processes_page.h"
#include "support/accessible_tree.h"
#include "support/mark_checks.h"
#include "support/page_fixture.h"
#include "theme/app_theme.h"
#include "widgets/kit.h"

// QTest stores each data column in a QVariant, so Json has to be declared as a metatype at global
// scope before addColumn<Json> and QFETCH(Json, ...) are used below.
Q_DECLARE_METATYPE(Json)

namespace {

// The ids w1 and s1 must match the ones open() gives the page, since the stub picks its reply by
// method and path.
const QString kProcesses = QStringLiteral("/workspaces/w1/servers/s1/processes");
const QString kContainers = QStringLiteral("/workspaces/w1/servers/s1/containers");

// Memory is in megabytes. The default of 10 suits tests that look at CPU or names and not at the
// memory figures.
Json process(qint64 pid, const char* name, double cpu, double mem = 10) {
    return {{"pid", pid}, {"name", name}, {"cpu_percent", cpu}, {"mem_mb", mem}};
}

// Memory usage and limit stay at 512 MiB of 1 GiB whatever memPercent says, so a test can move the
// percentage alone across a colour threshold. With the defaults, CPU 1 and memory 10, a row's
// meters are blue and green.
Json container(const char* name, const char* image, const char* state, double cpu = 1,
               double memPercent = 10, Json ports = Json::array()) {
    return {{"id", std::string("id-") + name},
            {"name", name},
            {"image", image},
            {"state", state},
            {"ports", ports},
            {"cpu_percent", cpu},
            {"mem_usage", 512 * 1024 * 1024},
            {"mem_limit", 1024 * 1024 * 1024},
            {"mem_percent", memPercent}};
}

// The alpha channel is part of the text, so two colours that differ in opacity alone compare as
// different, and a failed comparison prints readable values.
QString hex(const QColor& c) {
    return c.name(QColor::HexArgb);
}

}  // namespace

// Each test gets a new window from init(), registers its stub replies, then calls open() and
// drives the page with real mouse and key events. Replies arrive through the event loop, so their
// effects are awaited with the QTRY macros, while effects of clicks and typing are mostly compared
// at once. A slot whose name ends in _data supplies the rows for the slot of the same name without
// that ending.
class TestProcesses : public PageFixture {
    Q_OBJECT

    ProcessesPage* open() {
        // The page goes onto the window's stack and is destroyed with the window, so callers use
        // the pointer but do not delete it. Periods and replies for the first load have to be set
        // before this call.
        auto* page = new ProcessesPage(QStringLiteral("w1"), QStringLiteral("s1"));
        _window->stack()->push(page, PageTransition::none());
        return page;
    }

    // Returns the name of the first of the four views that is visible. isVisible() is true only
    // when the ancestors are visible too, so this needs the window that init() has shown.
    static QString shown(ProcessesPage* page) {
        for (const char* name :
             {"processesLoading", "processesError", "processesContent", "containersContent"}) {
            auto* view = page->findChild<QWidget*>(QString::fromLatin1(name));
            if (view && view->isVisible()) return QString::fromLatin1(name);
        }
        return QStringLiteral("none");
    }

    // Qt's moc does not support class templates, so the table is looked up through its plain base
    // class and dynamic_cast brings back the row type. The result is null if the name is absent or
    // the rows are of another type, and the callers dereference it unchecked.
    static KitTable<ProcessInfo>* processTable(ProcessesPage* page) {
        return dynamic_cast<KitTable<ProcessInfo>*>(
            page->findChild<KitTableBase*>(QStringLiteral("processTable")));
    }
    static KitTable<ContainerInfo>* containerTable(ProcessesPage* page) {
        return dynamic_cast<KitTable<ContainerInfo>*>(
            page->findChild<KitTableBase*>(QStringLiteral("containerTable")));
    }
    static QStringList processNames(ProcessesPage* page) {
        QStringList out;
        auto* table = processTable(page);
        // A hidden table counts as having no rows, so waiting for a list of names also waits until
        // the table is on screen.
        if (!table->isVisible()) return out;
        for (const auto& p : table->rows()) out << p.name;
        return out;
    }
    static QStringList containerNames(ProcessesPage* page) {
        QStringList out;
        auto* table = containerTable(page);
        if (!table->isVisible()) return out;
        for (const auto& c : table->rows()) out << c.name;
        return out;
    }
    static KitTile* tile(ProcessesPage* page, const char* name) {
        return page->findChild<KitTile*>(QString::fromLatin1(name));
    }
    static QString emptyTitle(ProcessesPage* page) {
        // Several empty views can carry the same object name, so the visible one decides. With
        // none visible the title is an empty string.
        for (auto* e : page->findChildren<KitEmpty*>(QStringLiteral("emptyView")))
            if (e->isVisible()) return e->title();
        return {};
    }
    static KitButton* button(ProcessesPage* page, const char* name) {
        return page->findChild<KitButton*>(QString::fromLatin1(name));
    }
    static void typeFilter(ProcessesPage* page, const QString& text) {
        auto* search = page->findChild<KitSearch*>(QStringLiteral("processesSearch"));
        // Selecting and deleting first makes the new text replace the old: typing "nothing" after
        // "java" gives "nothing", not "javanothing". An empty text simply clears the field.
        search->selectAll();
        QTest::keyClick(search, Qt::Key_Backspace);
        QTest::keyClicks(search, text);
    }
    static void clickTab(ProcessesPage* page, const char* name) {
        QTest::mouseClick(page->findChild<QAbstractButton*>(QString::fromLatin1(name)),
                          Qt::LeftButton);
    }
    // The colours of the meters of a built row's numeric cells.
    static QList<QColor> meterColours(KitTableBase* table, int row) {
        QList<QColor> out;
        for (int c = 0; c < table->columnCount(); ++c) {
            // A column may have no cell view, and cells that are not meters are skipped, so the
            // list holds the meters' colours in column order. A process row gives one colour, for
            // CPU; a container row gives two, CPU and then memory.
            if (QWidget* cell = table->cellView(row, c)) {
                if (auto* meter = qobject_cast<ProcessMeterCell*>(cell)) out << meter->color();
            }
        }
        return out;
    }

private Q_SLOTS:
    // Runs before any data function, so the theme is already applied when the rows below ask
    // AppTheme for their expected colours.
    void initTestCase() { AppTheme::apply(*qApp); }

    void init() {
        // One hour, so no automatic refresh falls inside a test that does not ask for it. Tests
        // about ticking set a shorter period before they call open().
        ProcessesPage::processPeriodMs = 3'600'000;
        ProcessesPage::containerPeriodMs = 3'600'000;
        QVERIFY(startWindow({1280, 800}));
        QVERIFY(showWindow());
    }

    void cleanup() {
        // The periods are static and outlast the page, so they are put back after the window is
        // stopped; otherwise one test's value would carry over.
        stopWindow();
        ProcessesPage::processPeriodMs = 5000;
        ProcessesPage::containerPeriodMs = 10000;
    }

    // What the filter keeps and in which order, and the colour thresholds, for both kinds.
    void filterAndThresholdEdges_data() {
        // 0 stands for the processes tab and 1 for the containers tab.
        QTest::addColumn<int>("tab");
        QTest::addColumn<Json>("rows");
        QTest::addColumn<QString>("filter");
        QTest::addColumn<bool>("runningOnly");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("colours");  // meters of the first row shown
        const Json procs = Json::array({process(1234, "bash", 3), process(77, "nginx-12", 30),
                                        process(5, "Postgres", 80), process(9, "zsh", 1)});
        // Pid 1234 contains "12" and so does the name nginx-12, while pids 77, 5 and 9 do not. CPU
        // 30 goes before CPU 3, so the first row is nginx-12, and 30 lies in the amber range from
        // 25 up to 70.
        QTest::newRow("12 matches pid 1234 and a name with 12, sorted by cpu")
            << 0 << procs << "12" << false << QStringList{"nginx-12", "bash"}
            << QStringList{hex(AppTheme::amber())};
        QTest::newRow("upper case filter matches lower case name, blanks trimmed")
            << 0 << procs << "  POST " << false << QStringList{"Postgres"}
            << QStringList{hex(AppTheme::rose())};
        QTest::newRow("no filter: all, highest cpu first")
            << 0 << procs << "" << false << QStringList{"Postgres", "nginx-12", "bash", "zsh"}
            << QStringList{hex(AppTheme::rose())};
        // The process thresholds are inclusive: exactly 70 is already rose and exactly 25 already
        // amber, while 24.9 stays blue.
        QTest::newRow("process cpu 70 rose")
            << 0 << Json::array({process(1, "a", 70)}) << "" << false << QStringList{"a"}
            << QStringList{hex(AppTheme::rose())};
        QTest::newRow("process cpu 25 amber")
            << 0 << Json::array({process(1, "a", 25)}) << "" << false << QStringList{"a"}
            << QStringList{hex(AppTheme::amber())};
        QTest::newRow("process cpu 24.9 blue")
            << 0 << Json::array({process(1, "a", 24.9)}) << "" << false << QStringList{"a"}
            << QStringList{hex(AppTheme::blue())};
        // A process's CPU can exceed 100, and such a value must still get the top colour.
        QTest::newRow("process cpu 250 still rose")
            << 0 << Json::array({process(1, "a", 250)}) << "" << false << QStringList{"a"}
            << QStringList{hex(AppTheme::rose())};
        const Json conts = Json::array({container("web", "nginx:1.25", "running"),
                                        container("db", "Postgres:16", "exited"),
                                        container("cache", "redis", "paused")});
        // The name "db" does not contain the filter text, so this row can match through its image
        // alone, and without regard to case.
        QTest::newRow("container by image, order kept")
            << 1 << conts << "POSTGRES" << false << QStringList{"db"}
            << QStringList{hex(AppTheme::blue()), hex(AppTheme::green())};
        // Both "exited" and "paused" count as not running, which leaves web alone.
        QTest::newRow("container running only")
            << 1 << conts << "" << true << QStringList{"web"}
            << QStringList{hex(AppTheme::blue()), hex(AppTheme::green())};
        // The text matches db, but db has exited: a row must pass both the text filter and the
        // running switch. With no row left there are no meters, hence the empty colour list.
        QTest::newRow("container running only and nothing left")
            << 1 << conts << "db" << true << QStringList{} << QStringList{};
        // Containers have thresholds of their own. CPU 40 is the first amber value, where a
        // process turns amber at 25, and memory turns amber at 50. Below that, CPU is blue and
        // memory green, so the two meters of one row can differ.
        QTest::newRow("container cpu 80 rose, memory 80 rose")
            << 1 << Json::array({container("a", "i", "running", 80, 80)}) << "" << false
            << QStringList{"a"} << QStringList{hex(AppTheme::rose()), hex(AppTheme::rose())};
        QTest::newRow("container cpu 40 amber, memory 50 amber")
            << 1 << Json::array({container("a", "i", "running", 40, 50)}) << "" << false
            << QStringList{"a"} << QStringList{hex(AppTheme::amber()), hex(AppTheme::amber())};
        QTest::newRow("container cpu 39.9 blue, memory 49.9 green")
            << 1 << Json::array({container("a", "i", "running", 39.9, 49.9)}) << "" << false
            << QStringList{"a"} << QStringList{hex(AppTheme::blue()), hex(AppTheme::green())};
    }

    void filterAndThresholdEdges() {
        QFETCH(int, tab);
        QFETCH(Json, rows);
        QFETCH(QString, filter);
        QFETCH(bool, runningOnly);
        QFETCH(QStringList, names);
        QFETCH(QStringList, colours);
        // Both lists get a reply whichever tab is tested, because the page opens on processes
        // before the test switches. The kind not under test is empty.
        _backend->on("GET", kProcesses, StubReply::json(tab == 0 ? rows : Json::array()));
        _backend->on("GET", kContainers, StubReply::json(tab == 1 ? rows : Json::array()));
        auto* page = open();
        // The content view appears for an empty process list as well, so this wait also works for
        // the container rows.
        QTRY_COMPARE(shown(page), QStringLiteral("processesContent"));
        if (tab == 1) {
            clickTab(page, "containersTab");
            QTRY_COMPARE(shown(page), QStringLiteral("containersContent"));
            // The filter is checked without waiting further down, so the containers have to be in
            // before it is typed.
            QTRY_VERIFY(!page->isLoading());
            if (runningOnly)
                QTest::mouseClick(button(page, "processesRunningOnly"), Qt::LeftButton);
        }
        typeFilter(page, filter);
        // No waiting here: the filter has to take effect as the keys are handled.
        QCOMPARE(tab == 0 ? processNames(page) : containerNames(page), names);
        // The two table types are unrelated to each other, so one branch is cast to the base to
        // give the conditional expression a common type.
        KitTableBase* table =
            tab == 0 ? static_cast<KitTableBase*>(processTable(page)) : containerTable(page);
        QStringList seen;
        // An empty table has no row 0 to inspect. The title of the empty view is checked instead,
        // and seen stays empty to match the expected colours.
        if (!names.isEmpty()) {
            for (const QColor& c : meterColours(table, 0)) seen << hex(c);
        } else {
            QCOMPARE(emptyTitle(page), tab == 0 ? QStringLiteral("没有匹配的进程")
                                                : QStringLiteral("没有匹配的容器"));
        }
        QCOMPARE(seen, colours);
    }

    void processTilesAndEmptyViews() {
        _backend->on("GET", kProcesses,
                     StubReply::json(Json::array({process(10, "java", 12.25, 100.4),
                                                  process(11, "java-helper", 12.25, 50.2),
                                                  process(12, "sshd", 0.5, 3.0)})));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("processesContent"));
        QCOMPARE(tile(page, "processTile0")->value(), QStringLiteral("3"));
        QCOMPARE(tile(page, "processTile0")->sub(), QStringLiteral("全部进程"));
        // The CPU tile is the sum over the shown rows: 12.25 + 12.25 + 0.5 = 25.0.
        QCOMPARE(tile(page, "processTile1")->value(), QStringLiteral("25.0%"));
        // 100.4 + 50.2 + 3.0 = 153.6, shown rounded to a whole number of megabytes.
        QCOMPARE(tile(page, "processTile2")->value(), QStringLiteral("154 MB"));
        // Equal CPU: the first shown stays the top one.
        QCOMPARE(tile(page, "processTile3")->value(), QStringLiteral("java"));
        // 12.25 is exact in binary, so this is a true tie, and it is rounded up to 12.3; rounding
        // half to even would give 12.2.
        QCOMPARE(tile(page, "processTile3")->sub(), QStringLiteral("12.3% · PID 10"));
        // The name is drawn in full across its slot, not squeezed to nothing.
        auto* name = qobject_cast<ProcessNameCell*>(processTable(page)->cellView(0, 0));
        QCOMPARE(name->shownText(), QStringLiteral("java"));

        typeFilter(page, QStringLiteral("java"));
        // The count follows the filter, here java and java-helper, while the line under it keeps
        // the unfiltered total of 3.
        QCOMPARE(tile(page, "processTile0")->value(), QStringLiteral("2"));
        QCOMPARE(tile(page, "processTile0")->sub(), QStringLiteral("共 3 个，已过滤"));

        typeFilter(page, QStringLiteral("nothing"));
        // With no row left there is no top process: the tile shows a dash and its second line is
        // absent, not an empty string.
        QCOMPARE(tile(page, "processTile3")->value(), QStringLiteral("—"));
        QCOMPARE(tile(page, "processTile3")->sub(), std::nullopt);
        QCOMPARE(emptyTitle(page), QStringLiteral("没有匹配的进程"));

        // The one filter is kept for the containers, and is cleared for both.
        _backend->on("GET", kContainers,
                     StubReply::json(Json::array(
                         {container("app", "nothing/img", "exited", 1, 1,
                                    Json::array({{{"private_port", 80}, {"public_port", 8080}},
                                                 {{"private_port", 443}, {"public_port", 0}}}))})));
        // The filter still reads "nothing", which this container passes through its image
        // "nothing/img", so the row shows without any new typing.
        clickTab(page, "containersTab");
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(containerNames(page), QStringList{"app"});
        auto* table = containerTable(page);
        QCOMPARE(table->cellView(0, 0)->toolTip(), QStringLiteral("id-app"));
        // A published port reads as public→private. A public port of 0 means it is not published,
        // so 443 stands alone.
        QCOMPARE(static_cast<KitText*>(table->cellView(0, 3))->text(),
                 QStringLiteral("8080→80, 443"));
        QCOMPARE(table->cellView(0, 2)->findChild<KitPill*>()->color(), AppTheme::textSecondary());
        QCOMPARE(tile(page, "containerTile0")->sub(), QStringLiteral("全部 1 个"));
        QCOMPARE(tile(page, "containerTile1")->value(), QStringLiteral("0"));
        // 512 * 1024 * 1024 bytes divided by 1024 twice gives 512, so the tile counts in binary
        // megabytes.
        QCOMPARE(tile(page, "containerTile3")->value(), QStringLiteral("512 MB"));
        // The filter is cleared first because the empty view has two titles: one for a filter that
        // matches nothing, as checked above for processes, and one for a server that has no
        // containers.
        typeFilter(page, QString());
        _backend->on("GET", kContainers, StubReply::json(Json::array()));
        QTest::mouseClick(button(page, "processesRefresh"), Qt::LeftButton);
        QTRY_COMPARE(emptyTitle(page), QStringLiteral("这台服务器上没有容器"));
    }

    // A direction control in a process or container name shows as its escape, so the name
    // reads in its stored order.
    void directionControlsInNamesShowAsEscapes() {
        // U+202E is the right-to-left override: drawn raw, the characters after it would run
        // backwards and the name would seem to end in "png".
        _backend->on("GET", kProcesses,
                     StubReply::json(Json::array({process(10, "x\u202Egnp.exe", 50)})));
        _backend->on("GET", kContainers,
                     StubReply::json(Json::array({container("db\u2067x", "img", "running")})));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("processesContent"));
        auto* name = qobject_cast<ProcessNameCell*>(processTable(page)->cellView(0, 0));
        // The doubled backslash makes the expected text the six visible characters of the escape,
        // not the control itself.
        QCOMPARE(name->shownText(), QStringLiteral("x\\u202Egnp.exe"));
        QCOMPARE(name->accessibleName(), QStringLiteral("x\\u202Egnp.exe"));
        // The raw name is kept beside the shown one. Escaping belongs to the display, so name()
        // and value() return the characters as received.
        QCOMPARE(name->name(), QStringLiteral("x\u202Egnp.exe"));
        QCOMPARE(tile(page, "processTile3")->shownValue(), QStringLiteral("x\\u202Egnp.exe"));
        QCOMPARE(tile(page, "processTile3")->value(), QStringLiteral("x\u202Egnp.exe"));
        clickTab(page, "containersTab");
        // U+2067, a right-to-left isolate, is still raw in the row data; the cell below shows it
        // escaped.
        QTRY_COMPARE(containerNames(page), QStringList{QStringLiteral("db\u2067x")});
        auto* container = qobject_cast<ProcessNameCell*>(containerTable(page)->cellView(0, 0));
        QCOMPARE(container->shownText(), QStringLiteral("db\\u2067x"));
    }

    // A container's image shows a control as its escape in the mark style (the name beside it
    // too); the same characters typed are text.
    void aContainerImageShowsItsControlAsAMark_data() {
        mark_checks::addControlColumns();
        mark_checks::addControlRows();
    }
    void aContainerImageShowsItsControlAsAMark() {
        QFETCH(QString, control);
        QFETCH(QString, escape);
        const QString image = QStringLiteral("nginx") + control + QStringLiteral(":1.25");
        _backend->on("GET", kProcesses, StubReply::json(Json::array()));
        // The helper takes C strings, so the image and the name that carry the control are set
        // afterwards from QString.
        Json marked = container("web", "", "running");
        marked["image"] = toStd(image);
        marked["name"] = toStd(QStringLiteral("web") + control);
        // The second image holds a typed backslash and letters, not a control. Its text looks like
        // an escape, which makes it the counterexample for the mark style.
        _backend->on(
            "GET", kContainers,
            StubReply::json(Json::array({marked, container("db", "redis\\u202E:7", "running")})));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("processesContent"));
        clickTab(page, "containersTab");
        QTRY_COMPARE(containerNames(page).size(), 2);
        // Row 0 is the container with the real control and row 1 the typed one; column 1 is the
        // image.
        auto* shownImage = qobject_cast<KitText*>(containerTable(page)->cellView(0, 1));
        auto* typedImage = qobject_cast<KitText*>(containerTable(page)->cellView(1, 1));
        QVERIFY(shownImage && typedImage);
        QCOMPARE(shownImage->shownText(),
                 QStringLiteral("nginx") + escape + QStringLiteral(":1.25"));
        QCOMPARE(shownImage->accessibleName(), shownImage->shownText());
        QCOMPARE(shownImage->text(), image);
        // Shown text cannot tell an escaped control from the same characters typed by hand, so the
        // painted pixels are examined: some in the mark style for the control, none for the typed
        // text.
        QVERIFY(mark_checks::markPixels(shownImage) > 0);
        QCOMPARE(typedImage->shownText(), QStringLiteral("redis\\u202E:7"));
        QCOMPARE(mark_checks::markPixels(typedImage), 0);
        QVERIFY(mark_checks::markPixels(containerTable(page)->cellView(0, 0)) > 0);
    }

    void refreshPeriodFollowsTheSubTab() {
        ProcessesPage::processPeriodMs = 150;
        ProcessesPage::containerPeriodMs = 300;
        _backend->on("GET", kProcesses, StubReply::json(Json::array({process(1, "a", 1)})));
        _backend->on("GET", kContainers, StubReply::json(Json::array()));
        auto* page = open();
        auto* autoButton = button(page, "processesAutoRefresh");
        // The timer follows the shortened period while the button label stays at its fixed "5s",
        // so the two are checked separately.
        QCOMPARE(page->timerPeriod(), 150);
        QCOMPARE(autoButton->label(), QStringLiteral("自动刷新 5s"));
        QVERIFY(autoButton->active());
        // The first load accounts for one request, so three mean that at least two ticks have
        // fired.
        QTRY_VERIFY(_backend->count("GET", kProcesses) >= 3);

        clickTab(page, "containersTab");
        QCOMPARE(page->timerPeriod(), 300);
        QCOMPARE(autoButton->label(), QStringLiteral("自动刷新 10s"));
        QVERIFY(button(page, "processesRunningOnly")->isVisible());
        QTRY_VERIFY(_backend->count("GET", kContainers) >= 2);
        const int processAsks = _backend->count("GET", kProcesses);
        // 400 ms spans more than two process periods of 150 ms, so a process timer still running
        // behind the containers tab would add requests.
        letAnswersArrive(400);
        QCOMPARE(_backend->count("GET", kProcesses), processAsks);  // only the shown kind ticks

        clickTab(page, "processesTab");
        QCOMPARE(page->timerPeriod(), 150);
        QCOMPARE(autoButton->label(), QStringLiteral("自动刷新 5s"));
        QVERIFY(!button(page, "processesRunningOnly")->isVisible());
    }

    void pausingStopsTicksAndResumingLoadsNothingAtOnce() {
        ProcessesPage::processPeriodMs = 300;
        _backend->on("GET", kProcesses, StubReply::json(Json::array({process(1, "a", 1)})));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("processesContent"));
        auto* autoButton = button(page, "processesAutoRefresh");
        QTest::mouseClick(autoButton, Qt::LeftButton);
        QCOMPARE(autoButton->label(), QStringLiteral("已暂停"));
        QVERIFY(!autoButton->active());
        QCOMPARE(page->timerPeriod(), std::nullopt);
        // Gives a request already on its way when pause was clicked time to reach the stub before
        // the count is taken.
        letAnswersArrive(20);
        const int asked = _backend->count("GET", kProcesses);
        // More than two periods of 300 ms, so a timer that kept running would show up in the
        // count.
        letAnswersArrive(700);
        QCOMPARE(_backend->count("GET", kProcesses), asked);

        // The first tick is a period away: timed from just before the click, so a slow
        // machine cannot make it look early (a coarse timer may fire 5 % before its time).
        QElapsedTimer sinceResume;
        // -1 means that no request has been seen since resuming; the handler below records the
        // first one and ignores the rest.
        qint64 firstTickMs = -1;
        // The connection's context object. It is declared after the values the lambda captures by
        // reference, so it is destroyed before them and takes the connection with it.
        QObject listening;
        connect(_backend.get(), &StubBackend::requestReceived, &listening,
                [&](const StubRequest& request) {
                    if (request.path == kProcesses && firstTickMs < 0)
                        firstTickMs = sinceResume.elapsed();
                });
        sinceResume.start();
        QTest::mouseClick(autoButton, Qt::LeftButton);
        QCOMPARE(autoButton->label(), QStringLiteral("自动刷新 5s"));
        QCOMPARE(page->timerPeriod(), 300);
        QTRY_VERIFY(_backend->count("GET", kProcesses) > asked);
        // The lower bound is 285 ms, five percent under the period. A load made directly on
        // resuming would arrive within a few milliseconds and fail here.
        QVERIFY2(firstTickMs >= 300 * 95 / 100, qPrintable(QString::number(firstTickMs)));
    }

    void failedTicksLeaveTheData() {
        ProcessesPage::processPeriodMs = 100;
        // The first load succeeds and the requests after it fail: the test relies on the last
        // reply of the sequence being repeated.
        _backend->onSequence("GET", kProcesses,
                             {StubReply::json(Json::array({process(1, "kept", 1)})),
                              StubReply::json({{"message", "agent offline"}}, 500)});
        auto* page = open();
        QTRY_COMPARE(processNames(page), QStringList{"kept"});
        // Four requests are the first load and three ticks, so failed answers have come back by
        // the time the page is checked.
        QTRY_VERIFY(_backend->count("GET", kProcesses) >= 4);
        QCOMPARE(processNames(page), QStringList{"kept"});
        // A failed tick is silent: it sets no error and leaves the rows alone.
        QCOMPARE(page->error(), std::nullopt);
        QVERIFY(!page->isLoading());
        QCOMPARE(shown(page), QStringLiteral("processesContent"));
        // A visible failure with data on screen keeps the data too.
        QTest::mouseClick(button(page, "processesRefresh"), Qt::LeftButton);
        // Unlike a tick, a refresh asked for with the button reports its failure, using the
        // message from the reply body.
        QTRY_COMPARE(page->error(), QStringLiteral("agent offline"));
        QCOMPARE(shown(page), QStringLiteral("processesContent"));
    }

    void failedFirstLoadShowsTheErrorAndRetries() {
        _backend->on("GET", kProcesses, StubReply::json({{"message", "无权访问"}}, 403));
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("processesError"));
        // The visible view named by shown() is itself the KitError, so the same object name finds
        // it.
        auto* error = page->findChild<KitError*>(QStringLiteral("processesError"));
        QCOMPARE(error->message(), QStringLiteral("无权访问"));
        // The good reply must be in place before the retry click, since the click sends the next
        // request.
        _backend->on("GET", kProcesses, StubReply::json(Json::array({process(1, "back", 1)})));
        QTest::mouseClick(error->retryButton(), Qt::LeftButton);
        QTRY_COMPARE(processNames(page), QStringList{"back"});
        // A successful load must also clear the error of the one before it.
        QCOMPARE(page->error(), std::nullopt);
    }

    void nonApiFailureIsPrefixed() {
        _backend->on("GET", kProcesses, StubReply::dropped());
        auto* page = open();
        QTRY_COMPARE(shown(page), QStringLiteral("processesError"));
        // A dropped connection brings no message from the server. Just the prefix is compared, as
        // the text after it depends on the network layer.
        QVERIFY(page->error()->startsWith(QStringLiteral("加载失败：")));
    }

    void ticksNeverStackOnAnOutstandingRequest() {
        ProcessesPage::processPeriodMs = 60;
        _backend->on("GET", kProcesses,
                     StubReply::json(Json::array({process(1, "slow", 1)})).after(600));
        auto* page = open();
        QTRY_COMPARE(processNames(page), QStringList{"slow"});
        // Each answer takes ten periods; one request at a time means about one per answer.
        const int afterFirst = _backend->count("GET", kProcesses);
        QTRY_VERIFY_WITH_TIMEOUT(_backend->count("GET", kProcesses) >= afterFirst + 1, 3000);
        letAnswersArrive(650);
        // 650 ms has room for one 600 ms answer to finish and one more request to start, hence at
        // most two more. If ticks stacked at 60 ms, about ten would be added in that time.
        QVERIFY2(_backend->count("GET", kProcesses) <= afterFirst + 2,
                 qPrintable(QString::number(_backend->count("GET", kProcesses))));
    }

    void aLateOlderAnswerIsIgnored() {
        _backend->onSequence("GET", kProcesses,
                             {StubReply::json(Json::array({process(1, "old", 1)})).after(500),
                              StubReply::json(Json::array({process(2, "new", 1)}))});
        auto* page = open();
        // The first request must have reached the stub before the refresh, so that it takes the
        // slow "old" reply and the refresh takes the quick "new" one.
        QTRY_COMPARE(_backend->count("GET", kProcesses), 1);
        QTest::mouseClick(button(page, "processesRefresh"), Qt::LeftButton);
        QTRY_COMPARE(processNames(page), QStringList{"new"});
        // Longer than the 500 ms delay of the first answer, so it has arrived by the check below
        // and could have replaced the newer rows.
        letAnswersArrive(600);
        QCOMPARE(processNames(page), QStringList{"new"});
    }

    void theOtherKindsLateAnswerKeepsTheLoadingView() {
        // The processes are answered once the containers tab shows, when the test releases it.
        _backend->on("GET", kProcesses,
                     StubReply::json(Json::array({process(1, "p", 1)})).heldBack());
        // The containers are never answered, so their tab stays in its loading state for the whole
        // test.
        _backend->on("GET", kContainers, StubReply::hanging());
        auto* page = open();
        // The process request must be parked at the stub before the tab changes; otherwise there
        // would be nothing to release.
        QTRY_COMPARE(_backend->heldCount(), 1);
        clickTab(page, "containersTab");
        QCOMPARE(shown(page), QStringLiteral("processesLoading"));
        _backend->releaseHeld();
        // The late answer is stored although its tab is hidden. Waiting for it first makes sure
        // the checks below run after it was handled.
        QTRY_COMPARE(page->processes().size(), 1);
        // isLoading() speaks for the shown kind: the processes are in, but the containers are
        // still awaited.
        QVERIFY(page->isLoading());
        QCOMPARE(shown(page), QStringLiteral("processesLoading"));
        // Back on processes the list received meanwhile shows at once.
        clickTab(page, "processesTab");
        QCOMPARE(processNames(page), QStringList{"p"});
    }

    // A screen reader keeps its place across the automatic refresh: a row still there after it
    // (found by its process or container, wherever the new order puts it) keeps its object,
    // and every row lists its cells in column order.
    void refreshedRowsKeepTheirAccessibleObjects_data() {
        QTest::addColumn<bool>("containers");
        QTest::addColumn<Json>("first");
        QTest::addColumn<Json>("second");
        QTest::addColumn<QList<QStringList>>("cells");  // the leading cells of each row after
        // The cell lists may cover just the leading columns, so the full number of cells in a row
        // is checked on its own.
        QTest::addColumn<int>("columns");
        QTest::addColumn<QStringList>("kept");  // the rows that were there before, by name
        QTest::newRow("processes, sorted anew by CPU")
            << false
            << Json::array({process(1, "nginx", 50, 12), process(2, "mysql", 20, 300),
                            process(3, "sshd", 5, 4)})
            << Json::array({process(4, "cron", 1, 2), process(3, "sshd", 30, 4),
                            process(2, "mysql", 70, 310), process(1, "nginx", 10, 12)})
            << QList<QStringList>{{"mysql", "2", "70.0%", "310.0 MB"},
                                  {"sshd", "3", "30.0%", "4.0 MB"},
                                  {"nginx", "1", "10.0%", "12.0 MB"},
                                  {"cron", "4", "1.0%", "2.0 MB"}}
            << 4 << QStringList{"mysql", "sshd", "nginx"};
        // After the refresh the CPU values are 9, 1 and 3 from top to bottom: containers keep the
        // order of the answer and are not sorted like processes. "old" disappears and "new"
        // arrives, so only db and web can keep their objects.
        QTest::newRow("containers, one gone and one come")
            << true
            << Json::array({container("web", "nginx:1", "running"),
                            container("db", "mysql:8", "running"),
                            container("old", "busybox", "exited")})
            << Json::array({container("db", "mysql:8", "running", 9),
                            container("new", "redis:7", "running"),
                            container("web", "nginx:1", "running", 3)})
            << QList<QStringList>{{"db", "mysql:8"}, {"new", "redis:7"}, {"web", "nginx:1"}} << 6
            << QStringList{"db", "web"};
    }

    void refreshedRowsKeepTheirAccessibleObjects() {
        QFETCH(bool, containers);
        QFETCH(Json, first);
        QFETCH(Json, second);
        QFETCH(QList<QStringList>, cells);
        QFETCH(int, columns);
        QFETCH(QStringList, kept);
        const QString path = containers ? kContainers : kProcesses;
        _backend->on("GET", kProcesses, StubReply::json(Json::array()));
        // For the processes case this names the same path as the line above and has to take its
        // place; for containers the process list stays empty.
        _backend->onSequence("GET", path, {StubReply::json(first), StubReply::json(second)});
        auto* page = open();
        if (containers) clickTab(page, "containersTab");
        KitTableBase* table =
            containers ? static_cast<KitTableBase*>(containerTable(page)) : processTable(page);
        QTRY_COMPARE(table->rowCount(), int(first.size()));
        QTRY_VERIFY(table->isVisible());
        // Rows are keyed by the text of their first cell, the name, because the row index may
        // change with the refresh.
        QHash<QString, QAccessibleInterface*> before;
        for (QAccessibleInterface* row : accessible_tree::findAll(table, QAccessible::Row))
            before.insert(accessible_tree::childNames(row).value(0), row);
        // Two rows with the same name would collapse into one entry, so the size check confirms
        // that the names are distinct.
        QCOMPARE(before.size(), int(first.size()));

        QTest::mouseClick(button(page, "processesRefresh"), Qt::LeftButton);
        // The load must have started by the time the click returns; otherwise the wait below would
        // succeed at once and the old rows would be compared.
        QVERIFY(page->isLoading());
        QTRY_VERIFY(!page->isLoading());
        QCOMPARE(table->rowCount(), int(second.size()));
        const QList<QAccessibleInterface*> rows = accessible_tree::findAll(table, QAccessible::Row);
        QCOMPARE(rows.size(), cells.size());
        for (int i = 0; i < rows.size(); ++i) {
            const QStringList names = accessible_tree::childNames(rows[i]);
            QCOMPARE(names.size(), columns);
            QCOMPARE(names.mid(0, cells[i].size()), cells[i]);
            // The comparison is of pointers, not of contents: a row rebuilt with the same text
            // would fail. "before" also holds rows that are gone, so its pointers are compared and
            // not dereferenced.
            if (kept.contains(names[0])) QCOMPARE(rows[i], before[names[0]]);
        }
    }

    void closingDuringALoadLeavesNothing() {
        ProcessesPage::processPeriodMs = 50;
        _backend->on("GET", kProcesses,
                     StubReply::json(Json::array({process(1, "p", 1)})).after(250));
        QPointer<ProcessesPage> page = open();
        QTRY_VERIFY(_backend->count("GET", kProcesses) >= 1);
        // Destroying the window must destroy the page with it, although the first answer is still
        // up to 250 ms away.
        _window.reset();
        QVERIFY(page.isNull());
        // Lets a request sent just before the window closed reach the stub, so that it is part of
        // the count.
        letAnswersArrive(50);
        const int asked = _backend->count("GET", kProcesses);
        // Covers the delayed answer and eight periods of 50 ms: neither the late reply nor a
        // leftover timer may act on the destroyed page.
        letAnswersArrive(400);
        QCOMPARE(_backend->count("GET", kProcesses), asked);
    }
};

// Supplies main() with the application object that the widgets need. The test class is defined in
// this .cpp, so its moc output is included below, after the definition.
QTEST_MAIN(TestProcesses)
#include "test_processes.moc"
