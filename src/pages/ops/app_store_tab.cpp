/*
 * Shows a catalogue of apps in a workspace tab, with a search field, category buttons and a button
 * that seeds the built-in apps. The tab's fields drive the view: _render rebuilds the category
 * buttons from _items, sets the seed button by _seeding and picks the body through _content. A
 * search or a category choice ends in _load, which passes the current filters to the service and
 * hands _items to the shared list loader. The grid is kept between views and given new entries,
 * and it creates an AppCard per tile on demand. Code that resumes after a wait in _seed must test
 * its life watch before it touches the tab again.
 */
#include "pages/ops/app_store_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>
#include <cmath>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/ops/compose_dialog.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/plain_widgets.h"

namespace {

// The 34 px teal square with the app glyph.
class AppBadge : public QWidget {
public:
    AppBadge() { setFixedSize(34, 34); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(AppTheme::teal(), 0.12));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        // The 18 px glyph is centred in the 34 px square: (34 - 18) / 2 = 8.
        paintKitIcon(p, QRectF(8, 8, 18, 18), KitIcon::Apps, AppTheme::teal());
    }
};

// Covers each field an AppCard reads, including the YAML that only its dialog shows. The grid
// identifies cards by name, so this is what tells two entries of the same name apart; a field
// newly shown on the card belongs here too.
bool sameEntry(const AppStoreEntry& a, const AppStoreEntry& b) {
    return a.name == b.name && a.category == b.category && a.composeYaml == b.composeYaml &&
           a.description == b.description && a.version == b.version && a.author == b.author &&
           a.homepage == b.homepage;
}

}  // namespace

// ---- AppCard ---------------------------------------------------------------------------------

AppCard::AppCard(const AppStoreEntry& entry, QWidget* parent) : QWidget(parent), _entry(entry) {
    setObjectName(QStringLiteral("appCard"));
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* head = new QHBoxLayout;
    head->setSpacing(10);
    head->addWidget(new AppBadge);
    auto* name =
        new KitText(entry.name, AppTheme::font(14.5, QFont::DemiBold), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("appName"));
    head->addWidget(name, 1);
    auto* category = new KitPill(entry.category, AppTheme::textSecondary());
    category->setObjectName(QStringLiteral("appCategory"));
    head->addWidget(category);
    column->addLayout(head);
    column->addSpacing(10);

    auto* description = new ClampedText(entry.description.value_or(QStringLiteral("暂无描述")),
                                        AppTheme::font(12.5), AppTheme::textSecondary(), 3, 1.5);
    description->setObjectName(QStringLiteral("appDescription"));
    // The stretch gives spare height to the description's cell, which keeps the foot at the bottom
    // of the card however short the text is.
    column->addWidget(description, 1, Qt::AlignTop);
    column->addSpacing(8);

    auto* foot = new QHBoxLayout;
    foot->setSpacing(0);
    if (entry.version) {
        auto* version = plainLabel(QStringLiteral("v") + *entry.version, monoStyle(11.5).font,
                                   AppTheme::muted());
        version->setObjectName(QStringLiteral("appVersion"));
        foot->addWidget(version);
        foot->addSpacing(10);
    }
    // The author wins over the homepage, and with neither the byline is empty. It is added even
    // then, because its stretch pushes the compose button to the right edge.
    const QString by = entry.author.value_or(entry.homepage.value_or(QString()));
    auto* byline = new KitText(by, AppTheme::font(11.5), AppTheme::muted());
    byline->setObjectName(QStringLiteral("appByline"));
    foot->addWidget(byline, 1);
    // Reads _entry when pressed: the constructor's entry is a reference that need not live that
    // long.
    auto* compose = new KitButton(KitIcon::File, QStringLiteral("compose"), [this] {
        auto* dialog = new ComposeDialog(_entry.name, _entry.composeYaml, this);
        spawn(showDialog(dialog));
    });
    compose->setObjectName(QStringLiteral("appCompose"));
    foot->addWidget(compose);
    column->addLayout(foot);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(new KitCard(inner));
}

// The height follows from the width alone, rounded to the nearest pixel, so tiles of equal width
// are equally tall whatever their text.
int AppCard::heightForWidth(int width) const {
    return int(std::round(width / AppGrid::aspect));
}

// ---- AppGrid ---------------------------------------------------------------------------------

AppGrid::AppGrid(QList<AppStoreEntry> entries, QWidget* parent)
    : QScrollArea(parent),
      _cards(new LazyCards<AppStoreEntry>([](const AppStoreEntry& e) { return e.name; }, sameEntry,
                                          [](const AppStoreEntry& e) { return new AppCard(e); })) {
    setObjectName(QStringLiteral("appGrid"));
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // The content follows the viewport's width, which matters because the horizontal scroll bar is
    // switched off.
    setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(margin, margin, margin, margin);
    column->setSpacing(0);
    _cards->setSpacing(spacing);
    _cards->setMaximumCardWidth(maxTileWidth);
    // Tiles are built as their row comes into view, none ahead.
    _cards->setBuildMargin(0);
    _cards->setItems(std::move(entries));
    column->addWidget(_cards);
    // Takes up the height left over when the cards do not fill the view, so they stay at the top.
    column->addStretch(1);
    setWidget(content);
    // setWidget() turns the fill on; the surface below shows through instead.
    content->setAutoFillBackground(false);
    viewport()->setAutoFillBackground(false);
}

void AppGrid::setEntries(QList<AppStoreEntry> entries) {
    _cards->setItems(std::move(entries));
}

QList<int> AppGrid::builtCards() const {
    return _cards->builtIndexes();
}

AppCard* AppGrid::card(int index) const {
    // The cast holds because the factory given to the card list creates nothing but AppCard; a
    // null pointer would stay null.
    return static_cast<AppCard*>(_cards->cardAt(index));
}

// ---- AppStoreTab -----------------------------------------------------------------------------

AppStoreTab::AppStoreTab(QString workspaceId, QWidget* parent)
    : OpsTab(std::move(workspaceId), parent), _svc(ApiClient::instance()) {
    setObjectName(QStringLiteral("appStoreTab"));
    // The callback ignores the text it is given, since _load reads the field itself.
    _search =
        new KitSearch(QStringLiteral("搜索应用…"), 200, [this](const QString&) { spawn(_load()); });
    _search->setObjectName(QStringLiteral("appSearch"));
    _toolbar->addWidget(_search);
    _toolbar->row()->addSpacing(2);  // with the row's 8 px: 10 px before the categories
    _categoryBar = new QWidget;
    _categoryRow = new QHBoxLayout(_categoryBar);
    _categoryRow->setContentsMargins(0, 0, 0, 0);
    _categoryRow->setSpacing(6);
    _toolbar->addWidget(_categoryBar);
    _toolbar->addWidget(KitToolbar::gap());
    _seedButton = new KitButton(KitIcon::Download, QStringLiteral("种入内置应用"));
    _seedButton->setObjectName(QStringLiteral("appSeed"));
    _toolbar->addWidget(_seedButton);
    // Must follow the toolbar set-up: _render uses _categoryRow and _seedButton, and _load reads
    // _search.
    _render();
    spawn(_load());
}

AppStoreTab::~AppStoreTab() {
    // Ended before the members go, so that a _seed still waiting for its reply returns without
    // touching them.
    _life.end();
}

// "all" comes first, then each category once in order of first appearance: db, empty, web, db
// gives all, db, web.
QStringList AppStoreTab::categoriesOf(const QList<AppStoreEntry>& items) {
    QStringList out{QStringLiteral("all")};
    for (const AppStoreEntry& e : items)
        if (!e.category.isEmpty() && !out.contains(e.category)) out << e.category;
    return out;
}

void AppStoreTab::_choose(const QString& category) {
    _category = category;
    // Marks the chosen button at once, without waiting for the list to load.
    _render();
    spawn(_load());
}

void AppStoreTab::_render() {
    // The old buttons go later: the click that led here may still be inside one of them.
    while (QLayoutItem* item = _categoryRow->takeAt(0)) {
        if (QWidget* w = item->widget()) {
            // Deletion waits for the event loop, so the old buttons are hidden now to keep them
            // from showing beside the new ones.
            w->hide();
            w->deleteLater();
        }
        // takeAt() hands over the layout item, and deleting that does not delete its widget.
        delete item;
    }
    for (const QString& c : categoriesOf(_items)) {
        const bool all = c == u"all";
        auto* b = new KitButton(
            all ? KitIcon::Apps : KitIcon::Tag, all ? QStringLiteral("全部") : c,
            [this, c] { _choose(c); }, c == _category);
        b->setObjectName(QStringLiteral("appCategoryButton"));
        _categoryRow->addWidget(b);
        b->show();
    }
    _seedButton->setLabel(_seeding ? QStringLiteral("种入中…") : QStringLiteral("种入内置应用"));
    // The handler is empty while seeding, so a press cannot start a second run.
    _seedButton->setOnPressed(_seeding ? std::function<void()>() : [this] { spawn(_seed()); });
    _setBody(_content());
}

QWidget* AppStoreTab::_content() {
    // The order decides: loading hides an earlier error, and an error hides items still held.
    if (_loading) return new KitLoading(QStringLiteral("加载应用…"));
    if (_error) return new KitError(*_error, [this] { spawn(_load()); });
    if (_items.isEmpty()) {
        return new KitEmpty(
            KitIcon::Apps, QStringLiteral("应用中心还是空的"),
            QStringLiteral("点右上角「种入内置应用」把内置的 compose 模板导进来。"));
    }
    if (!_grid) {
        _grid = new AppGrid(_items);
        // The grid is created once and reused by later calls, so it must survive while another
        // view is the body.
        _keepBody(_grid);
        return _grid;
    }
    // Back after another view, it starts at the top as a new grid would.
    if (_grid != body()) _grid->verticalScrollBar()->setValue(0);
    _grid->setEntries(_items);
    return _grid;
}

// Not a coroutine itself: it reads the filters now and returns the loader's task. The lambda
// copies them because these locals are gone once the function returns. With "all" chosen and "
// redis " typed, no category is sent and the query is "redis".
QCoro::Task<> AppStoreTab::_load() {
    const QString search = _search->text().trimmed();
    std::optional<QString> category;
    if (_category != u"all") category = _category;
    std::optional<QString> query;
    if (!search.isEmpty()) query = search;
    return _loadList<AppStoreEntry>(
        _items, [this, category, query] { return _svc.list(_workspaceId, category, query); },
        QStringLiteral("加载应用中心失败："));
}

QCoro::Task<> AppStoreTab::_seed() {
    const auto alive = _life.watch();
    _seeding = true;
    _render();
    // Held until after the try block, so that one life test covers success and failure alike.
    std::exception_ptr failure;
    Json reply;
    try {
        reply = co_await _svc.seed(_workspaceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    if (!failure) {
        // A null value counts as absent, and the key is looked up only in an object that has it.
        const auto given = [&reply](const char* key) {
            return reply.is_object() && reply.contains(key) && !reply[key].is_null();
        };
        // Presence decides, not size: inserted 0 with total 12 picks inserted, while a null
        // inserted picks total.
        const QString figure = given("inserted") ? textForm(reply["inserted"])
                               : given("total")  ? textForm(reply["total"])
                                                 : QStringLiteral("完成");
        _snack(QStringLiteral("已种入内置应用：") + figure);
        // Awaited, so the button stays in its seeding state until the reload ends; the tab may be
        // gone by then, hence the second test.
        co_await _load();
        if (!alive) co_return;
    } else {
        _snack(errorText(failure), true);
    }
    // Both outcomes arrive here, so a failed run also gives the button its label and handler back.
    _seeding = false;
    _render();
}
