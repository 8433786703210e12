/*
 * Shows the workspace's mirror sources as cards and runs probes and changes on them. State lives
 * in _items, _busyId and _probingAll; the coroutines alter these and call _render(), which sets
 * the toolbar and builds the body anew. A probe or switch puts the service's answer into _items
 * itself, while deleting and adding hand their request to _changeThenReload(). The coroutines
 * written out here take a watch on _life before they wait and test it before they touch the tab
 * again, because the tab can be deleted in between.
 */
#include "pages/ops/mirror_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QScrollArea>
#include <QPainter>
#include <QVBoxLayout>
#include <exception>

#include "core/api_client.h"
#include "models/errors.h"
#include "models/json_readers.h"
#include "pages/ops/mirror_dialog.h"
#include "pages/ops/mirror_kinds.h"
#include "theme/app_theme.h"
#include "widgets/dialogs.h"
#include "widgets/kit.h"
#include "widgets/mini_switch.h"
#include "widgets/plain_widgets.h"

namespace {

// The 32 px badge of a source's last probe: a question mark before any probe, a check mark
// when it was reachable, an error mark when not.
class ProbeBadge : public QWidget {
public:
    ProbeBadge(KitIcon icon, const QColor& color) : _icon(icon), _color(color) {
        setFixedSize(32, 32);
    }
    KitIcon icon() const { return _icon; }
    QColor color() const { return _color; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(AppTheme::alpha(_color, 0.12));
        p.drawRoundedRect(QRectF(rect()), 9, 9);
        // The 18 px icon is centred in the 32 px square: 7 + 18 + 7 = 32.
        paintKitIcon(p, QRectF(7, 7, 18, 18), _icon, _color);
    }

private:
    KitIcon _icon;
    QColor _color;
};

}  // namespace

MirrorTab::MirrorTab(QString workspaceId, QWidget* parent)
    : OpsTab(std::move(workspaceId), parent), _svc(ApiClient::instance()) {
    setObjectName(QStringLiteral("mirrorTab"));
    _toolbar->addWidget(new KitIconView(KitIcon::Swap, AppTheme::textSecondary(), 18));
    _count = plainLabel(QString(), 13, AppTheme::textSecondary());
    _count->setObjectName(QStringLiteral("mirrorCount"));
    _toolbar->addWidget(_count);
    _toolbar->addWidget(KitToolbar::gap());
    _refresh = new KitButton(KitIcon::Refresh, QStringLiteral("刷新"));
    _toolbar->addWidget(_refresh);
    _probeAllButton = new KitButton(KitIcon::Broadcast, QStringLiteral("一键全探"), {}, true);
    _toolbar->addWidget(_probeAllButton);
    _toolbar->addWidget(
        new KitButton(KitIcon::Add, QStringLiteral("新增"), [this] { spawn(_create()); }));
    // Comes after the toolbar is built, because _render() uses _count, _refresh and
    // _probeAllButton without a null check. It also gives the two buttons the handlers they were
    // created without.
    _render();
    spawn(_load());
}

MirrorTab::~MirrorTab() {
    // Marks the tab as ended, so that a coroutine still waiting for an answer returns instead of
    // using deleted members.
    _life.end();
}

QString MirrorTab::kindLabel(const QString& kind) {
    // "docker" gives "Docker Registry"; a kind with no pair falls through to the return below.
    for (const auto& [k, label] : mirrorKinds())
        if (k == kind) return label;
    return kind;
}

void MirrorTab::_render() {
    _count->setText(countText(_items.size(), QStringLiteral(" 条镜像源")));
    // While a load runs the handler is empty, so a press cannot start a second one.
    _refresh->setOnPressed(_loading ? std::function<void()>() : [this] { spawn(_load()); });
    _probeAllButton->setLabel(_probingAll ? QStringLiteral("探测中…") : QStringLiteral("一键全探"));
    _probeAllButton->setOnPressed(_probingAll ? std::function<void()>()
                                              : [this] { spawn(_probeAll()); });
    _setBody(_content());
}

QWidget* MirrorTab::_content() {
    // The order decides what is seen: loading hides an earlier error, and an error hides the list.
    // The empty notice comes last, so that a failed load does not pass for a workspace without
    // sources.
    if (_loading) return new KitLoading(QStringLiteral("加载镜像源…"));
    if (_error) return new KitError(*_error, [this] { spawn(_load()); });
    if (_items.isEmpty()) return new KitEmpty(KitIcon::Swap, QStringLiteral("还没有镜像源"));
    return opsCardList<MirrorSource>(
        _items, [this](const MirrorSource& s) { return _card(s); }, QStringLiteral("mirrorList"));
}

QWidget* MirrorTab::_card(const MirrorSource& source) {
    auto* inner = new QWidget;
    auto* row = new QHBoxLayout(inner);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    // No value means never probed, and ok is false then too. The choices below must therefore test
    // probed before ok, or an unprobed source would show as unreachable.
    const bool probed = source.lastProbeOk.has_value();
    const bool ok = source.lastProbeOk.value_or(false);
    auto* badge = new ProbeBadge(!probed ? KitIcon::Help
                                 : ok    ? KitIcon::CheckCircle
                                         : KitIcon::Error,
                                 !probed ? AppTheme::muted()
                                 : ok    ? AppTheme::green()
                                         : AppTheme::rose());
    badge->setObjectName(QStringLiteral("mirrorBadge"));
    // The badge is only painted, so its state is put into words here for assistive tools.
    badge->setAccessibleName(!probed ? QStringLiteral("未探测")
                             : ok    ? QStringLiteral("可达")
                                     : QStringLiteral("不可达"));
    row->addWidget(badge, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(8);
    auto* name = plainLabel(source.name, 13.5, AppTheme::textPrimary(), nullptr, QFont::DemiBold);
    name->setObjectName(QStringLiteral("mirrorName"));
    head->addWidget(name);
    auto* kind = new KitPill(kindLabel(source.kind), AppTheme::textSecondary());
    kind->setObjectName(QStringLiteral("mirrorKind"));
    head->addWidget(kind);
    if (source.builtin) {
        auto* builtin = new KitPill(QStringLiteral("内置"), AppTheme::blue());
        builtin->setObjectName(QStringLiteral("mirrorBuiltin"));
        head->addWidget(builtin);
    }
    head->addStretch(1);
    column->addLayout(head);
    auto* url = new KitText(source.urlTemplate, monoStyle(11.5).font, AppTheme::muted());
    url->setObjectName(QStringLiteral("mirrorUrl"));
    column->addWidget(url);
    // A reachable source probed in 35 ms reads "可达 · 35ms · " and then the time. A failure starts
    // with its own error text, or "不可达" when it has none; a missing duration shows as 0.
    if (source.lastProbeAt) {
        const QString result =
            ok ? QStringLiteral("可达") : source.lastProbeError.value_or(QStringLiteral("不可达"));
        const QString text =
            result + QStringLiteral(" · ") + QString::number(source.lastProbeMs.value_or(0)) +
            QStringLiteral("ms · ") + formatStamp(Json(source.lastProbeAt->toStdString()));
        auto* probe =
            new KitText(text, AppTheme::font(11.5), ok ? AppTheme::muted() : AppTheme::rose());
        probe->setObjectName(QStringLiteral("mirrorProbe"));
        column->addWidget(probe);
    }
    row->addLayout(column, 1);

    // While one row's action runs, no card gets a handler for probe, switch or delete. There is a
    // single _busyId, so two row actions at once would clear each other's mark.
    const bool idle = !_busyId;
    auto* probe = new KitButton(
        KitIcon::Bolt, QStringLiteral("探测"),
        idle ? std::function<void()>([this, source] { spawn(_rowAction(source, true)); })
             : std::function<void()>());
    row->addWidget(probe);
    std::function<void(bool)> changed;
    if (idle) changed = [this, source](bool) { spawn(_rowAction(source, false)); };
    auto* sw = new MiniSwitch(source.enabled, std::move(changed));
    sw->setObjectName(QStringLiteral("mirrorSwitch"));
    row->addWidget(sw);
    if (!source.builtin) {
        row->addWidget(
            new KitButton(KitIcon::Delete, QStringLiteral("删除"),
                          idle ? std::function<void()>([this, source] { spawn(_delete(source)); })
                               : std::function<void()>(),
                          false, AppTheme::rose()));
    }
    auto* card = new KitCard(inner);
    card->setObjectName(QStringLiteral("mirrorCard"));
    return card;
}

QCoro::Task<> MirrorTab::_load() {
    // The fetch is passed as a lambda and runs only when _loadList() calls it; this method returns
    // that task without awaiting anything.
    return _loadList<MirrorSource>(
        _items, [this] { return _svc.list(_workspaceId); }, QStringLiteral("加载镜像源失败："));
}

// Sends one request and swaps its answer into _items without reloading the list. The source is a
// copy of its own, because the coroutine goes on while _render() builds new cards. With probe
// false and a source that is enabled, the request asks for enabled = false.
QCoro::Task<> MirrorTab::_rowAction(MirrorSource source, bool probe) {
    const auto alive = _life.watch();
    _busyId = source.id;
    _render();
    std::exception_ptr failure;
    std::optional<MirrorSource> answer;
    try {
        if (probe) {
            MirrorSource fetched = co_await _svc.probe(_workspaceId, source.id);
            answer.emplace(std::move(fetched));
        } else {
            // The opposite of what the card shows; the switch's own report is not used.
            MirrorSource fetched = co_await _svc.update(_workspaceId, source.id, !source.enabled);
            answer.emplace(std::move(fetched));
        }
    } catch (...) {
        // Kept for later rather than reported here, so that the check for a deleted tab comes
        // before the message.
        failure = std::current_exception();
    }
    // Must precede each use of a member after the wait: OpsCenterPage deletes the tab as soon as
    // another one is chosen.
    if (!alive) co_return;
    if (failure) {
        _snack(errorText(failure), true);
    } else {
        // Only where the source is still listed: a reload may have dropped it meanwhile.
        for (MirrorSource& held : _items) {
            if (held.id == source.id) {
                // The answer is set whenever no failure was stored, and moving it out is fine
                // because the loop ends here.
                held = std::move(*answer);
                break;
            }
        }
    }
    // Cleared after success and failure alike; otherwise the cards would stay without handlers.
    _busyId.reset();
    _render();
}

// Replaces the whole list with the answer, where _rowAction() replaces one entry. On a failure the
// old list stays on show.
QCoro::Task<> MirrorTab::_probeAll() {
    const auto alive = _life.watch();
    _probingAll = true;
    _render();
    std::exception_ptr failure;
    QList<MirrorSource> items;
    try {
        items = co_await _svc.probeAll(_workspaceId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!alive) co_return;
    // Reset before either branch renders, so that the button gets its label and handler back after
    // a failure too.
    _probingAll = false;
    if (failure) {
        _snack(errorText(failure), true);
        _render();
        co_return;
    }
    _items = std::move(items);
    _render();
    _snack(QStringLiteral("批量探测完成"));
}

QCoro::Task<> MirrorTab::_delete(MirrorSource source) {
    const auto alive = _life.watch();
    const bool yes =
        co_await confirmAction(this, QStringLiteral("删除镜像源"),
                               QStringLiteral("确定删除「") + source.name + QStringLiteral("」？"),
                               QStringLiteral("删除"));
    // The tab may have gone while the question was open; in that case, or on a no, nothing is
    // sent.
    if (!alive || !yes) co_return;
    // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
    auto change = _changeThenReload(
        [this, source]() -> QCoro::Task<> { co_await _svc.remove(_workspaceId, source.id); });
    co_await std::move(change);
}

QCoro::Task<> MirrorTab::_create() {
    const auto alive = _life.watch();
    auto* dialog = new MirrorDialog(this);
    const int result = co_await showDialog(dialog);
    // The tab is tested first because the dialog was created with it as parent and may have gone
    // with it. Only past this line is the draft read.
    if (!alive || result != QDialog::Accepted) co_return;
    const MirrorDraft draft = dialog->result();
    // Named first: g++ 12 destroys temporaries inside a co_await expression twice.
    auto change = _changeThenReload([this, draft]() -> QCoro::Task<> {
        co_await _svc.create(_workspaceId, draft.kind, draft.name, draft.urlTemplate,
                             draft.priority);
    });
    co_await std::move(change);
}
