// The app centre, mirror sources, status pages and notification channels tabs of the ops
// centre, in a real window against the stand-in backend: their lists and views, every action's
// request and snack, their dialogs' checks, and results that arrive after a tab was left.
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSet>

#include "ops_fixture.h"
#include "support/lazy_list_checks.h"
#include "pages/ops/app_store_tab.h"
#include "pages/ops/compose_dialog.h"
#include "pages/ops/mirror_dialog.h"
#include "pages/ops/mirror_tab.h"
#include "pages/ops/notification_tab.h"
#include "pages/ops/notify_dialog.h"
#include "pages/ops/status_page_dialog.h"
#include "pages/ops/status_page_tab.h"

using namespace ops_test;

namespace {

// Each path serves twice in a test: as the key a reply is registered under, and as the key for
// counting and reading the requests that arrived.
const QString kApps = kWs + QStringLiteral("/app-store");
const QString kMirrors = kWs + QStringLiteral("/mirror-sources");
const QString kPages = kWs + QStringLiteral("/status-pages");
const QString kChannels = kWs + QStringLiteral("/notifications");

// Builds the smallest template entry the tests use. Version, author, description and homepage are
// left out, so a test that wants them adds the keys itself and the others exercise the fallbacks.
Json app(const char* name, const char* category) {
    return {{"name", name}, {"category", category}, {"composeYaml", "services: {}\n"}};
}

// Builds one enabled docker source with no probe result and lays extra over it. A key in extra
// replaces the default of the same name: {"kind", "github"} gives a github source, {"enabled",
// false} one that is switched off.
Json mirror(const char* id, const char* name, Json extra = Json::object()) {
    Json o = {{"id", id},
              {"kind", "docker"},
              {"name", name},
              {"urlTemplate", "https://m.example"},
              {"enabled", true}};
    for (auto it = extra.begin(); it != extra.end(); ++it) o[it.key()] = it.value();
    return o;
}

// A null domain leaves customDomain out of the object, while an empty string is written as a
// present but empty value. statusCardsShowTheAddress depends on that difference.
Json page(const char* id, const char* name, bool published, Json domain = nullptr) {
    Json o = {{"id", id}, {"name", name}, {"slug", "prod"}, {"isPublished", published}};
    if (!domain.is_null()) o["customDomain"] = domain;
    return o;
}

// The config is taken as any Json value, not just an object, so that a test can also send a
// channel whose config has the wrong type.
Json channel(const char* id, const char* name, Json config, bool enabled = true) {
    return {
        {"id", id}, {"name", name}, {"type", "feishu"}, {"config", config}, {"isEnabled", enabled}};
}

}  // namespace

// The tests share one pattern: register replies, open a tab, act on it with real clicks and keys,
// then compare the requests the backend recorded with what the tab shows. State that must hold
// right after a click is read without waiting; whatever depends on an answer is polled with the
// QTRY macros.
class TestOpsTabs : public OpsFixture {
    Q_OBJECT

    template <class T>
    T* openTab(int index, const QString& path, const StubReply& reply) {
        // All three replies are registered before openPage, so a request made while the page opens
        // or the tab is selected already has its answer waiting.
        _backend->on("GET", kWs + "/cronjobs", StubReply::json(Json::array()));
        _backend->on("GET", kWs + "/servers", StubReply::json(Json::array()));
        _backend->on("GET", path, reply);
        openPage();
        selectTab(index);
        T* tab = qobject_cast<T*>(_page->currentTab());
        // The QTest macros leave the enclosing function with a plain return, which a function
        // returning T* cannot do, so they run in a void lambda. A failed check ends only the
        // lambda: the failure is recorded and the pointer is still returned.
        [&] {
            QVERIFY(tab);
            // Waits for the end of loading, not for a list, so the helper serves replies that end
            // in the empty or error view as well.
            QTRY_VERIFY_WITH_TIMEOUT(!tab->isLoading(), kLongListWaitMs);
        }();
        return tab;
    }

    // Polls until a dialog of type D is open and returns it. The assignment sits inside the polled
    // expression, so the pointer is fetched again on each try; it stays null if no such dialog
    // opens in time.
    template <class D>
    D* waitDialog() {
        D* d = nullptr;
        [&] { QTRY_VERIFY((d = openDialog<D>())); }();
        return d;
    }

    // Reads the labels of the category buttons the toolbar currently shows. All of them carry the
    // same object name, and hidden ones are skipped so that only what the user can see is
    // compared.
    static QStringList categoryButtons(AppStoreTab* t) {
        QStringList out;
        for (KitButton* b :
             t->toolbar()->findChildren<KitButton*>(QStringLiteral("appCategoryButton")))
            if (b->isVisible()) out << b->label();
        return out;
    }

    // The cards of a list tab, in order.
    static QList<QWidget*> cards(QWidget* tab, const QString& name) {
        // The result holds plain pointers to the widgets of the moment. After an action that may
        // rebuild the list, call this again and don't go on using a card fetched earlier.
        QList<QWidget*> out;
        for (QWidget* w : tab->findChildren<QWidget*>(name))
            if (w->isVisible()) out << w;
        return out;
    }

private Q_SLOTS:
    // QTest calls this once, but init and cleanup around each test function and each data row. The
    // exact request counts in the tests rely on that, as they start from the row's own first load.
    void initTestCase() { AppTheme::apply(*qApp); }
    void init() { startOps(); }
    void cleanup() { stopWindow(); }

    // ---- the frame -----------------------------------------------------------------------

    void aTabComesBackFresh() {
        // Sets both a category and a search text before leaving, so that the return can show that
        // neither of them was carried over.
        AppStoreTab* t =
            openTab<AppStoreTab>(1, kApps, StubReply::json(Json::array({app("a", "Web")})));
        QTest::mouseClick(button(t, QStringLiteral("Web")), Qt::LeftButton);
        QTRY_VERIFY(!t->isLoading());
        QTest::keyClicks(t->searchField(), QStringLiteral("ng"));
        QTRY_VERIFY(!t->isLoading());
        QCOMPARE(t->category(), QStringLiteral("Web"));
        // Counted only after the click and the typing have finished loading, so the one request
        // added later can come from nothing but the reopened tab.
        const int before = _backend->count("GET", kApps);
        selectTab(0);
        selectTab(1);
        auto* fresh = qobject_cast<AppStoreTab*>(_page->currentTab());
        QVERIFY(fresh && fresh != t);
        QCOMPARE(fresh->category(), QStringLiteral("all"));
        QCOMPARE(fresh->searchField()->text(), QString());
        // Read without waiting: the new tab has to be in its loading view as soon as it is
        // selected, before the event loop delivers an answer.
        QCOMPARE(view(fresh), QStringLiteral("loading"));
        QTRY_COMPARE(_backend->count("GET", kApps), before + 1);
        // An empty query string means that the reopened tab sent neither the old category nor the
        // old search text.
        QCOMPARE(_backend->requestsTo("GET", kApps).last().rawQuery, QByteArray());
        QTRY_VERIFY(!fresh->isLoading());
        QCOMPARE(button(fresh, QStringLiteral("全部"))->active(), true);
    }

    // One row for each tab, with its position, its list path and its texts. The mirrors row has a
    // null hint, which the test equates with an empty view that has no subtitle.
    void eachTabShowsItsEmptyAndErrorViews_data() {
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("emptyTitle");
        QTest::addColumn<QString>("emptyHint");
        QTest::addColumn<QString>("errorPrefix");
        QTest::addColumn<QString>("loadingText");
        QTest::newRow("app centre") << 1 << kApps << "应用中心还是空的"
                                    << "点右上角「种入内置应用」把内置的 compose 模板导进来。"
                                    << "加载应用中心失败："
                                    << "加载应用…";
        QTest::newRow("mirrors") << 2 << kMirrors << "还没有镜像源" << QString()
                                 << "加载镜像源失败："
                                 << "加载镜像源…";
        QTest::newRow("status pages") << 3 << kPages << "还没有状态页"
                                      << "状态页可以把服务器可用性对外公示，配合通知渠道发布。"
                                      << "加载状态页失败："
                                      << "加载状态页…";
        QTest::newRow("channels")
            << 4 << kChannels << "还没有通知渠道"
            << "告警触发后，面板会往这里配置的 webhook / 邮箱 / 群机器人推送。"
            << "加载通知渠道失败："
            << "加载通知渠道…";
    }

    void eachTabShowsItsEmptyAndErrorViews() {
        QFETCH(int, index);
        QFETCH(QString, path);
        QFETCH(QString, emptyTitle);
        QFETCH(QString, emptyHint);
        QFETCH(QString, errorPrefix);
        QFETCH(QString, loadingText);
        // openTab is not used here because it returns only after loading has ended, and this test
        // has to see the loading view first.
        _backend->on("GET", kWs + "/cronjobs", StubReply::json(Json::array()));
        _backend->on("GET", kWs + "/servers", StubReply::json(Json::array()));
        // The replies are used up in order, one per load. The first is held back 100 ms so the
        // loading view can be inspected, the second is a failure that carries a message, and the
        // third a failure whose body has none.
        _backend->onSequence("GET", path,
                             {StubReply::json(Json::array()).after(100),
                              StubReply::json({{"message", "后端维护"}}, 503),
                              StubReply::json(Json::object(), 500)});
        openPage();
        selectTab(index);
        QWidget* tab = _page->currentTab();
        QCOMPARE(view(tab), QStringLiteral("loading"));
        QCOMPARE(visibleChild<KitLoading>(tab)->message(), loadingText);
        // A tab either has no refresh button at all or has it disabled while it loads, so a second
        // load can't be started by hand.
        QVERIFY(!button(tab, QStringLiteral("刷新")) ||
                !button(tab, QStringLiteral("刷新"))->isEnabled());
        QTRY_COMPARE(view(tab), QStringLiteral("empty"));
        auto* empty = visibleChild<KitEmpty>(tab);
        QCOMPARE(empty->title(), emptyTitle);
        QCOMPARE(empty->subtitle().value_or(QString()), emptyHint);
        // The app centre's toolbar shows category buttons where the other tabs show a count. With
        // no templates only the "全部" button is left.
        if (index == 1) {
            QCOMPARE(categoryButtons(qobject_cast<AppStoreTab*>(tab)), QStringList{"全部"});
        } else {
            const QStringList texts = shownTexts(tab->findChild<KitToolbar*>());
            // filter keeps the texts containing "共 0 ", so the size of 1 means the zero count is
            // shown exactly once; the unit after it differs from tab to tab.
            QVERIFY2(texts.filter(QStringLiteral("共 0 ")).size() == 1,
                     qPrintable(texts.join('|')));
        }
        // Starts another load with whatever the current view offers: the error view's own button,
        // else the toolbar's refresh, else a letter typed into the search field. The last branch
        // is for the app centre's empty view, where typing is what triggers a request.
        const auto retry = [&] {
            if (KitError* e = visibleChild<KitError>(tab)) {
                QTest::mouseClick(e->retryButton(), Qt::LeftButton);
            } else if (KitButton* r = button(tab, QStringLiteral("刷新"))) {
                QTest::mouseClick(r, Qt::LeftButton);
            } else {
                QTest::keyClicks(qobject_cast<AppStoreTab*>(tab)->searchField(), "x");
            }
        };
        // Takes the second reply, the 503. The message in its body is shown after the tab's own
        // prefix.
        retry();
        QTRY_COMPARE(view(tab), QStringLiteral("error"));
        QCOMPARE(visibleChild<KitError>(tab)->message(), errorPrefix + QStringLiteral("后端维护"));
        retry();
        // After the second retry the old error may still be showing, or the loading view may have
        // replaced it. Returning an empty text when there is no error view lets the comparison
        // below be polled until the new message is there; waiting for the "error" view alone could
        // be satisfied by the old one.
        const auto errorShown = [tab] {
            KitError* e = visibleChild<KitError>(tab);
            return e ? e->message() : QString();
        };
        // With no message in the body the text falls back to one made from the status code.
        QTRY_COMPARE(errorShown(), errorPrefix + QStringLiteral("请求失败 (HTTP 500)"));
    }

    // ---- app centre ----------------------------------------------------------------------

    void searchAndCategoryBecomeTheQuery() {
        AppStoreTab* t = openTab<AppStoreTab>(
            1, kApps,
            StubReply::json(
                Json::array({app("a", "A"), app("b", "B"), app("c", "A"), app("d", "")})));
        // Four templates give two category buttons besides "全部": the repeated A appears once and
        // the blank category gets no button.
        QCOMPARE(categoryButtons(t), (QStringList{"全部", "A", "B"}));
        QCOMPARE(_backend->requestsTo("GET", kApps).first().rawQuery, QByteArray());
        QTest::keyClicks(t->searchField(), QStringLiteral("ng"));
        // One request from opening plus one for each key: "n" and then "ng". The search is sent
        // per keystroke and does not wait for the typing to end.
        QTRY_COMPARE(_backend->count("GET", kApps), 3);
        const QList<StubRequest> typed = _backend->requestsTo("GET", kApps);
        QCOMPARE(typed[1].queryValue("search"), QStringLiteral("n"));
        QCOMPARE(typed[2].queryValue("search"), QStringLiteral("ng"));
        // The preselected "全部" is expressed by leaving the category out of the query, not by
        // sending a value for it.
        QVERIFY(!typed[2].hasQueryItem("category"));
        QTRY_VERIFY(!t->isLoading());
        QTest::mouseClick(button(t, QStringLiteral("B")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("GET", kApps), 4);
        // Choosing a category keeps the search text, so the two filters are sent together.
        const StubRequest chosen = _backend->requestsTo("GET", kApps).last();
        QCOMPARE(chosen.queryValue("category"), QStringLiteral("B"));
        QCOMPARE(chosen.queryValue("search"), QStringLiteral("ng"));
        QTRY_VERIFY(!t->isLoading());
        QVERIFY(button(t, QStringLiteral("B"))->active());
        // The space replaces the selected "ng", leaving a text made of blanks. That still triggers
        // a request, but the search parameter is dropped from it.
        t->searchField()->selectAll();
        QTest::keyClick(t->searchField(), Qt::Key_Space);
        QTRY_COMPARE(_backend->count("GET", kApps), 5);
        QVERIFY(!_backend->requestsTo("GET", kApps).last().hasQueryItem("search"));
        QTRY_VERIFY(!t->isLoading());
        // Going back to "全部" removes the category from the query again, which makes the sixth
        // request.
        QTest::mouseClick(button(t, QStringLiteral("全部")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("GET", kApps), 6);
        QVERIFY(!_backend->requestsTo("GET", kApps).last().hasQueryItem("category"));
    }

    void cardsShowTheirTemplate() {
        // The name contains tags on purpose: the card and the dialog title have to carry it
        // character for character. This entry also has both an author and a homepage, to show
        // which of them the byline prefers.
        Json full = app("<b>nginx</b>", "Web");
        full["description"] = "反向代理";
        full["version"] = "1.25";
        full["author"] = "F5";
        full["homepage"] = "https://nginx.org";
        // Lacks description, version and author, so its card goes through each of those fallbacks.
        Json bare = app("redis", "DB");
        bare["homepage"] = "https://redis.io";
        AppStoreTab* t = openTab<AppStoreTab>(1, kApps, StubReply::json(Json::array({full, bare})));
        auto* grid = visibleChild<AppGrid>(t);
        QVERIFY(grid);
        // Cards are built some time after the grid appears, so the test waits until both exist
        // before it asks for them by index.
        QTRY_COMPARE(grid->builtCards(), (QList<int>{0, 1}));
        AppCard* first = grid->card(0);
        QCOMPARE(first->findChild<KitText*>(QStringLiteral("appName"))->text(),
                 QStringLiteral("<b>nginx</b>"));
        QCOMPARE(first->findChild<KitPill*>(QStringLiteral("appCategory"))->text(),
                 QStringLiteral("Web"));
        QCOMPARE(first->findChild<ClampedText*>(QStringLiteral("appDescription"))->text(),
                 QStringLiteral("反向代理"));
        QCOMPARE(first->findChild<QLabel*>(QStringLiteral("appVersion"))->text(),
                 QStringLiteral("v1.25"));
        // The author wins over the homepage; the second card shows the homepage because it has no
        // author.
        QCOMPARE(first->findChild<KitText*>(QStringLiteral("appByline"))->text(),
                 QStringLiteral("F5"));
        AppCard* second = grid->card(1);
        QCOMPARE(second->findChild<ClampedText*>(QStringLiteral("appDescription"))->text(),
                 QStringLiteral("暂无描述"));
        // Without a version the label is not created at all, so no lone "v" can show.
        QVERIFY(!second->findChild<QLabel*>(QStringLiteral("appVersion")));
        QCOMPARE(second->findChild<KitText*>(QStringLiteral("appByline"))->text(),
                 QStringLiteral("https://redis.io"));
        // Tiles: at most 380 wide, 1.75 times as wide as high.
        QVERIFY(first->width() <= AppGrid::maxTileWidth);
        // The height is a whole number of pixels, so up to one pixel of rounding is allowed. At a
        // width of 380, 380 / 1.75 is 217.14, and a height of 217 is off by 0.14.
        QVERIFY(std::abs(first->width() / 1.75 - first->height()) <= 1);

        QTest::mouseClick(first->findChild<KitButton*>(QStringLiteral("appCompose")),
                          Qt::LeftButton);
        // The dialog shows the compose text exactly as the entry had it, line break included, and
        // doesn't let it be edited.
        auto* d = waitDialog<ComposeDialog>();
        QCOMPARE(d->windowTitle(), QStringLiteral("<b>nginx</b> · compose.yaml"));
        QCOMPARE(d->text()->toPlainText(), QStringLiteral("services: {}\n"));
        QVERIFY(d->text()->isReadOnly());
        d->reject();
        // Waits until the dialog is really gone, so it isn't still open when cleanup stops the
        // window.
        QTRY_VERIFY(!openDialog<ComposeDialog>());
    }

    // Checks both directions of building on demand: few cards exist at the start, and scrolling to
    // the end builds card 299 and drops card 0 again.
    void theGridBuildsOnlyTheCardsInView() {
        Json many = Json::array();
        for (int i = 0; i < 300; ++i) many.push_back(app("app", "Tools"));
        AppStoreTab* t = openTab<AppStoreTab>(1, kApps, StubReply::json(many));
        auto* grid = visibleChild<AppGrid>(t);
        QTRY_VERIFY(!grid->builtCards().isEmpty());
        // The limit of 40 is only an upper bound that is well below 300. The real number depends
        // on how many tiles fit in the window.
        QVERIFY(grid->builtCards().size() < 40);
        QVERIFY(grid->builtCards().contains(0));
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        QTRY_VERIFY(grid->builtCards().contains(299));
        QVERIFY(!grid->builtCards().contains(0));
    }

    void aLongCatalogueBuildsTheTilesInViewAndMoreAsItScrolls() {
        Json many = Json::array();
        // Numbered names let a card be matched to its entry later. The temporary string behind
        // c_str() lives until the end of the whole statement, by which time app() has built its
        // entry from it.
        for (int i = 0; i < 20000; ++i)
            many.push_back(app(("app" + std::to_string(i)).c_str(), "Tools"));
        AppStoreTab* t = openTab<AppStoreTab>(1, kApps, StubReply::json(many));
        auto* grid = visibleChild<AppGrid>(t);
        // Even with 20000 entries the number of built tiles has to follow the size of the view,
        // not the length of the list, hence the limit of 60.
        QTRY_VERIFY(grid->builtCards().contains(0));
        QVERIFY2(grid->builtCards().size() < 60,
                 qPrintable(QString::number(grid->builtCards().size())));
        // Jumps straight to the middle, so the grid has to work out which rows belong there
        // without having built the ones before them.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum() / 2);
        QTRY_VERIFY(!grid->builtCards().contains(0));
        // Card 0 can be dropped before the new rows are complete. Waiting until building has
        // finished keeps the list read next from being a partial one.
        QVERIFY(waitUntilBuilt(lazyListIn(t, QStringLiteral("appGrid"))));
        const QList<int> middle = grid->builtCards();
        // Half of the scroll range lies around entry 10000. The margin of 1000 on either side
        // allows for any number of columns and any row height the window gives.
        QVERIFY2(middle.first() > 9000 && middle.last() < 11000,
                 qPrintable(QString::number(middle.first())));
        // Whole rows, each card in its column and row.
        AppCard* a = grid->card(middle[0]);
        AppCard* b = grid->card(middle[1]);
        // Building starts at the beginning of a row, so the first two built cards are neighbours:
        // same y, and x apart by one card width plus the spacing. This needs a window wide enough
        // for at least two columns.
        QCOMPARE(a->y(), b->y());
        QCOMPARE(b->x() - a->x(), a->width() + AppGrid::spacing);

        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        // card(19999) is asked for only once its index is among the built ones, since a tile out
        // of view has no widget.
        QTRY_VERIFY(grid->builtCards().contains(19999));
        AppCard* last = grid->card(19999);
        QCOMPARE(last->findChild<KitText*>(QStringLiteral("appName"))->text(),
                 QStringLiteral("app19999"));
        // The last row ends the margin's width above the grid's end.
        QCOMPARE(last->mapTo(grid->widget(), QPoint(0, last->height())).y() + AppGrid::margin,
                 grid->widget()->height());
        // Clicking on the last tile shows that a card built late is tied to its own entry and not
        // to its position on the screen.
        QTest::mouseClick(last->findChild<KitButton*>(QStringLiteral("appCompose")),
                          Qt::LeftButton);
        auto* d = waitDialog<ComposeDialog>();
        QCOMPARE(d->windowTitle(), QStringLiteral("app19999 · compose.yaml"));
        d->reject();
        QTRY_VERIFY(!openDialog<ComposeDialog>());
    }

    // Pressing "全部" again loads the list anew (the loading view in between): only the card
    // of the template that changed is built again, and the grid shows from its top.
    void aReloadKeepsTheCardsOfUnchangedTemplates() {
        // Makes 400 entries that are the same on every call except for the version of entry 1, so
        // two calls with different versions differ in exactly one template.
        const auto catalogue = [](const char* changedVersion) {
            Json many = Json::array();
            for (int i = 0; i < 400; ++i) {
                Json entry = app(("app" + std::to_string(i)).c_str(), "Tools");
                entry["version"] = i == 1 ? changedVersion : "1.0";
                many.push_back(entry);
            }
            return many;
        };
        AppStoreTab* t = openTab<AppStoreTab>(1, kApps, StubReply::json(catalogue("1.0")));
        // A QPointer turns null when its object is destroyed. That is how the check after the
        // reload can tell a kept grid from one that was made anew.
        QPointer<AppGrid> grid = visibleChild<AppGrid>(t);
        QTRY_VERIFY(grid->builtCards().contains(1));
        const auto nameOf = [](QWidget* card) {
            return card->findChild<KitText*>(QStringLiteral("appName"))->text();
        };
        QVERIFY(waitUntilBuilt(lazyListIn(t, QStringLiteral("appGrid"))));
        // Remembers the built cards by name, through guarded pointers that turn null if a card is
        // destroyed.
        const auto before = cardsBy(lazyListIn(t, QStringLiteral("appGrid")), nameOf);
        // With fewer cards the loop further down could compare little more than the changed one,
        // and would prove nothing about cards being kept.
        QVERIFY(before.size() > 2);

        // Registering the path again replaces its reply, so the next load returns the list with
        // the changed version.
        _backend->on("GET", kApps, StubReply::json(catalogue("2.0")));
        QTest::mouseClick(button(t, QStringLiteral("全部")), Qt::LeftButton);
        // Waits for loading to begin and then to end. Waiting only for the end could succeed at
        // once, before the reload had started.
        QTRY_VERIFY(t->isLoading());
        QTRY_VERIFY(!t->isLoading());
        QCOMPARE(_backend->count("GET", kApps), 2);
        QVERIFY2(grid, "the grid was made anew");
        QCOMPARE(visibleChild<AppGrid>(t), grid.data());
        // The grid exists before its cards are back, so card 1 is awaited before its version label
        // is read.
        QTRY_VERIFY(grid->card(1));
        QCOMPARE(grid->card(1)->findChild<QLabel*>(QStringLiteral("appVersion"))->text(),
                 QStringLiteral("v2.0"));
        QVERIFY(waitUntilBuilt(lazyListIn(t, QStringLiteral("appGrid"))));
        const auto after = cardsBy(lazyListIn(t, QStringLiteral("appGrid")), nameOf);
        // The same names have to be built as before, so that each remembered card has a
        // counterpart to be compared with.
        QCOMPARE(QSet<QString>(after.keyBegin(), after.keyEnd()),
                 QSet<QString>(before.keyBegin(), before.keyEnd()));
        // For app1 the widget must be a different one. For the others the old pointer must still
        // be set, meaning the card was not destroyed, and must be the very widget built now.
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            if (it.key() == u"app1") {
                QVERIFY(it.value().data() != after.value(it.key()).data());
            } else {
                QVERIFY2(it.value() && it.value().data() == after.value(it.key()).data(),
                         qPrintable(it.key()));
            }
        }

        // Scrolled down, a reload shows the grid from its top again.
        grid->verticalScrollBar()->setValue(grid->verticalScrollBar()->maximum());
        // Having card 399 built proves that the grid really is at its end before the reload;
        // otherwise the return to the top would show nothing.
        QTRY_VERIFY(grid->builtCards().contains(399));
        QTest::mouseClick(button(t, QStringLiteral("全部")), Qt::LeftButton);
        QTRY_VERIFY(t->isLoading());
        QTRY_VERIFY(!t->isLoading());
        // The position is read as soon as loading ends, without waiting, so it must already be
        // reset when the grid comes back.
        QCOMPARE(grid->verticalScrollBar()->value(), 0);
        QTRY_VERIFY(grid->builtCards().contains(0));
        QVERIFY(!grid->builtCards().contains(399));
    }

    // The number shown is "inserted" if the reply has it, else "total", else the word "完成". The
    // first row has both, 12 and 20, and expects 12.
    void seedReportsWhatItAdded_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("error");
        QTest::newRow("inserted") << StubReply::json({{"inserted", 12}, {"total", 20}})
                                  << "已种入内置应用：12" << false;
        QTest::newRow("total only")
            << StubReply::json({{"total", 20}}) << "已种入内置应用：20" << false;
        QTest::newRow("empty") << StubReply::empty(204) << "已种入内置应用：完成" << false;
        QTest::newRow("failure") << StubReply::json({{"message", "无权限"}}, 403) << "无权限"
                                 << true;
    }

    void seedReportsWhatItAdded() {
        QFETCH(StubReply, reply);
        QFETCH(QString, text);
        QFETCH(bool, error);
        AppStoreTab* t = openTab<AppStoreTab>(1, kApps, StubReply::json(Json::array()));
        _backend->on("POST", kApps + "/seed", reply);
        QTest::mouseClick(button(t, QStringLiteral("种入内置应用")), Qt::LeftButton);
        // Both the flag and the button's label change during the click itself, before any answer
        // can arrive.
        QVERIFY(t->isSeeding());
        QVERIFY(button(t, QStringLiteral("种入中…")) &&
                !button(t, QStringLiteral("种入中…"))->isEnabled());
        QTRY_VERIFY(snackShows(text, error ? SnackTone::error : SnackTone::normal));
        // The request has no parameters but still sends an empty JSON object as its body.
        QCOMPARE(_backend->requestsTo("POST", kApps + "/seed").first().json(), Json::object());
        QTRY_VERIFY(!t->isSeeding());
        // A success loads the list again, which makes two requests; a failure leaves the list as
        // it is. The count is read without waiting, so the reload must have reached the backend by
        // then.
        QCOMPARE(_backend->count("GET", kApps), error ? 1 : 2);
        QVERIFY(button(t, QStringLiteral("种入内置应用"))->isEnabled());
    }

    void leavingWhileSeedingShowsNothingLater() {
        AppStoreTab* t = openTab<AppStoreTab>(1, kApps, StubReply::json(Json::array()));
        // The answer takes 200 ms and the tab is left right after the click, so it arrives when
        // the tab is no longer shown. The 300 ms wait below outlasts it.
        _backend->on("POST", kApps + "/seed", StubReply::json({{"inserted", 3}}).after(200));
        QTest::mouseClick(button(t, QStringLiteral("种入内置应用")), Qt::LeftButton);
        _backend->on("GET", kMirrors, StubReply::json(Json::array()));
        selectTab(2);
        letAnswersArrive(300);
        // A late success must neither show a snack over another tab nor load the list of the tab
        // that was left.
        QVERIFY(!snack()->isShowing());
        QCOMPARE(_backend->count("GET", kApps), 1);
    }

    // ---- mirror sources ------------------------------------------------------------------

    void mirrorCardsShowTheProbe() {
        // The four sources cover the probe states: never probed, reachable, failed with an error
        // text, and one that has a probe time but no verdict.
        const Json list =
            Json::array({mirror("m1", "never"),
                         mirror("m2", "ok",
                                {{"lastProbeOk", true},
                                 {"lastProbeMs", 38},
                                 {"lastProbeAt", "2026-03-01T10:00:00"},
                                 {"builtin", true},
                                 {"kind", "github"}}),
                         mirror("m3", "bad",
                                {{"lastProbeOk", false},
                                 {"lastProbeError", "连接超时"},
                                 {"lastProbeAt", "2026-03-01T10:00:00"},
                                 {"kind", "apt"}}),
                         mirror("m4", "undecided", {{"lastProbeAt", "2026-03-01T10:00:00"}})});
        MirrorTab* t = openTab<MirrorTab>(2, kMirrors, StubReply::json(list));
        QCOMPARE(t->findChild<QLabel*>(QStringLiteral("mirrorCount"))->text(),
                 QStringLiteral("共 4 条镜像源"));
        const QList<QWidget*> all = cards(t, QStringLiteral("mirrorCard"));
        QCOMPARE(all.size(), 4);
        // Returns a marker when the card has no probe line, so that a missing line can be compared
        // like any text and no null pointer is followed.
        const auto probeLine = [](QWidget* card) {
            auto* line = card->findChild<KitText*>(QStringLiteral("mirrorProbe"));
            return line ? line->text() : QStringLiteral("<none>");
        };
        const auto badge = [](QWidget* card) {
            return card->findChild<QWidget*>(QStringLiteral("mirrorBadge"))->accessibleName();
        };
        // Without a probe time there is no probe line at all, only the badge.
        QCOMPARE(probeLine(all[0]), QStringLiteral("<none>"));
        QCOMPARE(badge(all[0]), QStringLiteral("未探测"));
        // The line joins the verdict, the duration and the time, with the T between date and time
        // turned into a space.
        QCOMPARE(probeLine(all[1]), QStringLiteral("可达 · 38ms · 2026-03-01 10:00:00"));
        QCOMPARE(badge(all[1]), QStringLiteral("可达"));
        QCOMPARE(all[1]->findChild<KitText*>(QStringLiteral("mirrorProbe"))->color(),
                 AppTheme::muted());
        // The error text takes the place of the verdict, and a missing duration is shown as 0ms.
        QCOMPARE(probeLine(all[2]), QStringLiteral("连接超时 · 0ms · 2026-03-01 10:00:00"));
        QCOMPARE(all[2]->findChild<KitText*>(QStringLiteral("mirrorProbe"))->color(),
                 AppTheme::rose());
        // The line and the badge treat a missing verdict differently: the line counts anything but
        // a success as unreachable, while the badge still says not probed.
        QCOMPARE(probeLine(all[3]), QStringLiteral("不可达 · 0ms · 2026-03-01 10:00:00"));
        QCOMPARE(badge(all[3]), QStringLiteral("未探测"));
        // The github kind has a display label of its own, whereas apt is shown as it was sent.
        QCOMPARE(all[1]->findChild<KitPill*>(QStringLiteral("mirrorKind"))->text(),
                 QStringLiteral("GitHub 加速"));
        QCOMPARE(all[2]->findChild<KitPill*>(QStringLiteral("mirrorKind"))->text(),
                 QStringLiteral("apt"));
        // A built-in source is marked as such and has no delete button, but it can still be
        // probed.
        QVERIFY(all[1]->findChild<KitPill*>(QStringLiteral("mirrorBuiltin")));
        QVERIFY(!button(all[1], QStringLiteral("删除")));
        QVERIFY(button(all[1], QStringLiteral("探测")));
        QVERIFY(button(all[0], QStringLiteral("删除")));
    }

    void probeReplacesOneCardAndBlocksTheRows() {
        MirrorTab* t = openTab<MirrorTab>(
            2, kMirrors, StubReply::json(Json::array({mirror("m1", "a"), mirror("m2", "b")})));
        // The reply is held back 200 ms so that the busy state can be examined before the result
        // arrives.
        _backend->on("POST", kMirrors + "/m2/probe",
                     StubReply::json(mirror("m2", "b",
                                            {{"lastProbeOk", true},
                                             {"lastProbeMs", 7},
                                             {"lastProbeAt", "2026-03-01T10:00:00"}}))
                         .after(200));
        QTest::mouseClick(button(cards(t, "mirrorCard")[1], QStringLiteral("探测")),
                          Qt::LeftButton);
        QCOMPARE(t->busyId().value_or(QString()), QStringLiteral("m2"));
        // One running probe disables the controls of each card, not just those of m2. The button
        // that probes all sources sits in the toolbar and stays usable.
        for (QWidget* card : cards(t, "mirrorCard")) {
            QVERIFY(!button(card, QStringLiteral("探测"))->isEnabled());
            QVERIFY(!button(card, QStringLiteral("删除"))->isEnabled());
            QVERIFY(!card->findChild<MiniSwitch*>()->isEnabled());
        }
        QVERIFY(button(t, QStringLiteral("一键全探"))->isEnabled());
        QTRY_VERIFY(!t->busyId());
        QCOMPARE(_backend->requestsTo("POST", kMirrors + "/m2/probe").first().json(),
                 Json::object());
        // The new values come from the probe's own reply, put in place of the old item. The -1
        // stands for a duration that was not set, so it can't be mistaken for a measured one.
        QCOMPARE(t->items()[1].lastProbeMs.value_or(-1), 7);
        QCOMPARE(_backend->count("GET", kMirrors), 1);  // no reload
    }

    // In the first row the reply says the source is now off and the card follows it. In the second
    // the server refuses, so the switch stays on and the server's message is shown.
    void mirrorSwitchSendsTheOppositeAndFailsQuietly_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<bool>("shownAfter");
        QTest::newRow("switched off")
            << StubReply::json(mirror("m1", "a", {{"enabled", false}})) << false;
        QTest::newRow("refused") << StubReply::json({{"message", "内置源不能关闭"}}, 400) << true;
    }

    void mirrorSwitchSendsTheOppositeAndFailsQuietly() {
        QFETCH(StubReply, reply);
        QFETCH(bool, shownAfter);
        MirrorTab* t =
            openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array({mirror("m1", "a")})));
        _backend->on("PATCH", kMirrors + "/m1", reply);
        QTest::mouseClick(cards(t, "mirrorCard")[0]->findChild<MiniSwitch*>(), Qt::LeftButton);
        QTRY_VERIFY(!t->busyId());
        // The source was on, so the request asks for off, and it carries that one field only.
        QCOMPARE(_backend->requestsTo("PATCH", kMirrors + "/m1").first().json(),
                 (Json{{"enabled", false}}));
        QCOMPARE(cards(t, "mirrorCard")[0]->findChild<MiniSwitch*>()->value(), shownAfter);
        if (shownAfter) QVERIFY(snackShows(QStringLiteral("内置源不能关闭"), SnackTone::error));
    }

    void aSwitchResultForARemovedSourceChangesNothing() {
        _backend->onSequence("GET", kMirrors,
                             {StubReply::json(Json::array({mirror("m1", "a")})),
                              StubReply::json(Json::array({mirror("m2", "b")}))});
        MirrorTab* t =
            openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array({mirror("m1", "a")})));
        // Registered after the first load, so the tab starts with m1 and the refresh finds only
        // m2.
        _backend->onSequence("GET", kMirrors, {StubReply::json(Json::array({mirror("m2", "b")}))});
        _backend->on("PATCH", kMirrors + "/m1",
                     StubReply::json(mirror("m1", "a", {{"enabled", false}})).after(200));
        // The switch's answer is held back 200 ms while the refresh is answered at once, so the
        // list without m1 is in place before the result for m1 comes in.
        QTest::mouseClick(cards(t, "mirrorCard")[0]->findChild<MiniSwitch*>(), Qt::LeftButton);
        QTest::mouseClick(button(t, QStringLiteral("刷新")), Qt::LeftButton);
        QTRY_VERIFY(!t->busyId());
        QTRY_VERIFY(!t->isLoading());
        // The late result matches no item any more. It must neither bring m1 back nor overwrite
        // m2.
        QCOMPARE(t->items().size(), 1);
        QCOMPARE(t->items()[0].id, QStringLiteral("m2"));
    }

    // Starting from one source, a list in the reply replaces the old one (3 items), a successful
    // reply that is no list leaves it empty (0 items), and a failure keeps it (1 item).
    void probeAllReplacesTheList_data() {
        QTest::addColumn<StubReply>("reply");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("snackText");
        QTest::newRow("list") << StubReply::json(Json::array(
                                     {mirror("x", "x"), mirror("y", "y"), mirror("z", "z")}))
                              << 3 << "批量探测完成";
        QTest::newRow("not a list empties")
            << StubReply::json({{"ok", true}}) << 0 << "批量探测完成";
        QTest::newRow("failure keeps")
            << StubReply::json({{"message", "探测服务不可用"}}, 502) << 1 << "探测服务不可用";
    }

    void probeAllReplacesTheList() {
        QFETCH(StubReply, reply);
        QFETCH(int, count);
        QFETCH(QString, snackText);
        MirrorTab* t =
            openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array({mirror("m1", "a")})));
        StubReply delayed = reply;
        // The delay of 100 ms leaves time to see the button in its running state.
        _backend->on("POST", kMirrors + "/probe-all", delayed.after(100));
        QTest::mouseClick(button(t, QStringLiteral("一键全探")), Qt::LeftButton);
        QVERIFY(button(t, QStringLiteral("探测中…")) &&
                !button(t, QStringLiteral("探测中…"))->isEnabled());
        QTRY_VERIFY(!t->isProbingAll());
        QCOMPARE(t->items().size(), count);
        // Only the failure row ends with one item, so the count also tells which tone the snack
        // must have.
        QVERIFY(snackShows(snackText, count == 1 ? SnackTone::error : SnackTone::normal));
        if (count == 0) QCOMPARE(view(t), QStringLiteral("empty"));
    }

    void leavingWhileProbingAllShowsNothing() {
        MirrorTab* t =
            openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array({mirror("m1", "a")})));
        // The answer arrives after the status pages tab has been opened, and its completion snack
        // must not appear there.
        _backend->on("POST", kMirrors + "/probe-all", StubReply::json(Json::array()).after(200));
        QTest::mouseClick(button(t, QStringLiteral("一键全探")), Qt::LeftButton);
        _backend->on("GET", kPages, StubReply::json(Json::array()));
        selectTab(3);
        letAnswersArrive(300);
        QVERIFY(!snack()->isShowing());
    }

    // Goes through three attempts on the same source: cancelled, refused by the server, and
    // successful. Only the last one may load the list again.
    void mirrorDeleteAsksFirst() {
        MirrorTab* t =
            openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array({mirror("m1", "源一")})));
        _backend->on("DELETE", kMirrors + "/m1", StubReply::json({{"message", "使用中"}}, 409));
        QTest::mouseClick(button(cards(t, "mirrorCard")[0], QStringLiteral("删除")),
                          Qt::LeftButton);
        QDialog* confirm = nullptr;
        QTRY_VERIFY((confirm = anyDialog()));
        QCOMPARE(confirm->windowTitle(), QStringLiteral("删除镜像源"));
        QVERIFY(shownTexts(confirm).contains(QStringLiteral("确定删除「源一」？")));
        QTest::mouseClick(pushButton(confirm, QStringLiteral("取消")), Qt::LeftButton);
        QTRY_VERIFY(!anyDialog());
        // A request sent by mistake would take a moment to arrive, so the count of zero is read
        // after a short wait.
        letAnswersArrive(20);
        QCOMPARE(_backend->count("DELETE", kMirrors + "/m1"), 0);
        QTest::mouseClick(button(cards(t, "mirrorCard")[0], QStringLiteral("删除")),
                          Qt::LeftButton);
        QTRY_VERIFY((confirm = anyDialog()));
        QTest::mouseClick(pushButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("使用中"), SnackTone::error));
        // After a refused deletion the list is not loaded again, and the card is still there for
        // the next attempt.
        QCOMPARE(_backend->count("GET", kMirrors), 1);
        _backend->on("DELETE", kMirrors + "/m1", StubReply::empty(204));
        QTest::mouseClick(button(cards(t, "mirrorCard")[0], QStringLiteral("删除")),
                          Qt::LeftButton);
        QTRY_VERIFY((confirm = anyDialog()));
        QTest::mouseClick(pushButton(confirm, QStringLiteral("删除")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("GET", kMirrors), 2);
    }

    // The field is read as a whole decimal number with the blanks around it ignored. Anything else
    // falls back to 100: "1.5" is not cut to 1, and "010" gives 10, not the octal 8.
    void mirrorDialogReadsThePriority_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<qint64>("sent");
        QTest::newRow("default") << "100" << qint64(100);
        QTest::newRow("blanks around") << " 20 " << qint64(20);
        QTest::newRow("negative") << "-1" << qint64(-1);
        QTest::newRow("letters") << "abc" << qint64(100);
        QTest::newRow("fraction") << "1.5" << qint64(100);
        QTest::newRow("empty") << "" << qint64(100);
        QTest::newRow("leading zero is decimal") << "010" << qint64(10);
    }

    void mirrorDialogReadsThePriority() {
        QFETCH(QString, typed);
        QFETCH(qint64, sent);
        MirrorTab* t = openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array()));
        _backend->on("POST", kMirrors, StubReply::json(mirror("n", "n")));
        QTest::mouseClick(button(t, QStringLiteral("新增")), Qt::LeftButton);
        auto* d = waitDialog<MirrorDialog>();
        QCOMPARE(d->windowTitle(), QStringLiteral("新增镜像源"));
        QCOMPARE(d->kind(), QStringLiteral("package"));
        QCOMPARE(d->priorityField()->text(), QStringLiteral("100"));
        // QComboBox emits activated only when the user makes a choice, not for setCurrentIndex, so
        // the test emits the signal itself to act as a user would. Index 2 is the docker kind that
        // the body is checked for.
        d->kindField()->setCurrentIndex(2);
        emit d->kindField()->activated(2);
        d->nameField()->setText(QStringLiteral("  清华源 "));
        d->urlField()->setText(QStringLiteral(" https://mirrors.tuna.tsinghua.edu.cn "));
        d->priorityField()->setText(typed);
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("mirrorSave")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kMirrors), 1);
        const Json body = _backend->requestsTo("POST", kMirrors).first().json();
        // Compares the complete list of keys, so an added or missing field fails the test even if
        // the values checked below are right.
        QCOMPARE(keysOf(body), (QStringList{"kind", "name", "urlTemplate", "priority", "enabled"}));
        QCOMPARE(body["kind"], Json("docker"));
        QCOMPARE(body["name"], Json("清华源"));
        QCOMPARE(body["urlTemplate"], Json("https://mirrors.tuna.tsinghua.edu.cn"));
        // The priority is sent as a number, not as the text typed into the field.
        QCOMPARE(body["priority"], Json(sent));
        QCOMPARE(body["enabled"], Json(true));
        QTRY_COMPARE(_backend->count("GET", kMirrors), 2);
    }

    // Covers both refusals: the dialog's own check, which acts before anything is sent, and the
    // server's.
    void mirrorDialogRefusesBlanks() {
        MirrorTab* t = openTab<MirrorTab>(2, kMirrors, StubReply::json(Json::array()));
        QTest::mouseClick(button(t, QStringLiteral("新增")), Qt::LeftButton);
        auto* d = waitDialog<MirrorDialog>();
        d->nameField()->setText(QStringLiteral("name"));
        d->urlField()->setText(QStringLiteral("   "));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("mirrorSave")), Qt::LeftButton);
        // Shown at once without any request. An address made only of blanks counts as empty, even
        // though the name is filled in.
        QVERIFY(snackShows(QStringLiteral("名称与 URL 模板都不能为空"), SnackTone::error));
        QVERIFY(d->isVisible());
        _backend->on("POST", kMirrors, StubReply::json({{"message", "URL 无效"}}, 400));
        d->urlField()->setText(QStringLiteral("x"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("mirrorSave")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("URL 无效"), SnackTone::error));
        // Neither refusal loads the list again, so the opening request is still the only one.
        QCOMPARE(_backend->count("GET", kMirrors), 1);
    }

    // ---- status pages --------------------------------------------------------------------

    void statusCardsShowTheAddress() {
        // The three pages differ in their domain: none, a real one, and one that is present but
        // empty.
        StatusPageTab* t = openTab<StatusPageTab>(
            3, kPages,
            StubReply::json(Json::array({page("p1", "公开", true),
                                         page("p2", "带域名", false, "status.example.com"),
                                         page("p3", "空域名", false, "")})));
        QCOMPARE(t->findChild<QLabel*>(QStringLiteral("statusCount"))->text(),
                 QStringLiteral("共 3 个状态页"));
        QStringList addresses;
        QStringList states;
        for (QWidget* card : cards(t, "statusCard")) {
            addresses << card->findChild<QLabel*>(QStringLiteral("statusAddress"))->text();
            states << card->findChild<KitPill*>(QStringLiteral("statusState"))->text();
        }
        // The separator follows whenever a domain is present, even an empty one, which is why the
        // third address ends in it.
        QCOMPARE(addresses, (QStringList{"/status/prod", "/status/prod  ·  status.example.com",
                                         "/status/prod  ·  "}));
        QCOMPARE(states, (QStringList{"已发布", "草稿", "草稿"}));
        QCOMPARE(
            cards(t, "statusCard")[0]->findChild<KitPill*>(QStringLiteral("statusState"))->color(),
            AppTheme::green());
    }

    // The switch keeps its old value until the list is loaded again, so a second click before the
    // answer asks for the same state and not for the opposite one.
    void twoQuickClicksAskForTheSameState() {
        StatusPageTab* t = openTab<StatusPageTab>(
            3, kPages, StubReply::json(Json::array({page("p1", "x", false)})));
        _backend->on("PATCH", kPages + "/p1", StubReply::json(page("p1", "x", true)).after(150));
        MiniSwitch* sw = cards(t, "statusCard")[0]->findChild<MiniSwitch*>();
        QTest::mouseClick(sw, Qt::LeftButton);
        QTest::mouseClick(sw, Qt::LeftButton);
        QVERIFY(!sw->value());  // moves only with the reload
        QTRY_COMPARE(_backend->count("PATCH", kPages + "/p1"), 2);
        for (const StubRequest& r : _backend->requestsTo("PATCH", kPages + "/p1"))
            QCOMPARE(r.json(), (Json{{"isPublished", true}}));
        // One load for opening the tab and one after each of the two answers.
        QTRY_COMPARE(_backend->count("GET", kPages), 3);
    }

    // The control column says what to click: "switch" stands for the card's switch, and any other
    // value is the label of a button.
    void statusFailuresSayWhy_data() {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("control");
        QTest::newRow("switch") << QByteArray("PATCH") << "switch";
        QTest::newRow("delete at once") << QByteArray("DELETE") << "删除";
    }

    void statusFailuresSayWhy() {
        QFETCH(QByteArray, method);
        QFETCH(QString, control);
        StatusPageTab* t = openTab<StatusPageTab>(
            3, kPages, StubReply::json(Json::array({page("p1", "x", true)})));
        _backend->on(method, kPages + "/p1", StubReply::json({{"message", "slug 已占用"}}, 409));
        QWidget* card = cards(t, "statusCard")[0];
        if (control == u"switch") {
            QTest::mouseClick(card->findChild<MiniSwitch*>(), Qt::LeftButton);
        } else {
            QTest::mouseClick(button(card, control), Qt::LeftButton);
        }
        QVERIFY(!anyDialog());  // no question first
        QTRY_VERIFY(snackShows(QStringLiteral("slug 已占用"), SnackTone::error));
        // A failure leaves the list alone; the success further down is what causes the second
        // load.
        QCOMPARE(_backend->count("GET", kPages), 1);
        // The same action now succeeds with an empty body, which is enough for the switch as well:
        // the tab reads the new state from the reloaded list.
        _backend->on(method, kPages + "/p1", StubReply::empty(204));
        // The card is looked up again and the earlier pointer dropped, since the list may have
        // been rebuilt meanwhile.
        card = cards(t, "statusCard")[0];
        if (control == u"switch") {
            QTest::mouseClick(card->findChild<MiniSwitch*>(), Qt::LeftButton);
        } else {
            QTest::mouseClick(button(card, control), Qt::LeftButton);
        }
        QTRY_COMPARE(_backend->count("GET", kPages), 2);
    }

    // Unlike the mirror and channel dialogs, this one doesn't check for blanks. Empty texts are
    // sent too, and the refusal comes from the server.
    void statusCreateSendsTrimmedTexts_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("slug");
        QTest::newRow("blanks trimmed") << "  官网状态 "
                                        << " www ";
        QTest::newRow("empty sent too") << ""
                                        << "";
    }

    void statusCreateSendsTrimmedTexts() {
        QFETCH(QString, name);
        QFETCH(QString, slug);
        StatusPageTab* t = openTab<StatusPageTab>(3, kPages, StubReply::json(Json::array()));
        _backend->on("POST", kPages, StubReply::json({{"message", "slug 不合法"}}, 400));
        QTest::mouseClick(button(t, QStringLiteral("新建状态页")), Qt::LeftButton);
        auto* d = waitDialog<StatusPageDialog>();
        QCOMPARE(d->windowTitle(), QStringLiteral("新建状态页"));
        d->nameField()->setText(name);
        d->slugField()->setText(slug);
        QTest::mouseClick(pushButton(d, QStringLiteral("创建")), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("slug 不合法"), SnackTone::error));
        const Json body = _backend->requestsTo("POST", kPages).first().json();
        // A new page is described by these two fields alone; neither the published state nor a
        // domain is sent.
        QCOMPARE(keysOf(body), (QStringList{"name", "slug"}));
        QCOMPARE(body["name"], Json(name.trimmed().toStdString()));
        QCOMPARE(body["slug"], Json(slug.trimmed().toStdString()));
    }

    void statusCreateCancelledSendsNothing() {
        StatusPageTab* t = openTab<StatusPageTab>(3, kPages, StubReply::json(Json::array()));
        QTest::mouseClick(button(t, QStringLiteral("新建状态页")), Qt::LeftButton);
        auto* d = waitDialog<StatusPageDialog>();
        d->nameField()->setText(QStringLiteral("x"));
        QTest::mouseClick(pushButton(d, QStringLiteral("取消")), Qt::LeftButton);
        QTRY_VERIFY(!openDialog<StatusPageDialog>());
        // Gives a request sent by mistake time to arrive before the count is read.
        letAnswersArrive(20);
        QCOMPARE(_backend->count("POST", kPages), 0);
    }

    // ---- notification channels -----------------------------------------------------------

    void channelCardsShowTheTargetHint() {
        // The first channel has an address to show. The second has only an empty one beside a
        // token. The third has a type without a display label and a host instead of an address,
        // and doesn't say whether it is enabled.
        NotificationTab* t = openTab<NotificationTab>(
            4, kChannels,
            StubReply::json(
                Json::array({channel("c1", "飞书群", {{"url", "https://open.feishu.cn/hook/abc"}}),
                             channel("c2", "none", {{"token", "x"}, {"url", ""}}),
                             {{"id", "c3"},
                              {"name", "odd"},
                              {"type", "pagerduty"},
                              {"config", {{"host", "pd.local"}}}}})));
        QCOMPARE(t->findChild<QLabel*>(QStringLiteral("notifyCount"))->text(),
                 QStringLiteral("共 3 个渠道"));
        const QList<QWidget*> all = cards(t, "notifyCard");
        QCOMPARE(all.size(), 3);
        QCOMPARE(all[0]->findChild<KitText*>(QStringLiteral("notifyTarget"))->text(),
                 QStringLiteral("https://open.feishu.cn/hook/abc"));
        // An empty address gives no target line, and the token is not shown in its place.
        QVERIFY(!all[1]->findChild<KitText*>(QStringLiteral("notifyTarget")));
        QCOMPARE(all[2]->findChild<KitPill*>(QStringLiteral("notifyType"))->text(),
                 QStringLiteral("pagerduty"));
        // With no url in the config, the host serves as the hint.
        QCOMPARE(all[2]->findChild<KitText*>(QStringLiteral("notifyTarget"))->text(),
                 QStringLiteral("pd.local"));
    }

    // One channel whose config is a string makes the whole list fail; it isn't skipped while the
    // others are shown. Only the prefix of the message is compared, since the rest describes the
    // parsing error.
    void aChannelWithAConfigThatIsNoObjectFailsTheList() {
        NotificationTab* t = openTab<NotificationTab>(
            4, kChannels, StubReply::json(Json::array({channel("c1", "x", "oops")})));
        QCOMPARE(view(t), QStringLiteral("error"));
        QVERIFY(
            visibleChild<KitError>(t)->message().startsWith(QStringLiteral("加载通知渠道失败：")));
        // The channel list is requested with an explicit limit of 100.
        QCOMPARE(_backend->requestsTo("GET", kChannels).first().queryValue("limit"),
                 QStringLiteral("100"));
    }

    void channelSwitchAndDeleteAct() {
        _backend->on("PATCH", kChannels + "/c1", StubReply::json(channel("c1", "x", {}, false)));
        _backend->on("DELETE", kChannels + "/c1", StubReply::empty(204));
        NotificationTab* t = openTab<NotificationTab>(
            4, kChannels, StubReply::json(Json::array({channel("c1", "x", Json::object())})));
        QTest::mouseClick(cards(t, "notifyCard")[0]->findChild<MiniSwitch*>(), Qt::LeftButton);
        // The result of the switch reaches the card by loading the list again, unlike the mirror
        // sources, where the reply replaces a single item.
        QTRY_COMPARE(_backend->count("GET", kChannels), 2);
        QCOMPARE(_backend->requestsTo("PATCH", kChannels + "/c1").first().json(),
                 (Json{{"isEnabled", false}}));
        // The cards are looked up only once the reload has finished; before that there may be
        // none, or ones about to be replaced.
        QTRY_VERIFY(!t->isLoading());
        QTest::mouseClick(button(cards(t, "notifyCard")[0], QStringLiteral("删除")),
                          Qt::LeftButton);
        QVERIFY(!anyDialog());
        QTRY_COMPARE(_backend->count("GET", kChannels), 3);
        QCOMPARE(_backend->count("DELETE", kChannels + "/c1"), 1);
        // The list reply never changes here, so c1 is still shown after its deletion and its
        // switch can be used once more for the failure.
        _backend->on("PATCH", kChannels + "/c1", StubReply::json({{"message", "渠道不存在"}}, 404));
        QTRY_VERIFY(!t->isLoading());
        QTest::mouseClick(cards(t, "notifyCard")[0]->findChild<MiniSwitch*>(), Qt::LeftButton);
        QTRY_VERIFY(snackShows(QStringLiteral("渠道不存在"), SnackTone::error));
        // Still three loads: the opening, the switch and the deletion. The failed switch adds
        // none.
        QCOMPARE(_backend->count("GET", kChannels), 3);
    }

    // The type decides under which key the target is stored: "to" for email, "address" for
    // telegram and "url" for the other types in these rows.
    void notifyDialogBuildsTheConfig_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("key");
        QTest::newRow("email") << "email"
                               << "to";
        QTest::newRow("telegram") << "telegram"
                                  << "address";
        QTest::newRow("webhook") << "webhook"
                                 << "url";
        QTest::newRow("dingtalk") << "dingtalk"
                                  << "url";
        QTest::newRow("discord") << "discord"
                                 << "url";
    }

    void notifyDialogBuildsTheConfig() {
        QFETCH(QString, type);
        QFETCH(QString, key);
        NotificationTab* t = openTab<NotificationTab>(4, kChannels, StubReply::json(Json::array()));
        _backend->on("POST", kChannels, StubReply::json(channel("n", "n", Json::object())));
        QTest::mouseClick(button(t, QStringLiteral("新增渠道")), Qt::LeftButton);
        auto* d = waitDialog<NotifyDialog>();
        QCOMPARE(d->windowTitle(), QStringLiteral("新增通知渠道"));
        QCOMPARE(d->type(), QStringLiteral("webhook"));
        QCOMPARE(d->typeField()->count(), 8);
        // Typed before the type is chosen, to show that changing the type leaves the field's text
        // alone. The blanks around it are removed only when the request is built.
        d->targetField()->setText(QStringLiteral(" ops@example.com "));
        const int index = d->typeField()->findText(type);
        d->typeField()->setCurrentIndex(index);
        // setCurrentIndex alone does not emit activated, so the signal is emitted by hand, as a
        // user's choice would do.
        emit d->typeField()->activated(index);
        QCOMPARE(d->targetField()->text(), QStringLiteral(" ops@example.com "));
        // Among the types tested, only email changes the caption. Telegram keeps the general one
        // although its key differs.
        QCOMPARE(d->targetCaption()->text(), type == u"email"
                                                 ? QStringLiteral("收件邮箱")
                                                 : QStringLiteral("Webhook / 机器人地址"));
        d->nameField()->setText(QStringLiteral(" 值班 "));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("notifySave")), Qt::LeftButton);
        QTRY_COMPARE(_backend->count("POST", kChannels), 1);
        const Json body = _backend->requestsTo("POST", kChannels).first().json();
        QCOMPARE(keysOf(body), (QStringList{"name", "type", "config"}));
        QCOMPARE(body["name"], Json("值班"));
        QCOMPARE(body["type"], Json(type.toStdString()));
        // The expected config holds this one key, so a value left over under the previous type's
        // key would fail the comparison.
        Json config = Json::object();
        config[key.toStdString()] = "ops@example.com";
        QCOMPARE(body["config"], config);
        QTRY_COMPARE(_backend->count("GET", kChannels), 2);
    }

    // A name of blanks is refused although the address is filled in. The dialog stays open for a
    // correction, and after it is closed no request has been sent.
    void notifyDialogRefusesBlanks() {
        NotificationTab* t = openTab<NotificationTab>(4, kChannels, StubReply::json(Json::array()));
        QTest::mouseClick(button(t, QStringLiteral("新增渠道")), Qt::LeftButton);
        auto* d = waitDialog<NotifyDialog>();
        d->nameField()->setText(QStringLiteral("  "));
        d->targetField()->setText(QStringLiteral("https://x"));
        QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("notifySave")), Qt::LeftButton);
        QVERIFY(snackShows(QStringLiteral("名称与目标地址都不能为空"), SnackTone::error));
        QVERIFY(d->isVisible());
        d->reject();
        QTRY_VERIFY(!openDialog<NotifyDialog>());
        letAnswersArrive(20);
        QCOMPARE(_backend->count("POST", kChannels), 0);
    }

    // ---- the shared helpers --------------------------------------------------------------

    void snacksLastFourSecondsInTheirTone() {
        // The tab itself plays no part here; it is opened so that there is a page whose snack bar
        // can be used.
        openTab<NotificationTab>(4, kChannels, StubReply::json(Json::array()));
        _backend->on("DELETE", kChannels + "/c1", StubReply::empty(204));
        SnackBarHost* host = snack();
        showSnack(_page, QStringLiteral("plain"));
        QCOMPARE(host->tone(), SnackTone::normal);
        QCOMPARE(host->background(), AppTheme::dark().snackBar.background);
        // Comes straight after the first snack, so the same host has to switch from the dark bar
        // to the rose one without waiting for the first to run out.
        showSnack(_page, QStringLiteral("bad"), SnackBarHost::defaultDurationMs, SnackTone::error);
        QCOMPARE(host->background(), AppTheme::alpha(AppTheme::rose(), 0.92));
        QCOMPARE(SnackBarHost::defaultDurationMs, 4000);
        QVERIFY(host->findChildren<QAbstractButton*>().isEmpty());  // no action, no close icon
    }

    // The switch only reports the state that was asked for; its owner has to set the new value.
    // That is what lets the tabs leave a switch untouched when the server refuses.
    void miniSwitchReportsButDoesNotFlip() {
        // Starts at -1 so that a callback that never ran can be told from one that asked for off,
        // which is 0.
        int asked = -1;
        MiniSwitch handled(true, [&asked](bool v) { asked = v ? 1 : 0; });
        handled.show();
        QTest::mouseClick(&handled, Qt::LeftButton);
        // The switch was on, so the click asks for off, while value() still says on.
        QCOMPARE(asked, 0);
        QVERIFY(handled.value());
        // Without a callback there is nobody to act on a click, so the switch is disabled and the
        // click has no effect.
        MiniSwitch bare(false, {});
        bare.show();
        QVERIFY(!bare.isEnabled());
        QTest::mouseClick(&bare, Qt::LeftButton);
        QVERIFY(!bare.value());
    }
};

// Generates the main function that runs the private slots. The moc output is included below
// because a class with Q_OBJECT that is defined in a source file needs its generated code in the
// same file.
QTEST_MAIN(TestOpsTabs)
#include "test_ops_tabs.moc"
