#pragma once
// The ops centre's "应用中心": the workspace's app templates as a grid of cards, narrowed by
// category and by a search text (the backend filters), each offering its compose file to
// read and copy; an empty catalogue can be filled with the built-in templates.
#include <QList>
#include <QPointer>
#include <QScrollArea>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include <qcoro/qcorotask.h>

#include "models/ops_records.h"
#include "pages/ops/ops_tab.h"
#include "services/ops_services.h"

class KitButton;
class KitSearch;
class QHBoxLayout;

// The card of one template: icon, name and category; description; version, author or home
// page and the "compose" button.
class AppCard : public QWidget {
    Q_OBJECT
public:
    explicit AppCard(const AppStoreEntry& entry, QWidget* parent = nullptr);
    const AppStoreEntry& entry() const { return _entry; }

    // A tile keeps its proportions, whatever its content would ask for.
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSizeHint() const override { return {}; }

private:
    AppStoreEntry _entry;
};

// A scrolling grid of cards that builds only the cards in view: as many columns as fit with
// tiles at most 380 px wide, 1.75 times as wide as high, 14 px apart and 16 px around.
class AppGrid : public QScrollArea {
    Q_OBJECT
public:
    explicit AppGrid(QList<AppStoreEntry> entries, QWidget* parent = nullptr);

    static constexpr int maxTileWidth = 380;
    static constexpr int spacing = 14;
    static constexpr int margin = 16;
    static constexpr qreal aspect = 1.75;

    // Shows `entries` instead: the cards of entries that did not change stay as they are.
    void setEntries(QList<AppStoreEntry> entries);

    // The cards that exist now, by index.
    QList<int> builtCards() const;
    AppCard* card(int index) const;

private:
    LazyCards<AppStoreEntry>* _cards;
};

class AppStoreTab : public OpsTab {
    Q_OBJECT
public:
    explicit AppStoreTab(QString workspaceId, QWidget* parent = nullptr);
    ~AppStoreTab() override;

    // "all" first, then each non-empty category of `items` once, in order of first appearance.
    static QStringList categoriesOf(const QList<AppStoreEntry>& items);

    const QList<AppStoreEntry>& items() const { return _items; }
    bool isSeeding() const { return _seeding; }
    const QString& category() const { return _category; }
    KitSearch* searchField() const { return _search; }

private:
    QCoro::Task<> _load() override;
    QCoro::Task<> _seed();
    void _choose(const QString& category);
    void _render() override;
    QWidget* _content();

    AppStoreService _svc;
    QList<AppStoreEntry> _items;
    bool _seeding = false;
    QString _category = QStringLiteral("all");

    // Kept while a loading or error view stands in its place, so that a reload only builds
    // the cards of templates that changed.
    QPointer<AppGrid> _grid;
    KitSearch* _search = nullptr;
    QWidget* _categoryBar = nullptr;
    QHBoxLayout* _categoryRow = nullptr;
    KitButton* _seedButton = nullptr;
};
