/*
 * Lays out one inventory snapshot as a scrolling column of section cards: platform summary, hosts
 * and clusters if the binding has that layer, and guests. Each section carries its own success
 * flag, data and error, so one can fail while the others still show their content. Guest rows are
 * made on demand by _guestRow, which records their controls in _rows under the platform id. The
 * view holds no busy state: it asks the _isBusy callback when a row is built and again in
 * refreshBusy, which the owner must call when that answer changes. Adopting and power actions are
 * passed on to callbacks.
 */
#include "pages/virtualization/inventory_view.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QVBoxLayout>

#include "pages/virtualization/virtual_labels.h"
#include "pages/virtualization/virtual_widgets.h"
#include "theme/app_theme.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_display.h"
#include "widgets/lazy_cards.h"
#include "widgets/plain_widgets.h"

namespace {

// The name is read as Latin-1, so keep it plain ASCII. The label has no parent until the caller
// puts it into a layout.
QLabel* greyNote(const QString& text, const char* name) {
    auto* label = plainLabel(text, 12.5, AppTheme::muted());
    label->setObjectName(QString::fromLatin1(name));
    label->setWordWrap(true);
    return label;
}

// Rows one below the other with a rule between them, built as they scroll into view. The
// view is made anew for every change, so no row is kept.
template <class Item, class Make>
QWidget* ruledRows(const QList<Item>& items, std::function<QString(const Item&)> key, Make make) {
    auto* rows = new LazyCards<Item>(
        std::move(key), [](const Item&, const Item&) { return false; }, std::move(make));
    rows->setSpacing(1);
    rows->setDividerColor(AppTheme::divider());
    rows->setItems(items);
    return rows;
}

// A host or cluster: its glyph, name, kind and states.
QWidget* nodeRow(const VirtualNode& n) {
    // Any kind other than "cluster" is drawn as a host, unknown ones included.
    const bool cluster = n.kind == u"cluster";
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("nodeRow"));
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 8, 0, 8);
    line->setSpacing(8);
    line->addWidget(
        new KitIconView(cluster ? KitIcon::Hub : KitIcon::Server, AppTheme::textSecondary(), 16));
    auto* name = new KitText(n.name, AppTheme::font(12.8), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("nodeName"));
    line->addWidget(name, 1);
    line->addWidget(
        new KitPill(cluster ? QStringLiteral("集群") : QStringLiteral("宿主机"), AppTheme::blue()));
    line->addWidget(new KitPill(virt::connectionStateLabel(n.connectionState),
                                virt::connectionStateColor(n.connectionState)));
    line->addWidget(
        new KitPill(virt::powerStateLabel(n.powerState), virt::powerStateColor(n.powerState)));
    return row;
}

}  // namespace

bool InventoryView::managed(const VirtualGuest& g) {
    // Either sign is enough. A server id that is present but empty does not count, so such a guest
    // without the agent flag can still be adopted.
    return g.agentManaged || (g.agentServerId && !g.agentServerId->isEmpty());
}

// The result follows the order of virt::powerActions(), which is therefore the order of the menu.
// It depends on the binding alone, not on a guest; an empty list makes the rows read-only.
QStringList InventoryView::allowedActions(const VirtualBinding& binding) {
    QStringList out;
    for (const virt::PowerAction& a : virt::powerActions()) {
        const QString key = QString::fromLatin1(a.key);
        if (binding.canPower(key)) out << key;
    }
    return out;
}

// The binding and callbacks are set in the initializer list, before any section is built, because
// _guestRow reads them as soon as the list asks for a row.
InventoryView::InventoryView(const VirtualBinding& binding, const VirtualInventory& inventory,
                             BusyFn isBusy, GuestAction onPower, GuestFn onAdopt, QWidget* parent)
    : QScrollArea(parent),
      _binding(binding),
      _isBusy(std::move(isBusy)),
      _onPower(std::move(onPower)),
      _onAdopt(std::move(onAdopt)) {
    setObjectName(QStringLiteral("inventoryView"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(16, 14, 16, 16);
    column->setSpacing(0);

    const auto& s = inventory.summary;
    // The data is dereferenced only when the section succeeded and has some; otherwise the body is
    // nullptr and _sectionCard picks the text to show. The sections below follow the same pattern.
    column->addWidget(_sectionCard(KitIcon::Info, QStringLiteral("平台概览"), s.ok,
                                   s.data.has_value(), s.error,
                                   s.ok && s.data ? _summaryBody(*s.data) : nullptr));
    if (binding.hostLayer) {
        const auto& n = inventory.nodes;
        column->addWidget(_sectionCard(KitIcon::Server, QStringLiteral("宿主机与集群"), n.ok,
                                       n.data.has_value(), n.error,
                                       n.ok && n.data ? _nodesBody(*n.data) : nullptr));
    }
    const auto& g = inventory.guests;
    column->addWidget(_sectionCard(KitIcon::Desktop, QStringLiteral("虚拟机"), g.ok,
                                   g.data.has_value(), g.error,
                                   g.ok && g.data ? _guestsBody(*g.data) : nullptr));
    if (!inventory.checkedAt.isEmpty()) {
        auto* when = plainLabel(
            QStringLiteral("清单时间 ") + formatStamp(Json(inventory.checkedAt.toStdString())), 11,
            AppTheme::muted());
        when->setObjectName(QStringLiteral("inventoryCheckedAt"));
        column->addWidget(when);
    }
    column->addStretch(1);
    setWidget(content);
}

// Shows one of three things: the error of a failed section, a "no data" note, or the body. The
// body arrives without a parent and gets one only in the last case, so callers must pass nullptr
// unless ok and hasData both hold, or the widget would leak.
QWidget* InventoryView::_sectionCard(KitIcon icon, const QString& title, bool ok, bool hasData,
                                     const std::optional<QString>& error, QWidget* body) {
    auto* inner = new QWidget;
    auto* column = new QVBoxLayout(inner);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    head->addWidget(new KitIconView(icon, AppTheme::textSecondary(), 16));
    auto* caption = plainLabel(title, 13, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    caption->setObjectName(QStringLiteral("sectionTitle"));
    head->addWidget(caption, 1);
    // Follows ok alone, so a section that succeeded without data still gets the green pill above
    // its note.
    auto* pill = ok ? new KitPill(QStringLiteral("OK"), AppTheme::green())
                    : new KitPill(QStringLiteral("失败"), AppTheme::rose());
    pill->setObjectName(QStringLiteral("sectionState"));
    head->addWidget(pill);
    column->addLayout(head);
    if (!ok) {
        auto* text = plainLabel(error.value_or(QStringLiteral("未知错误")), 12.5, AppTheme::rose());
        text->setObjectName(QStringLiteral("sectionError"));
        text->setWordWrap(true);
        column->addWidget(text);
    } else if (!hasData || !body) {
        column->addWidget(greyNote(QStringLiteral("无数据"), "sectionNoData"));
    } else {
        column->addWidget(body);
    }
    auto* card = new KitCard(inner, QMargins(14, 14, 14, 14), QMargins(0, 0, 0, 14));
    // The object name contains the visible title, so rewording a title also changes the name by
    // which the card can be found.
    card->setObjectName(QStringLiteral("section:") + title);
    card->setAccessibleName(title);
    return card;
}

QWidget* InventoryView::_summaryBody(const VirtualPlatformSummary& s) {
    auto* body = new QWidget;
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    // Name "lab", version "7.0" and build "123" give "lab 7.0 (build 123)"; an empty version or
    // build drops out together with its space or brackets.
    QString line = s.name;
    if (!s.version.isEmpty()) line += QLatin1Char(' ') + s.version;
    if (!s.build.isEmpty()) line += QStringLiteral(" (build ") + s.build + QLatin1Char(')');
    auto* head = plainLabel(line, 12.5, AppTheme::textSecondary());
    head->setObjectName(QStringLiteral("summaryLine"));
    column->addWidget(head);
    auto* tiles = new QWidget;
    auto* flow = new FlowLayout(tiles, 10, 10);
    const struct {
        const char* label;
        KitIcon icon;
        QColor color;
        std::optional<qint64> count;
    } rows[] = {
        {"宿主机", KitIcon::Server, AppTheme::teal(), s.hostCount},
        {"集群", KitIcon::Hub, AppTheme::teal(), s.clusterCount},
        {"存储", KitIcon::Storage, AppTheme::blue(), s.datastoreCount},
        {"虚拟机", KitIcon::Desktop, AppTheme::green(), s.vmCount},
    };
    for (const auto& r : rows) {
        // A missing count hides the tile, while a count of 0 is shown. With 3 hosts, 0 clusters,
        // no storage count and 12 guests there are three tiles: 3, 0 and 12.
        if (!r.count) continue;
        // The labels are plain char literals holding Chinese text, so they must be decoded as
        // UTF-8, not Latin-1.
        auto* tile = new KitTile(r.icon, QString::fromUtf8(r.label), QString::number(*r.count),
                                 std::nullopt, r.color, 118);
        tile->setObjectName(QStringLiteral("summaryTile"));
        flow->addWidget(tile);
    }
    column->addWidget(tiles);
    return body;
}

QWidget* InventoryView::_nodesBody(const QList<VirtualNode>& nodes) {
    // An empty list is an answer in its own right and gets its own note, unlike the "no data" note
    // of _sectionCard for a list that is absent.
    if (nodes.isEmpty()) return greyNote(QStringLiteral("平台没有返回宿主机/集群"), "nodesEmpty");
    // The kind is part of the key because a host and a cluster may share a name: "host/a" and
    // "cluster/a" stay distinct.
    return ruledRows<VirtualNode>(
        nodes, [](const VirtualNode& n) { return n.kind + QLatin1Char('/') + n.name; }, nodeRow);
}

QWidget* InventoryView::_guestsBody(const QList<VirtualGuest>& guests) {
    if (guests.isEmpty()) return greyNote(QStringLiteral("平台没有返回虚拟机"), "guestsEmpty");
    // Rows are keyed by platform id, the same id that _rows and the busy callback use.
    return ruledRows<VirtualGuest>(
        guests, [](const VirtualGuest& g) { return g.platformId; },
        [this](const VirtualGuest& g) { return _guestRow(g); });
}

// Builds one guest's row: icon, names, pills, then the adopt and power controls. Everything the
// click handlers need is copied, since g is only a reference to the caller's item.
QWidget* InventoryView::_guestRow(const VirtualGuest& g) {
    auto* row = new QWidget;
    row->setObjectName(QStringLiteral("guestRow"));
    row->setAccessibleName(g.name);
    row->setProperty("platformId", g.platformId);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(0, 9, 0, 9);
    line->setSpacing(10);
    const QColor iconColor = g.powerState == u"on"          ? AppTheme::green()
                             : g.powerState == u"suspended" ? AppTheme::amber()
                                                            : AppTheme::muted();
    line->addWidget(new KitIconView(KitIcon::Desktop, iconColor, 18), 0, Qt::AlignVCenter);

    auto* names = new QVBoxLayout;
    names->setSpacing(2);
    auto* name =
        new KitText(g.name, AppTheme::font(12.8, QFont::DemiBold), AppTheme::textPrimary());
    name->setObjectName(QStringLiteral("guestName"));
    names->addWidget(name);
    if (!g.addresses.isEmpty()) {
        // Only the first address is shown, even when the guest has several.
        auto* address = new KitText(g.addresses.first(), monoStyle(11).font, AppTheme::muted());
        address->setObjectName(QStringLiteral("guestAddress"));
        names->addWidget(address);
    }
    // The stretches of 3 here and 4 for the pills divide the width left by the fixed controls:
    // about 300 and 400 of 700 px, as far as minimum sizes allow.
    line->addLayout(names, 3);

    auto* pills = new QWidget;
    pills->setObjectName(QStringLiteral("guestPills"));
    auto* flow = new FlowLayout(pills, 5, 5, true);
    const QColor neutral = AppTheme::textSecondary();
    flow->addWidget(
        new KitPill(virt::powerStateLabel(g.powerState), virt::powerStateColor(g.powerState)));
    if (g.vcpu)
        flow->addWidget(new KitPill(QString::number(*g.vcpu) + QStringLiteral(" vCPU"), neutral));
    // Unlike the vCPU count, where 0 is shown, a memory size of 0 is left out just like a missing
    // one.
    if (g.memBytes && *g.memBytes > 0)
        flow->addWidget(new KitPill(formatBytes(double(*g.memBytes)), neutral));
    if (g.osName && !g.osName->isEmpty()) flow->addWidget(new KitPill(*g.osName, neutral));
    // Has to be tested first: managed() is also true for these guests, so the other order would
    // give them the plain adopted pill.
    if (g.agentManaged) {
        flow->addWidget(new KitPill(QStringLiteral("Agent 直连"), AppTheme::green()));
    } else if (managed(g)) {
        flow->addWidget(new KitPill(QStringLiteral("已纳管"), AppTheme::blue()));
    }
    line->addWidget(pills, 4);

    RowControls controls;
    // Three cases: an unmanaged guest gets the button, a managed one a gap of the same width, and
    // with a disabled binding neither is added, as no row then has a button to line up with.
    if (!managed(g) && _binding.enabled) {
        controls.adopt = new GlyphButton(KitIcon::Link, QStringLiteral("纳管为服务器"));
        controls.adopt->setObjectName(QStringLiteral("adoptButton"));
        const auto adopt = _onAdopt;
        // Captures copies of the callback and the guest instead of the view, and the button as
        // context ends the connection along with it.
        connect(controls.adopt, &QAbstractButton::clicked, controls.adopt, [adopt, g] {
            if (adopt) adopt(g);
        });
        line->addWidget(controls.adopt, 0, Qt::AlignVCenter);
    } else if (_binding.enabled) {
        // Keeps the power controls of all rows in one column.
        line->addSpacing(GlyphButton(KitIcon::Link, QString()).sizeHint().width());
    }
    // Depends only on the binding, so the rows of one view all have the chip or all have the
    // read-only pill.
    if (!allowedActions(_binding).isEmpty()) {
        controls.power = new PowerChip;
        controls.power->setObjectName(QStringLiteral("powerButton"));
        PowerChip* chip = controls.power;
        connect(chip, &QAbstractButton::clicked, this,
                [this, chip, g] { _openPowerMenu(chip, g); });
        line->addWidget(chip, 0, Qt::AlignVCenter);
    } else {
        auto* readOnly = new KitPill(QStringLiteral("只读"), AppTheme::muted());
        readOnly->setObjectName(QStringLiteral("guestReadOnly"));
        line->addWidget(readOnly, 0, Qt::AlignVCenter);
    }
    // Stored even when one or both controls are absent, which is why the users of _rows test each
    // pointer.
    _rows.insert(g.platformId, controls);
    // A row may be built long after an action began, so it asks for the busy state itself instead
    // of waiting for refreshBusy. Without a callback nothing is busy; the test also avoids calling
    // an empty std::function, which would throw.
    const bool busy = _isBusy && _isBusy(g.platformId);
    if (controls.power) controls.power->setBusy(busy);
    if (controls.adopt) controls.adopt->setEnabled(!busy);
    return row;
}

// Reaches only the rows built so far; later ones pick up the state in _guestRow. A busy guest has
// its chip marked and its adopt button disabled until a later call finds it idle.
void InventoryView::refreshBusy() {
    for (auto it = _rows.begin(); it != _rows.end(); ++it) {
        const bool busy = _isBusy && _isBusy(it.key());
        if (it->power) it->power->setBusy(busy);
        if (it->adopt) it->adopt->setEnabled(!busy);
    }
}

void InventoryView::_openPowerMenu(PowerChip* chip, const VirtualGuest& g) {
    // No menu opens while an action for this guest is running, so a second one cannot be started
    // from here.
    if (chip->busy()) return;
    // popup(), never exec(): no nested event loop while replies may arrive.
    // The chip's own, so that screen readers find the menu's items under it.
    auto* menu = new QMenu(chip);
    menu->setObjectName(QStringLiteral("powerMenu"));
    // Each click makes a new menu, so closed ones would otherwise pile up under the chip.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const QString& key : allowedActions(_binding)) {
        QAction* action = menu->addAction(kitQIcon(
                                              [&] {
                                                  // allowedActions returns keys only, so the icon is
                                                  // looked up again in the same table. Since the keys
                                                  // come from that table, the fallback after the loop
                                                  // just gives the lambda a value on every path.
                                                  for (const auto& a : virt::powerActions())
                                                      if (key == QLatin1String(a.key))
                                                          return a.icon;
                                                  return KitIcon::Power;
                                              }(),
                                              AppTheme::teal()),
                                          virt::actionLabel(key));
        action->setData(key);
        const auto power = _onPower;
        // The key must be captured by value: it refers into the temporary list the loop runs over,
        // which is gone when the user picks an entry, because popup() returns at once.
        connect(action, &QAction::triggered, this, [power, g, key] {
            if (power) power(g, key);
        });
    }
    // popup() expects screen coordinates. The menu starts 2 px under the chip: for a chip 24 px
    // high, at y = 26 in its own coordinates.
    menu->popup(chip->mapToGlobal(QPoint(0, chip->height() + 2)));
}
